#pragma once

#include "store/DatabaseConfig.h"

#include <QString>

namespace qelvo {

// The few SQL forms the local file and the server spell differently. Each builder takes SQL
// expressions (column names, bound "?" or quoted literals) and gives one that returns the same
// value on both back ends; everything else is written once in the form both understand.
class SqlDialect
{
public:
    explicit SqlDialect(Backend backend)
        : m_backend(backend)
    { }
    static SqlDialect of(const QSqlDatabase &db) { return SqlDialect(BackendOf(db)); }

    Backend backend() const { return m_backend; }

    // "expr like pattern escape '\'", blind to letter case on both (the server also folds
    // letters outside ASCII).
    QString caseBlindLike(const QString &expr, const QString &pattern = QStringLiteral("?")) const;
    // expr in an order or a comparison that ignores letter case.
    QString caseBlind(const QString &expr) const;
    // The last n characters of expr (all of it when shorter).
    QString tail(const QString &expr, int n) const;
    // The n-th part (from 1) of expr cut at a one-character separator given as a quoted
    // literal; the empty text when there is no such part or expr is null.
    QString splitPart(const QString &expr, const QString &separatorLiteral, int n) const;
    // True when expr holds digits only (the empty text included); null for null.
    QString digitsOnly(const QString &expr) const;
    // The number expr starts with, as the local file reads text as a number: leading blanks
    // skipped, 0 when it starts with no number, null for null.
    QString leadingNumber(const QString &expr) const;
    // One term of an order: null sorts before every value ascending, as on the local file.
    QString orderTerm(const QString &expr, bool descending) const;
    // A limit clause that keeps every row (an order inside a sub-select needs one).
    QString noLimit() const;

private:
    Backend m_backend;
};

} // namespace qelvo
