/*
 * Holds field names and rows copied out of their source, so a report can read them after the query
 * is gone. Rows come from the constructor or from an executed QSqlQuery. Fields are looked up by
 * column index. A name is matched exactly first and then without regard to case. A row or column
 * out of range gives an invalid QVariant, not an error.
 */
#include "printing/report/ReportDataset.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace qelvo::report {

ReportDataset::ReportDataset(const QStringList &fieldNames, const QList<QVariantList> &rows)
    : m_fields(fieldNames)
{
    for (const QVariantList &row : rows)
        appendRow(row);
}

ReportDataset ReportDataset::fromQuery(QSqlQuery &query)
{
    ReportDataset ds;
    // Rows are read through next() from the query's current position, so rows the caller has
    // already stepped past are not included.
    const QSqlRecord rec = query.record();
    for (int i = 0; i < rec.count(); ++i)
        ds.m_fields << rec.fieldName(i);
    const int columns = int(ds.m_fields.size());
    while (query.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << query.value(i);
        ds.m_rows.append(row);
    }
    return ds;
}

int ReportDataset::fieldIndex(const QString &name) const
{
    // The exact match comes first. When two fields differ only in case, an exact name finds its
    // own field and any other spelling finds the earlier field.
    const int exact = int(m_fields.indexOf(name));
    if (exact >= 0)
        return exact;
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant ReportDataset::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0)
        return QVariant();
    const QVariantList &r = m_rows[row];
    // A row built with fewer values than the column index asked for yields an invalid QVariant,
    // the same as an unknown field.
    return column < r.size() ? r[column] : QVariant();
}

QVariant ReportDataset::value(int row, const QString &field) const
{
    return value(row, fieldIndex(field));
}

void ReportDataset::appendRow(const QVariantList &row)
{
    // Short rows are padded so every row has a value (possibly empty) for every field.
    QVariantList r = row;
    while (r.size() < m_fields.size())
        r << QVariant();
    m_rows.append(r);
}

void ReportDataset::clear()
{
    // Only the rows are dropped; the field names stay, so rows can be added again with the same
    // layout.
    m_rows.clear();
}

} // namespace qelvo::report
