/*
 * Builds the SQL conditions for the bill query, the advanced receipt query and the log viewers,
 * and runs the batch deletions of receipts and log rows. Each filter returns an SqlCondition, and
 * these are joined with && into one where-clause with its binds. AdvancedQuery gathers its line
 * filters into a single exists subquery, so one line has to meet all of them. The deletions turn
 * their references into DeleteTarget rows and pass DeleteRows a DeletePlan whose callbacks check,
 * remove and log each row on the data module.
 */
#include "reports/BillQuery.h"

#include "operators/CurrentOperator.h"
#include "store/BatchDelete.h"
#include "store/OpLog.h"
#include "store/ShareDM.h"

#include <QSet>

namespace qelvo {

QStringList BillPeriodCaptions()
{
    // In the order of the BillPeriod values: Today, Month, All.
    return {QStringLiteral("今日业务"), QStringLiteral("本月业务"), QStringLiteral("全部业务")};
}

SqlCondition BillPeriodCondition(BillPeriod period, const QDate &today)
{
    switch (period) {
    // The date is bound as text in year-month-day form, never spliced into the statement.
    case BillPeriod::Today: return {QStringLiteral("a.billdate=?"), {today.toString(QStringLiteral("yyyy-MM-dd"))}};
    case BillPeriod::Month: return SqlDialect::inMonth(QStringLiteral("a.billdate"), today);
    // All has no date term and falls through to the always-true key term below.
    case BillPeriod::All: break;
    }
    // The unary plus keeps the planner off the key range, which would read every row of the
    // table: the count then walks the smallest index, and a header sort takes the column's index.
    return {QStringLiteral("+a.saleid>0"), {}};
}

namespace {

// One entry of the search combo; the combo index is the index into kSearchFields.
struct SearchField
{
    const char *caption;
    const char *column; // of ss_sale a, or of a line b when lines is set
    bool lines;
};

// Sixteen entries in caption order; only the last, "显示全部" at index 15 (kBillSearchShowAll), has a
// null column, and BillSearchCondition rejects that index before reading a column.
const SearchField kSearchFields[] = {
    {"按单据编号查询", "a.billcode", false}, {"按开单日期查询", "a.billdate", false},
    {"按开单人查询", "a.opname", false},     {"按客户名称查询", "a.companyname", false},
    {"按联系人查询", "a.linkman", false},    {"按联系电话查询", "a.phone", false},
    {"按地址查询", "a.adr", false},          {"按证件号码查询", "a.idcard", false},
    {"按主管查询", "a.zgname", false},       {"按会计查询", "a.kjname", false},
    {"按收款人查询", "a.skrname", false},    {"按收款方式查询", "a.skfsname", false},
    {"按单据备注查询", "a.remark", false},   {"按入住房号查询", "b.tablecode", true},
    {"按入住备注查询", "b.remark", true},    {"显示全部", nullptr, false},
};

} // namespace

QStringList BillSearchFieldCaptions()
{
    QStringList captions;
    for (const SearchField &f : kSearchFields)
        captions << QString::fromUtf8(f.caption);
    return captions;
}

SqlCondition BillSearchCondition(Backend backend, int field, const QString &text, BillPeriod period, bool *ok,
                                 const QDate &today)
{
    // Set first, so every return of a usable condition reports success; only the rejected field or
    // text clears it.
    if (ok)
        *ok = true;
    const SqlCondition periodPart = BillPeriodCondition(period, today);
    // An empty text gives the period alone, whatever field is chosen, "显示全部" included.
    if (text.isEmpty())
        return periodPart;
    // U+0000 ends a LIKE pattern early: the search would match every row.
    if (field < 0 || field >= kBillSearchShowAll || text.contains(QChar(0))) {
        if (ok)
            *ok = false;
        return {};
    }
    // field is 0..14 here, so the entry always has a column.
    const SearchField &f = kSearchFields[field];
    // Blind to letter case also on the server, where not every searched column is citext.
    SqlCondition part{SqlDialect::caseBlindLike(backend, QString::fromLatin1(f.column)),
                      {SqlDialect::containsPattern(text)}};
    // A line field is tested inside an exists over the receipt's lines, so a receipt matches when
    // any one of its lines does, and each receipt still comes back once.
    if (f.lines)
        part.text = QStringLiteral("exists (select 1 from ss_saledetail b where a.saleid=b.saleid and ") + part.text
            + QLatin1Char(')');
    // For example, field 0 with text "A12" and Today gives the case-blind like on a.billcode
    // together with a.billdate=?.
    return part && periodPart;
}

QString AdvancedQuery::columnOf(TextField field)
{
    // In TextField order; Room and LineRemark are on the line alias y, which only the exists
    // subquery of condition() defines.
    static const char *const columns[TextFieldCount]
        = {"a.billcode", "a.opname", "a.companyname", "a.linkman",  "a.phone",     "a.idcard",
           "a.zgname",   "a.kjname", "a.skrname",     "a.skfsname", "y.tablecode", "y.remark"};
    return QString::fromLatin1(columns[field]);
}

void ReceiptDates::setDefaultDates(const QDate &today)
{
    // With today on the 15th of a month, all three ranges run from the 1st of that month to the
    // 15th.
    billFrom = inFrom = outFrom = QDate(today.year(), today.month(), 1);
    billTo = inTo = outTo = today;
}

SqlCondition ReceiptDates::billDateCondition(const QString &column) const
{
    // billDateOn starts true, so the default query is limited to the bill-date range; unticked, it
    // adds no term.
    return billDateOn ? SqlDialect::dateBetween(column, billFrom, billTo) : SqlCondition{};
}

SqlCondition ReceiptDates::stayCondition(const QString &inColumn, const QString &outColumn) const
{
    SqlCondition c;
    // The stay columns are compared as date-times, the bill date as a date; both ranges apply to
    // the same line when both are ticked.
    if (inDateOn)
        c = c && SqlDialect::dateTimeBetween(inColumn, inFrom, inTo);
    if (outDateOn)
        c = c && SqlDialect::dateTimeBetween(outColumn, outFrom, outTo);
    return c;
}

AdvancedQuery AdvancedQuery::withDefaults(const QDate &today)
{
    AdvancedQuery q;
    q.setDefaultDates(today);
    return q;
}

SqlCondition AdvancedQuery::condition(Backend backend) const
{
    // The "1=1" seed keeps the header text non-empty, so the result is a usable where-clause even
    // when nothing is ticked.
    SqlCondition header = SqlCondition{QStringLiteral("1=1"), {}} && billDateCondition(QStringLiteral("a.billdate"));
    SqlCondition line = stayCondition(QStringLiteral("y.indate"), QStringLiteral("y.outdate"));
    for (int i = 0; i < TextFieldCount; ++i) {
        // A ticked field with an empty text is skipped just like an unticked one.
        if (!textOn[i] || text[i].isEmpty())
            continue;
        const auto field = TextField(i);
        const SqlCondition c{SqlDialect::caseBlindLike(backend, columnOf(field)),
                             {SqlDialect::containsPattern(text[i])}};
        // Room and line remark collect in line so the exists below needs one line that matches
        // both, not one line with the room and another with the remark.
        if (field == Room || field == LineRemark)
            line = line && c;
        else
            header = header && c;
    }
    // line is empty when no stay range and no line text is set; then no subquery is added.
    if (!line.text.isEmpty()) {
        header = header
            && SqlCondition{QStringLiteral("exists(select 1 from ss_saledetail y where a.saleid=y.saleid and (")
                                + line.text + QStringLiteral("))"),
                            line.binds};
    }
    return header;
}

bool ReceiptExists(TShareDM1 &dm, qint64 saleid)
{
    // No row gives an invalid value, hence false.
    return dm.scalarOrThrow(QStringLiteral("select 1 from ss_sale where saleid=?"), {saleid}).isValid();
}

QString DeleteReceipts(TShareDM1 &dm, const QList<ReceiptRef> &receipts, const BatchProgress &progress)
{
    // Each receipt is keyed by saleid and labelled by its bill code for the report and the log.
    QList<DeleteTarget> rows;
    for (const ReceiptRef &r : receipts)
        rows << DeleteTarget{r.saleid, r.billcode};
    DeletePlan plan;
    // Lets DeleteRows tell a receipt that is already gone, reported with goneLine, from one whose
    // delete failed.
    plan.exists = [&dm](const DeleteTarget &r) { return ReceiptExists(dm, r.key); };
    plan.goneLine = QStringLiteral("：单据已不存在！\r\n");
    plan.logRow = [&dm](const DeleteTarget &r) {
        WriteOpLog(dm, CurrentOperator().name, QStringLiteral("【删除】单据"), r.label, r.key, 1);
    };
    // The header goes first; its lines with it or not at all.
    plan.remove = [&dm](const DeleteTarget &r) {
        // && short-circuits: when the header delete returns false, the lines are not touched and
        // the receipt counts as failed.
        return dm.ExecDelete(QStringLiteral("ss_sale"), QStringLiteral("saleid=?"), {r.key})
            && dm.ExecDelete(QStringLiteral("ss_saledetail"), QStringLiteral("saleid=?"), {r.key});
    };
    return DeleteRows(dm, rows, plan, progress);
}

QStringList LogPeriodCaptions()
{
    return {QStringLiteral("今日日志"), QStringLiteral("本月日志"), QStringLiteral("全部日志")};
}

SqlCondition SysLogCondition(Backend backend, LogPeriod period, const QString &keyword, const QDate &today)
{
    SqlCondition c;
    if (!keyword.isEmpty()) {
        // The keyword may match any of the four columns, opdate included.
        c = SqlDialect::containsAny(backend,
                                    {QStringLiteral("billcode"), QStringLiteral("opname"), QStringLiteral("opcontent"),
                                     QStringLiteral("opdate")},
                                    keyword);
    }
    switch (period) {
    case LogPeriod::Today: return c && SqlDialect::onDay(QStringLiteral("opdate"), today);
    case LogPeriod::Month: return c && SqlDialect::inMonth(QStringLiteral("opdate"), today);
    case LogPeriod::All: break;
    }
    // Without a period the "logid>0" term is added, so even with no keyword the condition has
    // text.
    return c && SqlCondition{QStringLiteral("logid>0"), {}};
}

SqlCondition BillLogCondition(qint64 billid, int logflag)
{
    // Both values are bound, not spliced into the text.
    return {QStringLiteral("billid=? and logflag=?"), {billid, logflag}};
}

QString DeleteLogRows(TShareDM1 &dm, const QList<LogRef> &rows, const BatchProgress &progress)
{
    QList<DeleteTarget> targets;
    for (const LogRef &r : rows)
        targets << DeleteTarget{r.logid, r.billcode};
    DeletePlan plan;
    plan.remove = [&dm](const DeleteTarget &r) {
        return dm.ExecDelete(QStringLiteral("xt_log"), QStringLiteral("logid=?"), {r.key});
    };
    // The rows go together with the row that records their deletion.
    plan.oneTransaction = true;
    // Called with the count deleted; for 3 rows the single log row reads "【删除】系统日志3条".
    plan.logBatch
        = [&dm](int deleted) { WriteOpLog(dm, CurrentOperator().name, DeletedLogRowsText(deleted), QString(), -1, 0); };
    return DeleteRows(dm, targets, plan, progress);
}

QString DeletedLogRowsText(int rows)
{
    return QStringLiteral("【删除】系统日志%1条").arg(rows);
}

bool BillColumnSortsExactly(const QString &field)
{
    // Matched as given, with case, unlike BillColumnIsAmount.
    static const QSet<QString> exact{
        QStringLiteral("billdate"),    QStringLiteral("billcode"), QStringLiteral("opname"),
        QStringLiteral("companyname"), QStringLiteral("zgname"),   QStringLiteral("kjname"),
        QStringLiteral("skrname"),     QStringLiteral("skfsname"), QStringLiteral("tablecode"),
        QStringLiteral("unit_name"),   QStringLiteral("indate"),   QStringLiteral("outdate")};
    return exact.contains(field);
}

bool BillColumnIsAmount(const QString &field)
{
    static const QSet<QString> amounts{QStringLiteral("price"),  QStringLiteral("amt"),     QStringLiteral("otheramt"),
                                       QStringLiteral("yjamt"),  QStringLiteral("discamt"), QStringLiteral("totalamt"),
                                       QStringLiteral("factamt")};
    // Lowercased first, so "AMT" and "amt" both count.
    return amounts.contains(field.toLower());
}

QString LinePositionExpression()
{
    // A correlated count of the receipt's lines whose key is at most this line's: keys 10, 12 and
    // 17 in one receipt give 1, 2 and 3.
    return QStringLiteral("(select count(*) from ss_saledetail z where z.saleid=ss_saledetail.saleid"
                          " and z.saledetailid<=ss_saledetail.saledetailid) as ")
        + QLatin1String(kLinePositionField);
}

} // namespace qelvo
