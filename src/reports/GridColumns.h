#pragma once

#include <QList>
#include <QString>

namespace qelvo {

class TShareDM1;

// One shown column of a configurable list, as stored in g_config.
struct GridColumnDef
{
    qint64 recid = 0;
    QString field; // colname: the field of the list's query
    QString caption; // colcaption
    int width = 0; // pixels, always > 0 here
    bool alignRight = false; // right-aligned columns sort and total as numbers
    int order = 0; // colno
    QString defaultCaption;
};

// Grid names of the configurable lists.
inline constexpr const char *kGridBillQuery = "单据查询主表";
inline constexpr const char *kGridEntryLines = "单据录入明细";
inline constexpr const char *kGridLineListing = "单据明细";
inline constexpr const char *kGridSummaryPrefix = "单据汇总"; // + summary type 0-6

// The shown columns of a grid in display order (width > 0, ordered by colno then recid),
// without the row-number column "colno". Throws DbError when g_config cannot be read.
QList<GridColumnDef> LoadGridColumns(TShareDM1 &dm, const QString &gridname);

// One row of the column editor, with the texts as typed.
struct GridColumnEdit
{
    QString defaultCaption;
    QString caption;
    QString width;
    QString order;
};

// Every row of a grid, hidden ones included, in editor order. Throws DbError.
QList<GridColumnEdit> LoadGridColumnEdits(TShareDM1 &dm, const QString &gridname);

// The message of the first row that fails the editor's checks; empty when all pass.
QString ValidateGridColumnEdits(const QString &gridname, const QList<GridColumnEdit> &rows);

// Checks the rows, then writes all of them in one transaction. On failure returns false
// with the message to show in *message ("保存失败！" when writing failed); nothing is
// written then.
bool SaveGridColumnEdits(TShareDM1 &dm, const QString &gridname, const QList<GridColumnEdit> &rows, QString *message);

// Copies the shipped captions, widths and orders back for one grid; false on failure.
bool RestoreGridColumnDefaults(TShareDM1 &dm, const QString &gridname);

} // namespace qelvo
