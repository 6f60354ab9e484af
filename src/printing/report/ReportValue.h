#pragma once

#include <QDateTime>
#include <QVariant>

// Value conversions shared by the expression evaluator and the built-in functions.
namespace qelvo::report::detail {

// Text-like values make "+" concatenate; dates count as text.
bool isText(const QVariant &v);
bool isIntegral(const QVariant &v);
// Numbers from any value; unreadable text and empty values give 0.
double toNumber(const QVariant &v);
// Whole numbers become integers so they print without a decimal point.
QVariant numberValue(double d);
// Dates and date-times from date values, ISO texts or day numbers; invalid when none fits.
QDateTime toDateTime(const QVariant &v);

} // namespace qelvo::report::detail
