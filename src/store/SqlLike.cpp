/*
 * Turns typed text into LIKE patterns by putting a backslash before each backslash, percent sign
 * and underscore.
 */
#include "store/SqlLike.h"

namespace qelvo {

QString EscapeLike(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    return escaped;
}

QString LikeContains(const QString &text)
{
    // Example: "5%_off" becomes "%5\%\_off%", which matches only rows that contain that literal
    // text.
    return QLatin1Char('%') + EscapeLike(text) + QLatin1Char('%');
}

} // namespace qelvo
