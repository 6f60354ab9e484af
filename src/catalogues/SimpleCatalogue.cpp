/*
 * Maps each catalogue kind to a fixed descriptor (table, key column, captions and messages) and
 * wraps one flat name table in load, insert, update and delete calls driven by that descriptor. A
 * catalogue holds references to the shared data module and to a static descriptor. Reads go
 * through the module's shared query. Inserts and updates are passed to a NamedRowWriter built for
 * the same kind on each call.
 */
#include "catalogues/SimpleCatalogue.h"

#include "catalogues/CatalogueWriter.h"
#include "store/ShareDM.h"

namespace qelvo {

const CatalogueDescriptor &DescriptorOf(CatalogueKind kind)
{
    // The descriptors are function-local statics, so the reference returned stays valid for the
    // rest of the program; SimpleCatalogue keeps it as m_desc.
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
    // Units, and any kind not handled above, fall through to the units descriptor.
    return units;
}

SimpleCatalogue::SimpleCatalogue(TShareDM1 &dm, CatalogueKind kind)
    : m_dm(dm)
    , m_desc(DescriptorOf(kind))
{ }

QList<CatalogueRow> SimpleCatalogue::load()
{
    // OpenSelect fills the module's shared query with every column, sorted by name, and the rows
    // are then read back through ShareQuery1.
    m_dm.OpenSelect(m_desc.table, QStringLiteral("*"), QStringLiteral("name asc"), QString());
    QSqlQuery &q = m_dm.ShareQuery1();
    QList<CatalogueRow> rows;
    while (q.next()) {
        CatalogueRow row;
        // Only the key column name differs between kinds (for example unitid for units); all three
        // tables are read with the same name and namecode columns.
        row.key = q.value(m_desc.keyColumn).toLongLong();
        row.name = q.value(QStringLiteral("name")).toString();
        row.namecode = q.value(QStringLiteral("namecode")).toString();
        rows << row;
    }
    // finish releases the result set held by the shared query before the rows are returned.
    q.finish();
    return rows;
}

CatalogueSaveResult SimpleCatalogue::insert(CatalogueRow &row)
{
    // MnemonicRule::AsGiven passes the namecode on as typed.
    return NamedRowWriter(m_dm, m_desc.kind).add(row, MnemonicRule::AsGiven);
}

CatalogueSaveResult SimpleCatalogue::update(CatalogueRow &row, const CatalogueRow &original)
{
    return NamedRowWriter(m_dm, m_desc.kind).update(row, original);
}

QString SimpleCatalogue::messageFor(CatalogueSaveResult result) const
{
    switch (result) {
    case CatalogueSaveResult::EmptyName: return m_desc.emptyNameMessage;
    case CatalogueSaveResult::Duplicate: return m_desc.duplicateMessage;
    // Failed gets one shared message; any other result, including success, falls through to an
    // empty string.
    case CatalogueSaveResult::Failed: return QStringLiteral("保存失败！");
    default: break;
    }
    return {};
}

bool SimpleCatalogue::remove(qint64 key)
{
    // The condition is built from the number itself, e.g. key 12 in the units table gives
    // unitid=12.
    return m_dm.ExecDelete(m_desc.table, m_desc.keyColumn + QLatin1Char('=') + QString::number(key));
}

bool SimpleCatalogue::removeAll()
{
    // An empty condition is passed for the whole-table delete.
    return m_dm.ExecDelete(m_desc.table, QString());
}

} // namespace qelvo
