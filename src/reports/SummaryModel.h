#pragma once

#include "reports/Summaries.h"

#include <QAbstractTableModel>

namespace qelvo {

// A summary as a list: its group rows, then the totals row (when there are rows). A header
// click flips one direction flag and sorts every row, the totals row included:
// right-aligned columns after the first as numbers (descending while the flag is on), the
// others as case-insensitive text (ascending while the flag is on).
class SummaryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit SummaryModel(QObject *parent = nullptr);

    void setTable(const SummaryTable &table);
    const SummaryTable &table() const { return m_table; }
    const QList<GridColumnDef> &columns() const { return m_table.columns; }

    bool isTotalsRow(int row) const;
    QString keyAt(int row) const; // the group key behind the row; empty for the totals row
    QString text(int row, int column) const;

    void toggleSort(int column);
    bool sortFlag() const { return m_sortFlag; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row
    {
        QStringList cells;
        QString key;
        bool totals = false;
    };
    SummaryTable m_table;
    QVector<Row> m_rows;
    bool m_sortFlag = false;
};

} // namespace qelvo
