#pragma once

#include <QString>

namespace qelvo {

// LIKE patterns built from typed text: "%" and "_" are found as typed, not as wildcards.
// Use them with the clause kLikeEscape after the pattern's "?".
inline constexpr const char *kLikeEscape = " escape '\\'";

// The text with LIKE's own characters (and the escape character) escaped.
QString EscapeLike(const QString &text);
// "%" + text + "%", escaped: rows that contain the text anywhere.
QString LikeContains(const QString &text);

} // namespace qelvo
