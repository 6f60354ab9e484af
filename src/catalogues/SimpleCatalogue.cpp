#include "catalogues/SimpleCatalogue.h"

#include "store/ShareDM.h"

namespace qelvo {

const CatalogueDescriptor &DescriptorOf(CatalogueKind kind)
{
    static const CatalogueDescriptor units{
        CatalogueKind::Units,       QStringLiteral("aa_unit"),        QStringLiteral("unitid"),
        QStringLiteral("收费单位"), QStringLiteral("单位"),           QStringLiteral("单位资料"),
        QStringLiteral("单位："),   QStringLiteral("单位不能为空！"), QStringLiteral("单位重复！")};
    static const CatalogueDescriptor payments{
        CatalogueKind::PaymentMethods, QStringLiteral("aa_chargetype"),  QStringLiteral("chargetypeid"),
        QStringLiteral("收款方式"),    QStringLiteral("方式"),           QStringLiteral("收款方式"),
        QStringLiteral("方式："),      QStringLiteral("方式不能为空！"), QStringLiteral("方式重复！")};
    static const CatalogueDescriptor remarks{
        CatalogueKind::Remarks,     QStringLiteral("aa_remark"),      QStringLiteral("remarkid"),
        QStringLiteral("收据备注"), QStringLiteral("备注"),           QStringLiteral("备注资料"),
        QStringLiteral("备注："),   QStringLiteral("备注不能为空！"), QStringLiteral("备注重复！")};
    switch (kind) {
    case CatalogueKind::PaymentMethods: return payments;
    case CatalogueKind::Remarks: return remarks;
    case CatalogueKind::Units: break;
    }
    return units;
}

SimpleCatalogue::SimpleCatalogue(TShareDM1 &dm, CatalogueKind kind)
    : m_dm(dm)
    , m_desc(DescriptorOf(kind))
{ }

QList<CatalogueRow> SimpleCatalogue::load()
{
    m_dm.OpenSelect(m_desc.table, QStringLiteral("*"), QStringLiteral("name asc"), QString());
    QSqlQuery &q = m_dm.ShareQuery1();
    QList<CatalogueRow> rows;
    while (q.next()) {
        CatalogueRow row;
        row.key = q.value(m_desc.keyColumn).toLongLong();
        row.name = q.value(QStringLiteral("name")).toString();
        row.namecode = q.value(QStringLiteral("namecode")).toString();
        rows << row;
    }
    q.finish();
    return rows;
}

bool SimpleCatalogue::nameExists(const QString &name)
{
    const QVariant count = m_dm.scalarOrThrow(
        QStringLiteral("select count(%1) as iCnt from %2 where name=?").arg(m_desc.keyColumn, m_desc.table), {name});
    return count.toLongLong() > 0;
}

SimpleCatalogue::SaveResult SimpleCatalogue::insert(CatalogueRow &row)
{
    if (row.name.isEmpty())
        return SaveResult::EmptyName;
    try {
        if (nameExists(row.name))
            return SaveResult::Duplicate;
    } catch (const DbError &) {
        return SaveResult::Failed;
    }
    const qint64 key = m_dm.InsertWithNewKey(m_desc.table, QStringLiteral("name,namecode,") + m_desc.keyColumn,
                                             QStringLiteral("?,?"), {row.name, row.namecode});
    if (key == 0)
        return SaveResult::Failed;
    row.key = key;
    return SaveResult::Saved;
}

SimpleCatalogue::SaveResult SimpleCatalogue::update(CatalogueRow &row, const CatalogueRow &original)
{
    row.key = original.key;
    const bool nameChanged = row.name != original.name;
    const bool codeChanged = row.namecode != original.namecode;
    if (!nameChanged && !codeChanged)
        return SaveResult::Unchanged;
    if (row.name.isEmpty())
        return SaveResult::EmptyName;
    QStringList sets;
    QVariantList binds;
    if (nameChanged) {
        try {
            if (nameExists(row.name))
                return SaveResult::Duplicate;
        } catch (const DbError &) {
            return SaveResult::Failed;
        }
        sets << QStringLiteral("name=?");
        binds << row.name;
    }
    if (codeChanged) {
        sets << QStringLiteral("namecode=?");
        binds << row.namecode;
    }
    if (!m_dm.ExecUpdate(m_desc.table, sets.join(QLatin1Char(',')),
                         m_desc.keyColumn + QLatin1Char('=') + QString::number(original.key), binds))
        return SaveResult::Failed;
    return SaveResult::Saved;
}

QString SimpleCatalogue::messageFor(SaveResult result) const
{
    switch (result) {
    case SaveResult::EmptyName: return m_desc.emptyNameMessage;
    case SaveResult::Duplicate: return m_desc.duplicateMessage;
    case SaveResult::Failed: return QStringLiteral("保存失败！");
    case SaveResult::Saved:
    case SaveResult::Unchanged: break;
    }
    return {};
}

bool SimpleCatalogue::remove(qint64 key)
{
    return m_dm.ExecDelete(m_desc.table, m_desc.keyColumn + QLatin1Char('=') + QString::number(key));
}

bool SimpleCatalogue::removeAll()
{
    return m_dm.ExecDelete(m_desc.table, QString());
}

} // namespace qelvo
