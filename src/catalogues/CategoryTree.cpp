/*
 * Reads a category table into CategoryNode values, builds a QStandardItemModel tree from them, and
 * inserts, updates and deletes categories through TShareDM1. A node's place is stored twice: in
 * parentid, and in levelcode, where a child's level code is its parent's code plus two symbols
 * from kLevelCodeSymbols. ReadCategoryRows feeds LoadCategoryTree. The items it builds carry the
 * node fields under CategoryRole data, so CategoryOf can turn a selected item back into a node.
 * NewCategoryLevelCode uses NextLevelCode to pick the next child code.
 */
#include "catalogues/CategoryTree.h"

#include "codes/PinyinInitials.h"
#include "store/ShareDM.h"

#include <QHash>
#include <QStandardItemModel>

namespace qelvo {

static const QString kParentGone = QStringLiteral("您所选择的隶属于(父项)已被其他用户删除，请重新选择！");

// A null parentid becomes -1, the top-level key that LoadCategoryTree's optional root carries. The
// tablecode order makes siblings appear in code order.
QList<CategoryNode> ReadCategoryRows(TShareDM1 &dm, const QString &table, const QString &keyColumn)
{
    dm.OpenSelect(table, QStringLiteral("*"), QStringLiteral("tablecode asc"), QString());
    QSqlQuery &q = dm.ShareQuery1();
    QList<CategoryNode> rows;
    while (q.next()) {
        CategoryNode n;
        n.key = q.value(keyColumn).toLongLong();
        n.parentKey
            = q.value(QStringLiteral("parentid")).isNull() ? -1 : q.value(QStringLiteral("parentid")).toLongLong();
        n.name = q.value(QStringLiteral("name")).toString();
        n.levelCode = q.value(QStringLiteral("levelcode")).toString();
        n.code = q.value(QStringLiteral("tablecode")).toString();
        rows << n;
    }
    q.finish();
    return rows;
}

// Every node field goes under its own role, so CategoryOf can rebuild the node from the item
// alone.
static QStandardItem *makeItem(const CategoryNode &n)
{
    auto *item = new QStandardItem(n.name);
    item->setEditable(false);
    item->setData(n.key, CategoryKeyRole);
    item->setData(n.parentKey, CategoryParentRole);
    item->setData(n.levelCode, CategoryLevelCodeRole);
    item->setData(n.code, CategoryCodeRole);
    return item;
}

CategoryNode CategoryOf(const QStandardItem *item)
{
    CategoryNode n;
    if (!item)
        return n;
    n.key = item->data(CategoryKeyRole).toLongLong();
    n.parentKey = item->data(CategoryParentRole).toLongLong();
    n.name = item->text();
    n.levelCode = item->data(CategoryLevelCodeRole).toString();
    n.code = item->data(CategoryCodeRole).toString();
    return n;
}

void LoadCategoryTree(const QList<CategoryNode> &rows, QStandardItemModel *model, bool withRoot)
{
    model->clear();
    QHash<qint64, QStandardItem *> byKey;
    QStandardItem *top = model->invisibleRootItem();
    // With the root, rows whose parentid is -1 find it in byKey under -1 and move below it.
    // Without the root they find no parent and stay at the top level.
    if (withRoot) {
        QStandardItem *all
            = makeItem({-1, -1, QString::fromUtf8(kAllCategoriesName), QStringLiteral("-1"), QStringLiteral("-1")});
        top->appendRow(all);
        byKey.insert(-1, all);
    }
    QList<QStandardItem *> loose;
    for (const CategoryNode &n : rows) {
        QStandardItem *item = makeItem(n);
        // Every item starts at the top level, so a parent is already in byKey when its children
        // are processed, whatever the row order.
        top->appendRow(item);
        // A later row with the same key hides an earlier one, as a keyed lookup would.
        byKey.insert(n.key, item);
        loose << item;
    }
    // One pass over the top-level nodes: each moves (with its subtree) to the end of its
    // parent's children. A parent inside the node's own subtree (a cycle) leaves it where it is.
    for (QStandardItem *item : std::as_const(loose)) {
        QStandardItem *parent = byKey.value(item->data(CategoryParentRole).toLongLong());
        if (!parent || parent == item)
            continue;
        bool cycle = false;
        // Walks from the parent up to the top. Example: A names B and B names A. A comes first and
        // moves under B. B then finds itself as A's parent, so B stays top-level with A below it.
        for (QStandardItem *p = parent; p; p = p->parent()) {
            if (p == item) {
                cycle = true;
                break;
            }
        }
        if (cycle)
            continue;
        // Only its own iteration moves an item, so it is still a top-level row and item->row() is
        // its index under top. takeRow keeps its children attached.
        const QList<QStandardItem *> taken = top->takeRow(item->row());
        parent->appendRow(taken);
    }
}

// Counts the last two symbols up in base 36, carrying into the second-to-last. With parentCode
// "01": "0109" gives "010a", "010z" gives "0110", "01zz" gives empty, and an empty maxSibling
// gives "0101". A symbol outside the table, after lowering, also gives empty.
QString NextLevelCode(const QString &parentCode, const QString &maxSibling)
{
    if (maxSibling.size() < 2)
        return parentCode + QStringLiteral("01");
    static const QString symbols = QString::fromLatin1(kLevelCodeSymbols);
    const QString tail = maxSibling.right(2).toLower();
    int c2 = int(symbols.indexOf(tail.at(0)));
    int c1 = int(symbols.indexOf(tail.at(1)));
    if (c2 < 0 || c1 < 0)
        return {};
    const int last = int(symbols.size()) - 1;
    if (c2 == last && c1 == last)
        return {};
    if (c1 == last) {
        c1 = 0;
        ++c2;
    } else {
        ++c1;
    }
    return parentCode + symbols.at(c2) + symbols.at(c1);
}

QString NewCategoryLevelCode(TShareDM1 &dm, const QString &table, const QString &keyColumn, qint64 parentKey,
                             const QString &name, const QString &code, qint64 *newKey, QString *levelCode)
{
    QString newCode;
    try {
        QString parentCode;
        QVariant maxCode;
        // Top-level siblings are found by parentid. Children are found by level code, where "__"
        // matches exactly two more characters, so grandchildren are left out.
        if (parentKey == -1) {
            maxCode = dm.scalarOrThrow(QStringLiteral("select max(levelcode) as mLV from ") + table
                                       + QStringLiteral(" where parentid=-1"));
        } else {
            const QVariant parent
                = dm.scalarOrThrow(QStringLiteral("select levelcode from ") + table + QStringLiteral(" where ")
                                   + keyColumn + QLatin1Char('=') + QString::number(parentKey));
            // Without its parent row the sibling codes cannot be known.
            if (!parent.isValid())
                return kParentGone;
            parentCode = parent.toString();
            maxCode = dm.scalarOrThrow(QStringLiteral("select max(levelcode) as mLV from ") + table
                                           + QStringLiteral(" where levelcode like ?"),
                                       {parentCode + QStringLiteral("__")});
        }
        const auto codeInUse = [&](const QString &candidate) {
            return dm.scalarOrThrow(QStringLiteral("select count(") + keyColumn + QStringLiteral(") as iCnt from ")
                                        + table + QStringLiteral(" where tablecode=?"),
                                    {candidate})
                       .toLongLong()
                > 0;
        };
        newCode = NextLevelCode(parentCode, maxCode.isNull() ? QString() : maxCode.toString());
        // A code typed for another category may already hold the next level code; an
        // automatic code then moves on to the next level code whose code is free.
        if (code.isEmpty()) {
            // The loop ends because each step raises the level code until NextLevelCode returns
            // empty at "zz".
            while (!newCode.isEmpty() && codeInUse(newCode))
                newCode = NextLevelCode(parentCode, newCode);
        }
        if (newCode.isEmpty())
            return QStringLiteral("节点溢出！");

        const QString storedCode = code.isEmpty() ? newCode : code;
        if (!code.isEmpty() && codeInUse(storedCode))
            return QStringLiteral("编号重复，请重新输入！");
        // The parent is checked again just before the insert, because the earlier reads do not
        // hold it. A parentKey of 0 or below skips this check.
        if (parentKey > 0
            && dm.scalarOrThrow(QStringLiteral("select count(") + keyColumn + QStringLiteral(") as iCnt from ") + table
                                + QStringLiteral(" where ") + keyColumn + QLatin1Char('=') + QString::number(parentKey))
                    .toLongLong()
                == 0)
            return kParentGone;

        // name, its pinyin initials, the stored code and the level code are bound in that order.
        // With no typed code, tablecode and levelcode get the same value.
        const qint64 key
            = dm.InsertWithNewKey(table, QStringLiteral("name,namecode,parentid,tablecode,levelcode,") + keyColumn,
                                  QStringLiteral("?,?,") + QString::number(parentKey) + QStringLiteral(",?,?"),
                                  {name, PinyinInitials(name), storedCode, newCode});
        if (key == 0)
            return QStringLiteral("保存失败！");
        if (newKey)
            *newKey = key;
        if (levelCode)
            *levelCode = newCode;
        return {};
    } catch (const DbError &) {
        return QStringLiteral("保存失败！");
    }
}

QString UpdateCategory(TShareDM1 &dm, const QString &table, const QString &keyColumn, const CategoryNode &original,
                       const QString &name, const QString &code)
{
    QStringList sets;
    QVariantList binds;
    try {
        if (name != original.name) {
            sets << QStringLiteral("name=?") << QStringLiteral("namecode=?");
            binds << name << PinyinInitials(name);
        }
        if (code != original.code) {
            // The duplicate check runs only when the code changed, so the category's own current
            // code never counts against it.
            if (dm.scalarOrThrow(QStringLiteral("select count(") + keyColumn + QStringLiteral(") as iCnt from ") + table
                                     + QStringLiteral(" where tablecode=?"),
                                 {code})
                    .toLongLong()
                > 0)
                return QStringLiteral("编号重复！");
            sets << QStringLiteral("tablecode=?");
            binds << code;
        }
    } catch (const DbError &) {
        return QStringLiteral("保存失败！");
    }
    if (sets.isEmpty())
        return {};
    if (!dm.ExecUpdate(table, sets.join(QLatin1Char(',')), keyColumn + QLatin1Char('=') + QString::number(original.key),
                       binds))
        return QStringLiteral("保存失败！");
    return {};
}

bool CategoryHasChildren(TShareDM1 &dm, const QString &table, qint64 key)
{
    return dm.scalarOrThrow(QStringLiteral("select count(*) from ") + table + QStringLiteral(" where parentid=")
                            + QString::number(key))
               .toLongLong()
        > 0;
}

bool DeleteCategory(TShareDM1 &dm, const QString &table, const QString &keyColumn, qint64 key)
{
    return dm.ExecDelete(table, keyColumn + QLatin1Char('=') + QString::number(key));
}

bool DeleteAllCategories(TShareDM1 &dm, const QString &table)
{
    return dm.ExecDelete(table, QString());
}

} // namespace qelvo
