#include "store/SqlCondition.h"

#include "store/SqlLike.h"

namespace qelvo {

namespace {

QString isoDay(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// The text that sorts after every date-time of the day and before the next day.
QString endOfDayBound(const QDate &d)
{
    return isoDay(d.addDays(1));
}

} // namespace

SqlCondition SqlCondition::operator&&(const SqlCondition &other) const
{
    if (text.isEmpty())
        return other;
    if (other.text.isEmpty())
        return *this;
    return {QLatin1Char('(') + text + QStringLiteral(") and (") + other.text + QLatin1Char(')'), binds + other.binds};
}

namespace SqlDialect {

QString containsPattern(const QString &text)
{
    return LikeContains(text);
}

SqlCondition contains(Backend backend, const QString &column, const QString &text)
{
    return {caseBlindLike(backend, column), {containsPattern(text)}};
}

SqlCondition containsAny(Backend backend, const QStringList &columns, const QString &text)
{
    SqlCondition c;
    QStringList terms;
    for (const QString &column : columns) {
        const SqlCondition one = contains(backend, column, text);
        terms << one.text;
        c.binds << one.binds;
    }
    c.text = QLatin1Char('(') + terms.join(QStringLiteral(" or ")) + QLatin1Char(')');
    return c;
}

// Ranges instead of functions of the column, so the index on the column serves them.
SqlCondition onDay(const QString &column, const QDate &day)
{
    return {column + QStringLiteral(">=? and ") + column + QStringLiteral("<?"), {isoDay(day), endOfDayBound(day)}};
}

SqlCondition inMonth(const QString &column, const QDate &day)
{
    const QDate first(day.year(), day.month(), 1);
    return {column + QStringLiteral(">=? and ") + column + QStringLiteral("<?"),
            {isoDay(first), isoDay(first.addMonths(1))}};
}

// Bounds of whole days: every text that starts with a day of the range lies between them,
// whether it carries seconds or not.
SqlCondition dateTimeBetween(const QString &column, const QDate &from, const QDate &to)
{
    return {column + QStringLiteral(">=? and ") + column + QStringLiteral("<?"), {isoDay(from), endOfDayBound(to)}};
}

SqlCondition dateBetween(const QString &column, const QDate &from, const QDate &to)
{
    return {column + QStringLiteral(">=? and ") + column + QStringLiteral("<=?"), {isoDay(from), isoDay(to)}};
}

QString caseBlindLike(Backend backend, const QString &expr, const QString &pattern)
{
    const char *op = backend == Backend::Postgresql ? " ilike " : " like ";
    return expr + QLatin1String(op) + pattern + QLatin1String(kLikeEscape);
}

QString tail(Backend backend, const QString &expr, int n)
{
    if (backend == Backend::Postgresql)
        return QStringLiteral("right(%1,%2)").arg(expr).arg(n);
    return QStringLiteral("substr(%1,-%2)").arg(expr).arg(n);
}

QString splitPart(Backend backend, const QString &expr, const QString &separatorLiteral, int n)
{
    if (backend == Backend::Postgresql)
        return QStringLiteral("split_part(coalesce(%1,''),%2,%3)").arg(expr, separatorLiteral).arg(n);
    // The text with a separator behind it; each part is the text up to the next separator, the
    // rest what follows it.
    QString rest = QStringLiteral("(coalesce(%1,'')||%2)").arg(expr, separatorLiteral);
    for (int k = 1; k < n; ++k)
        rest = QStringLiteral("substr(%1,instr(%1,%2)+1)").arg(rest, separatorLiteral);
    return QStringLiteral("substr(%1,1,instr(%1,%2)-1)").arg(rest, separatorLiteral);
}

QString digitsOnly(Backend backend, const QString &expr)
{
    if (backend == Backend::Postgresql)
        return QStringLiteral("(%1 !~ '[^0-9]')").arg(expr);
    return QStringLiteral("(%1 not glob '*[^0-9]*')").arg(expr);
}

QString leadingNumber(Backend backend, const QString &expr)
{
    // The sign, a "0" and the digits make a number even where there are no digits ("0"); null
    // stays null. The expression is written once, so it may hold a bound value.
    if (backend == Backend::Postgresql)
        return QStringLiteral("cast(regexp_replace(cast(%1 as text),'^[[:space:]]*([-+]?)([0-9]+[.]?[0-9]*|[.][0-9]+)"
                              "([eE][-+]?[0-9]+)?.*$|^.*$','\\10\\2\\3') as double precision)")
            .arg(expr);
    return QStringLiteral("cast(%1 as real)").arg(expr);
}

QString orderTerm(Backend backend, const QString &expr, bool descending)
{
    if (backend == Backend::Postgresql)
        return expr + (descending ? QStringLiteral(" desc nulls last") : QStringLiteral(" asc nulls first"));
    return expr + (descending ? QStringLiteral(" desc") : QStringLiteral(" asc"));
}

QString greaterOf(Backend backend, const QString &a, const QString &b)
{
    return QStringLiteral("%1(%2,%3)")
        .arg(backend == Backend::Postgresql ? QStringLiteral("greatest") : QStringLiteral("max"), a, b);
}

QString noLimit(Backend backend)
{
    return backend == Backend::Postgresql ? QStringLiteral("limit all") : QStringLiteral("limit -1");
}

} // namespace SqlDialect

} // namespace qelvo
