/*
 * Presents a SummaryTable to Qt views: setTable copies the group rows, each paired with its key,
 * into m_rows and appends the totals row, and every read (data, text, keyAt, isTotalsRow) goes
 * through m_rows. Sorting therefore reorders m_rows only, while m_table keeps the columns and the
 * table as it was given.
 */
#include "reports/SummaryModel.h"

#include "lists/SqlListModel.h"

#include <algorithm>

namespace qelvo {

SummaryModel::SummaryModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

void SummaryModel::setTable(const SummaryTable &table)
{
    beginResetModel();
    m_table = table;
    m_rows.clear();
    m_rows.reserve(table.rows.size() + 1);
    for (int r = 0; r < table.rows.size(); ++r)
        m_rows.append({table.rows.at(r), table.keys.value(r), false});
    if (table.hasTotalsRow())
        m_rows.append({table.totals, QString(), true});
    endResetModel();
}

bool SummaryModel::isTotalsRow(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).totals;
}

QString SummaryModel::keyAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).key : QString();
}

QString SummaryModel::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows.at(row).cells.value(column);
}

void SummaryModel::toggleSort(int column)
{
    if (column < 0 || column >= m_table.columns.size())
        return;
    // The flag flips on every call, whichever column is clicked, so clicking another column
    // continues the alternation rather than starting over.
    m_sortFlag = !m_sortFlag;
    const bool asNumber = column > 0 && m_table.columns.at(column).alignRight;
    const bool flag = m_sortFlag;
    Q_EMIT layoutAboutToBeChanged();
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row &x, const Row &y) {
        const QString &a = x.cells.at(column);
        const QString &b = y.cells.at(column);
        if (asNumber) {
            const double da = a.toDouble();
            const double db = b.toDouble();
            // stable_sort keeps equal rows in their previous order, so sorts on different columns
            // build on one another.
            return flag ? da > db : da < db;
        }
        const int c = a.compare(b, Qt::CaseInsensitive);
        return flag ? c < 0 : c > 0;
    });
    Q_EMIT layoutChanged();
}

int SummaryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SummaryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table.columns.size());
}

QVariant SummaryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return row.cells.value(index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter
                                   | (m_table.columns.at(index.column()).alignRight ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::BackgroundRole:
        if (row.totals)
            return SqlListModel::kTotalsRowColor;
        // The stripe follows the row's current position, so it stays alternating after a sort.
        if (index.row() % 2 == 1)
            return SqlListModel::kOddRowColor;
        return {};
    default: return {};
    }
}

QVariant SummaryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_table.columns.size())
        return m_table.columns.at(section).caption;
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

} // namespace qelvo
