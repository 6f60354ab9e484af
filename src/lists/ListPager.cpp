#include "lists/ListPager.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlRecord>

#include <algorithm>

namespace qelvo {

namespace {

// A page farther than this from both ends of a list whose order needs a sort is read
// through the rank table; nearer pages are cheap with limit/offset (reversed near the end).
constexpr int kRankDistance = 8 * ListPager::kPageSize;

QAtomicInt g_rankTableCounter;

} // namespace

ListPager::ListPager(const ListQuery &query)
    : m_query(query)
    , m_rankTable(QStringLiteral("qelvo_listrank_%1").arg(g_rankTableCounter.fetchAndAddRelaxed(1)))
{
}

ListPager::~ListPager()
{
    dropRankTable();
}

QSqlDatabase ListPager::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool ListPager::exec(QSqlQuery &query, const QString &sql, const QVariantList &binds) const
{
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
    if (!exec(q, m_query.countStatement(), m_query.binds) || !q.next())
        return false;
    rows = q.value(0).toInt();
    return true;
}

void ListPager::reset()
{
    invalidate();
    m_orderNeedsSort = -1;
}

void ListPager::invalidate()
{
    dropRankTable();
    clearPages();
}

void ListPager::forgetRecord()
{
    m_recordPos.clear();
    m_columnPos.clear();
}

void ListPager::setColumnFields(const QStringList &fields)
{
    m_columnFields = fields;
    m_columnPos.clear();
    if (!m_recordPos.isEmpty()) {
        for (const QString &f : fields)
            m_columnPos << m_recordPos.value(f.toLower(), -1);
    }
}

void ListPager::noteRecord(const QSqlRecord &record) const
{
    m_recordPos.clear();
    for (int i = record.count() - 1; i >= 0; --i)
        m_recordPos.insert(record.fieldName(i).toLower(), i); // the first of equal names wins
    m_columnPos.clear();
    for (const QString &f : m_columnFields)
        m_columnPos << m_recordPos.value(f.toLower(), -1);
}

int ListPager::fieldPos(const QString &field) const
{
    const QString name = field.toLower();
    int pos = m_recordPos.value(name, -1);
    if (pos < 0 && name.contains(QLatin1Char('.')))
        pos = m_recordPos.value(name.mid(name.lastIndexOf(QLatin1Char('.')) + 1), -1);
    return pos;
}

const ListPager::Row *ListPager::rowAt(int row) const
{
    if (row < 0 || row >= m_total)
        return nullptr;
    const int page = row / kPageSize;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        if (m_pages.size() >= kMaxCachedPages) {
            auto oldest = m_pages.begin();
            for (auto p = m_pages.begin(); p != m_pages.end(); ++p) {
                if (p->lastUse < oldest->lastUse)
                    oldest = p;
            }
            m_pages.erase(oldest);
        }
        Page p;
        p.rows = fetchRows(page * kPageSize, kPageSize);
        it = m_pages.insert(page, p);
    }
    it->lastUse = ++m_useClock;
    const int inPage = row - page * kPageSize;
    return inPage < it->rows.size() ? &it->rows[inPage] : nullptr;
}

bool ListPager::readFirstPage(bool &more)
{
    QVector<Row> rows;
    // One row beyond the page tells whether there are more.
    if (!fetchRowsByOffset(0, kPageSize + 1, false, rows))
        return false;
    more = rows.size() > kPageSize;
    if (more)
        rows.removeLast();
    clearPages();
    m_total = int(rows.size());
    m_pages.insert(0, Page{rows, ++m_useClock});
    return true;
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
    count = std::min(count, m_total - start);
    if (start < 0 || count <= 0)
        return rows;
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
        if (m_onFailure)
            m_onFailure(m_lastError);
    }
    return rows;
}

bool ListPager::fetchRowsByOffset(int start, int count, bool reversed, QVector<Row> &out) const
{
    const int offset = reversed ? m_total - start - count : start;
    QSqlQuery q(database());
    if (!exec(q, m_query.pageStatement(offset, count, reversed), m_query.binds))
        return false;
    const QSqlRecord record = q.record();
    noteRecord(record);
    const int n = record.count();
    out.reserve(count);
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
    if (m_query.keyField.isEmpty() || database().driverName() != QLatin1String("QSQLITE"))
        return false;
    if (std::min(start, m_total - start - count) <= kRankDistance)
        return false;
    if (m_orderNeedsSort < 0) {
        m_orderNeedsSort = 0;
        QSqlQuery q(database());
        if (exec(q, m_query.orderPlanStatement(), m_query.binds)) {
            const int detail = q.record().count() - 1;
            while (q.next()) {
                if (q.value(detail).toString().contains(QLatin1String("TEMP B-TREE")))
                    m_orderNeedsSort = 1;
            }
        }
    }
    return m_orderNeedsSort == 1;
}

bool ListPager::buildRankTable() const
{
    dropRankTable();
    QSqlQuery q(database());
    if (!exec(q, ListQuery::createRankTableStatement(m_rankTable), {}))
        return false;
    m_rankCreated = true;
    if (!exec(q, m_query.rankKeysStatement(m_rankTable), m_query.binds)
        && !exec(q, m_query.rankKeysByFullSelect(m_rankTable), m_query.binds)) {
        dropRankTable();
        return false;
    }
    m_rankReady = true;
    return true;
}

void ListPager::dropRankTable() const
{
    m_rankReady = false;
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
    const bool ok = m_rankReady ? exec(q, ListQuery::allRankedKeysStatement(m_rankTable), {})
                                : exec(q, m_query.orderedKeysStatement(), m_query.binds);
    if (!ok)
        return false;
    int row = 0;
    while (q.next()) {
        if (!visit(row, q.value(0)))
            break;
        ++row;
    }
    return true;
}

bool ListPager::walkKeys(int first, int last, const std::function<void(const QVariant &)> &visit) const
{
    QSqlQuery q(database());
    const bool ok = m_rankReady
        ? exec(q, ListQuery::rankedKeysStatement(m_rankTable), {first + 1, last + 1})
        : exec(q, m_query.orderedKeysStatement(first, last - first + 1), m_query.binds);
    if (!ok)
        return false;
    while (q.next())
        visit(q.value(0));
    return true;
}

} // namespace qelvo
