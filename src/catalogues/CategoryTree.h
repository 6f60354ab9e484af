#pragma once

#include <QList>
#include <QString>
#include <Qt>

class QStandardItem;
class QStandardItemModel;

namespace qelvo {

class TShareDM1;

// One category of aa_goodstype / aa_companytype as a tree node carries it.
struct CategoryNode
{
    qint64 key = 0;
    qint64 parentKey = -1;
    QString name;
    QString levelCode;
    QString code;
};

// Item data roles of the nodes that LoadCategoryTree builds.
enum CategoryRole {
    CategoryKeyRole = Qt::UserRole + 1,
    CategoryParentRole,
    CategoryLevelCodeRole,
    CategoryCodeRole,
};

inline constexpr const char *kAllCategoriesName = "全部";
inline constexpr const char *kLevelCodeSymbols = "0123456789abcdefghijklmnopqrstuvwxyz";

// Every row of a category table ordered "tablecode asc"; throws DbError.
QList<CategoryNode> ReadCategoryRows(TShareDM1 &dm, const QString &table, const QString &keyColumn);

// Fills model with the rows as a tree (each node under its parent, in row order),
// optionally below a "全部" root with key -1. Rows whose parent is unknown stay at the
// top level.
void LoadCategoryTree(const QList<CategoryNode> &rows, QStandardItemModel *model, bool withRoot);
CategoryNode CategoryOf(const QStandardItem *item);

// The level code that follows the largest sibling code maxSibling under parentCode
// (maxSibling empty: the first child). Empty when the parent is full ("zz").
QString NextLevelCode(const QString &parentCode, const QString &maxSibling);

// Inserts a category under parentKey (-1: top level). The code is the typed code, or the
// new level code when none was typed. Returns an empty text on success (newKey and
// levelCode receive the new values) or the message to show.
QString NewCategoryLevelCode(TShareDM1 &dm, const QString &table, const QString &keyColumn, qint64 parentKey,
                             const QString &name, const QString &code, qint64 *newKey = nullptr,
                             QString *levelCode = nullptr);

// Writes the changed name (with its mnemonic) and code of a category; level code and
// parent never change. Empty text on success (or when nothing changed), else the message.
QString UpdateCategory(TShareDM1 &dm, const QString &table, const QString &keyColumn, const CategoryNode &original,
                       const QString &name, const QString &code);

// True when another category names key as its parent; throws DbError.
bool CategoryHasChildren(TShareDM1 &dm, const QString &table, qint64 key);

// Deletes one category (check CategoryHasChildren first), or every category of the table;
// false when the delete failed (the error is in dm.lastError()).
bool DeleteCategory(TShareDM1 &dm, const QString &table, const QString &keyColumn, qint64 key);
bool DeleteAllCategories(TShareDM1 &dm, const QString &table);

} // namespace qelvo
