/*
 * Builds the SQL text of a lazy list from the fields of a ListQuery, as plain string assembly with
 * no database access. Each statement starts from innerSelect(), which is the field list, the
 * source and whereText(). Most statements then add orderText() over orderTerms(), which is the
 * header sort, then the base order without repeats, then the key. Every statement that contains
 * whereText() needs allBinds(), which is the condition's binds followed by one bind per kept key,
 * in that order. The rank-table statements name the table in the temp schema and address rows by
 * rowid.
 */
#include "lists/ListQuery.h"

#include "store/QuotedText.h"
#include "store/SqlCondition.h"

#include <QStringList>

#include <algorithm>

namespace qelvo {

namespace {

// Drops every whitespace character and lower-cases the rest, so "A.Name" and "a. name" compare
// equal when terms are checked for repeats or for the key.
QString normalized(const QString &expr)
{
    QString out;
    out.reserve(expr.size());
    for (QChar c : expr) {
        if (!c.isSpace())
            out += c.toLower();
    }
    return out;
}

// create temp table takes the bare name; every other statement reaches the table through the temp
// schema.
QString rankTable(const QString &table)
{
    return QStringLiteral("temp.") + table;
}

} // namespace

// Brackets and quoted text are skipped, so "coalesce(a,b) desc, name" splits into two terms:
// "coalesce(a,b)" descending and "name" ascending.
QList<OrderTerm> ListQuery::parseOrder(const QString &order)
{
    QList<OrderTerm> terms;
    QStringList parts;
    qsizetype start = 0;
    int depth = 0;
    QuoteScanner scan(order);
    while (scan.next()) {
        if (scan.quoted())
            continue;
        const QChar c = scan.ch();
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            // The part runs up to the comma; the next part starts at scan.end().
            parts << order.mid(start, scan.pos() - start);
            start = scan.end();
        }
    }
    parts << order.mid(start);
    for (QString part : std::as_const(parts)) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        OrderTerm t;
        const QString lower = part.toLower();
        // The leading space keeps a column whose name merely ends in "desc" from being read as a
        // direction; chop(5) removes " desc" and chop(4) removes " asc".
        if (lower.endsWith(QLatin1String(" desc"))) {
            t.desc = true;
            part.chop(5);
        } else if (lower.endsWith(QLatin1String(" asc"))) {
            part.chop(4);
        }
        t.expr = part.trimmed();
        terms << t;
    }
    return terms;
}

// Returns an empty string for no terms, so callers can concatenate the result without checking.
QString ListQuery::orderText(Backend backend, const QList<OrderTerm> &terms, bool reversed)
{
    if (terms.isEmpty())
        return {};
    // Empty values first ascending on both back ends; a reversed page is the exact reverse.
    QStringList parts;
    for (const OrderTerm &t : terms)
        parts << SqlDialect::orderTerm(backend, t.expr, t.desc != reversed);
    return QStringLiteral("order by ") + parts.join(QStringLiteral(","));
}

// Number wraps the expression in the dialect's leading-number form, and Exact leaves it untouched.
QString ListQuery::sortExpression(Backend backend, const QString &expr, SortAs as)
{
    switch (as) {
    case SortAs::Number: return SqlDialect::leadingNumber(backend, expr);
    case SortAs::Exact: return expr;
    case SortAs::Text: break;
    }
    // A column that already compares without case stays as it is, so its index still serves.
    if (backend == Backend::Postgresql)
        return QStringLiteral("cast(") + expr + QStringLiteral(" as citext)");
    return expr + QStringLiteral(" collate nocase");
}

QString ListQuery::whereText() const
{
    // The condition is glued directly after "1=1 ", so it has to bring its own " and "; an empty
    // or blank condition leaves just 1=1.
    const QString met = condition.trimmed().isEmpty() ? QStringLiteral("1=1") : QStringLiteral("1=1 ") + condition;
    if (keptKeys.isEmpty() || keyField.isEmpty())
        return QStringLiteral("where ") + met;
    QStringList marks;
    // One mark per kept key follows the condition's own marks, matching allBinds(); for two kept
    // keys this gives "where (1=1 and x=?) or a.itemid in (?,?)".
    marks.fill(QStringLiteral("?"), keptKeys.size());
    return QStringLiteral("where (") + met + QStringLiteral(") or ") + keyExpression() + QStringLiteral(" in (")
        + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

QVariantList ListQuery::allBinds() const
{
    if (keptKeys.isEmpty() || keyField.isEmpty())
        return binds;
    return binds + keptKeys;
}

QString ListQuery::innerSelect() const
{
    return QStringLiteral("select ") + fields + QStringLiteral(" from ") + source + QLatin1Char(' ') + whereText();
}

QString ListQuery::keyExpression() const
{
    return keySortExpr.isEmpty() ? keyField : keySortExpr;
}

// A term counts as the key if it is the key field itself, any qualified name ending in ".key", or
// keySortExpr; with keyField "itemid", "a.itemid" matches.
bool ListQuery::hasKeyTerm(const QList<OrderTerm> &terms) const
{
    if (keyField.isEmpty())
        return false;
    const QString key = normalized(keyField);
    const QString dotted = QLatin1Char('.') + key;
    const QString keyExpr = normalized(keySortExpr);
    for (const OrderTerm &t : terms) {
        const QString e = normalized(t.expr);
        if (e == key || e.endsWith(dotted) || (!keyExpr.isEmpty() && e == keyExpr))
            return true;
    }
    return false;
}

QList<OrderTerm> ListQuery::orderTerms() const
{
    QList<OrderTerm> terms;
    if (sortTerm)
        terms << *sortTerm;
    for (const OrderTerm &t : parseOrder(baseOrder)) {
        const QString e = normalized(t.expr);
        const bool dup
            = std::any_of(terms.cbegin(), terms.cend(), [&](const OrderTerm &o) { return normalized(o.expr) == e; });
        if (!dup)
            terms << t;
    }
    if (!keyField.isEmpty() && !hasKeyTerm(terms))
        terms << OrderTerm{keyExpression(), terms.isEmpty() ? false : terms.first().desc};
    return terms;
}

QString ListQuery::selectStatement() const
{
    // trimmed() removes the trailing space left when there is no order.
    return (innerSelect() + QLatin1Char(' ') + orderText(backend, orderTerms(), false)).trimmed();
}

QString ListQuery::countStatement() const
{
    // The count leaves out the order, since ordering cannot change the count.
    return QStringLiteral("select count(*) from (") + innerSelect() + QStringLiteral(") as list");
}

QString ListQuery::pageStatement(int offset, int count, bool reversed) const
{
    return innerSelect() + QLatin1Char(' ') + orderText(backend, orderTerms(), reversed)
        + QStringLiteral(" limit %1 offset %2").arg(count).arg(offset);
}

// The plan is for the ordered select with a limit, the same shape a page read runs.
QString ListQuery::orderPlanStatement() const
{
    return QStringLiteral("explain query plan ") + innerSelect() + QLatin1Char(' ')
        + orderText(backend, orderTerms(), false) + QStringLiteral(" limit 1");
}

QString ListQuery::orderedKeysStatement() const
{
    return QStringLiteral("select ") + keyField + QStringLiteral(" from (") + innerSelect() + QLatin1Char(' ')
        + orderText(backend, orderTerms(), false) + QLatin1Char(' ') + SqlDialect::noLimit(backend)
        + QStringLiteral(") as list");
}

QString ListQuery::orderedKeysStatement(int offset, int count) const
{
    return QStringLiteral("select ") + keyField + QStringLiteral(" from (") + innerSelect() + QLatin1Char(' ')
        + orderText(backend, orderTerms(), false)
        + QStringLiteral(" limit %1 offset %2) as list").arg(count).arg(offset);
}

QString ListQuery::keysStatement() const
{
    return QStringLiteral("select ") + keyField + QStringLiteral(" from (") + innerSelect()
        + QStringLiteral(") as list");
}

QString ListQuery::presentKeysStatement(int keyCount) const
{
    QStringList marks;
    marks.fill(QStringLiteral("?"), keyCount);
    return keysStatement() + QStringLiteral(" where ") + keyField + QStringLiteral(" in (")
        + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString ListQuery::createRankTableStatement(const QString &table)
{
    return QStringLiteral("create temp table ") + table + QStringLiteral("(k)");
}

QString ListQuery::dropRankTableStatement(const QString &table)
{
    return QStringLiteral("drop table if exists ") + rankTable(table);
}

// Takes keyExpression() straight from the source without the field list, so the table fills in
// sort order and each rowid follows the row's place.
QString ListQuery::rankKeysStatement(const QString &table) const
{
    return QStringLiteral("insert into ") + rankTable(table) + QStringLiteral("(k) select ") + keyExpression()
        + QStringLiteral(" from ") + source + QLatin1Char(' ') + whereText() + QLatin1Char(' ')
        + orderText(backend, orderTerms(), false);
}

QString ListQuery::rankKeysByFullSelect(const QString &table) const
{
    return QStringLiteral("insert into ") + rankTable(table) + QStringLiteral("(k) ") + orderedKeysStatement();
}

// The two binds are rowids, which are row numbers plus one: rows 0..255 bind 1 and 256.
QString ListQuery::rankedKeysStatement(const QString &table)
{
    return QStringLiteral("select k from ") + rankTable(table)
        + QStringLiteral(" where rowid between ? and ? order by rowid");
}

// This reads rows by key membership in a rowid range, with no order and no condition, so it takes
// only the two rowid binds and the rows come back in no stated order.
QString ListQuery::rankedRowsStatement(const QString &table) const
{
    return QStringLiteral("select * from (select ") + fields + QStringLiteral(" from ") + source
        + QStringLiteral(") as list where ") + keyField + QStringLiteral(" in (select k from ") + rankTable(table)
        + QStringLiteral(" where rowid between ? and ?)");
}

QString ListQuery::allRankedKeysStatement(const QString &table)
{
    return QStringLiteral("select k from ") + rankTable(table) + QStringLiteral(" order by rowid");
}

} // namespace qelvo
