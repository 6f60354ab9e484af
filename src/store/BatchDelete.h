#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace qelvo {

class TShareDM1;

// One row of a batch delete: its key and the text that names it in the failure report (a
// bill code, a catalogue code).
struct DeleteTarget
{
    qint64 key = 0;
    QString label;
};

// Called after each row with its index in the batch and whether it went.
using BatchProgress = std::function<void(int index, bool ok)>;

// The failure report's line for a row: label + "：删除失败！\r\n".
QString DeleteFailedLine(const QString &label);

// How a batch removes its rows. Only remove is required.
struct DeletePlan
{
    // Removes one row with what belongs to it; false (or a DbError) when it stayed.
    std::function<bool(const DeleteTarget &row)> remove;
    // A row for which this answers false was already gone: it is reported with goneLine
    // instead of being deleted.
    std::function<bool(const DeleteTarget &row)> exists;
    QString goneLine;
    // The operation-log row of one row, written with it: a row that stays leaves no log row.
    std::function<void(const DeleteTarget &row)> logRow;
    // The whole batch in one transaction instead of one per row; any DbError then keeps
    // every row and reports every row as failed.
    bool oneTransaction = false;
    // In the batch's transaction after the rows, when at least one went: one log row for
    // the whole batch.
    std::function<void(int deleted)> logBatch;
};

// Deletes the rows from the last to the first as the plan says and returns the failure
// report (empty when every row went), in the order the rows were visited.
QString DeleteRows(TShareDM1 &dm, const QList<DeleteTarget> &rows, const DeletePlan &plan,
                   const BatchProgress &progress = {});

} // namespace qelvo
