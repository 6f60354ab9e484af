#pragma once

#include "catalogues/CatalogueSaveResult.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace qelvo {

class TShareDM1;

// Rooms and customers are kept the same way; what differs lives in a descriptor.
enum class RecordCatalogueKind { Rooms, Customers };

struct RecordCatalogueField
{
    enum Kind { Text, Category, Number };
    QString column; // "tablecode"
    QString caption; // list column and spreadsheet header, "房号"
    int maxLength = 0;
    Kind kind = Text;
    int width = 100;
};

// One entry of the search field chooser: a case-insensitive "contains" over its columns.
struct RecordSearchChoice
{
    QString caption; // "按房号查询"
    QStringList columns; // {"a.tablecode"}; empty for "显示全部"
};

struct RecordCatalogueDescriptor
{
    RecordCatalogueKind kind;
    QString table; // "aa_goods"
    QString keyColumn; // "goodsid"
    QString categoryTable; // "aa_goodstype"
    QString categoryKeyColumn; // "goodstypeid"
    QString categoryNameField; // "by_goodstype"
    QString listCaption; // "房间目录"
    QString dialogCaption; // "房间资料"
    QString treeCaption; // "房间分类"
    QString updateCategoryCaption; // "更新商品类别"
    QString codeHint; // "新增时房号为空系统自动编号"
    int codeRule = 0; // numbering rule for an empty code
    bool nameRequired = false;
    QList<RecordCatalogueField> fields; // dialog, list and set-list order
    QList<RecordSearchChoice> searches; // field chooser, "显示全部" last

    QString listFields() const; // "a.*,b.levelcode,b.name as by_goodstype"
    QString listSource() const; // "aa_goods a left join aa_goodstype b on ..."
    QString listOrder() const; // "a.tablecode asc"
    QString rootCondition() const; // "goodsid>0"
    const RecordCatalogueField *field(const QString &column) const;
};

const RecordCatalogueDescriptor &DescriptorOf(RecordCatalogueKind kind);

// One room or customer. Text columns by name; the category key and the price apart.
struct CatalogueRecord
{
    qint64 key = 0;
    qint64 categoryKey = 0;
    QString categoryName; // shown only
    double price = 0;
    QHash<QString, QString> texts;

    QString text(const QString &column) const { return texts.value(column); }
    void setText(const QString &column, const QString &value) { texts.insert(column, value); }
};

// A list condition: text that follows " and " (it never starts with it) and the values of
// its "?" placeholders.
struct ListCondition
{
    QString text;
    QVariantList binds;
};

// The price box rule: a text that is not a number, or a negative one, becomes "0".
QString NormalizePrice(const QString &text);

// The condition of a search with choice (an index into searches) for the typed text t;
// levelCode is the selected category's level code (empty: "全部" or nothing selected).
// Typed text matches as typed: "%", "_" and quotes have no special meaning.
ListCondition SearchCondition(const RecordCatalogueDescriptor &desc, int choice, const QString &t,
                              const QString &levelCode);
// The condition a category node gives (empty levelCode: the root).
ListCondition CategoryCondition(const RecordCatalogueDescriptor &desc, const QString &levelCode);
// "显示全部" chosen in the field chooser.
ListCondition ShowAllCondition(const QString &levelCode);
// The customer selection dialog: keyword over every text column, then the category.
ListCondition KeywordCondition(const QString &keyword, const QString &levelCode);

// A row a batch command works on.
struct BatchRow
{
    qint64 key = 0;
    QString code;
};

class RecordCatalogue
{
public:
    RecordCatalogue(TShareDM1 &dm, RecordCatalogueKind kind);

    const RecordCatalogueDescriptor &descriptor() const { return m_desc; }

    // Throws DbError.
    std::optional<CatalogueRecord> load(qint64 key);

    // The edit dialog's save, through the catalogue's writer (RecordRowWriter). New when
    // record.key is 0: an empty code takes the next number of the catalogue's rule, and the
    // insert runs in one transaction. Otherwise only the columns that differ from original
    // are written. On success record holds the saved code and key. The price is normalised
    // first.
    CatalogueSaveResult save(CatalogueRecord &record, const CatalogueRecord &original);
    static QString messageFor(CatalogueSaveResult result);

    // Both visit rows from the last to the first and call progress after each row with
    // its index and success; they return the failure report ("" when all succeeded):
    // one line code + "：删除失败！" / "：修改失败！" + "\r\n" per failed row.
    using Progress = std::function<void(int index, bool ok)>;
    QString deleteRows(const QList<BatchRow> &rows, const Progress &progress = {});
    // categoryKey 0 or below clears the category.
    QString updateCategory(const QList<BatchRow> &rows, qint64 categoryKey, const Progress &progress = {});

private:
    TShareDM1 &m_dm;
    const RecordCatalogueDescriptor &m_desc;
};

} // namespace qelvo
