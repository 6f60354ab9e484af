#pragma once

#include "lists/CheckMarks.h"
#include "lists/ListPager.h"
#include "lists/ListQuery.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>

namespace qelvo {

// One column of a list: the result field it shows and how.
struct ListColumn
{
    enum Align { Left, Right };

    QString field; // name of the result column ("tablecode", "by_goodstype")
    QString caption;
    int width = 80; // pixels
    Align align = Left; // right-aligned columns hold numbers and sort as numbers
    bool visible = true;
    // SQL expression used to sort by this column when the field name alone is ambiguous
    // in the source (for example "a.name" when both joined tables have "name").
    QString sortExpr;
    // Sorts by the column's own collation instead of without regard to case: for dates, and
    // for codes and names the table already compares without case, so that an index on the
    // column can deliver the order.
    bool exactSort = false;
    // How a value is shown (amounts with their decimals); empty: as read. Sorting and
    // value() keep the value as read.
    std::function<QString(const QVariant &)> format = {};
};

// A left-aligned column showing a result field.
ListColumn TextColumn(const QString &field, const QString &caption, int width);
// A column the screen reads values from (keys, full texts) but never shows.
ListColumn HiddenColumn(const QString &field);

// Rows of one select ("select F from S where 1=1 C order by O") shown lazily: the
// rows are counted first, then fetched a page at a time as the view asks for them,
// so a list of a million rows opens at once. Sorting is done by SQL. The SQL text
// (ListQuery), the pages (ListPager) and the check states (CheckMarks) live apart;
// this class joins them into a table model.
class SqlListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kPageSize = ListPager::kPageSize;
    static constexpr int kMaxCachedPages = ListPager::kMaxCachedPages;
    static constexpr int kDefaultScreenRows = ListPager::kDefaultScreenRows;

    static const QColor kOddRowColor; // light yellow
    static const QColor kCheckedRowColor; // aqua
    static const QColor kTotalsRowColor; // light green

    explicit SqlListModel(QObject *parent = nullptr);
    explicit SqlListModel(const QSqlDatabase &db, QObject *parent = nullptr);
    ~SqlListModel() override;

    // --- configuration (takes effect with the next refresh())
    // Only the connection's name is kept, so the connection can be closed and removed
    // while the model lives.
    void setDatabase(const QSqlDatabase &db);
    QSqlDatabase database() const;

    // condition is appended after "where 1=1" and so starts with " and "; its "?"
    // placeholders take binds in order. order is the base order ("a.tablecode asc").
    void setQuery(const QString &fields, const QString &source, const QString &condition = {},
                  const QVariantList &binds = {}, const QString &order = {});
    void setCondition(const QString &condition, const QVariantList &binds = {});
    void setBaseOrder(const QString &order);
    QString fields() const { return m_query.fields; }
    QString source() const { return m_query.source; }
    QString condition() const { return m_query.condition; }
    QVariantList bindValues() const { return m_query.binds; }
    QString baseOrder() const { return m_query.baseOrder; }

    // Shown columns come first, hidden ones after them (the given order is kept within
    // each group). Resets the model.
    void setColumns(const QList<ListColumn> &columns);
    const QList<ListColumn> &columns() const { return m_columns; }
    int columnOf(const QString &field) const;

    // The key field identifies a row (unique); it keeps check states and makes the
    // row order total. Check boxes need it.
    void setKeyField(const QString &field);
    QString keyField() const { return m_query.keyField; }
    void setCheckable(bool on);
    bool isCheckable() const { return m_checkable && !m_query.keyField.isEmpty(); }

    void setTotalsRowPredicate(std::function<bool(int row)> isTotalsRow);
    // An icon (or other decoration) in the first column, e.g. "printed".
    void setRowDecoration(std::function<QVariant(int row)> decoration);

    // --- loading
    // A reload: counts the rows and drops cached pages, keeping the sort order. Every check
    // is cleared (also "all checked"), so a batch command never acts on rows the operator has
    // not seen checked. False on an SQL error (see lastError()); the list is then empty.
    // While counting in the background, refresh() reads the first screen of rows only and
    // the list shows it at once; the other rows join when the count arrives (countFinished).
    bool refresh();
    // A reload after a batch command: then the given rows (those still listed) are checked,
    // so that rows the batch left alone (a failed delete) stay checked and no other row is.
    bool refreshChecking(const QVariantList &keys);
    // Counting a large list takes as long as reading all of it: with this on, the count runs
    // on a connection of its own on a worker thread (the database must be a file).
    void setCountInBackground(bool on) { m_countInBackground = on; }
    bool isCounting() const { return m_counting; }
    // Re-reads rows lazily without counting again (after a row was changed in place).
    void invalidateCache();
    // After the row of key was changed (a receipt modified): reads the list again, the row
    // staying in it with its new values even when it no longer meets the condition, until
    // the next reload (refresh(), a new condition). Checks are kept. False on an SQL error.
    bool keepRow(const QVariant &key);
    QString lastError() const { return m_pager.lastError(); }
    bool isLoaded() const { return m_loaded; }

    // The first and the last screen of rows are read alone, before their page: the view
    // tells how many rows it shows.
    void setScreenRows(int rows) { m_pager.setScreenRows(rows); }

    // --- sorting
    // A header click: flips the one direction flag, then sorts. Right-aligned columns
    // (except the first) sort as numbers, descending while the flag is on; the others
    // as case-insensitive text, ascending while the flag is on.
    void toggleSort(int column);
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    void clearSort(); // back to the base order
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortDesc ? Qt::DescendingOrder : Qt::AscendingOrder; }
    bool sortFlag() const { return m_sortFlag; }
    bool sortsAsNumber(int column) const;

    // --- QAbstractItemModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // --- values (any field of the select, shown or not)
    QVariant value(int row, const QString &field) const;
    QVariant value(int row, int column) const;
    QVariant keyAt(int row) const;
    // The row of a key, -1 when it is not listed or the list is longer than kMaxRowsToFindKey
    // (walks the keys in list order).
    static constexpr int kMaxRowsToFindKey = 50000;
    int rowOfKey(const QVariant &key) const;

    // --- check states
    bool isChecked(int row) const;
    bool isKeyChecked(const QVariant &key) const;
    void setChecked(int row, bool checked);
    // Rows first..last (inclusive) take one state; the whole list is done without a loop.
    void setCheckedRange(int first, int last, bool checked);
    int checkedCount() const;
    void checkAll(); // count = rows
    void clearAll(); // count = 0
    void invertAll(); // count = rows - count
    // Checked rows in list order; these walk the keys of the list in SQL.
    QVariantList checkedKeys() const;
    QList<int> checkedRows() const;

    // The whole select in the current order, without paging (for export).
    QString selectStatement() const;

    // --- for tests and diagnostics
    int cachedPageCount() const { return m_pager.cachedPageCount(); }
    int cachedRowCount() const { return m_pager.cachedRowCount(); }
    int queryCount() const { return m_pager.queryCount(); }
    bool usesOrderSnapshot() const { return m_pager.usesRankTable(); }

Q_SIGNALS:
    void checkedCountChanged(int count);
    void totalChanged(int total);
    void sortChanged(int column, Qt::SortOrder order);
    void queryFailed(const QString &message);
    // The background count arrived (also when it failed: the list then stays at its first page).
    void countFinished(int total);

private:
    bool refreshCountingLater();
    void setRows(int count);
    void stopCounting();
    void updateOrder(); // the header sort and the key's expression into m_query
    void applyOrderChange();
    bool reread();
    void pruneMarks();
    void setEmpty();
    void emitRowsChanged(int first, int last);
    void emitAllChanged();
    void noteCheckedCount();

    ListQuery m_query;
    ListPager m_pager{m_query};
    CheckMarks m_marks;

    QList<ListColumn> m_columns;
    bool m_checkable = false;
    std::function<bool(int)> m_isTotalsRow;
    std::function<QVariant(int)> m_decoration;

    int m_rowCount = 0; // rows views know of; differs from m_pager.total() only inside refresh()
    bool m_loaded = false;
    int m_sortColumn = -1;
    bool m_sortDesc = false;
    bool m_sortFlag = false;
    int m_lastCheckedCount = 0;
    bool m_countInBackground = false;
    bool m_counting = false;
    int m_countGeneration = 0; // a count of an earlier refresh is dropped
};

} // namespace qelvo
