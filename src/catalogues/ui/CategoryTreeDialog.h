#pragma once

#include "catalogues/CategoryTree.h"
#include "widgets/RecordEditDialog.h"

#include <QDialog>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace qelvo {

class TShareDM1;

// Collapses the tree, and opens the "全部" root one level when it is there.
void ShowCategoryTreeCollapsed(QTreeView *view);

// The category tree screen: maintains a category table, or (picking mode) lets the user
// choose one category, "全部" included.
class CategoryTreeDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 470;
    static constexpr int kMinimumHeight = 500;

    CategoryTreeDialog(TShareDM1 &dm, const QString &table, const QString &keyColumn, const QString &caption,
                       bool picking, QWidget *parent = nullptr);

    QTreeView *treeView() const { return m_tree; }
    QStandardItemModel *treeModel() const { return m_model; }
    QMenu *contextMenu() const { return m_menu; }
    QPushButton *addSiblingButton() const { return m_addSibling; }
    QPushButton *addChildButton() const { return m_addChild; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *chooseButton() const { return m_choose; }
    QAction *refreshAction() const { return m_refreshAction; }
    QAction *deleteAllAction() const { return m_deleteAllAction; }

    // The node chosen in picking mode (key -1 for "全部").
    CategoryNode chosen() const { return m_chosen; }

    QStandardItem *selectedItem() const;
    // Finds the node with this key (nullptr when absent) and makes it current.
    QStandardItem *selectKey(qint64 key);

    void reload();
    void addSibling();
    void addChild();
    void editSelected();
    void deleteSelected();
    void deleteAll();
    void choose();

private:
    void openEditor(RecordEditDialog::Mode mode, qint64 parentKey);
    QStandardItem *findKey(QStandardItem *under, qint64 key) const;

    TShareDM1 &m_dm;
    QString m_table;
    QString m_keyColumn;
    bool m_picking;
    CategoryNode m_chosen;
    QTreeView *m_tree = nullptr;
    QStandardItemModel *m_model = nullptr;
    QMenu *m_menu = nullptr;
    QPushButton *m_addSibling = nullptr;
    QPushButton *m_addChild = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_choose = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_deleteAllAction = nullptr;
    QAction *m_expandAllAction = nullptr;
    QAction *m_firstLevelAction = nullptr;
};

// "分类资料": adds categories under one parent, or changes one category.
class CategoryEditDialog : public RecordEditDialog
{
    Q_OBJECT
public:
    // New: parentKey is the parent (-1 top level); Edit: original is the category.
    CategoryEditDialog(TShareDM1 &dm, const QString &table, const QString &keyColumn, Mode mode, qint64 parentKey,
                       const CategoryNode &original, QWidget *parent = nullptr);

    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *codeEdit() const { return m_code; }
    bool savedAnything() const { return m_saved; }

protected:
    void clearFields() override;
    void loadRow(int row) override;
    bool isDirty() const override;
    qint64 saveRecord(Mode mode) override;
    QWidget *firstField() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TShareDM1 &m_dm;
    QString m_table;
    QString m_keyColumn;
    qint64 m_parentKey;
    CategoryNode m_loaded; // the category being changed (edit mode)
    CategoryNode m_original; // what the fields held when loaded or last saved
    bool m_saved = false;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_code = nullptr;
};

// The menu commands "房间分类" and "客户分类".
void OpenCategoryTree(TShareDM1 &dm, const QString &table, const QString &keyColumn, const QString &caption,
                      QWidget *parent);
// The tree in picking mode; true with *chosen filled when a category (or "全部", key -1)
// was chosen.
bool PickCategory(TShareDM1 &dm, const QString &table, const QString &keyColumn, const QString &caption,
                  QWidget *parent, CategoryNode *chosen);

} // namespace qelvo
