#pragma once

#include "lists/ListQuery.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <functional>

namespace qelvo {

// Reads the rows of a ListQuery a page at a time and keeps the most recently used pages.
// Pages near either end use limit/offset (read backwards near the end); for orders SQLite
// cannot walk through an index, a page far from both ends first ranks the keys once into
// a temporary table, so that every later page is an indexed lookup instead of a full sort.
class ListPager
{
public:
    using Row = QVector<QVariant>;

    static constexpr int kPageSize = 256;
    static constexpr int kMaxCachedPages = 64;
    // The first and the last rows of a list are read a screen at a time before their page:
    // where an index gives the order, that costs the rows shown, not a page.
    static constexpr int kDefaultScreenRows = 64;

    explicit ListPager(const ListQuery &query);
    ~ListPager();
    ListPager(const ListPager &) = delete;
    ListPager &operator=(const ListPager &) = delete;

    // Rows a screen shows (1 .. a page), as the view tells.
    void setScreenRows(int rows) { m_screenRows = std::clamp(rows, 1, kPageSize); }

    // Only the name is kept, so the connection can be closed and removed meanwhile.
    void setConnectionName(const QString &name) { m_connectionName = name; }
    QSqlDatabase database() const;

    // Called with the message when a page cannot be read (the page then stays empty).
    void setFailureHandler(std::function<void(const QString &)> handler) { m_onFailure = std::move(handler); }

    void setTotal(int total);
    int total() const { return m_total; }
    // Number of rows of the query now; false on an SQL error.
    bool count(int &rows) const;

    // After a change of the query or its order: pages, rank table and plan are stale.
    void reset();
    // Rows changed in place: pages and rank table are stale, the plan is not.
    void invalidate();
    void clearPages() { m_pages.clear(); }
    void dropRankTable() const;

    // Reads the first screen of rows before the rows are counted; the total is then the rows
    // read, and more tells whether the list goes on. False on an SQL error (nothing changed).
    bool readFirstScreen(bool &more);

    // Null when the row is out of range or could not be read.
    const Row *rowAt(int row) const;
    // Position in a row of a result column (case-insensitive; "a.note" finds "note").
    int fieldPos(const QString &field) const;
    int columnPos(int column) const { return column >= 0 && column < m_columnPos.size() ? m_columnPos[column] : -1; }
    // The result columns shown, in order; their positions are looked up once per record.
    void setColumnFields(const QStringList &fields);
    // The query's field list changed: positions are looked up again with the next page.
    void forgetRecord();

    // Visits the keys in list order (row, key) until visit returns false.
    bool walkKeys(const std::function<bool(int, const QVariant &)> &visit) const;
    // Visits the keys of rows first..last straight from the database, not through the pages.
    bool walkKeys(int first, int last, const std::function<void(const QVariant &)> &visit) const;

    bool exec(QSqlQuery &query, const QString &sql, const QVariantList &binds) const;
    QString lastError() const { return m_lastError; }
    void setLastError(const QString &message) const { m_lastError = message; }

    int cachedPageCount() const { return int(m_pages.size()); }
    int cachedRowCount() const;
    int queryCount() const { return m_queryCount; }
    bool usesRankTable() const { return m_rankReady; }

private:
    // Rows from + 0.. of a page; a page not whole holds one screen at an end of the list.
    struct Page
    {
        QVector<Row> rows;
        int from = 0;
        bool whole = true; // a failed read counts as whole, so it is not repeated for every cell
        quint64 lastUse = 0;
        bool holds(int inPage) const { return whole || (inPage >= from && inPage < from + rows.size()); }
    };
    enum class OrderCost { Unknown, Index, PartialSort, FullSort };

    QHash<int, Page>::iterator storePage(int page, Page p) const;
    bool readScreenAtEnd(int row) const;
    void noteRecord(const QSqlRecord &record) const;
    void noteColumns(const QStringList &names) const;
    QVector<Row> fetchRows(int start, int count) const;
    bool fetchRowsByOffset(int start, int count, bool reversed, QVector<Row> &out) const;
    bool fetchRowsByRank(int start, int count, QVector<Row> &out) const;
    bool wantRankTable(int start, int count) const;
    bool buildRankTable() const;

    const ListQuery &m_query;
    QString m_connectionName;
    std::function<void(const QString &)> m_onFailure;
    int m_total = 0;
    int m_screenRows = kDefaultScreenRows;
    QStringList m_columnFields;

    mutable QHash<int, Page> m_pages;
    mutable quint64 m_useClock = 0;
    mutable QHash<QString, int> m_recordPos; // lower-case field name -> position
    mutable int m_recordCount = -1; // columns of the rows; -1 until a page was read
    mutable QVector<int> m_columnPos; // column -> record position (-1 none)
    mutable int m_queryCount = 0;
    mutable QString m_lastError;

    mutable OrderCost m_orderCost = OrderCost::Unknown;
    mutable int m_farOffsetReads = 0;
    mutable bool m_rankReady = false;
    mutable bool m_rankCreated = false;
    const QString m_rankTable;
};

} // namespace qelvo
