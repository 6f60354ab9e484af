#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlQuery;

namespace qelvo::report {

// The rows a report reads: field names plus rows of values, copied out of their source so
// the report does not depend on an open query. Field names match exactly first, then
// without regard to letter case.
class ReportDataset
{
public:
    ReportDataset() = default;
    ReportDataset(const QStringList &fieldNames, const QList<QVariantList> &rows);

    // Reads every remaining row of an executed select; the field names are its column
    // names (the aliases of the statement).
    static ReportDataset fromQuery(QSqlQuery &query);

    QStringList fieldNames() const { return m_fields; }
    int fieldIndex(const QString &name) const;
    int rowCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }

    // Invalid QVariant for an unknown field or a row out of range.
    QVariant value(int row, const QString &field) const;
    QVariant value(int row, int column) const;
    const QList<QVariantList> &rows() const { return m_rows; }

    void appendRow(const QVariantList &row);
    void clear();

private:
    QStringList m_fields;
    QList<QVariantList> m_rows;
};

} // namespace qelvo::report
