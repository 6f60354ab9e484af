#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace qelvo {

// A condition for a list: text that follows " and " (never starts with it) and the values
// of its "?" placeholders, in order.
struct SqlCondition
{
    QString text;
    QVariantList binds;

    // "(a) and (b)"; an empty side is left out.
    SqlCondition operator&&(const SqlCondition &other) const;
};

// The few places where the conditions of the query screens need the dialect of the
// back end: date ranges and "contains" searches. Dates are stored as text "yyyy-mm-dd"
// (date-times "yyyy-mm-dd hh:mm:ss"), so ranges compare text and keep to the indexes.
namespace SqlDialect {
// "%" + text + "%" with LIKE's own characters escaped, so the text is found as typed.
QString containsPattern(const QString &text);
// "column like ? escape '\'" with the pattern bound.
SqlCondition contains(const QString &column, const QString &text);
// Any of the columns contains the text.
SqlCondition containsAny(const QStringList &columns, const QString &text);
// The day of a date or date-time column.
SqlCondition onDay(const QString &column, const QDate &day);
// The calendar month of the day, for a date or date-time column.
SqlCondition inMonth(const QString &column, const QDate &day);
// The whole days from and to of a date-time column: from 00:00:00 on the first day to the
// end of the last one.
SqlCondition dateTimeBetween(const QString &column, const QDate &from, const QDate &to);
// column >= from and column <= to for a date column (the whole "to" day is inside).
SqlCondition dateBetween(const QString &column, const QDate &from, const QDate &to);
} // namespace SqlDialect

} // namespace qelvo
