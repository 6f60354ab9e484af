#pragma once

#include <QString>
#include <optional>

namespace qelvo {

// Money is carried as doubles; these are the only places where it becomes text.
//
// Fixed-decimal texts round half away from zero on the 18-significant-digit decimal
// expansion of the double, so 0.125 gives 0.13 but 2.675 (stored as 2.67499...) gives 2.67.
// Non-finite values give "NAN", "INF" or "-INF".

// x with exactly `decimals` decimals (0 or more), at least one integer digit, no grouping.
QString FormatFixed(double x, int decimals);
// Shortest text with up to 15 significant digits, "." as decimal point, no trailing zeros;
// scientific ("1E15", "1.5E-5") when the decimal exponent is 15 or more, or below -4.
QString FormatGeneral(double x);

// Amount text by the number of decimals to show: 0..6 fixed, anything else general.
QString FormatAmount(double x, int amtpoint);
QString FormatAmount(double x); // with Settings().amtpoint

// x rounded to six decimals (drops binary noise of sums such as 0.1 + 0.2).
double CleanAmount(double x);

// Chinese capital amount ("壹佰元整"); the empty text for non-finite values and for
// amounts of 10^17 or more.
QString AmtToCN(double x);
// Capital digit of a one-character text: "0".."9" → 零..玖, "-" → 负, anything else → 零.
QString NumToCN(const QString &t);

// One place-value box: index 0 分, 1 角, 2 元, 3 十 ... 12 百亿, 13 千亿 and everything left
// of it. The currency mark (trimmed) stands in front of the digits.
QString AmountDigit(int index, double x, const QString &amtunit);
QString AmountDigit(int index, double x); // with Settings().amtunit

// An amount typed by a person: surrounding white space, an optional leading "-", digits with
// at most one "." (".5" and "5." accepted). No "+", exponent, grouping or other characters.
std::optional<double> ParseAmount(const QString &text);

} // namespace qelvo
