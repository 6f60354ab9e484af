/*
 * Builds and runs the grouped summaries of receipt lines and the flat line listing. SummaryFilter
 * turns the ticked filters into a condition over the line alias a and the receipt alias b.
 * SummaryStatement wraps a grouping subquery chosen by kTypes, and RunSummaryRows reads its rows
 * as cell texts in the order of the grid's configured columns and totals the right-aligned ones.
 * LineListing supplies the join, the qualified field names and the totals row of the listing, and
 * SplitColumns cuts the payment-method text into numbered columns, both in SQL and in memory.
 */
#include "reports/Summaries.h"

#include "store/ShareDM.h"
#include "store/SqlCondition.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qelvo {

QString SummaryFilter::columnOf(TextField field)
{
    // In TextField order; only the room is on the line alias a, the rest are on the receipt b.
    static const char *const columns[TextFieldCount]
        = {"b.billcode", "b.opname", "b.companyname", "b.zgname", "b.kjname", "b.skrname", "b.skfsname", "a.tablecode"};
    return QString::fromLatin1(columns[field]);
}

QString SummaryFilter::captionOf(TextField field)
{
    static const char *const captions[TextFieldCount]
        = {"单据编号：", "开单人：", "客户名称：", "主管：", "会计：", "收款人：", "收款方式：", "入住房号："};
    return QString::fromUtf8(captions[field]);
}

SummaryFilter SummaryFilter::withDefaults(const QDate &today)
{
    SummaryFilter f;
    f.setDefaultDates(today);
    return f;
}

SqlCondition SummaryFilter::condition(Backend backend) const
{
    // The bill date is taken from the receipt b, the stay dates from the line a.
    SqlCondition c = billDateCondition(QStringLiteral("b.billdate"))
        && stayCondition(QStringLiteral("a.indate"), QStringLiteral("a.outdate"));
    for (int i = 0; i < TextFieldCount; ++i) {
        if (textOn[i] && !text[i].isEmpty())
            c = c && SqlDialect::contains(backend, columnOf(TextField(i)), text[i]);
    }
    return c;
}

namespace {

// One summary type: the grouped key, the outer columns, and the tail that closes the inner query.
struct TypeInfo
{
    const char *caption;
    const char *key; // in the inner query
    const char *outer; // extra outer columns
    const char *tail; // after the condition
    const char *field; // the group key's result field
};

// Indexed by int(SummaryType). The room summary left-joins aa_goods for the unit name and lists
// rooms without a goods row first, then by code; the other tails only close the subquery.
const TypeInfo kTypes[kSummaryTypeCount] = {
    {"日期汇总", "b.billdate", "a.billdate", " group by b.billdate) a ", "billdate"},
    {"房号汇总", "a.tablecode", "a.tablecode,b.unit_name",
     " group by a.tablecode) a left join aa_goods b on a.tablecode=b.tablecode"
     " order by case when b.tablecode is null then 0 else 1 end,b.tablecode",
     "tablecode"},
    {"客户汇总", "b.companyname", "a.companyname", " group by b.companyname) a ", "companyname"},
    {"主管汇总", "b.zgname", "a.zgname", " group by b.zgname) a ", "zgname"},
    {"会计汇总", "b.kjname", "a.kjname", " group by b.kjname) a ", "kjname"},
    {"收款人汇总", "b.skrname", "a.skrname", " group by b.skrname) a ", "skrname"},
    {"收款方式汇总", "b.skfsname", "a.skfsname", " group by b.skfsname) a ", "skfsname"},
};

const TypeInfo &info(SummaryType type)
{
    return kTypes[int(type)];
}

QString cellText(const QVariant &v)
{
    // A null value shows as an empty cell.
    if (v.isNull())
        return {};
    // Doubles go through TotalText, so 12.5 shows as "12.5".
    if (v.typeId() == QMetaType::Double)
        return TotalText(v.toDouble());
    return v.toString();
}

// The columns of the line table; every other field of the listing is the receipt's.
const char *const kLineColumns[]
    = {"saledetailid", "saleid",  "tablecode", "indate",  "outdate", "qty", "unit_name", "price", "amt", "otheramt",
       "yjamt",        "discamt", "totalamt",  "factamt", "remark",  "f1",  "j1",        "y1",    "s1",  "b1",
       "q1",           "w1",      "sw1",       "bw1",     "qw1",     "yy1", "sy1",       "by1",   "qy1"};

} // namespace

QStringList SummaryTypeCaptions()
{
    QStringList captions;
    for (const TypeInfo &t : kTypes)
        captions << QString::fromUtf8(t.caption);
    return captions;
}

QString SummaryGridName(SummaryType type)
{
    // For example, the room summary, index 1, has the grid "单据汇总1".
    return QString::fromUtf8(kGridSummaryPrefix) + QString::number(int(type));
}

QString SummaryKeyField(SummaryType type)
{
    return QString::fromLatin1(info(type).field);
}

namespace {

// The summary statement over the given join and condition (after "where"); with lines, each
// group also counts its lines ("lines").
QString SummaryStatementOver(SummaryType type, const QString &source, const QString &where, bool lines = false)
{
    const TypeInfo &t = info(type);
    // The sums are renamed by_… and set to 0 when null, so a group with no value in a column shows
    // 0.
    QString sql = QStringLiteral(
        "select coalesce(a.qty,0) as by_qty,coalesce(a.amt,0) as by_amt,coalesce(a.otheramt,0) as by_otheramt,"
        "coalesce(a.yjamt,0) as by_yjamt,coalesce(a.discamt,0) as by_discamt,coalesce(a.totalamt,0) as by_totalamt,"
        "coalesce(a.factamt,0) as by_factamt,");
    sql += QString::fromLatin1(t.outer);
    if (lines)
        sql += QStringLiteral(",a.lines");
    // Date gives "… a.billdate from (select b.billdate,sum(a.qty) as qty,… from <source> where
    // <where> group by b.billdate) a".
    sql += QStringLiteral(" from (select ") + QString::fromLatin1(t.key);
    if (lines)
        sql += QStringLiteral(",count(*) as lines");
    sql += QStringLiteral(",sum(a.qty) as qty,sum(a.amt) as amt,sum(a.otheramt) as otheramt,sum(a.yjamt) as yjamt,"
                          "sum(a.discamt) as discamt,sum(a.totalamt) as totalamt,sum(a.factamt) as factamt from ")
        + source + QStringLiteral(" where ") + where + QString::fromLatin1(t.tail);
    return sql;
}

} // namespace

QString SummaryStatement(SummaryType type, const SqlCondition &condition)
{
    // A line meets at most one receipt, so when neither the key nor the condition needs the
    // receipt, the join changes nothing; left out, the room summary reads the covering index
    // alone instead of visiting a receipt for every line.
    const bool needsReceipt = type != SummaryType::Room || condition.text.contains(QLatin1String("b."));
    // The "1=1 " seed lets the condition be added with " and ".
    QString where = QStringLiteral("1=1 ");
    if (!condition.text.isEmpty())
        where += QStringLiteral(" and ") + condition.text;
    // The room summary with only line terms reads ss_saledetail alone; a "b." term or any other
    // type uses the left join.
    return SummaryStatementOver(type, needsReceipt ? LineListing::source() : QStringLiteral("ss_saledetail a"), where);
}

QString TotalText(double value)
{
    // Up to 15 significant digits: 1234.5 gives "1234.5", and 0.1+0.2 gives "0.3".
    return QString::number(value, 'g', 15);
}

namespace {

// The values of a summary's rows in the order of the grid's columns, with the group key.
struct SummaryRows
{
    // One list per result row, aligned with the grid's columns.
    QVector<QVariantList> values;
    QStringList keys;
    qint64 lines = 0; // lines summed, where the statement counts them ("lines")
    bool failed = false;
    QString error;
};

// Appends the rows of the statement; a failing statement keeps the rows read so far.
void ReadSummaryRows(const QSqlDatabase &db, const QString &sql, const QVariantList &binds,
                     const QList<GridColumnDef> &columns, const QString &keyField, SummaryRows &out)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        // The binds are positional, in the order of the condition's placeholders.
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds.at(i));
        ok = q.exec();
    }
    if (!ok) {
        out.failed = true;
        out.error = q.lastError().text();
        return;
    }
    const QSqlRecord rec = q.record();
    QVector<int> pos(columns.size());
    // A configured field the statement does not return gets -1, and its cells stay null, which
    // shows as empty.
    for (int c = 0; c < columns.size(); ++c)
        pos[c] = rec.indexOf(columns.at(c).field);
    const int keyPos = rec.indexOf(keyField);
    // "lines" exists only in statements built with lines set.
    const int linesPos = rec.indexOf(QStringLiteral("lines"));
    while (q.next()) {
        QVariantList values;
        values.reserve(columns.size());
        for (int p : std::as_const(pos))
            values << (p >= 0 ? q.value(p) : QVariant());
        out.values << values;
        out.keys << (keyPos >= 0 ? cellText(q.value(keyPos)) : QString());
        if (linesPos >= 0)
            out.lines += q.value(linesPos).toLongLong();
    }
    // An error while stepping marks the read as failed but keeps the rows read so far.
    if (q.lastError().isValid()) {
        out.failed = true;
        out.error = q.lastError().text();
    }
}

// "日期汇总" over all lines. The statement groups every line through its receipt, sorting all
// of them by date; here the dated groups come from the receipts in the order of the bill-date
// index, and the group without a date (lines whose receipt is missing or has no date) is
// summed by the full statement itself, only when the line counts show there is one.
void ReadDateSummaryOfAllLines(const QSqlDatabase &db, const QList<GridColumnDef> &columns, SummaryRows &out)
{
    const QString key = SummaryKeyField(SummaryType::Date);
    SummaryRows dated;
    ReadSummaryRows(db,
                    SummaryStatementOver(SummaryType::Date, LineListing::sourceFromReceipts(),
                                         QStringLiteral("b.billdate is not null"), true),
                    {}, columns, key, dated);
    if (!dated.failed) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // For example, 100 lines of which the dated groups count 97: the undated statement then
        // adds the group for the remaining 3.
        if (!q.exec(QStringLiteral("select count(*) from ss_saledetail")) || !q.next()) {
            out.failed = true;
            out.error = q.lastError().text();
        } else if (q.value(0).toLongLong() > dated.lines) {
            // Read straight into out, so the undated group comes before the dated rows.
            ReadSummaryRows(db, SummaryStatement(SummaryType::Date, {QStringLiteral("b.billdate is null"), {}}), {},
                            columns, key, out);
        }
    }
    // The dated rows follow, in bill-date order.
    out.values << dated.values;
    out.keys << dated.keys;
    // A dated error is reported only when out has not already failed.
    if (dated.failed && !out.failed) {
        out.failed = true;
        out.error = dated.error;
    }
}

} // namespace

SummaryTable RunSummary(TShareDM1 &dm, SummaryType type, const SqlCondition &condition)
{
    // LoadGridColumns may throw DbError before any summary is read.
    return RunSummaryRows(dm.ShareConn(), type, condition, LoadGridColumns(dm, SummaryGridName(type)));
}

SummaryTable RunSummaryRows(const QSqlDatabase &db, SummaryType type, const SqlCondition &condition,
                            const QList<GridColumnDef> &columns)
{
    SummaryTable table;
    table.columns = columns;
    const int n = int(table.columns.size());

    SummaryRows rows;
    // The split read is used only for the date summary with no condition.
    if (type == SummaryType::Date && condition.text.isEmpty())
        ReadDateSummaryOfAllLines(db, table.columns, rows);
    else
        ReadSummaryRows(db, SummaryStatement(type, condition), condition.binds, table.columns, SummaryKeyField(type),
                        rows);
    table.failed = rows.failed;
    table.error = rows.error;
    table.keys = rows.keys;
    QVector<double> sums(n, 0.0);
    for (const QVariantList &values : std::as_const(rows.values)) {
        QStringList cells;
        cells.reserve(n);
        for (int c = 0; c < n; ++c) {
            cells << cellText(values.at(c));
            // Only right-aligned columns are summed; a null cell adds 0.
            if (table.columns.at(c).alignRight)
                sums[c] += values.at(c).toDouble();
        }
        table.rows << cells;
    }
    for (int c = 0; c < n; ++c)
        table.totals << (table.columns.at(c).alignRight ? TotalText(sums[c]) : QStringLiteral("-"));
    return table;
}

SplitColumns SplitColumns::fromSettings(Backend backend, const QString &splitword, int splitcnt)
{
    SplitColumns s;
    s.backend = backend;
    const QString word = splitword.trimmed();
    // An empty word leaves the defaults; only the first character of the trimmed word is the
    // separator, so " ;, " gives ';'.
    if (word.isEmpty())
        return s;
    s.separator = word.at(0);
    s.count = splitcnt < 0 ? 0 : (splitcnt > 6 ? 5 : splitcnt);
    return s;
}

QString SplitColumns::fieldName(int i)
{
    return QStringLiteral("split") + QString::number(i);
}

QString SplitColumns::caption(int i)
{
    return QStringLiteral("收款方式") + QString::number(i);
}

QString SplitColumns::expression(int i) const
{
    // The separator is escaped with QuoteSql and put in single quotes as an SQL text literal.
    const QString sep = QLatin1Char('\'') + TShareDM1::QuoteSql(QString(separator)) + QLatin1Char('\'');
    return SqlDialect::splitPart(backend, QStringLiteral("b.skfsname"), sep, i);
}

QStringList SplitColumns::split(const QString &text) const
{
    // Missing parts come back empty and extra parts are dropped: "现金;微信" with count 3 gives "现金",
    // "微信" and "".
    const QStringList parts = text.split(separator);
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << (i < parts.size() ? parts.at(i) : QString());
    return out;
}

QString LineListing::source()
{
    // The left join keeps lines whose receipt is missing, with all b fields null.
    return QStringLiteral("ss_saledetail a left join ss_sale b on a.saleid=b.saleid");
}

QString LineListing::sourceFromReceipts()
{
    // The inner join lists only lines that have a receipt, driven from the receipt table.
    return QStringLiteral("ss_sale b join ss_saledetail a on a.saleid=b.saleid");
}

bool LineListing::mayListLinesWithoutReceipt(const SqlCondition &condition)
{
    // The filters join their terms with "and", and each term on the receipt is false for a
    // missing one (null).
    return !condition.text.contains(QLatin1String("b."));
}

bool LineListing::hasLinesWithoutReceipt(const QSqlDatabase &db, const SqlCondition &condition)
{
    if (!mayListLinesWithoutReceipt(condition))
        return false;
    // True when some line has no receipt and also meets the condition.
    QString sql = QStringLiteral("select exists(select 1 from ss_saledetail a where not exists(select 1 from ss_sale b "
                                 "where b.saleid=a.saleid)");
    if (!condition.text.isEmpty())
        sql += QStringLiteral(" and ") + condition.text;
    sql += QLatin1Char(')');
    QSqlQuery q = readOrThrow(db, sql, condition.binds);
    // An exists select always returns one row, so no row means the read failed.
    if (!q.next())
        throw DbError(q.lastError(), sql);
    return q.value(0).toBool();
}

QString LineListing::baseOrder()
{
    return QStringLiteral("b.billcode,a.tablecode");
}

QString LineListing::fields(const SplitColumns &split)
{
    // Line fields, then receipt fields, then one computed column for each split part.
    QString f = QStringLiteral("a.*,b.*");
    for (int i = 1; i <= split.count; ++i)
        f += QLatin1Char(',') + split.expression(i) + QStringLiteral(" as ") + SplitColumns::fieldName(i);
    return f;
}

QString LineListing::qualified(const QString &field)
{
    const QString lower = field.toLower();
    // Already-qualified names are returned in lower case; split columns are computed and have no
    // table.
    if (lower.startsWith(QLatin1String("a.")) || lower.startsWith(QLatin1String("b.")))
        return lower;
    if (lower.startsWith(QLatin1String("split")))
        return lower;
    // For example, "AMT" gives "a.amt", and "billcode" gives "b.billcode".
    for (const char *c : kLineColumns) {
        if (lower == QLatin1String(c))
            return QStringLiteral("a.") + lower;
    }
    return QStringLiteral("b.") + lower;
}

QStringList LineListing::totals(TShareDM1 &dm, const QList<GridColumnDef> &columns, int splitCount,
                                const SqlCondition &condition)
{
    return totals(dm.ShareConn(), columns, splitCount, condition);
}

QStringList LineListing::totals(const QSqlDatabase &db, const QList<GridColumnDef> &columns, int splitCount,
                                const SqlCondition &condition)
{
    QStringList totals;
    QStringList sums;
    QList<int> summed;
    for (int c = 0; c < columns.size(); ++c) {
        const GridColumnDef &col = columns.at(c);
        totals << QStringLiteral("-");
        // Only right-aligned columns are summed, except price, whose sum has no meaning.
        if (!col.alignRight || col.field.compare(QLatin1String("price"), Qt::CaseInsensitive) == 0)
            continue;
        sums << QStringLiteral("sum(") + qualified(col.field) + QLatin1Char(')');
        summed << c;
    }
    // The split columns follow the configured ones, each with "-".
    for (int i = 0; i < splitCount; ++i)
        totals << QStringLiteral("-");
    if (sums.isEmpty())
        return totals;
    // Sums of line fields without a receipt filter need no join (a line meets at most one receipt).
    const QString all = sums.join(QLatin1Char(','));
    // A summed receipt field or a receipt term in the condition needs the receipt join.
    const bool needsReceipt = all.contains(QLatin1String("b.")) || condition.text.contains(QLatin1String("b."));
    QString sql = QStringLiteral("select ") + all + QStringLiteral(" from ")
        + (needsReceipt ? source() : QStringLiteral("ss_saledetail a")) + QStringLiteral(" where 1=1");
    if (!condition.text.isEmpty())
        sql += QStringLiteral(" and ") + condition.text;
    QSqlQuery q = readOrThrow(db, sql, condition.binds);
    const bool any = q.next();
    for (int k = 0; k < summed.size(); ++k)
        totals[summed.at(k)] = TotalText(any ? q.value(k).toDouble() : 0.0);
    return totals;
}

} // namespace qelvo
