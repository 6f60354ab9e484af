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

SqlCondition contains(const QString &column, const QString &text)
{
    return {column + QStringLiteral(" like ?") + QLatin1String(kLikeEscape), {containsPattern(text)}};
}

SqlCondition containsAny(const QStringList &columns, const QString &text)
{
    SqlCondition c;
    QStringList terms;
    for (const QString &column : columns) {
        const SqlCondition one = contains(column, text);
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

} // namespace SqlDialect

} // namespace qelvo
