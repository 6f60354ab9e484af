#pragma once

#include "catalogues/CategoryTree.h"
#include "catalogues/RoomsCustomers.h"
#include "lists/ui/ListWindow.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace qelvo {

class SqlListModel;
class TShareDM1;

// The checkable list of rooms or customers: shown columns in the catalogue's order, then
// the hidden key and category key; condition " and 1=1".
SqlListModel *CreateRecordListModel(TShareDM1 &dm, const RecordCatalogueDescriptor &desc, QObject *parent);

// The room and customer lists: a category pane beside a checkable list, the search bar,
// the edit dialog and the batch commands on the checked (or selected) rows.
class RecordListWindow : public ListWindow
{
    Q_OBJECT
public:
    RecordListWindow(TShareDM1 &dm, RecordCatalogueKind kind, QWidget *parent = nullptr);

    const RecordCatalogueDescriptor &descriptor() const { return m_desc; }

    QTreeView *categoryView() const { return m_tree; }
    QComboBox *searchChoiceBox() const { return m_choice; }
    QLineEdit *searchEdit() const { return m_searchText; }
    QPushButton *searchButton() const { return m_searchButton; }
    QAction *deleteAction() const { return m_delete; }
    QAction *updateCategoryAction() const { return m_updateCategory; }
    QAction *exportAction() const { return m_export; }

    // The current list condition (what follows " and ").
    ListCondition condition() const { return m_condition; }
    // Sets the condition and reloads the list under the busy hint.
    void applyCondition(const ListCondition &condition);
    // The category selected in the pane; key -1 (or an invalid node) for "全部" or none.
    CategoryNode selectedCategory() const;
    QString selectedLevelCode() const;

    void reloadCategories();
    void search();
    void addRecord();
    void editRecord();
    void deleteRows();
    void updateCategory();
    // Refreshes the list and makes the row with this key current.
    void selectKey(qint64 key);

private:
    void onCategoryClicked(const QModelIndex &index);
    void onChoiceActivated(int index);
    void openDialog(bool editing);
    QList<BatchRow> batchRows() const;
    int rowOfKey(qint64 key) const;

    TShareDM1 &m_dm;
    const RecordCatalogueDescriptor &m_desc;
    ListCondition m_condition;
    QTreeView *m_tree = nullptr;
    QStandardItemModel *m_treeModel = nullptr;
    QMenu *m_treeMenu = nullptr;
    QComboBox *m_choice = nullptr;
    QLineEdit *m_searchText = nullptr;
    QPushButton *m_searchButton = nullptr;
    QAction *m_add = nullptr;
    QAction *m_edit = nullptr;
    QAction *m_copy = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_updateCategory = nullptr;
    QAction *m_export = nullptr;
};

} // namespace qelvo
