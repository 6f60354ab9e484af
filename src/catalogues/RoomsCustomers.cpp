/*
 * Describes the room and customer catalogues as data, builds the SQL filters their lists use, and
 * loads, saves and batch-edits their records. DescriptorOf hands out one shared descriptor per
 * kind, and its table, key, category and field names drive RecordCatalogue's queries. The
 * condition builders return text plus binds in placeholder order, for a list read from listSource.
 * A selected category narrows them by level-code prefix. RecordCatalogue holds the TShareDM1 and
 * the descriptor by reference and passes saves on to RecordRowWriter.
 */
#include "catalogues/RoomsCustomers.h"

#include "catalogues/CatalogueWriter.h"
#include "codes/BillNumbers.h"
#include "store/ShareDM.h"
#include "store/SqlLike.h"

#include <QSqlRecord>

#include <cmath>

namespace qelvo {

namespace {

using F = RecordCatalogueField;

// Rooms make the name optional and number empty codes by RuleRooms. Field entries give column,
// caption, maxLength, kind and width, so the room number has 50 characters at most and a width of
// 90.
RecordCatalogueDescriptor makeRooms()
{
    RecordCatalogueDescriptor d;
    d.kind = RecordCatalogueKind::Rooms;
    d.table = QStringLiteral("aa_goods");
    d.keyColumn = QStringLiteral("goodsid");
    d.categoryTable = QStringLiteral("aa_goodstype");
    d.categoryKeyColumn = QStringLiteral("goodstypeid");
    d.categoryNameField = QStringLiteral("by_goodstype");
    d.listCaption = QStringLiteral("房间目录");
    d.dialogCaption = QStringLiteral("房间资料");
    d.treeCaption = QStringLiteral("房间分类");
    d.updateCategoryCaption = QStringLiteral("更新商品类别");
    d.codeHint = QStringLiteral("新增时房号为空系统自动编号");
    d.codeRule = RuleRooms;
    d.nameRequired = false;
    d.fields = {
        {QStringLiteral("tablecode"), QStringLiteral("房号"), 50, F::Text, 90},
        {QStringLiteral("name"), QStringLiteral("名称"), 100, F::Text, 150},
        {QStringLiteral("namecode"), QStringLiteral("助记码"), 100, F::Text, 90},
        {QStringLiteral("goodstypeid"), QStringLiteral("类别"), 0, F::Category, 100},
        {QStringLiteral("floors"), QStringLiteral("楼层"), 100, F::Text, 80},
        {QStringLiteral("unit_name"), QStringLiteral("单位"), 50, F::Text, 70},
        {QStringLiteral("price"), QStringLiteral("单价"), 0, F::Number, 80},
        {QStringLiteral("remark"), QStringLiteral("备注"), 50, F::Text, 160},
    };
    // Name searches cover both the name and its mnemonic. The empty column list of "显示全部" makes
    // SearchCondition fall back to 1=1.
    const QStringList name{QStringLiteral("a.name"), QStringLiteral("a.namecode")};
    d.searches = {
        {QStringLiteral("按房号查询"), {QStringLiteral("a.tablecode")}},
        {QStringLiteral("按名称查询"), name},
        {QStringLiteral("按楼层查询"), {QStringLiteral("a.floors")}},
        {QStringLiteral("按单位查询"), {QStringLiteral("a.unit_name")}},
        {QStringLiteral("按备注查询"), {QStringLiteral("a.remark")}},
        {QStringLiteral("模糊查询"),
         {QStringLiteral("a.tablecode"), QStringLiteral("a.name"), QStringLiteral("a.namecode"),
          QStringLiteral("a.floors"), QStringLiteral("a.unit_name"), QStringLiteral("a.remark")}},
        {QStringLiteral("显示全部"), {}},
    };
    return d;
}

RecordCatalogueDescriptor makeCustomers()
{
    RecordCatalogueDescriptor d;
    d.kind = RecordCatalogueKind::Customers;
    d.table = QStringLiteral("aa_company");
    d.keyColumn = QStringLiteral("companyid");
    d.categoryTable = QStringLiteral("aa_companytype");
    d.categoryKeyColumn = QStringLiteral("companytypeid");
    d.categoryNameField = QStringLiteral("by_companytype");
    d.listCaption = QStringLiteral("客户目录");
    d.dialogCaption = QStringLiteral("客户资料");
    d.treeCaption = QStringLiteral("客户分类");
    d.updateCategoryCaption = QStringLiteral("更新客户类别");
    d.codeHint = QStringLiteral("新增时编号为空系统自动编号");
    d.codeRule = RuleCustomers;
    d.nameRequired = true;
    d.fields = {
        {QStringLiteral("tablecode"), QStringLiteral("编号"), 50, F::Text, 90},
        {QStringLiteral("name"), QStringLiteral("名称"), 100, F::Text, 160},
        {QStringLiteral("namecode"), QStringLiteral("助记码"), 100, F::Text, 90},
        {QStringLiteral("companytypeid"), QStringLiteral("类别"), 0, F::Category, 100},
        {QStringLiteral("linkman"), QStringLiteral("联系人"), 50, F::Text, 80},
        {QStringLiteral("phone"), QStringLiteral("联系电话"), 100, F::Text, 110},
        {QStringLiteral("adr"), QStringLiteral("地址"), 100, F::Text, 160},
        {QStringLiteral("idcard"), QStringLiteral("证件号码"), 100, F::Text, 150},
        {QStringLiteral("remark"), QStringLiteral("备注"), 100, F::Text, 120},
    };
    const QStringList name{QStringLiteral("a.name"), QStringLiteral("a.namecode")};
    d.searches = {
        {QStringLiteral("按编号查询"), {QStringLiteral("a.tablecode")}},
        {QStringLiteral("按名称查询"), name},
        {QStringLiteral("按联系人查询"), {QStringLiteral("a.linkman")}},
        {QStringLiteral("按联系电话查询"), {QStringLiteral("a.phone")}},
        {QStringLiteral("按地址查询"), {QStringLiteral("a.adr")}},
        {QStringLiteral("模糊查询"),
         {QStringLiteral("a.tablecode"), QStringLiteral("a.name"), QStringLiteral("a.namecode"),
          QStringLiteral("a.linkman"), QStringLiteral("a.phone"), QStringLiteral("a.idcard"),
          QStringLiteral("a.remark"), QStringLiteral("a.adr")}},
        {QStringLiteral("显示全部"), {}},
    };
    return d;
}

// Appends one like term per column, joined by or, each followed by kLikeEscape, with one
// LikeContains bind per term in column order. No leading " and " is added, so callers supply the
// joint. Example: a.name and a.namecode give two terms and two binds.
void addContains(ListCondition &c, const QStringList &columns, const QString &t)
{
    QStringList terms;
    for (const QString &column : columns) {
        terms << column + QStringLiteral(" like ?") + QLatin1String(kLikeEscape);
        c.binds << LikeContains(t);
    }
    c.text += QLatin1Char('(') + terms.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

// A prefix match selects the category and every descendant: "01" matches "01" and "0105" but not
// "02". An empty level code adds nothing.
void addCategory(ListCondition &c, const QString &levelCode)
{
    if (levelCode.isEmpty())
        return;
    c.text += QStringLiteral(" and b.levelcode like ?");
    c.binds << levelCode + QLatin1Char('%');
}

} // namespace

QString RecordCatalogueDescriptor::listFields() const
{
    return QStringLiteral("a.*,b.levelcode,b.name as ") + categoryNameField;
}

QString RecordCatalogueDescriptor::listSource() const
{
    // The left join keeps records whose category key matches no category. Their b columns read as
    // null.
    return table + QStringLiteral(" a left join ") + categoryTable + QStringLiteral(" b on a.") + categoryKeyColumn
        + QStringLiteral("=b.") + categoryKeyColumn;
}

QString RecordCatalogueDescriptor::listOrder() const
{
    return QStringLiteral("a.tablecode asc");
}

// Applies when the root is selected: every record with a positive key, with no category test.
QString RecordCatalogueDescriptor::rootCondition() const
{
    return QStringLiteral("a.") + keyColumn + QStringLiteral(">0");
}

const RecordCatalogueField *RecordCatalogueDescriptor::field(const QString &column) const
{
    for (const RecordCatalogueField &f : fields) {
        if (f.column == column)
            return &f;
    }
    return nullptr;
}

// Both descriptors are built once, on the first call. Any kind other than Rooms gets the customer
// descriptor.
const RecordCatalogueDescriptor &DescriptorOf(RecordCatalogueKind kind)
{
    static const RecordCatalogueDescriptor rooms = makeRooms();
    static const RecordCatalogueDescriptor customers = makeCustomers();
    return kind == RecordCatalogueKind::Rooms ? rooms : customers;
}

// A finite, non-negative number is returned as the original text, untrimmed. "12.5" stays, while
// "-3" and "abc" give "0". isfinite also turns infinite or NaN values into "0".
QString NormalizePrice(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || value < 0 || !std::isfinite(value))
        return QStringLiteral("0");
    return text;
}

ListCondition SearchCondition(const RecordCatalogueDescriptor &desc, int choice, const QString &t,
                              const QString &levelCode)
{
    ListCondition c;
    // Empty text, a choice outside searches, or a choice with no columns all give 1=1, so only the
    // category filter applies.
    if (t.isEmpty() || choice < 0 || choice >= desc.searches.size() || desc.searches.at(choice).columns.isEmpty())
        c.text = QStringLiteral("1=1");
    else
        addContains(c, desc.searches.at(choice).columns, t);
    addCategory(c, levelCode);
    return c;
}

ListCondition CategoryCondition(const RecordCatalogueDescriptor &desc, const QString &levelCode)
{
    ListCondition c;
    if (levelCode.isEmpty()) {
        c.text = desc.rootCondition();
    } else {
        c.text = QStringLiteral("(b.levelcode like ?)");
        c.binds << levelCode + QLatin1Char('%');
    }
    return c;
}

ListCondition ShowAllCondition(const QString &levelCode)
{
    ListCondition c;
    if (levelCode.isEmpty()) {
        c.text = QStringLiteral("1=1");
    } else {
        c.text = QStringLiteral("b.levelcode like ?");
        c.binds << levelCode + QLatin1Char('%');
    }
    return c;
}

ListCondition KeywordCondition(const QString &keyword, const QString &levelCode)
{
    ListCondition c;
    c.text = QStringLiteral("1=1");
    if (!keyword.isEmpty()) {
        c.text += QStringLiteral(" and ");
        // These columns are fixed, customer ones among them, because no descriptor is involved.
        addContains(c,
                    {QStringLiteral("a.tablecode"), QStringLiteral("a.name"), QStringLiteral("a.namecode"),
                     QStringLiteral("a.linkman"), QStringLiteral("a.phone"), QStringLiteral("a.idcard"),
                     QStringLiteral("a.remark"), QStringLiteral("a.adr")},
                    keyword);
    }
    addCategory(c, levelCode);
    return c;
}

RecordCatalogue::RecordCatalogue(TShareDM1 &dm, RecordCatalogueKind kind)
    : m_dm(dm)
    , m_desc(DescriptorOf(kind))
{ }

std::optional<CatalogueRecord> RecordCatalogue::load(qint64 key)
{
    // The category name comes in under the alias catname. An unknown key gives no row and an empty
    // optional.
    QSqlQuery &q = m_dm.readOrThrow(QStringLiteral("select a.*,b.name as catname from ") + m_desc.listSource()
                                        + QStringLiteral(" where a.") + m_desc.keyColumn + QStringLiteral("=?"),
                                    {key});
    std::optional<CatalogueRecord> found;
    if (q.next()) {
        const QSqlRecord r = q.record();
        CatalogueRecord rec;
        rec.key = key;
        rec.categoryName = r.value(QStringLiteral("catname")).toString();
        // Each field goes to its slot by kind: text columns into texts, the Category column into
        // categoryKey, and the Number column into price. A null category key reads as 0.
        for (const RecordCatalogueField &f : m_desc.fields) {
            switch (f.kind) {
            case RecordCatalogueField::Text: rec.setText(f.column, r.value(f.column).toString()); break;
            case RecordCatalogueField::Category: rec.categoryKey = r.value(f.column).toLongLong(); break;
            case RecordCatalogueField::Number: rec.price = r.value(f.column).toDouble(); break;
            }
        }
        found = rec;
    }
    q.finish();
    return found;
}

CatalogueSaveResult RecordCatalogue::save(CatalogueRecord &record, const CatalogueRecord &original)
{
    return RecordRowWriter(m_dm, m_desc.kind).save(record, original);
}

QString RecordCatalogue::messageFor(CatalogueSaveResult result)
{
    switch (result) {
    case CatalogueSaveResult::EmptyCode: return QStringLiteral("编号不能为空！");
    case CatalogueSaveResult::EmptyName: return QStringLiteral("名称不能为空！");
    case CatalogueSaveResult::Duplicate: return QStringLiteral("编号重复！");
    case CatalogueSaveResult::Failed: return QStringLiteral("保存失败！");
    // Any other result gives an empty text.
    default: break;
    }
    return {};
}

QString RecordCatalogue::deleteRows(const QList<BatchRow> &rows, const Progress &progress)
{
    QString report;
    // Going from last to first lets a caller remove row i inside progress without shifting the
    // indexes still to come. A failure only adds a report line, and the loop goes on.
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        const BatchRow &row = rows.at(i);
        const bool ok = m_dm.ExecDelete(m_desc.table, m_desc.keyColumn + QStringLiteral("=?"), {row.key});
        if (!ok)
            report += row.code + QStringLiteral("：删除失败！\r\n");
        if (progress)
            progress(i, ok);
    }
    return report;
}

QString RecordCatalogue::updateCategory(const QList<BatchRow> &rows, qint64 categoryKey, const Progress &progress)
{
    // A key of 0 or below stores 0, which clears the category. The binds follow placeholder order:
    // the new category, then the row key.
    const qint64 value = categoryKey > 0 ? categoryKey : 0;
    QString report;
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        const BatchRow &row = rows.at(i);
        const bool ok = m_dm.ExecUpdate(m_desc.table, m_desc.categoryKeyColumn + QStringLiteral("=?"),
                                        m_desc.keyColumn + QStringLiteral("=?"), {value, row.key});
        if (!ok)
            report += row.code + QStringLiteral("：修改失败！\r\n");
        if (progress)
            progress(i, ok);
    }
    return report;
}

} // namespace qelvo
