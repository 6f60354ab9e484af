/*
 * Shows a SQL select as a table model that reads rows on demand, one page at a time. The select is
 * built from field list, source, condition and order. orderTerms puts the clicked column first and
 * appends the key when set, so the order is total and pages never overlap. rowAt serves rows from
 * a page cache with least-recently-used eviction. A missing page is read with limit/offset, or, on
 * SQLite, for a page far from both ends of an order needing a sort, through a temporary table of
 * keys in list order. Checks are kept as a set of marked keys plus an invert flag that flips their
 * meaning. Changing query, order or key empties the cache and drops the key table.
 */
#include "widgets/SqlListModel.h"

#include <QAtomicInt>
#include <QMetaObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSet>

#include <algorithm>

namespace qelvo {

const QColor SqlListModel::kOddRowColor(0xFF, 0xFF, 0xE1);
const QColor SqlListModel::kCheckedRowColor(0x00, 0xFF, 0xFF);
const QColor SqlListModel::kTotalsRowColor(0xC0, 0xF0, 0xC0);

namespace {

// A page farther than this from both ends of a list whose order needs a sort is read
// through the rank table; nearer pages are cheap with limit/offset (reversed near the end).
constexpr int kSnapshotDistance = 8 * SqlListModel::kPageSize;
// Keys bound per "in (...)" when checking which marked keys still exist.
constexpr int kKeysPerStatement = 500;
// Beyond this many marked keys, one walk over the list's keys is cheaper than looking
// the marks up a few hundred at a time.
constexpr int kMarksForFullWalk = 5000;

// Numbers the temporary rank tables, atomically, so that models sharing a connection never use the
// same table name.
QAtomicInt g_snapshotCounter;

QString normalized(const QString &expr)
{
    QString out;
    out.reserve(expr.size());
    for (QChar c : expr) {
        if (!c.isSpace())
            out += c.toLower();
    }
    return out;
}

} // namespace

SqlListModel::SqlListModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_snapshotTable(QStringLiteral("qelvo_listrank_%1").arg(g_snapshotCounter.fetchAndAddRelaxed(1)))
{
}

SqlListModel::SqlListModel(const QSqlDatabase &db, QObject *parent)
    : SqlListModel(parent)
{
    // Only the connection name is kept; database() looks it up on each use without opening it.
    m_connectionName = db.connectionName();
}

SqlListModel::~SqlListModel()
{
    // The rank table lives on the connection, so it is dropped here; dropSnapshot skips the drop
    // if the connection is already closed.
    dropSnapshot();
}

// ---------------------------------------------------------------- configuration

void SqlListModel::setDatabase(const QSqlDatabase &db)
{
    // Dropped before the name changes, because the rank table lives on the old connection.
    dropSnapshot();
    clearCache();
    m_connectionName = db.connectionName();
    // -1 means the query plan has not been checked yet; wantSnapshot fills this in on first need.
    m_orderNeedsSort = -1;
}

QSqlDatabase SqlListModel::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

void SqlListModel::setQuery(const QString &fields, const QString &source, const QString &condition,
                            const QVariantList &binds, const QString &order)
{
    m_fields = fields;
    m_source = source;
    m_condition = condition;
    m_binds = binds;
    m_baseOrder = order;
    dropSnapshot();
    clearCache();
    // Field positions depend on the field list, so they are learned again from the next read.
    m_recordPos.clear();
    m_columnPos.clear();
    m_orderNeedsSort = -1;
}

void SqlListModel::setCondition(const QString &condition, const QVariantList &binds)
{
    m_condition = condition;
    m_binds = binds;
    dropSnapshot();
    clearCache();
    m_orderNeedsSort = -1;
}

void SqlListModel::setBaseOrder(const QString &order)
{
    m_baseOrder = order;
    dropSnapshot();
    clearCache();
    m_orderNeedsSort = -1;
}

void SqlListModel::setColumns(const QList<ListColumn> &columns)
{
    beginResetModel();
    m_columns.clear();
    // Visible columns come first and hidden ones after, each group in the given order; column
    // indexes everywhere in the model refer to this order.
    for (const ListColumn &c : columns) {
        if (c.visible)
            m_columns << c;
    }
    for (const ListColumn &c : columns) {
        if (!c.visible)
            m_columns << c;
    }
    ++m_columnsGeneration;
    // Only a sort index past the new column count is dropped; one still in range is kept even if
    // it now points at another field.
    if (m_sortColumn >= m_columns.size())
        m_sortColumn = -1;
    m_columnPos.clear();
    // If a read has already happened, column positions are rebuilt from the known record now;
    // otherwise noteRecord builds them on the next read.
    if (!m_recordPos.isEmpty()) {
        for (const ListColumn &c : std::as_const(m_columns))
            m_columnPos << m_recordPos.value(c.field.toLower(), -1);
    }
    endResetModel();
}

int SqlListModel::columnOf(const QString &field) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void SqlListModel::setKeyField(const QString &field)
{
    m_keyField = field;
    // Marks hold values of the old key field, so they are cleared along with it.
    m_marks.clear();
    m_invertMarks = false;
    dropSnapshot();
    clearCache();
    m_orderNeedsSort = -1;
}

void SqlListModel::setCheckable(bool on)
{
    if (m_checkable == on)
        return;
    beginResetModel();
    m_checkable = on;
    m_marks.clear();
    m_invertMarks = false;
    endResetModel();
    noteCheckedCount();
}

void SqlListModel::setTotalsRowPredicate(std::function<bool(int)> isTotalsRow)
{
    m_isTotalsRow = std::move(isTotalsRow);
}

void SqlListModel::setRowDecoration(std::function<QVariant(int)> decoration)
{
    m_decoration = std::move(decoration);
}

// ---------------------------------------------------------------- SQL text

QString SqlListModel::whereText() const
{
    // The condition is appended after "where 1=1 ", so it must start with its own connective, e.g.
    // "and Name like ?".
    if (m_condition.trimmed().isEmpty())
        return QStringLiteral("where 1=1");
    return QStringLiteral("where 1=1 ") + m_condition;
}

QString SqlListModel::innerSelect() const
{
    return QStringLiteral("select ") + m_fields + QStringLiteral(" from ") + m_source + QLatin1Char(' ') + whereText();
}

// Splits only at top-level commas; commas inside parentheses or quotes stay in the term. Example:
// "substr(a,1,2) desc, b" gives substr(a,1,2) descending and b ascending. A trailing asc or desc
// is stripped and recorded, and empty parts are skipped.
QList<SqlListModel::OrderTerm> SqlListModel::parseOrder(const QString &order)
{
    QList<OrderTerm> terms;
    QStringList parts;
    QString current;
    int depth = 0;
    QChar quote;
    for (QChar c : order) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    parts << current;
    for (QString part : std::as_const(parts)) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        OrderTerm t;
        const QString lower = part.toLower();
        // Only a suffix preceded by a space counts, so an expression such as "xdesc" is kept whole
        // and ascending.
        if (lower.endsWith(QLatin1String(" desc"))) {
            t.desc = true;
            part.chop(5);
        } else if (lower.endsWith(QLatin1String(" asc"))) {
            part.chop(4);
        }
        t.expr = part.trimmed();
        terms << t;
    }
    return terms;
}

// True when some term already orders by the key. After normalized(), a term matches if it is the
// bare key, any qualified name ending in "." plus the key, or the key column's sort expression.
// Example: key "Id" matches "t.ID".
bool SqlListModel::hasKeyTerm(const QList<OrderTerm> &terms) const
{
    if (m_keyField.isEmpty())
        return false;
    const QString key = normalized(m_keyField);
    const QString dotted = QLatin1Char('.') + key;
    const int keyColumn = columnOf(m_keyField);
    const QString keyExpr = keyColumn >= 0 ? normalized(m_columns[keyColumn].sortExpr) : QString();
    for (const OrderTerm &t : terms) {
        const QString e = normalized(t.expr);
        if (e == key || e.endsWith(dotted) || (!keyExpr.isEmpty() && e == keyExpr))
            return true;
    }
    return false;
}

QString SqlListModel::sortExpression(int column) const
{
    const ListColumn &c = m_columns[column];
    const QString e = c.sortExpr.isEmpty() ? c.field : c.sortExpr;
    // Right-aligned columns compare as numbers through a cast to real; the others compare as text
    // under SQLite's nocase collation, which folds ASCII case.
    if (sortsAsNumber(column))
        return QStringLiteral("cast(") + e + QStringLiteral(" as real)");
    return e + QStringLiteral(" collate nocase");
}

QList<SqlListModel::OrderTerm> SqlListModel::orderTerms() const
{
    QList<OrderTerm> terms;
    if (m_sortColumn >= 0 && m_sortColumn < m_columns.size())
        terms << OrderTerm{sortExpression(m_sortColumn), m_sortDesc};
    for (const OrderTerm &t : parseOrder(m_baseOrder)) {
        const QString e = normalized(t.expr);
        // A base term equal, after normalized(), to the sort column's expression is left out, so
        // the header's direction wins over the base order.
        const bool dup = std::any_of(terms.cbegin(), terms.cend(),
                                     [&](const OrderTerm &o) { return normalized(o.expr) == e; });
        if (!dup)
            terms << t;
    }
    // A unique last term makes the order total: pages never overlap, and the order can
    // be walked backwards exactly.
    if (!m_keyField.isEmpty() && !hasKeyTerm(terms)) {
        const int keyColumn = columnOf(m_keyField);
        QString expr = m_keyField;
        if (keyColumn >= 0 && !m_columns[keyColumn].sortExpr.isEmpty())
            expr = m_columns[keyColumn].sortExpr;
        // The appended key takes the first term's direction, or ascending when it is the only
        // term.
        terms << OrderTerm{expr, terms.isEmpty() ? false : terms.first().desc};
    }
    return terms;
}

QString SqlListModel::orderText(const QList<OrderTerm> &terms, bool reversed)
{
    if (terms.isEmpty())
        return {};
    QStringList parts;
    for (const OrderTerm &t : terms)
        parts << t.expr + ((t.desc != reversed) ? QStringLiteral(" desc") : QStringLiteral(" asc"));
    return QStringLiteral("order by ") + parts.join(QStringLiteral(","));
}

QString SqlListModel::selectStatement() const
{
    return (innerSelect() + QLatin1Char(' ') + orderText(orderTerms(), false)).trimmed();
}

bool SqlListModel::exec(QSqlQuery &query, const QString &sql, const QVariantList &binds) const
{
    // Counted on every call, failed ones included; together with m_lastError this is written from
    // const methods.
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

// ---------------------------------------------------------------- loading

bool SqlListModel::refresh()
{
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        m_lastError = QStringLiteral("database connection is not open");
        return false;
    }
    int count = 0;
    {
        QSqlQuery q(db);
        // The count runs first; if it fails the model keeps its rows, cache and total untouched.
        if (!exec(q, QStringLiteral("select count(*) from (") + innerSelect() + QLatin1Char(')'), m_binds)
            || !q.next())
            return false;
        count = q.value(0).toInt();
    }
    dropSnapshot();
    clearCache();
    m_orderNeedsSort = -1;

    const int old = m_total;
    // Rows are added or removed at the end to go from the old total to the new. Example: 120 to 80
    // removes rows 80..119. The rows that stay are refreshed by emitAllChanged.
    if (count < old) {
        beginRemoveRows({}, count, old - 1);
        m_total = count;
        endRemoveRows();
    } else if (count > old) {
        beginInsertRows({}, old, count - 1);
        m_total = count;
        endInsertRows();
    }
    m_loaded = true;
    // Marks are pruned after m_total changes, so checkedCount below counts against the new total.
    pruneMarks();
    // Reading row 0 fetches the first page now, and the result reports whether that worked; an
    // empty list counts as read.
    const bool firstPageRead = m_total == 0 || rowAt(0) != nullptr;
    emitAllChanged();
    if (old != m_total)
        Q_EMIT totalChanged(m_total);
    noteCheckedCount();
    return firstPageRead;
}

void SqlListModel::invalidateCache()
{
    dropSnapshot();
    clearCache();
    emitAllChanged();
}

void SqlListModel::clearCache()
{
    m_pages.clear();
}

void SqlListModel::noteRecord(const QSqlRecord &record) const
{
    m_recordPos.clear();
    for (int i = record.count() - 1; i >= 0; --i)
        m_recordPos.insert(record.fieldName(i).toLower(), i); // the first of equal names wins
    m_columnPos.clear();
    // A column whose field is not in the record gets -1 and shows as empty.
    for (const ListColumn &c : m_columns)
        m_columnPos << m_recordPos.value(c.field.toLower(), -1);
}

int SqlListModel::keyRecordPos() const
{
    return m_recordPos.value(m_keyField.toLower(), -1);
}

QVector<SqlListModel::Row> SqlListModel::fetchRows(int start, int count) const
{
    QVector<Row> rows;
    // Clamped to the rows that are left. Example: a 100-row request at start 400 of a 450-row list
    // reads 50.
    count = std::min(count, m_total - start);
    if (start < 0 || count <= 0)
        return rows;
    // Far pages try the rank table first; if it cannot be built or read, the page falls back to
    // limit/offset.
    if (wantSnapshot(start, count) && (m_snapshotReady || buildSnapshot())) {
        if (fetchRowsBySnapshot(start, count, rows))
            return rows;
        rows.clear();
    }
    if (!fetchRowsByOffset(start, count, rows)) {
        rows.clear();
        const QString message = m_lastError;
        auto *self = const_cast<SqlListModel *>(this);
        // The failure is reported through a queued signal, so no view is called back while it is
        // still asking for data. The empty result is cached as the page, so its rows read as null
        // until the cache is cleared.
        QMetaObject::invokeMethod(self, [self, message] { Q_EMIT self->queryFailed(message); },
                                  Qt::QueuedConnection);
    }
    return rows;
}

bool SqlListModel::fetchRowsByOffset(int start, int count, QVector<Row> &out) const
{
    const QList<OrderTerm> terms = orderTerms();
    // Near the end of a totally ordered list, read backwards from the end: the database
    // then skips few rows instead of almost all of them.
    const bool reversed = hasKeyTerm(terms) && start + count / 2 > m_total / 2;
    const int offset = reversed ? m_total - start - count : start;
    const QString sql = innerSelect() + QLatin1Char(' ') + orderText(terms, reversed)
        + QStringLiteral(" limit %1 offset %2").arg(count).arg(offset);
    QSqlQuery q(database());
    if (!exec(q, sql, m_binds))
        return false;
    const QSqlRecord record = q.record();
    // Field positions are refreshed from each read, since the record layout is only known once a
    // query has run.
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

bool SqlListModel::wantSnapshot(int start, int count) const
{
    // Only for a keyed SQLite list: the rank table is a temp table, and the check below reads
    // SQLite's query plan.
    if (m_keyField.isEmpty() || database().driverName() != QLatin1String("QSQLITE"))
        return false;
    if (std::min(start, m_total - start - count) <= kSnapshotDistance)
        return false;
    // The plan is checked once per query and order. A "TEMP B-TREE" step means SQLite sorts the
    // result rather than following an index. A failed check leaves 0, so then no rank table is
    // used.
    if (m_orderNeedsSort < 0) {
        m_orderNeedsSort = 0;
        QSqlQuery q(database());
        const QString sql = QStringLiteral("explain query plan ") + innerSelect() + QLatin1Char(' ')
            + orderText(orderTerms(), false) + QStringLiteral(" limit 1");
        if (exec(q, sql, m_binds)) {
            // The plan's detail text is taken from its last column.
            const int detail = q.record().count() - 1;
            while (q.next()) {
                if (q.value(detail).toString().contains(QLatin1String("TEMP B-TREE")))
                    m_orderNeedsSort = 1;
            }
        }
    }
    return m_orderNeedsSort == 1;
}

bool SqlListModel::buildSnapshot() const
{
    dropSnapshot();
    QSqlDatabase db = database();
    QSqlQuery q(db);
    const QString table = QStringLiteral("temp.") + m_snapshotTable;
    // One untyped column; the rowids of rows inserted into the fresh table number the keys 1, 2, 3
    // and so on in list order.
    if (!exec(q, QStringLiteral("create temp table ") + m_snapshotTable + QStringLiteral("(k)"), {}))
        return false;
    // Recorded as soon as the table exists, so dropSnapshot removes it even if filling it fails
    // below.
    m_snapshotCreated = true;
    const QList<OrderTerm> terms = orderTerms();
    const QString order = orderText(terms, false);
    // Lean form: only the key goes through the sorter. It fails when the order names an
    // alias of the field list; then the key is taken from the full select.
    const int keyColumn = columnOf(m_keyField);
    const QString keyExpr = keyColumn >= 0 && !m_columns[keyColumn].sortExpr.isEmpty()
        ? m_columns[keyColumn].sortExpr
        : m_keyField;
    const QString lean = QStringLiteral("insert into ") + table + QStringLiteral("(k) select ") + keyExpr
        + QStringLiteral(" from ") + m_source + QLatin1Char(' ') + whereText() + QLatin1Char(' ') + order;
    if (!exec(q, lean, m_binds)) {
        const QString full = QStringLiteral("insert into ") + table + QStringLiteral("(k) select ") + m_keyField
            + QStringLiteral(" from (") + innerSelect() + QLatin1Char(' ') + order + QStringLiteral(" limit -1)");
        if (!exec(q, full, m_binds)) {
            dropSnapshot();
            return false;
        }
    }
    m_snapshotReady = true;
    return true;
}

void SqlListModel::dropSnapshot() const
{
    m_snapshotReady = false;
    if (!m_snapshotCreated)
        return;
    m_snapshotCreated = false;
    QSqlDatabase db = database();
    if (!db.isOpen())
        return;
    QSqlQuery q(db);
    exec(q, QStringLiteral("drop table if exists temp.") + m_snapshotTable, {});
}

bool SqlListModel::fetchRowsBySnapshot(int start, int count, QVector<Row> &out) const
{
    QSqlDatabase db = database();
    const QString table = QStringLiteral("temp.") + m_snapshotTable;
    // Rowids are 1-based: rows 200..299 are rowids 201..300.
    const QVariantList range{start + 1, start + count};
    QVariantList keys;
    {
        QSqlQuery q(db);
        if (!exec(q, QStringLiteral("select k from ") + table + QStringLiteral(" where rowid between ? and ? order by rowid"),
                  range))
            return false;
        while (q.next())
            keys << q.value(0);
    }
    QSqlQuery q(db);
    // The inner select has no condition or order, because the rank table already holds the
    // filtered keys in order; only the rowid range is bound.
    const QString sql = QStringLiteral("select * from (select ") + m_fields + QStringLiteral(" from ") + m_source
        + QStringLiteral(") where ") + m_keyField + QStringLiteral(" in (select k from ") + table
        + QStringLiteral(" where rowid between ? and ?)");
    if (!exec(q, sql, range))
        return false;
    const QSqlRecord record = q.record();
    noteRecord(record);
    const int keyPos = keyRecordPos();
    if (keyPos < 0) {
        m_lastError = QStringLiteral("key field not in the select: ") + m_keyField;
        return false;
    }
    const int n = record.count();
    QHash<QString, Row> byKey;
    while (q.next()) {
        Row r(n);
        for (int i = 0; i < n; ++i)
            r[i] = q.value(i);
        byKey.insert(keyString(r[keyPos]), r);
    }
    out.reserve(keys.size());
    for (const QVariant &k : std::as_const(keys))
        out << byKey.value(keyString(k), Row(n)); // a row deleted since ranking shows empty
    return true;
}

const SqlListModel::Row *SqlListModel::rowAt(int row) const
{
    if (row < 0 || row >= m_total)
        return nullptr;
    // Example: with 100-row pages, row 250 is in page 2 at position 50.
    const int page = row / kPageSize;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        // When the cache is full, the page with the smallest lastUse is evicted before the new
        // page is read; the scan is linear over the cached pages.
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
    // Every access, hit or miss, stamps the page with a fresh clock value.
    it->lastUse = ++m_useClock;
    const int inPage = row - page * kPageSize;
    // A short page, whether the last page of the list or a failed read, gives null past its rows.
    return inPage < it->rows.size() ? &it->rows[inPage] : nullptr;
}

int SqlListModel::cachedRowCount() const
{
    int n = 0;
    for (const Page &p : m_pages)
        n += p.rows.size();
    return n;
}

// ---------------------------------------------------------------- sorting

bool SqlListModel::sortsAsNumber(int column) const
{
    // The first column is the row's caption and always compares as text.
    return column > 0 && column < m_columns.size() && m_columns[column].align == ListColumn::Right;
}

void SqlListModel::toggleSort(int column)
{
    if (column < 0 || column >= m_columns.size())
        return;
    // m_sortFlag flips on every call, whichever column is clicked, so a new column's first
    // direction depends on earlier clicks. When the flag is true, number columns sort descending
    // and text columns ascending; when it is false, the reverse.
    m_sortFlag = !m_sortFlag;
    m_sortColumn = column;
    m_sortDesc = sortsAsNumber(column) ? m_sortFlag : !m_sortFlag;
    applyOrderChange();
}

void SqlListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= m_columns.size()) {
        clearSort();
        return;
    }
    m_sortColumn = column;
    m_sortDesc = order == Qt::DescendingOrder;
    applyOrderChange();
}

void SqlListModel::clearSort()
{
    m_sortColumn = -1;
    m_sortDesc = false;
    applyOrderChange();
}

void SqlListModel::applyOrderChange()
{
    // Reordering keeps the row count, so a layout change is announced instead of a reset; the
    // cache is emptied between the two signals so rows are read again in the new order.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    dropSnapshot();
    clearCache();
    m_orderNeedsSort = -1;
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT sortChanged(m_sortColumn, sortOrder());
}

// ---------------------------------------------------------------- model interface

int SqlListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_total;
}

int SqlListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant SqlListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_total || index.column() >= m_columns.size())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // An unreadable row gives an invalid value here instead of the empty text a NULL gets
        // below.
        if (!rowAt(row))
            return {}; // not readable
        const QVariant v = value(row, column);
        return v.isNull() ? QString() : v.toString();
    }
    case Qt::UserRole:
        // UserRole gives the raw database value, NULL included.
        return value(row, column);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignVCenter | (m_columns[column].align == ListColumn::Right ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::BackgroundRole:
        // Background priority: checked first, then the totals row, then odd-row shading.
        if (isCheckable() && isChecked(row))
            return kCheckedRowColor;
        if (m_isTotalsRow && m_isTotalsRow(row))
            return kTotalsRowColor;
        if (row % 2 == 1)
            return kOddRowColor;
        return {};
    case Qt::CheckStateRole:
        if (column == 0 && isCheckable())
            return isChecked(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        if (column == 0 && m_decoration)
            return m_decoration(row);
        return {};
    default:
        return {};
    }
}

QVariant SqlListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole)
            return section + 1;
        return {};
    }
    if (section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[section].caption;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignVCenter | (m_columns[section].align == ListColumn::Right ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

Qt::ItemFlags SqlListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0 && isCheckable())
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool SqlListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || !isCheckable())
        return false;
    // Any state but Checked, PartiallyChecked included, unchecks the row.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

// ---------------------------------------------------------------- values

QVariant SqlListModel::value(int row, const QString &field) const
{
    const Row *r = rowAt(row);
    if (!r)
        return {};
    // The field is looked up lowercased; a qualified name such as "t.Code" falls back to "code"
    // when the record has no "t.code".
    QString name = field.toLower();
    int pos = m_recordPos.value(name, -1);
    if (pos < 0 && name.contains(QLatin1Char('.')))
        pos = m_recordPos.value(name.mid(name.lastIndexOf(QLatin1Char('.')) + 1), -1);
    return pos >= 0 && pos < r->size() ? r->at(pos) : QVariant();
}

QVariant SqlListModel::value(int row, int column) const
{
    const Row *r = rowAt(row);
    if (!r || column < 0 || column >= m_columnPos.size())
        return {};
    const int pos = m_columnPos[column];
    return pos >= 0 && pos < r->size() ? r->at(pos) : QVariant();
}

QVariant SqlListModel::keyAt(int row) const
{
    if (m_keyField.isEmpty())
        return {};
    return value(row, m_keyField);
}

// ---------------------------------------------------------------- check states

bool SqlListModel::isKeyChecked(const QVariant &key) const
{
    if (!isCheckable() || !key.isValid())
        return false;
    // A key is checked when its presence in m_marks differs from m_invertMarks, so with invert on,
    // m_marks holds the unchecked keys.
    return m_marks.contains(keyString(key)) != m_invertMarks;
}

bool SqlListModel::isChecked(int row) const
{
    if (!isCheckable() || row < 0 || row >= m_total)
        return false;
    if (m_marks.isEmpty())
        return m_invertMarks; // no need to read the row
    return isKeyChecked(keyAt(row));
}

int SqlListModel::checkedCount() const
{
    if (!isCheckable())
        return 0;
    // With invert on, the checked count is the total minus the marks. Example: checkAll on 500
    // rows, then 3 unchecks, gives 497. The count is clamped at 0.
    return m_invertMarks ? std::max(0, m_total - int(m_marks.size())) : int(m_marks.size());
}

void SqlListModel::noteCheckedCount()
{
    const int c = checkedCount();
    if (c != m_lastCheckedCount) {
        m_lastCheckedCount = c;
        Q_EMIT checkedCountChanged(c);
    }
}

void SqlListModel::emitRowsChanged(int first, int last)
{
    if (m_columns.isEmpty() || first > last)
        return;
    // Only check and background roles are named, so views need not re-read the text.
    Q_EMIT dataChanged(index(first, 0), index(last, int(m_columns.size()) - 1),
                       {Qt::CheckStateRole, Qt::BackgroundRole});
}

void SqlListModel::emitAllChanged()
{
    if (m_total > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(m_total - 1, int(m_columns.size()) - 1));
}

void SqlListModel::setChecked(int row, bool checked)
{
    if (!isCheckable() || row < 0 || row >= m_total)
        return;
    const QVariant key = keyAt(row);
    // A row without a readable, non-null key cannot be marked; an unchanged state returns without
    // a signal.
    if (!key.isValid() || key.isNull() || isKeyChecked(key) == checked)
        return;
    const QString ks = keyString(key);
    // With invert off, checking inserts and unchecking removes; with invert on, the reverse.
    if (checked != m_invertMarks)
        m_marks.insert(ks, key);
    else
        m_marks.remove(ks);
    emitRowsChanged(row, row);
    noteCheckedCount();
}

void SqlListModel::setCheckedRange(int first, int last, bool checked)
{
    if (!isCheckable() || m_total == 0)
        return;
    first = std::max(first, 0);
    last = std::min(last, m_total - 1);
    if (first > last)
        return;
    // The whole list goes through checkAll or clearAll, which reset the set and the flag without
    // reading any key.
    if (first == 0 && last == m_total - 1) {
        checked ? checkAll() : clearAll();
        return;
    }
    auto mark = [&](const QVariant &key) {
        if (!key.isValid() || key.isNull())
            return;
        const QString ks = keyString(key);
        if (checked != m_invertMarks)
            m_marks.insert(ks, key);
        else
            m_marks.remove(ks);
    };
    // A range of at most a page of rows goes through rowAt, which reads at most two pages.
    if (last - first < kPageSize) {
        for (int r = first; r <= last; ++r)
            mark(keyAt(r));
    } else {
        // Large ranges: only the keys, straight from the database, not through the cache.
        QSqlQuery q(database());
        bool ok = false;
        if (m_snapshotReady) {
            ok = exec(q,
                      QStringLiteral("select k from temp.") + m_snapshotTable
                          + QStringLiteral(" where rowid between ? and ?"),
                      {first + 1, last + 1});
        } else {
            ok = exec(q,
                      QStringLiteral("select ") + m_keyField + QStringLiteral(" from (") + innerSelect()
                          + QLatin1Char(' ') + orderText(orderTerms(), false)
                          + QStringLiteral(" limit %1 offset %2)").arg(last - first + 1).arg(first),
                      m_binds);
        }
        if (ok) {
            while (q.next())
                mark(q.value(0));
        }
    }
    emitRowsChanged(first, last);
    noteCheckedCount();
}

void SqlListModel::checkAll()
{
    if (!isCheckable())
        return;
    m_marks.clear();
    // All checked is an empty exception set with invert on; no key is read.
    m_invertMarks = true;
    emitRowsChanged(0, m_total - 1);
    noteCheckedCount();
}

void SqlListModel::clearAll()
{
    if (!isCheckable())
        return;
    m_marks.clear();
    m_invertMarks = false;
    emitRowsChanged(0, m_total - 1);
    noteCheckedCount();
}

void SqlListModel::invertAll()
{
    if (!isCheckable())
        return;
    // Only the flag flips: the marked keys switch from checks to exceptions or back.
    m_invertMarks = !m_invertMarks;
    emitRowsChanged(0, m_total - 1);
    noteCheckedCount();
}

// Drops marks whose keys are no longer in the filtered result, so counts and checked keys match
// the new list. With invert on, the marks dropped are exceptions of rows that have left it.
void SqlListModel::pruneMarks()
{
    if (m_marks.isEmpty() || m_keyField.isEmpty())
        return;
    QSqlDatabase db = database();
    // Past kMarksForFullWalk marks, one pass over all result keys keeps the marked ones; with
    // fewer, the marks are looked up in batches of kKeysPerStatement.
    if (m_marks.size() > kMarksForFullWalk) {
        QSqlQuery q(db);
        if (!exec(q, QStringLiteral("select ") + m_keyField + QStringLiteral(" from (") + innerSelect() + QLatin1Char(')'),
                  m_binds))
            return; // keep the marks rather than lose checks on a failed read
        QHash<QString, QVariant> kept;
        kept.reserve(m_marks.size());
        while (q.next()) {
            auto it = m_marks.constFind(keyString(q.value(0)));
            if (it != m_marks.constEnd())
                kept.insert(it.key(), it.value());
        }
        m_marks.swap(kept);
        return;
    }
    const QList<QString> all = m_marks.keys();
    QSet<QString> present;
    for (int i = 0; i < all.size(); i += kKeysPerStatement) {
        const int n = std::min<int>(kKeysPerStatement, all.size() - i);
        // Each batch binds the query's own values first, since the condition's placeholders come
        // before the key list in the SQL.
        QVariantList binds = m_binds;
        QStringList marks;
        for (int j = 0; j < n; ++j) {
            // The stored key value is bound, not its string form, so the database compares it as
            // its own type.
            binds << m_marks.value(all[i + j]);
            marks << QStringLiteral("?");
        }
        const QString sql = QStringLiteral("select ") + m_keyField + QStringLiteral(" from (") + innerSelect()
            + QStringLiteral(") where ") + m_keyField + QStringLiteral(" in (") + marks.join(QLatin1Char(','))
            + QLatin1Char(')');
        QSqlQuery q(db);
        if (!exec(q, sql, binds))
            return; // keep the marks rather than lose checks on a failed read
        while (q.next())
            present.insert(keyString(q.value(0)));
    }
    for (const QString &k : all) {
        if (!present.contains(k))
            m_marks.remove(k);
    }
}

template <typename F>
bool SqlListModel::walkKeys(F &&visit) const
{
    QSqlQuery q(database());
    QString sql;
    // Keys come in list order from the rank table when it exists, else from the full ordered
    // select. visit gets each row number and key, and returning false stops the walk.
    if (m_snapshotReady) {
        sql = QStringLiteral("select k from temp.") + m_snapshotTable + QStringLiteral(" order by rowid");
        if (!exec(q, sql, {}))
            return false;
    } else {
        sql = QStringLiteral("select ") + m_keyField + QStringLiteral(" from (") + innerSelect() + QLatin1Char(' ')
            + orderText(orderTerms(), false) + QStringLiteral(" limit -1)");
        if (!exec(q, sql, m_binds))
            return false;
    }
    int row = 0;
    while (q.next()) {
        if (!visit(row, q.value(0)))
            break;
        ++row;
    }
    return true;
}

QVariantList SqlListModel::checkedKeys() const
{
    QVariantList keys;
    if (!isCheckable() || (!m_invertMarks && m_marks.isEmpty()))
        return keys;
    const int wanted = checkedCount();
    walkKeys([&](int, const QVariant &key) {
        if (isKeyChecked(key))
            keys << key;
        // The walk stops once as many keys as checkedCount have been found. Example: 3 checks near
        // the top of 100000 rows end it after those rows.
        return keys.size() < wanted;
    });
    return keys;
}

QList<int> SqlListModel::checkedRows() const
{
    QList<int> rows;
    if (!isCheckable() || (!m_invertMarks && m_marks.isEmpty()))
        return rows;
    // All checked with no exceptions: every row number is listed without reading any key.
    if (m_invertMarks && m_marks.isEmpty()) {
        rows.reserve(m_total);
        for (int r = 0; r < m_total; ++r)
            rows << r;
        return rows;
    }
    const int wanted = checkedCount();
    walkKeys([&](int row, const QVariant &key) {
        if (isKeyChecked(key))
            rows << row;
        return rows.size() < wanted;
    });
    return rows;
}

} // namespace qelvo
