#pragma once

#include "store/DatabaseConfig.h"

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

// The SQL forms that depend on the back end. The conditions of the query screens (date ranges
// and "contains" searches) are written once for both: dates are stored as text "yyyy-mm-dd"
// (date-times "yyyy-mm-dd hh:mm:ss"), so ranges compare text and keep to the indexes, and the
// columns that compare without letter case do so on both. The expression builders below take
// the back end and give an expression that returns the same value on either.
namespace SqlDialect {
// "%" + text + "%" with LIKE's own characters escaped, so the text is found as typed.
QString containsPattern(const QString &text);
// The column contains the text, blind to letter case as caseBlindLike, the pattern bound.
SqlCondition contains(Backend backend, const QString &column, const QString &text);
// Any of the columns contains the text.
SqlCondition containsAny(Backend backend, const QStringList &columns, const QString &text);
// The day of a date or date-time column.
SqlCondition onDay(const QString &column, const QDate &day);
// The calendar month of the day, for a date or date-time column.
SqlCondition inMonth(const QString &column, const QDate &day);
// The whole days from and to of a date-time column: from 00:00:00 on the first day to the
// end of the last one.
SqlCondition dateTimeBetween(const QString &column, const QDate &from, const QDate &to);
// column >= from and column <= to for a date column (the whole "to" day is inside).
SqlCondition dateBetween(const QString &column, const QDate &from, const QDate &to);

// "expr like pattern escape '\'", blind to letter case on both (the server also folds letters
// outside ASCII) also where expr is not a column that compares without case.
QString caseBlindLike(Backend backend, const QString &expr, const QString &pattern = QStringLiteral("?"));
// The last n characters of expr (all of it when shorter).
QString tail(Backend backend, const QString &expr, int n);
// The n-th part (from 1) of expr cut at a one-character separator given as a quoted literal;
// the empty text when there is no such part or expr is null.
QString splitPart(Backend backend, const QString &expr, const QString &separatorLiteral, int n);
// True when expr holds digits only (the empty text included); null for null.
QString digitsOnly(Backend backend, const QString &expr);
// The number expr starts with, as the local file reads text as a number: leading blanks
// skipped, 0 when it starts with no number, null for null.
QString leadingNumber(Backend backend, const QString &expr);
// One term of an order: null sorts before every value ascending, as on the local file.
QString orderTerm(Backend backend, const QString &expr, bool descending);
// The greater of two values (the scalar max of the local file).
QString greaterOf(Backend backend, const QString &a, const QString &b);
// A limit clause that keeps every row (an order inside a sub-select needs one).
QString noLimit(Backend backend);
} // namespace SqlDialect

} // namespace qelvo
