/*
 * DeleteRows picks one of two strategies by plan.oneTransaction and returns a failure report built
 * from DeleteFailedLine and plan.goneLine. Both walk the rows from last to first, ask plan.exists
 * before plan.remove, and call progress for each row with its index and outcome. The per-row
 * strategy opens a Transaction for each row, so a row and its log row are committed together or
 * not at all. The shared strategy commits every row and the batch log row at once, and on any
 * DbError reports every row as failed.
 */
#include "store/BatchDelete.h"

#include "store/DbError.h"
#include "store/ShareDM.h"

namespace qelvo {

namespace {

// Each row in a transaction of its own: a row goes with its log row or not at all.
QString deleteEachAlone(TShareDM1 &dm, const QList<DeleteTarget> &rows, const DeletePlan &plan,
                        const BatchProgress &progress)
{
    QString report;
    // The index handed to progress is the row's position in rows, so three rows give progress(2),
    // progress(1), progress(0) in that order.
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        const DeleteTarget &row = rows.at(i);
        bool ok = false;
        bool gone = false;
        try {
            Transaction tx(dm);
            if (plan.exists && !plan.exists(row)) {
                gone = true;
            } else {
                // Here the log row is written before remove; it is committed only when remove
                // answers true, so a row that stays takes its log row with it.
                if (plan.logRow)
                    plan.logRow(row);
                if (plan.remove(row)) {
                    tx.commit();
                    ok = true;
                }
            }
        } catch (const DbError &) {
            // A DbError from exists, logRow or remove counts this row as failed and the loop goes
            // on with the next row.
            ok = false;
        }
        // A row found already gone gets goneLine rather than the failure line, although progress
        // still receives false for it.
        if (gone)
            report += row.label + plan.goneLine;
        else if (!ok)
            report += DeleteFailedLine(row.label);
        if (progress)
            progress(i, ok);
    }
    return report;
}

// The rows go together with the log row that records their deletion.
QString deleteTogether(TShareDM1 &dm, const QList<DeleteTarget> &rows, const DeletePlan &plan,
                       const BatchProgress &progress)
{
    QString report;
    int deleted = 0;
    try {
        Transaction tx(dm);
        for (int i = int(rows.size()) - 1; i >= 0; --i) {
            const DeleteTarget &row = rows.at(i);
            bool ok = false;
            if (plan.exists && !plan.exists(row)) {
                report += row.label + plan.goneLine;
            } else {
                ok = plan.remove(row);
                if (ok) {
                    ++deleted;
                    // After the delete: a failed one must leave no log row in the shared transaction.
                    if (plan.logRow)
                        plan.logRow(row);
                } else {
                    report += DeleteFailedLine(row.label);
                }
            }
            if (progress)
                progress(i, ok);
        }
        // logBatch gets the number of rows removed: five rows with one gone and one failed give 3.
        if (deleted > 0 && plan.logBatch)
            plan.logBatch(deleted);
        tx.commit();
    } catch (const DbError &) {
        // Any DbError drops the partial report, gone lines included, and lists every row as failed
        // from first to last, the reverse of the visiting order above; progress calls already made
        // stand.
        report.clear();
        for (const DeleteTarget &row : rows)
            report += DeleteFailedLine(row.label);
    }
    return report;
}

} // namespace

QString DeleteFailedLine(const QString &label)
{
    return label + QStringLiteral("：删除失败！\r\n");
}

QString DeleteRows(TShareDM1 &dm, const QList<DeleteTarget> &rows, const DeletePlan &plan,
                   const BatchProgress &progress)
{
    return plan.oneTransaction ? deleteTogether(dm, rows, plan, progress) : deleteEachAlone(dm, rows, plan, progress);
}

} // namespace qelvo
