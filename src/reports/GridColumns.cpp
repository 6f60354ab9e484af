/*
 * Reads and writes the per-grid column settings kept in g_config: the shown columns of a list, the
 * rows of the column editor and the shipped defaults. Editing runs as load, validate, save:
 * SaveGridColumnEdits checks the rows again with ValidateGridColumnEdits and only then writes each
 * row in one transaction, matched by default caption and grid name. Both loaders read through the
 * data module's shared query and finish it before returning.
 */
#include "reports/GridColumns.h"

#include "store/DbError.h"
#include "store/ErrorLog.h"
#include "store/ShareDM.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace qelvo {

namespace {

// The row-number column, left out of LoadGridColumns; it is compared without case.
const QString kRowNumberField = QStringLiteral("colno");
// Matched against defaultCaption in the editor's checks.
const QString kRowNumberCaption = QStringLiteral("序");
const QString kLineCodeCaption = QStringLiteral("编号");

// Trimmed first, so " 80 " passes, while an empty text or "8a" fails.
bool parseInt(const QString &text, int *value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok);
    return ok;
}

// For example, ("客户名称", "不能为空！") gives "保存失败！列名(客户名称)不能为空！".
QString failure(const QString &defaultCaption, const QString &rest)
{
    return QStringLiteral("保存失败！列名(") + defaultCaption + QLatin1Char(')') + rest;
}

} // namespace

QList<GridColumnDef> LoadGridColumns(TShareDM1 &dm, const QString &gridname)
{
    // Only columns with a width above 0; rows with the same colno keep recid order.
    dm.OpenSelect(QStringLiteral("g_config"), QStringLiteral("*"), QStringLiteral("colno asc,recid asc"),
                  QStringLiteral(" and gridname=? and colwidth>0"), {gridname});
    QSqlQuery &q = dm.ShareQuery1();
    const QSqlRecord rec = q.record();
    // select * has no fixed column order, so each position is looked up by name once.
    const int recid = rec.indexOf(QStringLiteral("recid"));
    const int colname = rec.indexOf(QStringLiteral("colname"));
    const int caption = rec.indexOf(QStringLiteral("colcaption"));
    const int width = rec.indexOf(QStringLiteral("colwidth"));
    const int alignment = rec.indexOf(QStringLiteral("alignment"));
    const int colno = rec.indexOf(QStringLiteral("colno"));
    const int defaultCaption = rec.indexOf(QStringLiteral("defaultcaption"));
    QList<GridColumnDef> columns;
    while (q.next()) {
        GridColumnDef c;
        c.field = q.value(colname).toString();
        if (c.field.compare(kRowNumberField, Qt::CaseInsensitive) == 0)
            continue;
        c.recid = q.value(recid).toLongLong();
        c.caption = q.value(caption).toString();
        c.width = q.value(width).toInt();
        // Any non-zero alignment counts as right-aligned.
        c.alignRight = q.value(alignment).toInt() != 0;
        c.order = q.value(colno).toInt();
        c.defaultCaption = q.value(defaultCaption).toString();
        columns << c;
    }
    // Releases the shared query for its next user.
    q.finish();
    return columns;
}

QList<GridColumnEdit> LoadGridColumnEdits(TShareDM1 &dm, const QString &gridname)
{
    // No width filter here, so hidden columns are listed too; the values below are read by their
    // place in this select list.
    dm.OpenSelect(QStringLiteral("g_config"), QStringLiteral("defaultcaption,colcaption,colwidth,colno"),
                  QStringLiteral("colno asc,recid asc"), QStringLiteral(" and gridname=?"), {gridname});
    QSqlQuery &q = dm.ShareQuery1();
    QList<GridColumnEdit> rows;
    while (q.next()) {
        GridColumnEdit e;
        e.defaultCaption = q.value(0).toString();
        e.caption = q.value(1).toString();
        // Width and order stay text, so the checks judge exactly what was typed in the editor.
        e.width = q.value(2).toString();
        e.order = q.value(3).toString();
        rows << e;
    }
    q.finish();
    return rows;
}

QString ValidateGridColumnEdits(const QString &gridname, const QList<GridColumnEdit> &rows)
{
    // Only the entry-lines grid has the rules for "编号" and for orders above 0.
    const bool entryLines = gridname == QString::fromUtf8(kGridEntryLines);
    for (const GridColumnEdit &row : rows) {
        const QString &d = row.defaultCaption;
        const bool isRowNumber = d == kRowNumberCaption;
        const bool isLineCode = entryLines && d == kLineCodeCaption;
        if (row.caption.trimmed().isEmpty())
            return failure(d, QStringLiteral("不能为空！"));
        int width = 0;
        // The width must be an integer; for "编号" on the entry-lines grid it must also be at least
        // 1.
        if (!parseInt(row.width, &width) || (isLineCode && width < 1))
            return failure(d, QStringLiteral("的列宽必须为大于0的整数！"));
        int order = 0;
        // On the entry-lines grid every column but "序" needs an order of at least 1; other grids
        // take any integer.
        if (!parseInt(row.order, &order) || (entryLines && !isRowNumber && order < 1))
            return failure(d, QStringLiteral("的顺序必须为大于0的整数！"));
        // "序" must have order 0 on every grid, not only on the entry-lines grid.
        if (isRowNumber && order != 0)
            return failure(d, QStringLiteral("的顺序必须为“0”！"));
        // For example, "编号" with order 2 on the entry-lines grid fails with "的顺序必须为“1”！".
        if (isLineCode && order != 1)
            return failure(d, QStringLiteral("的顺序必须为“1”！"));
    }
    // Checking stops at the first failing row; an empty result means every row passed.
    return {};
}

bool SaveGridColumnEdits(TShareDM1 &dm, const QString &gridname, const QList<GridColumnEdit> &rows, QString *message)
{
    const QString invalid = ValidateGridColumnEdits(gridname, rows);
    if (!invalid.isEmpty()) {
        if (message)
            *message = invalid;
        return false;
    }
    const QString sql
        = QStringLiteral("update g_config set colcaption=?,colwidth=?,colno=? where defaultcaption=? and gridname=?");
    try {
        Transaction tx(dm);
        for (const GridColumnEdit &row : rows) {
            dm.writeOrThrow(
                sql,
                {row.caption, row.width.trimmed().toInt(), row.order.trimmed().toInt(), row.defaultCaption, gridname});
        }
        tx.commit();
        return true;
    } catch (const DbError &e) {
        // The database text goes to the error log; the user only gets the short message.
        LogError(QStringLiteral("SQL"), e.message());
        if (message)
            *message = QStringLiteral("保存失败！");
        return false;
    }
}

bool RestoreGridColumnDefaults(TShareDM1 &dm, const QString &gridname)
{
    // One update resets caption, width and order from their default columns for every row of the
    // grid, hidden ones included.
    return dm.ExecUpdate(QStringLiteral("g_config"),
                         QStringLiteral("colwidth=defaultwidth,colcaption=defaultcaption,colno=defaultcolno"),
                         QStringLiteral("gridname=?"), {gridname});
}

} // namespace qelvo
