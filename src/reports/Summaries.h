#pragma once

#include "reports/BillQuery.h"
#include "reports/GridColumns.h"
#include "store/DatabaseConfig.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

namespace qelvo {

class TShareDM1;

// The filter panel shared by "单据汇总" and "单据明细". The condition refers to the line
// as "a" and its receipt as "b"; each filter takes part only when ticked (a text filter
// only when its text is not empty).
struct SummaryFilter : ReceiptDates
{
    enum TextField { BillCode, OpName, CompanyName, ZgName, KjName, SkrName, SkfsName, Room, TextFieldCount };
    static QString columnOf(TextField field);
    static QString captionOf(TextField field); // "单据编号：" …

    bool textOn[TextFieldCount] = {};
    QString text[TextFieldCount];

    static SummaryFilter withDefaults(const QDate &today = QDate::currentDate());
    SqlCondition condition(Backend backend) const;
};

// ---- "单据汇总"

enum class SummaryType { Date, Room, Customer, ZgName, KjName, SkrName, SkfsName };
inline constexpr int kSummaryTypeCount = 7;
QStringList SummaryTypeCaptions(); // "日期汇总" … "收款方式汇总"
QString SummaryGridName(SummaryType type); // "单据汇总" + index
// The group key of the type, also the hidden value of each row ("billdate", "tablecode", …).
QString SummaryKeyField(SummaryType type);
// The summary's statement with the condition in place (its "?" take condition.binds).
QString SummaryStatement(SummaryType type, const SqlCondition &condition);

// The text of a number as the totals keep it: shortest form, up to 15 significant digits.
QString TotalText(double value);

// A summary as the grid shows it: configured columns, one row of texts per group (the
// first is the row caption), the group key behind each row, and the totals row.
struct SummaryTable
{
    QList<GridColumnDef> columns;
    QVector<QStringList> rows;
    QStringList keys;
    QStringList totals; // one per column; "-" for left-aligned ones
    bool failed = false; // the statement stopped early; rows holds what was read
    QString error;

    bool hasTotalsRow() const { return !rows.isEmpty(); }
};

// Reads the columns of the type's grid (throws DbError when they cannot be read), then
// runs the summary. A failing statement keeps the rows read so far and sets failed.
SummaryTable RunSummary(TShareDM1 &dm, SummaryType type, const SqlCondition &condition);
// The summary's rows for columns already read, on any connection (a worker's too). Does not
// throw: a database that cannot be read is a failed summary without rows.
SummaryTable RunSummaryRows(const QSqlDatabase &db, SummaryType type, const SqlCondition &condition,
                            const QList<GridColumnDef> &columns);

// ---- "单据明细"

// The split payment columns: the first character of the trimmed splitword separates,
// splitcnt gives their number (below 0: none; above 6: 5; none without a separator).
struct SplitColumns
{
    QChar separator;
    int count = 0;
    Backend backend = Backend::Sqlite; // whose SQL expression() writes
    static SplitColumns fromSettings(Backend backend, const QString &splitword, int splitcnt);
    static QString fieldName(int i); // "split1" …
    static QString caption(int i); // "收款方式1" …
    // The SQL expression of part i (1-based) of b.skfsname; empty when fewer parts.
    QString expression(int i) const;
    // The same split in code, for checks: parts 1..count.
    QStringList split(const QString &text) const;
};

struct LineListing
{
    static QString source(); // "ss_saledetail a left join ss_sale b on a.saleid=b.saleid"
    // The same rows when no line of the condition lacks its receipt: the join driven from the
    // receipts, which the bill-code index gives in the listing's order, so that the first
    // page is read without sorting every line.
    static QString sourceFromReceipts();
    // Lines whose receipt is missing can be listed only under a condition on lines alone;
    // any condition on the receipt leaves them out.
    static bool mayListLinesWithoutReceipt(const SqlCondition &condition);
    // Whether some line of the condition has no receipt (a walk over every line). Throws DbError.
    static bool hasLinesWithoutReceipt(const QSqlDatabase &db, const SqlCondition &condition);
    static QString baseOrder(); // "b.billcode,a.tablecode"
    // Every field of line and receipt, then the split columns.
    static QString fields(const SplitColumns &split);
    // Where the listing's field comes from, for sorting and sums ("a.amt", "b.billcode").
    static QString qualified(const QString &field);
    // Totals of the listing's columns in one statement: "-" for left-aligned columns, the
    // unit price and the split columns; the sum of the others (0 when empty). Throws DbError.
    static QStringList totals(TShareDM1 &dm, const QList<GridColumnDef> &columns, int splitCount,
                              const SqlCondition &condition);
    static QStringList totals(const QSqlDatabase &db, const QList<GridColumnDef> &columns, int splitCount,
                              const SqlCondition &condition);
};

} // namespace qelvo
