/*
 * A Qt table model that shows a SQL list without loading it whole. The ListQuery holds the list's
 * text, and the ListPager reads and caches its rows a page at a time. Configuration setters change
 * the query and reset the pager, and do not read anything. refresh() and its variants either count
 * synchronously and then size the rows, or read a first screen and count on a background read
 * whose result is dropped if a newer generation began. Check marks are held by key string in
 * m_marks; they are pruned against the list after each read and reported through
 * checkedCountChanged only when the count moves.
 */
#include "lists/SqlListModel.h"

#include "lists/BackgroundRead.h"
#include "store/ShareDM.h"

#include <QMetaObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace qelvo {

ListColumn TextColumn(const QString &field, const QString &caption, int width)
{
    ListColumn c;
    c.field = field;
    c.caption = caption;
    c.width = width;
    return c;
}

// Hidden columns still give the pager fields to look up; setColumns places them after every
// visible column.
ListColumn HiddenColumn(const QString &field)
{
    ListColumn c;
    c.field = field;
    c.caption = field;
    c.width = 0;
    c.visible = false;
    return c;
}

const QColor SqlListModel::kOddRowColor(0xFF, 0xFF, 0xE1);
const QColor SqlListModel::kCheckedRowColor(0x00, 0xFF, 0xFF);
const QColor SqlListModel::kTotalsRowColor(0xC0, 0xF0, 0xC0);

namespace {

// Keys bound per "in (...)" when checking which marked keys still exist.
constexpr int kKeysPerStatement = 500;
// Beyond this many marked keys, one walk over the list's keys is cheaper than looking
// the marks up a few hundred at a time.
constexpr int kMarksForFullWalk = 5000;

} // namespace

SqlListModel::SqlListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    // A page read fails inside data(); the signal waits for the event loop so that a view
    // can react without re-entering the model.
    m_pager.setFailureHandler([this](const QString &message) {
        QMetaObject::invokeMethod(
            this, [this, message] { Q_EMIT queryFailed(message); }, Qt::QueuedConnection);
    });
}

// The backend is set from the connection, so sort expressions and order text use that connection's
// dialect.
SqlListModel::SqlListModel(const QSqlDatabase &db, QObject *parent)
    : SqlListModel(parent)
{
    m_pager.setConnectionName(db.connectionName());
    m_query.backend = BackendOf(db);
}

SqlListModel::~SqlListModel() = default;

// ---------------------------------------------------------------- configuration

void SqlListModel::setDatabase(const QSqlDatabase &db)
{
    // The reset runs first, while the pager still names the old connection.
    m_pager.reset();
    m_pager.setConnectionName(db.connectionName());
    m_query.backend = BackendOf(db);
}

QSqlDatabase SqlListModel::database() const
{
    return m_pager.database();
}

// Nothing is read here: the caller refreshes afterwards. forgetRecord() is needed because the
// field list may have changed, which moves every position.
void SqlListModel::setQuery(const QString &fields, const QString &source, const QString &condition,
                            const QVariantList &binds, const QString &order)
{
    m_query.fields = fields;
    m_query.source = source;
    m_query.condition = condition;
    m_query.binds = binds;
    m_query.baseOrder = order;
    m_query.keptKeys.clear();
    m_marks.clear(); // another list: the next refresh shows the count
    stopCounting();
    m_pager.reset();
    m_pager.forgetRecord();
}

// The fields are unchanged, so the record positions stay valid and only the pages are dropped.
void SqlListModel::setCondition(const QString &condition, const QVariantList &binds)
{
    m_query.condition = condition;
    m_query.binds = binds;
    m_query.keptKeys.clear();
    m_marks.clear(); // another list: the next refresh shows the count
    stopCounting();
    m_pager.reset();
}

// Rows and marks stay the same; only their order changes, so the pager is reset and the kept keys
// are left alone.
void SqlListModel::setBaseOrder(const QString &order)
{
    m_query.baseOrder = order;
    m_pager.reset();
}

void SqlListModel::setColumns(const QList<ListColumn> &columns)
{
    // The reset brackets the whole rebuild because column count, positions and sort all change
    // together. Visible columns keep their order and come first, and hidden ones follow in theirs.
    beginResetModel();
    m_columns.clear();
    for (const ListColumn &c : columns) {
        if (c.visible)
            m_columns << c;
    }
    for (const ListColumn &c : columns) {
        if (!c.visible)
            m_columns << c;
    }
    if (m_sortColumn >= m_columns.size())
        m_sortColumn = -1;
    QStringList fields;
    for (const ListColumn &c : std::as_const(m_columns))
        fields << c.field;
    m_pager.setColumnFields(fields);
    // The key's sort expression and the header sort term both come from the columns, so the order
    // is rebuilt here.
    updateOrder();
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

// Marks are held by the old key's values and would match nothing, so they are cleared. updateOrder
// picks up the new key column's sortExpr.
void SqlListModel::setKeyField(const QString &field)
{
    m_query.keyField = field;
    m_query.keptKeys.clear();
    m_marks.clear();
    updateOrder();
    m_pager.reset();
}

void SqlListModel::setCheckable(bool on)
{
    if (m_checkable == on)
        return;
    // Check flags and the check role change for every cell, so this is a full reset rather than a
    // dataChanged.
    beginResetModel();
    m_checkable = on;
    m_marks.clear();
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

// For example, a right-aligned column 2 over "a.price" sorts by the dialect's leading number of
// a.price. A left-aligned column with exactSort sorts its expression unchanged, and any other
// column sorts as text without case.
void SqlListModel::updateOrder()
{
    const int keyColumn = columnOf(m_query.keyField);
    m_query.keySortExpr = keyColumn >= 0 ? m_columns[keyColumn].sortExpr : QString();
    m_query.sortTerm.reset();
    if (m_sortColumn >= 0 && m_sortColumn < m_columns.size()) {
        const ListColumn &c = m_columns[m_sortColumn];
        m_query.sortTerm
            = OrderTerm{ListQuery::sortExpression(m_query.backend, c.sortExpr.isEmpty() ? c.field : c.sortExpr,
                                                  sortsAsNumber(m_sortColumn) ? ListQuery::SortAs::Number
                                                      : c.exactSort           ? ListQuery::SortAs::Exact
                                                                              : ListQuery::SortAs::Text),
                        m_sortDesc};
    }
}

QString SqlListModel::selectStatement() const
{
    return m_query.selectStatement();
}

// ---------------------------------------------------------------- loading

bool SqlListModel::refresh()
{
    // Clearing the kept keys lets rows that no longer meet the condition drop out.
    m_query.keptKeys.clear();
    m_marks.clear();
    return reread();
}

bool SqlListModel::refreshChecking(const QVariantList &keys)
{
    m_query.keptKeys.clear();
    m_marks.clear();
    // Marks are set before reread so that pruneMarks then drops any given key that is not in the
    // list.
    if (isCheckable()) {
        for (const QVariant &key : keys)
            m_marks.set(key, true);
    }
    return reread();
}

bool SqlListModel::reread()
{
    if (m_countInBackground)
        return refreshCountingLater();
    int count = 0;
    // The count comes first: if it fails, the list is emptied and the old pages are never mixed
    // with the new condition.
    if (!m_pager.count(count)) {
        setEmpty();
        return false;
    }
    m_pager.reset();
    const int old = m_rowCount;
    // setTotal comes before setRows, so rows read by views during the insert or remove belong to
    // the new count.
    m_pager.setTotal(count);
    setRows(count);
    m_loaded = true;
    pruneMarks();
    // Reading row 0 reports whether a page can actually be read. An empty list counts as read.
    const bool firstPageRead = count == 0 || m_pager.rowAt(0) != nullptr;
    emitAllChanged();
    if (old != count)
        Q_EMIT totalChanged(count);
    noteCheckedCount();
    return firstPageRead;
}

// A list that could not be read shows no rows: the rows of the last good read belong to
// another condition, and rows of the new one cannot be read.
void SqlListModel::setEmpty()
{
    stopCounting();
    m_pager.reset();
    const int old = m_rowCount;
    m_pager.setTotal(0);
    setRows(0);
    if (old != 0)
        Q_EMIT totalChanged(0);
    noteCheckedCount();
}

// The pages follow the new count before this is called, so that rows read while views hear
// of the change (the row before new ones is read by some views and by the model checker)
// are whole; rowCount() follows inside the insert or remove.
void SqlListModel::setRows(int count)
{
    // For example, going from 10 rows to 4 removes rows 4..9, and going from 4 to 10 inserts rows
    // 4..9.
    const int old = m_rowCount;
    if (count < old) {
        beginRemoveRows({}, count, old - 1);
        m_rowCount = count;
        endRemoveRows();
    } else if (count > old) {
        beginInsertRows({}, old, count - 1);
        m_rowCount = count;
        endInsertRows();
    }
}

bool SqlListModel::refreshCountingLater()
{
    stopCounting();
    m_pager.reset();
    bool more = false;
    // On success the pager's total is the number of rows read; if more is false, that is the whole
    // list and no count is needed.
    if (!m_pager.readFirstScreen(more)) {
        setEmpty();
        return false;
    }
    const int old = m_rowCount;
    const int shown = m_pager.total();
    setRows(shown);
    m_loaded = true;
    pruneMarks();
    emitAllChanged();
    if (!more) {
        if (old != shown)
            Q_EMIT totalChanged(shown);
        noteCheckedCount();
        return true;
    }

    struct Count
    {
        bool ok = false;
        int rows = 0;
        QString error;
    };
    m_counting = true;
    // The generation is captured so that a count finishing after stopCounting() is ignored.
    const int generation = m_countGeneration;
    const QString sql = m_query.countStatement();
    const QVariantList binds = m_query.allBinds();
    ReadInBackground<Count>(
        m_pager.database().connectionName(), this,
        [sql, binds](QSqlDatabase &db) {
            Count c;
            if (!db.isOpen()) {
                c.error = db.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
                return c;
            }
            try {
                QSqlQuery q = readOrThrow(db, sql, binds);
                // A count always yields one row, so no row at all is treated as an error.
                if (!q.next())
                    throw DbError(q.lastError(), sql);
                c.ok = true;
                c.rows = q.value(0).toInt();
            } catch (const DbError &e) {
                c.error = e.message();
            }
            return c;
        },
        [this, generation](const Count &c) {
            if (generation != m_countGeneration)
                return;
            m_counting = false;
            if (!c.ok) {
                // countFinished is still emitted, with the rows shown, so listeners waiting for
                // the count stop waiting.
                m_pager.setLastError(c.error);
                Q_EMIT queryFailed(c.error);
                Q_EMIT countFinished(m_rowCount);
                return;
            }
            // A page already read past a lower count stays cached; rows beyond it are not shown.
            const int old = m_rowCount;
            m_pager.setTotal(c.rows);
            setRows(c.rows);
            if (old != c.rows)
                Q_EMIT totalChanged(c.rows);
            Q_EMIT countFinished(c.rows);
            noteCheckedCount();
        });
    // The total is now the first screen, so the checked count may already have moved.
    noteCheckedCount();
    return true;
}

void SqlListModel::stopCounting()
{
    // Bumping the generation makes any count still running drop its result.
    ++m_countGeneration;
    m_counting = false;
}

void SqlListModel::invalidateCache()
{
    // Rows changed in place: the plan stays, and only pages and the rank table are dropped.
    m_pager.invalidate();
    emitAllChanged();
}

bool SqlListModel::keepRow(const QVariant &key)
{
    if (m_query.keyField.isEmpty() || !key.isValid() || key.isNull())
        return false;
    // Keys are compared as key strings, so a key given as text or as a number is not added twice.
    const QString wanted = CheckMarks::keyString(key);
    const bool kept = std::any_of(m_query.keptKeys.cbegin(), m_query.keptKeys.cend(),
                                  [&](const QVariant &k) { return CheckMarks::keyString(k) == wanted; });
    if (!kept)
        m_query.keptKeys << key;
    stopCounting();
    m_pager.reset(); // the condition changed: so may the plan
    // Marks are kept here, unlike refresh(); reread prunes them.
    return reread();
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
    // The flag flips on every call, whatever the column. From false, the first call sorts a
    // numeric column descending and a text column ascending.
    m_sortFlag = !m_sortFlag;
    m_sortColumn = column;
    m_sortDesc = sortsAsNumber(column) ? m_sortFlag : !m_sortFlag;
    applyOrderChange();
}

void SqlListModel::sort(int column, Qt::SortOrder order)
{
    // A column out of range is taken as a request to clear the sort.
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
    // The row count stays the same, so layout signals bracket the change, and the reset makes the
    // next reads come back in the new order.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    updateOrder();
    m_pager.reset();
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT sortChanged(m_sortColumn, sortOrder());
}

// ---------------------------------------------------------------- model interface

int SqlListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int SqlListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant SqlListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowCount || index.column() >= m_columns.size())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // An unreadable row gives an invalid value, while a null field gives an empty string.
        if (!m_pager.rowAt(row))
            return {}; // not readable
        const QVariant v = value(row, column);
        if (v.isNull())
            return QString();
        return m_columns[column].format ? m_columns[column].format(v) : v.toString();
    }
    case Qt::UserRole: return value(row, column);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignVCenter | (m_columns[column].align == ListColumn::Right ? Qt::AlignRight : Qt::AlignLeft));
    // A checked row wins over a totals row, which wins over the odd-row stripe.
    case Qt::BackgroundRole:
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
    default: return {};
    }
}

QVariant SqlListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // Rows are numbered from 1.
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
    // Only the check state of column 0 is writable, and only while the list is checkable.
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || !isCheckable())
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

// ---------------------------------------------------------------- values

QVariant SqlListModel::value(int row, const QString &field) const
{
    const ListPager::Row *r = m_pager.rowAt(row);
    if (!r)
        return {};
    // The field's position is looked up on each call, while value by column uses positions cached
    // per record.
    const int pos = m_pager.fieldPos(field);
    return pos >= 0 && pos < r->size() ? r->at(pos) : QVariant();
}

QVariant SqlListModel::value(int row, int column) const
{
    const ListPager::Row *r = m_pager.rowAt(row);
    if (!r)
        return {};
    const int pos = m_pager.columnPos(column);
    return pos >= 0 && pos < r->size() ? r->at(pos) : QVariant();
}

QVariant SqlListModel::keyAt(int row) const
{
    if (m_query.keyField.isEmpty())
        return {};
    return value(row, m_query.keyField);
}

int SqlListModel::rowOfKey(const QVariant &key) const
{
    // Walking the keys in order costs a read of the whole list: on a long list a header
    // click would wait for it, so there the row is not looked for.
    if (m_query.keyField.isEmpty() || !key.isValid() || key.isNull() || m_rowCount > kMaxRowsToFindKey)
        return -1;
    const QString wanted = CheckMarks::keyString(key);
    int found = -1;
    m_pager.walkKeys([&](int row, const QVariant &k) {
        if (CheckMarks::keyString(k) != wanted)
            return true;
        found = row;
        return false;
    });
    return found;
}

// ---------------------------------------------------------------- check states

bool SqlListModel::isKeyChecked(const QVariant &key) const
{
    if (!isCheckable() || !key.isValid())
        return false;
    return m_marks.isChecked(key);
}

bool SqlListModel::isChecked(int row) const
{
    if (!isCheckable() || row < 0 || row >= m_pager.total())
        return false;
    if (!m_marks.hasMarks())
        return m_marks.isInverted(); // no need to read the row
    return isKeyChecked(keyAt(row));
}

int SqlListModel::checkedCount() const
{
    return isCheckable() ? m_marks.checkedCount(m_pager.total()) : 0;
}

void SqlListModel::noteCheckedCount()
{
    // Only a change is signalled, so repeated calls after unchanged operations stay quiet.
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
    // Only check and background roles are signalled, so views repaint marks without re-reading
    // text.
    Q_EMIT dataChanged(index(first, 0), index(last, int(m_columns.size()) - 1),
                       {Qt::CheckStateRole, Qt::BackgroundRole});
}

void SqlListModel::emitAllChanged()
{
    if (m_pager.total() > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(m_pager.total() - 1, int(m_columns.size()) - 1));
}

void SqlListModel::setChecked(int row, bool checked)
{
    if (!isCheckable() || row < 0 || row >= m_pager.total())
        return;
    if (!m_marks.set(keyAt(row), checked))
        return;
    emitRowsChanged(row, row);
    noteCheckedCount();
}

void SqlListModel::setCheckedRange(int first, int last, bool checked)
{
    const int total = m_pager.total();
    if (!isCheckable() || total == 0)
        return;
    // The range is clamped to the list; if nothing is left, nothing happens.
    first = std::max(first, 0);
    last = std::min(last, total - 1);
    if (first > last)
        return;
    // The whole list goes through checkAll or clearAll, which mark every row without listing keys.
    if (first == 0 && last == total - 1) {
        checked ? checkAll() : clearAll();
        return;
    }
    // keyAt reads through the pages, so at most about a page of rows is taken that way. Rows
    // 0..300 of 1000 span 300 ≥ 256 and take the key walk instead.
    if (last - first < kPageSize) {
        for (int r = first; r <= last; ++r)
            m_marks.set(keyAt(r), checked);
    } else {
        // Large ranges: only the keys, straight from the database, not through the pages.
        m_pager.walkKeys(first, last, [&](const QVariant &key) { m_marks.set(key, checked); });
    }
    emitRowsChanged(first, last);
    noteCheckedCount();
}

void SqlListModel::checkAll()
{
    if (!isCheckable())
        return;
    m_marks.checkAll();
    // On an empty list emitRowsChanged(0, -1) returns at once.
    emitRowsChanged(0, m_pager.total() - 1);
    noteCheckedCount();
}

void SqlListModel::clearAll()
{
    if (!isCheckable())
        return;
    m_marks.clear();
    emitRowsChanged(0, m_pager.total() - 1);
    noteCheckedCount();
}

void SqlListModel::invertAll()
{
    if (!isCheckable())
        return;
    m_marks.invert();
    emitRowsChanged(0, m_pager.total() - 1);
    noteCheckedCount();
}

// Drops the marks of rows that are no longer in the list (after a batch removed rows); on a
// failed read the marks are kept rather than checks lost.
void SqlListModel::pruneMarks()
{
    if (!m_marks.hasMarks() || m_query.keyField.isEmpty())
        return;
    QSqlDatabase db = database();
    QSet<QString> present;
    // With more than 5000 marks, every key of the list is read once and only the marked ones are
    // kept.
    if (m_marks.markCount() > kMarksForFullWalk) {
        QSqlQuery q(db);
        // Any failed statement returns before keepOnly, so no mark is dropped on an error.
        if (!m_pager.exec(q, m_query.keysStatement(), m_query.allBinds()))
            return;
        while (q.next()) {
            if (m_marks.isMarked(q.value(0)))
                present.insert(CheckMarks::keyString(q.value(0)));
        }
        m_marks.keepOnly(present);
        return;
    }
    const QVariantList all = m_marks.markedKeys();
    // Keys are checked 500 per statement; 1200 marks take statements of 500, 500 and 200.
    for (int i = 0; i < all.size(); i += kKeysPerStatement) {
        const int n = std::min<int>(kKeysPerStatement, all.size() - i);
        QSqlQuery q(db);
        // presentKeysStatement extends keysStatement, which holds the condition, so its binds come
        // first and the chunk's keys follow.
        if (!m_pager.exec(q, m_query.presentKeysStatement(n), m_query.allBinds() + all.mid(i, n)))
            return;
        while (q.next())
            present.insert(CheckMarks::keyString(q.value(0)));
    }
    m_marks.keepOnly(present);
}

QVariantList SqlListModel::checkedKeys() const
{
    QVariantList keys;
    if (!isCheckable() || m_marks.noneChecked())
        return keys;
    const int wanted = checkedCount();
    m_pager.walkKeys([&](int, const QVariant &key) {
        if (isKeyChecked(key))
            keys << key;
        // The walk stops as soon as it has found as many keys as are checked.
        return keys.size() < wanted;
    });
    return keys;
}

QList<int> SqlListModel::checkedRows() const
{
    QList<int> rows;
    if (!isCheckable() || m_marks.noneChecked())
        return rows;
    const int total = m_pager.total();
    // When every row is checked, the row numbers are produced without reading a single key.
    if (m_marks.allChecked()) {
        rows.reserve(total);
        for (int r = 0; r < total; ++r)
            rows << r;
        return rows;
    }
    const int wanted = checkedCount();
    m_pager.walkKeys([&](int row, const QVariant &key) {
        if (isKeyChecked(key))
            rows << row;
        return rows.size() < wanted;
    });
    return rows;
}

} // namespace qelvo
