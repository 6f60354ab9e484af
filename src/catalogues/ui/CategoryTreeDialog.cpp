/*
 * Shows one category table as a tree in a dialog. The dialog either maintains the table (add
 * sibling, add child, edit, delete, delete all) or, in picking mode, returns the selected node.
 * Each reload reads the rows again and rebuilds the model. Adds and edits go through
 * CategoryEditDialog, a one-record RecordEditDialog that writes with NewCategoryLevelCode or
 * UpdateCategory and reports through a saved flag. After a save the tree is reloaded and an edited
 * node reselected by key. A delete removes the item from the model directly instead of reloading.
 * OpenCategoryTree and PickCategory run the dialog modally.
 */
#include "catalogues/ui/CategoryTreeDialog.h"

#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace qelvo {

void ShowCategoryTreeCollapsed(QTreeView *view)
{
    // Everything is collapsed, then only a first row with key -1 is expanded, so its first level
    // stays visible.
    view->collapseAll();
    // A view whose model is not a QStandardItemModel, or whose model is empty, is left fully
    // collapsed.
    auto *model = qobject_cast<QStandardItemModel *>(view->model());
    if (!model || model->rowCount() == 0)
        return;
    const QModelIndex first = model->index(0, 0);
    if (first.data(CategoryKeyRole).toLongLong() == -1)
        view->expand(first);
}

// ---------------------------------------------------------------- tree screen

CategoryTreeDialog::CategoryTreeDialog(TShareDM1 &dm, const QString &table, const QString &keyColumn,
                                       const QString &caption, bool picking, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_table(table)
    , m_keyColumn(keyColumn)
    , m_picking(picking)
{
    setWindowTitle(caption);
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    m_model = new QStandardItemModel(this);
    m_tree = new QTreeView(this);
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setModel(m_model);
    // In picking mode a double click chooses the node instead of expanding it.
    m_tree->setExpandsOnDoubleClick(!picking);

    m_addSibling = new QPushButton(QStringLiteral("新增同级"), this);
    m_addChild = new QPushButton(QStringLiteral("新增下级"), this);
    m_edit = new QPushButton(QStringLiteral("修改"), this);
    m_delete = new QPushButton(QStringLiteral("删除"), this);
    m_choose = new QPushButton(QStringLiteral("开始更新"), this);
    m_close = new QPushButton(QStringLiteral("退出"), this);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_addSibling, m_addChild, m_edit, m_delete, m_choose}) {
        // With autoDefault off, no button becomes a default that Return would press.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    m_close->setAutoDefault(false);
    buttons->addWidget(m_close);
    // The four maintenance buttons show only when maintaining; the choose button shows only when
    // picking.
    for (QPushButton *b : {m_addSibling, m_addChild, m_edit, m_delete})
        b->setVisible(!picking);
    m_choose->setVisible(picking);

    connect(m_addSibling, &QPushButton::clicked, this, &CategoryTreeDialog::addSibling);
    connect(m_addChild, &QPushButton::clicked, this, &CategoryTreeDialog::addChild);
    connect(m_edit, &QPushButton::clicked, this, &CategoryTreeDialog::editSelected);
    connect(m_delete, &QPushButton::clicked, this, &CategoryTreeDialog::deleteSelected);
    connect(m_choose, &QPushButton::clicked, this, &CategoryTreeDialog::choose);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree, &QAbstractItemView::doubleClicked, this, [this] {
        if (m_picking)
            choose();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_tree, 1);

    m_refreshAction = new QAction(QStringLiteral("刷新"), this);
    m_refreshAction->setShortcut(Qt::Key_F5);
    // F5 fires while the focus is anywhere inside the dialog.
    m_refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_refreshAction);
    connect(m_refreshAction, &QAction::triggered, this, &CategoryTreeDialog::reload);
    m_deleteAllAction = new QAction(QStringLiteral("全部删除"), this);
    // Delete-all stays in the menu but is hidden in picking mode.
    m_deleteAllAction->setVisible(!picking);
    connect(m_deleteAllAction, &QAction::triggered, this, &CategoryTreeDialog::deleteAll);
    m_expandAllAction = new QAction(QStringLiteral("展开全部"), this);
    connect(m_expandAllAction, &QAction::triggered, m_tree, &QTreeView::expandAll);
    m_firstLevelAction = new QAction(QStringLiteral("只显示第一级"), this);
    connect(m_firstLevelAction, &QAction::triggered, this, [this] { m_tree->collapseAll(); });
    m_menu = new QMenu(this);
    m_menu->addAction(m_refreshAction);
    m_menu->addAction(m_deleteAllAction);
    m_menu->addAction(m_expandAllAction);
    m_menu->addAction(m_firstLevelAction);
    // The menu opens at the click point, mapped from viewport to screen coordinates.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_menu->popup(m_tree->viewport()->mapToGlobal(pos)); });

    resize(520, 560);
    // The tree is read at construction, so the table is loaded before exec runs.
    reload();
}

void CategoryTreeDialog::reload()
{
    QList<CategoryNode> rows;
    // A database error is shown, and the tree is then loaded from an empty list.
    RunOrShowDbError(this, [&] { rows = ReadCategoryRows(m_dm, m_table, m_keyColumn); });
    LoadCategoryTree(rows, m_model, m_picking);
    ShowCategoryTreeCollapsed(m_tree);
}

QStandardItem *CategoryTreeDialog::selectedItem() const
{
    const QModelIndex current = m_tree->currentIndex();
    // Both conditions are required: a current index can remain after its selection has been
    // cleared.
    if (!current.isValid() || !m_tree->selectionModel()->isSelected(current))
        return nullptr;
    return m_model->itemFromIndex(current);
}

// Depth-first search that returns the first node with the key, or null when none is found.
QStandardItem *CategoryTreeDialog::findKey(QStandardItem *under, qint64 key) const
{
    for (int r = 0; r < under->rowCount(); ++r) {
        QStandardItem *child = under->child(r);
        if (child->data(CategoryKeyRole).toLongLong() == key)
            return child;
        if (QStandardItem *found = findKey(child, key))
            return found;
    }
    return nullptr;
}

QStandardItem *CategoryTreeDialog::selectKey(qint64 key)
{
    QStandardItem *item = findKey(m_model->invisibleRootItem(), key);
    if (item) {
        m_tree->setCurrentIndex(item->index());
        m_tree->scrollTo(item->index());
    }
    return item;
}

void CategoryTreeDialog::openEditor(RecordEditDialog::Mode mode, qint64 parentKey)
{
    CategoryNode original;
    if (mode == RecordEditDialog::Mode::Edit)
        original = CategoryOf(selectedItem());
    CategoryEditDialog dialog(m_dm, m_table, m_keyColumn, mode, parentKey, original, this);
    dialog.exec();
    // Reload rebuilds every item, so the edited node is found again by key. When original keeps
    // its default key of 0, reselection is skipped.
    if (dialog.savedAnything()) {
        const qint64 keep = original.key;
        reload();
        if (keep != 0)
            selectKey(keep);
    }
}

void CategoryTreeDialog::addSibling()
{
    QStandardItem *item = selectedItem();
    // A sibling shares the selected node's parent. A top-level selection or no selection gives
    // parent -1.
    const qint64 parentKey = item && item->parent() ? item->parent()->data(CategoryKeyRole).toLongLong() : -1;
    openEditor(RecordEditDialog::Mode::New, parentKey);
}

void CategoryTreeDialog::addChild()
{
    QStandardItem *item = selectedItem();
    // With nothing selected the new node gets parent -1, the same as a top-level sibling.
    openEditor(RecordEditDialog::Mode::New, item ? item->data(CategoryKeyRole).toLongLong() : -1);
}

void CategoryTreeDialog::editSelected()
{
    if (!selectedItem())
        return;
    openEditor(RecordEditDialog::Mode::Edit, -1);
}

void CategoryTreeDialog::deleteSelected()
{
    QStandardItem *item = selectedItem();
    if (!item)
        return;
    if (!AskYesNo(QStringLiteral("是否确定删除数据？"), this))
        return;
    const qint64 key = item->data(CategoryKeyRole).toLongLong();
    bool hasChildren = item->hasChildren();
    // The table is queried only when the loaded item shows no children. A database error is shown
    // and aborts the delete.
    if (!RunOrShowDbError(this, [&] { hasChildren = hasChildren || CategoryHasChildren(m_dm, m_table, key); }))
        return;
    if (hasChildren) {
        ShowInfo(QStringLiteral("该类别包含下级分类，请先删除下级分类！"), this);
        return;
    }
    if (!DeleteCategory(m_dm, m_table, m_keyColumn, key)) {
        ShowInfo(QStringLiteral("删除失败！"), this);
        return;
    }
    // Removing the row from the model, rather than reloading, keeps the expansion of the rest of
    // the tree.
    QStandardItem *parent = item->parent() ? item->parent() : m_model->invisibleRootItem();
    parent->removeRow(item->row());
}

void CategoryTreeDialog::deleteAll()
{
    // An empty model skips both the question and the table delete.
    if (m_model->rowCount() == 0)
        return;
    if (!AskYesNo(QStringLiteral("是否确定删除所有数据？"), this))
        return;
    if (!DeleteAllCategories(m_dm, m_table)) {
        ShowInfo(QStringLiteral("删除失败！"), this);
        // After a failed delete the tree is reloaded to show whatever rows remain.
        reload();
        return;
    }
    m_model->clear();
}

void CategoryTreeDialog::choose()
{
    QStandardItem *item = selectedItem();
    if (!item) {
        ShowInfo(QStringLiteral("请先选择类别！"), this);
        return;
    }
    m_chosen = CategoryOf(item);
    // The chosen node is copied before accept so chosen() can return it after exec.
    accept();
}

// ---------------------------------------------------------------- edit dialog

namespace {
// Builds list callbacks for one record: editing reports row 0 as current, adding reports -1, and
// the list claims no rows. showKey serves only as the sign that a save happened; it sets *saved,
// which points at the dialog's m_saved.
RecordEditDialog::ListAccess singleRecord(bool editing, bool *saved)
{
    // The dialog works on one category; the tree is reloaded when it closes.
    RecordEditDialog::ListAccess access;
    access.currentRow = [editing] { return editing ? 0 : -1; };
    access.rowCount = [] { return 0; };
    access.selectRow = [](int) {};
    access.showKey = [saved](qint64) { *saved = true; };
    return access;
}
} // namespace

CategoryEditDialog::CategoryEditDialog(TShareDM1 &dm, const QString &table, const QString &keyColumn, Mode mode,
                                       qint64 parentKey, const CategoryNode &original, QWidget *parent)
    : RecordEditDialog(mode, singleRecord(mode == Mode::Edit, &m_saved), parent)
    , m_dm(dm)
    , m_table(table)
    , m_keyColumn(keyColumn)
    , m_parentKey(parentKey)
    , m_loaded(original)
{
    setWindowTitle(QStringLiteral("分类资料"));
    m_name = new QLineEdit(this);
    m_name->setMaxLength(50);
    m_code = new QLineEdit(this);
    m_code->setMaxLength(50);
    m_code->setPlaceholderText(QStringLiteral("新增时系统自动编号"));
    m_code->setToolTip(QStringLiteral("新增时系统自动编号"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("名称："), m_name);
    form->addRow(QStringLiteral("编号："), m_code);
    setUpFields(form);
    setMinimumWidth(420);
    previousButton()->hide();
    nextButton()->hide();
    // Saving as new belongs to adding; a changed category is saved with "保存退出".
    saveNewButton()->setEnabled(mode == Mode::New);

    m_name->installEventFilter(this);
    m_code->installEventFilter(this);
    start();
}

bool CategoryEditDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Return in the name field moves to the code field, and in the code field moves to the
        // save buttons; both key presses are consumed.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_name) {
                m_code->setFocus();
                return true;
            }
            if (watched == m_code) {
                focusSaveButtons();
                return true;
            }
        }
    }
    return RecordEditDialog::eventFilter(watched, event);
}

QWidget *CategoryEditDialog::firstField() const
{
    return m_name;
}

void CategoryEditDialog::clearFields()
{
    // In New mode the comparison base is empty, so isDirty becomes true as soon as anything is
    // typed.
    m_original = CategoryNode{};
    m_name->clear();
    m_code->clear();
}

void CategoryEditDialog::loadRow(int)
{
    // The row argument is ignored; the only row is the category passed in as original.
    m_original = m_loaded;
    m_name->setText(m_loaded.name);
    m_code->setText(m_loaded.code);
    // Puts the cursor at the end of the name without selecting it.
    m_name->end(false);
}

bool CategoryEditDialog::isDirty() const
{
    return m_name->text() != m_original.name || m_code->text() != m_original.code;
}

qint64 CategoryEditDialog::saveRecord(Mode mode)
{
    const QString name = m_name->text();
    // A name of only spaces is refused, but an accepted name is passed on untrimmed.
    if (name.trimmed().isEmpty()) {
        ShowInfo(QStringLiteral("名称不能为空！"), this);
        m_name->setFocus();
        return 0;
    }
    // A nonzero key means success and 0 means failure, with the message already shown. A blank
    // code field lets NewCategoryLevelCode number the node.
    if (mode == Mode::New) {
        qint64 key = 0;
        const QString message
            = NewCategoryLevelCode(m_dm, m_table, m_keyColumn, m_parentKey, name, m_code->text(), &key);
        if (!message.isEmpty()) {
            ShowInfo(message, this);
            return 0;
        }
        return key;
    }
    // An unchanged edit returns the existing key without writing and still counts as a save.
    if (!isDirty())
        return m_loaded.key;
    const QString message = UpdateCategory(m_dm, m_table, m_keyColumn, m_original, name, m_code->text());
    if (!message.isEmpty()) {
        ShowInfo(message, this);
        return 0;
    }
    // The baseline is synced after the update, so a second save with no further change writes
    // nothing.
    m_original.name = name;
    m_original.code = m_code->text();
    m_loaded = m_original;
    return m_loaded.key;
}

// ---------------------------------------------------------------- menu entries

void OpenCategoryTree(TShareDM1 &dm, const QString &table, const QString &keyColumn, const QString &caption,
                      QWidget *parent)
{
    CategoryTreeDialog dialog(dm, table, keyColumn, caption, false, parent);
    dialog.exec();
}

// Returns false on cancel and leaves *chosen untouched; chosen may be null when only the outcome
// is wanted.
bool PickCategory(TShareDM1 &dm, const QString &table, const QString &keyColumn, const QString &caption,
                  QWidget *parent, CategoryNode *chosen)
{
    CategoryTreeDialog dialog(dm, table, keyColumn, caption, true, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (chosen)
        *chosen = dialog.chosen();
    return true;
}

} // namespace qelvo
