/*
 * Builds the shared room and customer list from one catalogue descriptor: a category tree pane
 * beside a checkable SQL list, with a tool bar, a search bar and pop-up commands. Every filter
 * path ends in applyCondition, which stores m_condition and passes it to the base list's filter: a
 * tree click, the search button, Enter, or picking a show-all entry. The edit dialog gets a
 * callback into selectKey, so it can refresh the list and make a record current. Batch delete and
 * the category change act on the list view's target rows and report failures in a list dialog.
 */
#include "catalogues/ui/RecordListWindow.h"

#include "catalogues/RecordListRows.h"
#include "catalogues/ui/CategoryTreeDialog.h"
#include "catalogues/ui/RoomCustomerEditDialog.h"
#include "lists/SqlListModel.h"
#include "lists/ui/DeleteTargetRows.h"
#include "lists/ui/ExportListToSpreadsheet.h"
#include "lists/ui/ListView.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/FailureListDialog.h"
#include "widgets/Messages.h"
#include "widgets/ProgressWindow.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace qelvo {

// The starting condition " and 1=1" matches every row until a filter replaces it.
SqlListModel *CreateRecordListModel(TShareDM1 &dm, const RecordCatalogueDescriptor &desc, QObject *parent)
{
    auto *model = new SqlListModel(dm.ShareConn(), parent);
    model->setQuery(desc.listFields(), desc.listSource(), QStringLiteral(" and 1=1"), {}, desc.listOrder());
    QList<ListColumn> columns;
    for (const RecordCatalogueField &f : desc.fields) {
        ListColumn c;
        c.caption = f.caption;
        c.width = f.width;
        // A category field shows the category's name column and sorts on b.name; other fields sort
        // on their own column under alias a, so listSource() must provide both aliases.
        if (f.kind == RecordCatalogueField::Category) {
            c.field = desc.categoryNameField;
            c.sortExpr = QStringLiteral("b.name");
        } else {
            c.field = f.column;
            c.sortExpr = QStringLiteral("a.") + f.column;
        }
        if (f.kind == RecordCatalogueField::Number)
            c.align = ListColumn::Right;
        columns << c;
    }
    // Two columns of width 0 follow the shown ones, the record key and its category key, so rows
    // carry both values without the user seeing them.
    columns << ListColumn{desc.keyColumn,   desc.keyColumn, 0,
                          ListColumn::Left, false,          QStringLiteral("a.") + desc.keyColumn};
    columns << ListColumn{desc.categoryKeyColumn,
                          desc.categoryKeyColumn,
                          0,
                          ListColumn::Left,
                          false,
                          QStringLiteral("a.") + desc.categoryKeyColumn};
    model->setColumns(columns);
    model->setKeyField(desc.keyColumn);
    // Rows are checkable so the batch commands can act on several records at once.
    model->setCheckable(true);
    return model;
}

RecordListWindow::RecordListWindow(TShareDM1 &dm, RecordCatalogueKind kind, QWidget *parent)
    : ListWindow(parent)
    , m_dm(dm)
    , m_desc(DescriptorOf(kind))
{
    setWindowTitle(m_desc.listCaption);
    // "1=1" matches every row; the applyCondition call at the end of the constructor loads the
    // list with it.
    m_condition.text = QStringLiteral("1=1");

    auto *model = CreateRecordListModel(dm, m_desc, this);
    setListModel(model);

    // Tool bar and search bar.
    auto *toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_add = toolBar->addAction(QStringLiteral("新增"), this, &RecordListWindow::addRecord);
    m_edit = toolBar->addAction(QStringLiteral("修改"), this, &RecordListWindow::editRecord);
    m_delete = toolBar->addAction(QStringLiteral("删除"), this, &RecordListWindow::deleteRows);
    // Export works on the list view, so it takes the current filter and columns.
    m_export
        = toolBar->addAction(QStringLiteral("导出Excel"), this, [this] { ExportListToSpreadsheet(listView(), this); });
    toolBar->addAction(refreshAction());
    toolBar->addSeparator();
    toolBar->addAction(QStringLiteral("退出"), this, &ListWindow::closeWindow);

    m_choice = new QComboBox(this);
    for (const RecordSearchChoice &s : m_desc.searches)
        m_choice->addItem(s.caption);
    m_searchText = new QLineEdit(this);
    m_searchButton = new QPushButton(QStringLiteral("查询"), this);
    m_searchButton->setAutoDefault(false);
    auto *searchBar = new QWidget(this);
    auto *searchLayout = new QHBoxLayout(searchBar);
    searchLayout->setContentsMargins(4, 0, 4, 0);
    searchLayout->addWidget(m_choice);
    searchLayout->addWidget(m_searchText, 1);
    searchLayout->addWidget(m_searchButton);
    connect(m_searchButton, &QPushButton::clicked, this, &RecordListWindow::search);
    connect(m_searchText, &QLineEdit::returnPressed, this, &RecordListWindow::search);
    connect(m_choice, &QComboBox::activated, this, &RecordListWindow::onChoiceActivated);

    // The tool bar and search bar are placed above the base window's content only when its layout
    // is a QVBoxLayout; otherwise they are created but not shown in a layout.
    if (auto *box = qobject_cast<QVBoxLayout *>(layout())) {
        box->insertWidget(0, toolBar);
        box->insertWidget(1, searchBar);
    }

    // Category pane beside the list.
    m_treeModel = new QStandardItemModel(this);
    m_tree = new QTreeView(this);
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setModel(m_treeModel);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_treeMenu = new QMenu(this);
    m_treeMenu->addAction(QStringLiteral("刷新类别"), this, &RecordListWindow::reloadCategories);
    // The requested position is relative to the tree's viewport, so it is mapped to global
    // coordinates before the menu pops up.
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_treeMenu->popup(m_tree->viewport()->mapToGlobal(pos)); });
    connect(m_tree, &QAbstractItemView::clicked, this, &RecordListWindow::onCategoryClicked);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_tree);
    splitter->addWidget(listView());
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({180, 700});
    setCentralWidget(splitter);

    // Pop-up commands after the standard ones.
    m_copy = new QAction(QStringLiteral("复制商品"), this);
    connect(m_copy, &QAction::triggered, this, &RecordListWindow::editRecord);
    m_updateCategory = new QAction(m_desc.updateCategoryCaption, this);
    connect(m_updateCategory, &QAction::triggered, this, &RecordListWindow::updateCategory);
    contextMenu()->addSeparator();
    contextMenu()->addAction(m_add);
    contextMenu()->addAction(m_edit);
    contextMenu()->addAction(m_copy);
    contextMenu()->addAction(m_delete);
    contextMenu()->addAction(m_updateCategory);
    contextMenu()->addAction(m_export);

    // A double-click anywhere in the list opens the edit dialog on the current row.
    connect(listView(), &QAbstractItemView::doubleClicked, this, [this] { editRecord(); });

    // The category tree is loaded first, then the list is filled with the all-rows condition.
    reloadCategories();
    applyCondition(m_condition);
}

void RecordListWindow::reloadCategories()
{
    QList<CategoryNode> rows;
    RunOrShowDbError(this, [&] { rows = ReadCategoryRows(m_dm, m_desc.categoryTable, m_desc.categoryKeyColumn); });
    LoadCategoryTree(rows, m_treeModel, true);
    ShowCategoryTreeCollapsed(m_tree);
}

CategoryNode RecordListWindow::selectedCategory() const
{
    const QModelIndex current = m_tree->currentIndex();
    // A current index that is not also selected counts as no choice and returns the same -1 node
    // as "全部".
    if (!current.isValid() || !m_tree->selectionModel()->isSelected(current))
        return CategoryNode{-1, -1, {}, {}, {}};
    return CategoryOf(m_treeModel->itemFromIndex(current));
}

QString RecordListWindow::selectedLevelCode() const
{
    const CategoryNode node = selectedCategory();
    // A key of zero or less (the "全部" node or no selection) gives an empty level code, which means
    // no category filter.
    return node.key > 0 ? node.levelCode : QString();
}

void RecordListWindow::applyCondition(const ListCondition &condition)
{
    m_condition = condition;
    applyFilter(condition.text, condition.binds);
}

void RecordListWindow::onCategoryClicked(const QModelIndex &index)
{
    const CategoryNode node = CategoryOf(m_treeModel->itemFromIndex(index));
    // A click on "全部" clears the category filter; a click on any other node filters by that node's
    // level code.
    applyCondition(CategoryCondition(m_desc, node.key > 0 ? node.levelCode : QString()));
}

void RecordListWindow::onChoiceActivated(int index)
{
    // A choice with an empty column list acts as "show all" and applies at once, keeping the
    // selected category; other choices wait for search().
    if (index >= 0 && index < m_desc.searches.size() && m_desc.searches.at(index).columns.isEmpty())
        applyCondition(ShowAllCondition(selectedLevelCode()));
}

void RecordListWindow::search()
{
    const int choice = m_choice->currentIndex();
    const QString t = m_searchText->text();
    // With a show-all choice and text typed into the box, the search is ignored, because that
    // choice has no columns to match the text against.
    const bool showAll = choice >= 0 && choice < m_desc.searches.size() && m_desc.searches.at(choice).columns.isEmpty();
    if (showAll && !t.isEmpty())
        return;
    applyCondition(SearchCondition(m_desc, choice, t, selectedLevelCode()));
    // Focus goes back to the search box with the cursor at the end, ready for the next search.
    m_searchText->setFocus();
    m_searchText->end(false);
}

int RecordListWindow::rowOfKey(qint64 key) const
{
    SqlListModel *model = listModel();
    // The counting shortcut is tried only when the user has not sorted the list; a sorted list
    // goes straight to the scan.
    if (model->sortColumn() < 0) {
        // In the base order (code, then key) the row is the number of rows before it; when
        // that count cannot be read, the rows are searched instead.
        std::optional<int> found;
        RunOrLogDbError(QStringLiteral("SQL"), [&] {
            const int row = RecordRowInCodeOrder(m_dm, m_desc.table, m_desc.keyColumn, model->source(),
                                                 model->condition(), model->bindValues(), key);
            // The counted row is used only if it lies within the loaded rows and actually holds
            // this key.
            if (row < model->rowCount() && model->keyAt(row).toLongLong() == key)
                found = row;
        });
        if (found)
            return *found;
    }
    // Linear scan over the loaded rows; the result is -1 when the key is not in the list, for
    // example when the current condition filters it out.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->keyAt(row).toLongLong() == key)
            return row;
    }
    return -1;
}

void RecordListWindow::selectKey(qint64 key)
{
    // Refreshes first, so a newly saved record is in the model before its row is looked up.
    listModel()->refresh();
    const int row = rowOfKey(key);
    // A key that is not in the list leaves the selection as it is; the status line is still
    // updated.
    if (row >= 0) {
        listView()->selectRow(row);
        listView()->scrollTo(listModel()->index(row, 0));
    }
    updateStatus();
}

void RecordListWindow::openDialog(bool editing)
{
    // The dialog browses this list through recordAccess and is handed a callback to selectKey, so
    // it can make a record current here.
    const RecordEditDialog::ListAccess access = recordAccess([this](qint64 key) { selectKey(key); });
    // A real selected category (key above 0) becomes the default category for a new record;
    // otherwise 0 and an empty name are passed.
    const CategoryNode category = selectedCategory();
    RecordCatalogueEditDialog dialog(
        m_dm, m_desc.kind, editing ? RecordEditDialog::Mode::Edit : RecordEditDialog::Mode::New, access,
        [this](int row) { return listModel()->keyAt(row).toLongLong(); }, category.key > 0 ? category.key : 0,
        category.key > 0 ? category.name : QString(), this);
    dialog.exec();
}

void RecordListWindow::addRecord()
{
    openDialog(false);
}

void RecordListWindow::editRecord()
{
    // Editing needs a current row; without one the command does nothing.
    if (!listView()->currentIndex().isValid())
        return;
    openDialog(true);
}

QList<BatchRow> RecordListWindow::batchRows() const
{
    QList<BatchRow> rows;
    // Each target row becomes a BatchRow holding its key and its tablecode.
    for (int row : listView()->targetRows())
        rows << BatchRow{listModel()->keyAt(row).toLongLong(),
                         listModel()->value(row, QStringLiteral("tablecode")).toString()};
    return rows;
}

void RecordListWindow::deleteRows()
{
    // The rows to delete arrive as key and label pairs, labelled by tablecode; they are turned
    // into BatchRows and deleted through the catalogue, which reports each step to the progress
    // callback.
    DeleteTargetRows(this, QStringLiteral("tablecode"),
                     [this](const QList<DeleteTarget> &rows, const BatchProgress &progress) {
                         QList<BatchRow> batch;
                         for (const DeleteTarget &r : rows)
                             batch << BatchRow{r.key, r.label};
                         return RecordCatalogue(m_dm, m_desc.kind).deleteRows(batch, progress);
                     });
}

void RecordListWindow::updateCategory()
{
    // With an empty list, or no target rows, the command ends before the category picker opens.
    if (listModel()->rowCount() == 0)
        return;
    const QList<BatchRow> rows = batchRows();
    if (rows.isEmpty())
        return;
    CategoryNode chosen;
    // Cancelling the picker ends the command. Choosing "全部" gives key -1, which is passed to
    // updateCategory unchanged.
    if (!PickCategory(m_dm, m_desc.categoryTable, m_desc.categoryKeyColumn, m_desc.treeCaption, this, &chosen))
        return;
    QString report;
    {
        // The braces make the progress scope end before the result message appears.
        ProgressScope progress(int(rows.size()));
        // Every processed row advances the progress by one, whatever its outcome; the row number
        // and flag are ignored.
        report = RecordCatalogue(m_dm, m_desc.kind).updateCategory(rows, chosen.key, [&progress](int, bool) {
            progress.step();
        });
        // The cache is dropped so the changed category names are read again when the rows are
        // shown.
        listModel()->invalidateCache();
        updateStatus();
    }
    // An empty report is shown as success; any other report is listed in the failure dialog.
    if (report.isEmpty())
        ShowInfo(QStringLiteral("修改成功！"), this);
    else
        FailureListDialog::showReport(report, this);
}

} // namespace qelvo
