#include "store/SqlDialect.h"

#include "store/SqlLike.h"

namespace qelvo {

QString SqlDialect::caseBlindLike(const QString &expr, const QString &pattern) const
{
    const char *op = m_backend == Backend::Postgresql ? " ilike " : " like ";
    return expr + QLatin1String(op) + pattern + QLatin1String(kLikeEscape);
}

QString SqlDialect::caseBlind(const QString &expr) const
{
    if (m_backend == Backend::Postgresql)
        return QStringLiteral("lower(") + expr + QLatin1Char(')');
    return expr + QStringLiteral(" collate nocase");
}

QString SqlDialect::tail(const QString &expr, int n) const
{
    if (m_backend == Backend::Postgresql)
        return QStringLiteral("right(%1,%2)").arg(expr).arg(n);
    return QStringLiteral("substr(%1,-%2)").arg(expr).arg(n);
}

QString SqlDialect::splitPart(const QString &expr, const QString &separatorLiteral, int n) const
{
    if (m_backend == Backend::Postgresql)
        return QStringLiteral("split_part(coalesce(%1,''),%2,%3)").arg(expr, separatorLiteral).arg(n);
    // The text with a separator behind it; each part is the text up to the next separator, the
    // rest what follows it.
    QString rest = QStringLiteral("(coalesce(%1,'')||%2)").arg(expr, separatorLiteral);
    for (int k = 1; k < n; ++k)
        rest = QStringLiteral("substr(%1,instr(%1,%2)+1)").arg(rest, separatorLiteral);
    return QStringLiteral("substr(%1,1,instr(%1,%2)-1)").arg(rest, separatorLiteral);
}

QString SqlDialect::digitsOnly(const QString &expr) const
{
    if (m_backend == Backend::Postgresql)
        return QStringLiteral("(%1 !~ '[^0-9]')").arg(expr);
    return QStringLiteral("(%1 not glob '*[^0-9]*')").arg(expr);
}

QString SqlDialect::leadingNumber(const QString &expr) const
{
    // The sign, a "0" and the digits make a number even where there are no digits ("0"); null
    // stays null. The expression is written once, so it may hold a bound value.
    if (m_backend == Backend::Postgresql)
        return QStringLiteral("cast(regexp_replace(cast(%1 as text),'^[[:space:]]*([-+]?)([0-9]+[.]?[0-9]*|[.][0-9]+)"
                              "([eE][-+]?[0-9]+)?.*$|^.*$','\\10\\2\\3') as double precision)")
            .arg(expr);
    return QStringLiteral("cast(%1 as real)").arg(expr);
}

QString SqlDialect::orderTerm(const QString &expr, bool descending) const
{
    if (m_backend == Backend::Postgresql)
        return expr + (descending ? QStringLiteral(" desc nulls last") : QStringLiteral(" asc nulls first"));
    return expr + (descending ? QStringLiteral(" desc") : QStringLiteral(" asc"));
}

QString SqlDialect::noLimit() const
{
    return m_backend == Backend::Postgresql ? QStringLiteral("limit all") : QStringLiteral("limit -1");
}

} // namespace qelvo
