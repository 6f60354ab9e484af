#pragma once

#include "store/DatabaseConfig.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace qelvo {

struct OrderTerm
{
    QString expr;
    bool desc = false;

    friend bool operator==(const OrderTerm &, const OrderTerm &) = default;
};

// The SQL text of a list, "select F from S where 1=1 C order by O", and every statement a
// lazy list derives from it: counting, pages read forwards or backwards, the rank table
// for orders that need a sort, and walks over the keys. Text in, text out; nothing here
// touches a database, so the text can be checked on its own.
class ListQuery
{
public:
    QString fields; // "a.tablecode,a.name"
    QString source; // "dinnertable a left join ..."
    QString condition; // appended after "where 1=1", so it starts with " and "
    QVariantList binds; // values for the "?" of condition, in order
    QString baseOrder; // "a.tablecode asc,a.name"
    QString keyField; // result column naming a row uniquely; empty: none
    QString keySortExpr; // the key as the source names it ("a.itemid"); empty: keyField
    std::optional<OrderTerm> sortTerm; // a header sort, ahead of the base order
    // Rows listed whatever the condition says (by key): a row changed so that it no longer
    // meets the condition keeps its place until the list is read anew.
    QVariantList keptKeys;
    // The back end the statements are for; set by the pager from its connection.
    Backend backend = Backend::Sqlite;

    // binds, then the kept keys: the values of every statement's "?" that has the condition.
    QVariantList allBinds() const;

    // Splits an order by list at top-level commas (not inside brackets or quotes).
    static QList<OrderTerm> parseOrder(const QString &order);
    static QString orderText(Backend backend, const QList<OrderTerm> &terms, bool reversed);
    // How a column sorts: numbers by value, text case-insensitively.
    enum class SortAs { Text, Number, Exact };
    static QString sortExpression(Backend backend, const QString &expr, SortAs as);

    QString whereText() const;
    QString innerSelect() const; // select F from S where 1=1 C
    QString keyExpression() const;
    bool hasKeyTerm(const QList<OrderTerm> &terms) const;
    // The sort term, the base order without repeats, and the key last so that the order
    // is total (pages never overlap and the order can be walked backwards exactly).
    QList<OrderTerm> orderTerms() const;

    QString selectStatement() const; // the whole list in order, without paging
    QString countStatement() const;
    // count rows from offset; reversed reads the list backwards from its end.
    QString pageStatement(int offset, int count, bool reversed) const;
    QString orderPlanStatement() const; // "explain query plan" of the ordered select
    QString orderedKeysStatement() const;
    QString orderedKeysStatement(int offset, int count) const;
    QString keysStatement() const; // unordered
    QString presentKeysStatement(int keyCount) const; // which of keyCount bound keys are in the list

    // The rank table: the keys in list order, their rowid being the row number + 1.
    static QString createRankTableStatement(const QString &table);
    static QString dropRankTableStatement(const QString &table);
    // Fills the table sorting only the key; fails when the order names an alias of the
    // field list, and then rankKeysByFullSelect() takes the key from the full select.
    QString rankKeysStatement(const QString &table) const;
    QString rankKeysByFullSelect(const QString &table) const;
    // Two binds, first and last rowid.
    static QString rankedKeysStatement(const QString &table);
    QString rankedRowsStatement(const QString &table) const;
    static QString allRankedKeysStatement(const QString &table);
};

} // namespace qelvo
