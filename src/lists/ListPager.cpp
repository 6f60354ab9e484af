/*
 * Serves the rows of a list query page by page from a cache that holds at most kMaxCachedPages
 * pages and evicts the one used longest ago. rowAt finds or reads a row's page. The first screen,
 * or the last when the order has a key term, comes in one query spread over its pages; other pages
 * come through fetchRows. fetchRows uses a rank table for far pages of a sorted order and
 * limit/offset otherwise, reading backwards near the end. Reads go through ReadRowsDirectly when
 * it takes them and through QSqlQuery otherwise. The column layout of the first result is kept
 * until forgetRecord, and the rank table belongs to one pager and is dropped on invalidate and on
 * destruction.
 */
#include "lists/ListPager.h"

#include "lists/DirectRead.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlRecord>

#include <algorithm>

namespace qelvo {

namespace {

// A page farther than this from both ends of a list whose order needs a sort is read
// through the rank table; nearer pages are cheap with limit/offset (reversed near the end).
// Where an index gives the order's first part and only rows of equal values are sorted, the
// first far page is read with limit/offset (often faster than ranking every key), and the
// rank table comes with the next one.
constexpr int kRankDistance = 8 * ListPager::kPageSize;

// Atomic, so pagers made on different threads still get distinct rank table names.
QAtomicInt g_rankTableCounter;

} // namespace

ListPager::ListPager(const ListQuery &query)
    : m_query(query)
    , m_rankTable(QStringLiteral("qelvo_listrank_%1").arg(g_rankTableCounter.fetchAndAddRelaxed(1)))
{ }

ListPager::~ListPager()
{
    // Drops this pager's temporary rank table if its connection is still open.
    dropRankTable();
}

QSqlDatabase ListPager::database() const
{
    // The false argument looks the connection up without opening it.
    return QSqlDatabase::database(m_connectionName, false);
}

bool ListPager::exec(QSqlQuery &query, const QString &sql, const QVariantList &binds) const
{
    // Counted before the statement runs, so failed statements are counted too.
    ++m_queryCount;
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        m_lastError = query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
        return false;
    }
    for (const QVariant &v : binds)
        query.addBindValue(v);
    if (!query.exec()) {
        m_lastError = query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
        return false;
    }
    return true;
}

bool ListPager::count(int &rows) const
{
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        m_lastError = QStringLiteral("database connection is not open");
        return false;
    }
    QSqlQuery q(db);
    // rows is changed only on success.
    if (!exec(q, m_query.countStatement(), m_query.allBinds()) || !q.next())
        return false;
    rows = q.value(0).toInt();
    return true;
}

void ListPager::reset()
{
    // reset also forgets what was learned about the cost of the order, which invalidate keeps.
    invalidate();
    m_orderCost = OrderCost::Unknown;
    m_farOffsetReads = 0;
}

void ListPager::invalidate()
{
    dropRankTable();
    clearPages();
}

void ListPager::forgetRecord()
{
    // -1 makes the next page read note the result's columns again.
    m_recordCount = -1;
    m_recordPos.clear();
    m_columnPos.clear();
}

void ListPager::setColumnFields(const QStringList &fields)
{
    m_columnFields = fields;
    m_columnPos.clear();
    // Positions can be mapped only once a result's columns are known; otherwise noteColumns maps
    // them later.
    if (!m_recordPos.isEmpty()) {
        for (const QString &f : fields)
            m_columnPos << m_recordPos.value(f.toLower(), -1);
    }
}

void ListPager::noteRecord(const QSqlRecord &record) const
{
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    noteColumns(names);
}

void ListPager::noteColumns(const QStringList &names) const
{
    m_recordCount = int(names.size());
    m_recordPos.clear();
    for (int i = m_recordCount - 1; i >= 0; --i)
        m_recordPos.insert(names.at(i).toLower(), i); // the first of equal names wins
    m_columnPos.clear();
    for (const QString &f : m_columnFields)
        m_columnPos << m_recordPos.value(f.toLower(), -1);
}

int ListPager::fieldPos(const QString &field) const
{
    const QString name = field.toLower();
    int pos = m_recordPos.value(name, -1);
    // A qualified name falls back to its last part: a.Code is looked up as code when a.code is not
    // a result column.
    if (pos < 0 && name.contains(QLatin1Char('.')))
        pos = m_recordPos.value(name.mid(name.lastIndexOf(QLatin1Char('.')) + 1), -1);
    return pos;
}

const ListPager::Row *ListPager::rowAt(int row) const
{
    // Rows at or beyond m_total are not read, even if the database has more.
    if (row < 0 || row >= m_total)
        return nullptr;
    const int page = row / kPageSize;
    const int inPage = row - page * kPageSize;
    auto it = m_pages.find(page);
    // A page may hold only part of its rows (from a screen read); when inPage is not among them,
    // the whole page is read and replaces the cached one.
    if (it == m_pages.end() || !it->holds(inPage)) {
        // Only a page that is not cached at all may be filled by a screen read; a partly held page
        // is read again in full.
        if (it == m_pages.end() && readScreenAtEnd(row)) {
            it = m_pages.find(page);
        } else {
            Page p;
            p.rows = fetchRows(page * kPageSize, kPageSize);
            it = storePage(page, p);
        }
    }
    // Every access stamps the page, so eviction drops the page that has gone unused longest.
    it->lastUse = ++m_useClock;
    const int pos = inPage - it->from;
    // Null when the read came back short, for example after a failed query.
    return pos >= 0 && pos < it->rows.size() ? &it->rows[pos] : nullptr;
}

QHash<int, ListPager::Page>::iterator ListPager::storePage(int page, Page p) const
{
    // Replacing a cached page evicts nothing; a new page evicts the one with the smallest stamp,
    // found by a linear scan.
    if (!m_pages.contains(page) && m_pages.size() >= kMaxCachedPages) {
        auto oldest = m_pages.begin();
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        m_pages.erase(oldest);
    }
    p.lastUse = ++m_useClock;
    return m_pages.insert(page, p);
}

// The first screen of rows, or the last one of a totally ordered list (read backwards), into
// the pages it falls in; false when the row is in neither.
bool ListPager::readScreenAtEnd(int row) const
{
    // A screen is m_screenRows rows, or fewer for a shorter list.
    const int n = std::min(m_screenRows, m_total);
    int start = 0;
    if (row >= n) {
        start = m_total - n;
        // Rows between the two screens, or in the last screen when the order has no key term,
        // return false, and rowAt reads the page through fetchRows.
        if (row < start || !m_query.hasKeyTerm(m_query.orderTerms()))
            return false;
    }
    const QVector<Row> rows = fetchRows(start, n);
    const bool failed = rows.size() != n;
    for (int page = start / kPageSize; page * kPageSize < start + n; ++page) {
        // A page already cached is kept as it is.
        if (m_pages.contains(page))
            continue;
        Page p;
        const int first = std::max(start, page * kPageSize);
        const int end = std::min(start + n, (page + 1) * kPageSize);
        // from is the first row of the page that is held, so a screen starting in the middle of a
        // page leaves out the rows before it.
        p.from = first - page * kPageSize;
        // whole when the stored rows start at the page's first row and reach the page's end or the
        // list's end; after a short read every page touched is stored as whole.
        p.whole = failed || (p.from == 0 && end == std::min(m_total, (page + 1) * kPageSize));
        p.rows = rows.mid(first - start, end - first);
        storePage(page, p);
    }
    return true;
}

bool ListPager::readFirstScreen(bool &more)
{
    Page p;
    // One row beyond the screen tells whether there are more.
    if (!fetchRowsByOffset(0, m_screenRows + 1, false, p.rows))
        return false;
    more = p.rows.size() > m_screenRows;
    if (more)
        p.rows.removeLast();
    p.whole = !more;
    // Cached pages are dropped only after a successful read, so a failed read keeps the old ones.
    clearPages();
    // m_total becomes the number of rows read until setTotal changes it.
    m_total = int(p.rows.size());
    storePage(0, p);
    return true;
}

void ListPager::setTotal(int total)
{
    // A page that ended with the list is not whole once the list is found to go on.
    if (total > m_total) {
        for (Page &p : m_pages) {
            // A page with fewer than kPageSize rows counted from its from ended with the list.
            if (p.from + p.rows.size() < kPageSize)
                p.whole = false;
        }
    }
    m_total = total;
}

int ListPager::cachedRowCount() const
{
    int n = 0;
    for (const Page &p : m_pages)
        n += p.rows.size();
    return n;
}

QVector<ListPager::Row> ListPager::fetchRows(int start, int count) const
{
    QVector<Row> rows;
    // count is cut to the list's end: with m_total 95, start 90 and count 20 give 5 rows.
    count = std::min(count, m_total - start);
    if (start < 0 || count <= 0)
        return rows;
    // The rank table is built on the first far read and reused until it is dropped. If building or
    // reading it fails, offset reading is used instead.
    if (wantRankTable(start, count) && (m_rankReady || buildRankTable())) {
        if (fetchRowsByRank(start, count, rows))
            return rows;
        rows.clear();
    }
    // Near the end of a totally ordered list, read backwards from the end: the database
    // then skips few rows instead of almost all of them.
    const bool reversed = m_query.hasKeyTerm(m_query.orderTerms()) && start + count / 2 > m_total / 2;
    if (!fetchRowsByOffset(start, count, reversed, rows)) {
        rows.clear();
        // A failure goes to m_onFailure, and an empty row set is returned.
        if (m_onFailure)
            m_onFailure(m_lastError);
    }
    return rows;
}

bool ListPager::fetchRowsByOffset(int start, int count, bool reversed, QVector<Row> &out) const
{
    // With m_total 1000, start 950 and count 40, the offset from the end is 10, and the 40 rows
    // are reversed after the read.
    const int offset = reversed ? m_total - start - count : start;
    const QString sql = m_query.pageStatement(offset, count, reversed);
    const QVariantList binds = m_query.allBinds();
    QStringList names;
    out.reserve(count);
    // Column names are asked for only until the layout has been noted.
    switch (ReadRowsDirectly(database(), sql, binds, out, m_recordCount < 0 ? &names : nullptr, m_lastError)) {
    case DirectRead::Failed:
        // Counted here because ReadRowsDirectly does not go through exec.
        ++m_queryCount;
        out.clear();
        return false;
    case DirectRead::Read:
        ++m_queryCount;
        if (m_recordCount < 0)
            noteColumns(names);
        if (reversed)
            std::reverse(out.begin(), out.end());
        return true;
    // NotTaken falls through to Qt's driver with the same statement and binds.
    case DirectRead::NotTaken: break;
    }
    QSqlQuery q(database());
    if (!exec(q, sql, binds))
        return false;
    // The columns stay those of the first page until the query changes (forgetRecord): the
    // description of two dozen columns is not built again for every screen.
    if (m_recordCount < 0)
        noteRecord(q.record());
    const int n = m_recordCount;
    while (q.next()) {
        Row r(n);
        for (int i = 0; i < n; ++i)
            r[i] = q.value(i);
        out << r;
    }
    if (reversed)
        std::reverse(out.begin(), out.end());
    return true;
}

bool ListPager::wantRankTable(int start, int count) const
{
    // Rank tables are used only with SQLite and need a key field to join on.
    if (m_query.keyField.isEmpty() || database().driverName() != QLatin1String("QSQLITE"))
        return false;
    // Near either end, offset reads are used: a range starting within kRankDistance rows of the
    // start, or ending within it of the end, never uses the table.
    if (std::min(start, m_total - start - count) <= kRankDistance)
        return false;
    if (m_orderCost == OrderCost::Unknown) {
        // Set before the plan is read, so a failed plan query leaves Index and is not tried again.
        m_orderCost = OrderCost::Index;
        QSqlQuery q(database());
        if (exec(q, m_query.orderPlanStatement(), m_query.allBinds())) {
            // The step text is taken from the plan's last column.
            const int detail = q.record().count() - 1;
            while (q.next()) {
                // "USE TEMP B-TREE FOR ORDER BY" sorts every row; "... FOR RIGHT PART OF ORDER BY"
                // or "... LAST TERM ..." only rows equal in the part an index gives.
                const QString step = q.value(detail).toString();
                if (!step.contains(QLatin1String("TEMP B-TREE")))
                    continue;
                const bool partial = step.contains(QLatin1String("PART OF ORDER BY"))
                    || step.contains(QLatin1String("TERM OF ORDER BY"))
                    || step.contains(QLatin1String("TERMS OF ORDER BY"));
                // A single full sort anywhere in the plan takes precedence over partial sorts.
                if (!partial)
                    m_orderCost = OrderCost::FullSort;
                else if (m_orderCost == OrderCost::Index)
                    m_orderCost = OrderCost::PartialSort;
            }
        }
    }
    switch (m_orderCost) {
    case OrderCost::FullSort: return true;
    // Post-increment: false on the first far read with a partial sort and true on every later one,
    // until reset sets the count back to zero.
    case OrderCost::PartialSort: return m_farOffsetReads++ > 0;
    default: return false;
    }
}

bool ListPager::buildRankTable() const
{
    // Any earlier table is dropped first, so a rebuild starts empty.
    dropRankTable();
    QSqlQuery q(database());
    if (!exec(q, ListQuery::createRankTableStatement(m_rankTable), {}))
        return false;
    // Marked as created before it is filled, so a failed fill still drops the table.
    m_rankCreated = true;
    // If ranking by the key-only statement fails, ranking by the full select is tried before
    // giving up.
    if (!exec(q, m_query.rankKeysStatement(m_rankTable), m_query.allBinds())
        && !exec(q, m_query.rankKeysByFullSelect(m_rankTable), m_query.allBinds())) {
        dropRankTable();
        return false;
    }
    m_rankReady = true;
    return true;
}

void ListPager::dropRankTable() const
{
    m_rankReady = false;
    // The ready flag is cleared first. The DROP is skipped when no table was made or the
    // connection is closed, and its failure is ignored.
    if (!m_rankCreated)
        return;
    m_rankCreated = false;
    QSqlDatabase db = database();
    if (!db.isOpen())
        return;
    QSqlQuery q(db);
    exec(q, ListQuery::dropRankTableStatement(m_rankTable), {});
}

bool ListPager::fetchRowsByRank(int start, int count, QVector<Row> &out) const
{
    QSqlDatabase db = database();
    // Ranks are 1-based and inclusive: rows start to start + count - 1 are ranks start + 1 to
    // start + count.
    const QVariantList range{start + 1, start + count};
    QVariantList keys;
    {
        QSqlQuery q(db);
        if (!exec(q, ListQuery::rankedKeysStatement(m_rankTable), range))
            return false;
        while (q.next())
            keys << q.value(0);
    }
    QSqlQuery q(db);
    if (!exec(q, m_query.rankedRowsStatement(m_rankTable), range))
        return false;
    const QSqlRecord record = q.record();
    // The layout is noted again from this result, replacing the one from any earlier offset read.
    noteRecord(record);
    const int keyPos = m_recordPos.value(m_query.keyField.toLower(), -1);
    if (keyPos < 0) {
        m_lastError = QStringLiteral("key field not in the select: ") + m_query.keyField;
        return false;
    }
    const int n = record.count();
    QHash<QString, Row> byKey;
    while (q.next()) {
        Row r(n);
        for (int i = 0; i < n; ++i)
            r[i] = q.value(i);
        // Rows are matched to keys by the key's text, so the order comes from the ranked keys and
        // not from the select.
        byKey.insert(r[keyPos].toString(), r);
    }
    out.reserve(keys.size());
    for (const QVariant &k : std::as_const(keys))
        out << byKey.value(k.toString(), Row(n)); // a row deleted since ranking shows empty
    return true;
}

bool ListPager::walkKeys(const std::function<bool(int, const QVariant &)> &visit) const
{
    QSqlQuery q(database());
    // With a rank table, the keys come in rank order without running the sort again.
    const bool ok = m_rankReady ? exec(q, ListQuery::allRankedKeysStatement(m_rankTable), {})
                                : exec(q, m_query.orderedKeysStatement(), m_query.allBinds());
    if (!ok)
        return false;
    int row = 0;
    while (q.next()) {
        // visit returning false ends the walk early, and that still counts as success.
        if (!visit(row, q.value(0)))
            break;
        ++row;
    }
    return true;
}

bool ListPager::walkKeys(int first, int last, const std::function<void(const QVariant &)> &visit) const
{
    QSqlQuery q(database());
    // first and last are 0-based and inclusive. They become ranks first + 1 to last + 1, or an
    // offset of first with a count of last - first + 1.
    const bool ok = m_rankReady ? exec(q, ListQuery::rankedKeysStatement(m_rankTable), {first + 1, last + 1})
                                : exec(q, m_query.orderedKeysStatement(first, last - first + 1), m_query.allBinds());
    if (!ok)
        return false;
    while (q.next())
        visit(q.value(0));
    return true;
}

} // namespace qelvo
