/*
 * Lists a flat catalogue's rows by name and edits them in a modal dialog that shows just a name
 * and a mnemonic code. SimpleCatalogueDialog loads the table named by the catalogue descriptor
 * through SqlListModel, with the key column hidden. Add, edit, delete, delete-all, refresh and an
 * optional export run from buttons, the context menu, double click, Enter and F5. openEditor hands
 * SimpleCatalogueEditDialog closures over the list, so the editor can read, move and reselect rows
 * without holding the model. Saves and deletes go through SimpleCatalogue, whose result codes pick
 * the message shown.
 */
#include "catalogues/ui/SimpleCatalogueDialog.h"

#include "lists/ui/ExportListToSpreadsheet.h"
#include "store/ui/ShowDbError.h"

#include "codes/PinyinInitials.h"
#include "lists/SqlListModel.h"
#include "lists/ui/ListView.h"
#include "store/ShareDM.h"
#include "widgets/Messages.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvo {

// ---------------------------------------------------------------- list screen

SimpleCatalogueDialog::SimpleCatalogueDialog(TShareDM1 &dm, CatalogueKind kind, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_catalogue(dm, kind)
{
    const CatalogueDescriptor &d = descriptor();
    setWindowTitle(d.listCaption);
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    m_model = new SqlListModel(dm.ShareConn(), this);
    // Selects every column of the descriptor's table, with no filter, sorted by name ascending.
    m_model->setQuery(QStringLiteral("*"), d.table, QString(), {}, QStringLiteral("name asc"));
    m_model->setColumns({
        {QStringLiteral("name"), d.nameCaption, 220, ListColumn::Left, true, QString()},
        {QStringLiteral("namecode"), QStringLiteral("助记码"), 150, ListColumn::Left, true, QString()},
        {d.keyColumn, d.keyColumn, 0, ListColumn::Left, false, QString()},
    });
    // keyAt, which delete and showKey rely on, reads this column, so the hidden key column above
    // must stay in the query.
    m_model->setKeyField(d.keyColumn);
    m_view = new ListView(this);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setModel(m_model);
    // The filter sees key presses on the list, so Enter opens the current row (see eventFilter).
    m_view->installEventFilter(this);

    m_add = new QPushButton(QStringLiteral("新增"), this);
    m_edit = new QPushButton(QStringLiteral("修改"), this);
    m_delete = new QPushButton(QStringLiteral("删除"), this);
    m_close = new QPushButton(QStringLiteral("退出"), this);
    auto *buttons = new QHBoxLayout;
    // No button is an auto-default, so Enter on the list reaches the event filter instead of
    // pressing a button.
    for (QPushButton *b : {m_add, m_edit, m_delete}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    m_close->setAutoDefault(false);
    buttons->addWidget(m_close);
    connect(m_add, &QPushButton::clicked, this, &SimpleCatalogueDialog::addRecord);
    connect(m_edit, &QPushButton::clicked, this, &SimpleCatalogueDialog::editRecord);
    connect(m_delete, &QPushButton::clicked, this, &SimpleCatalogueDialog::deleteRecord);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_view, 1);

    m_refreshAction = new QAction(QStringLiteral("刷新"), this);
    m_refreshAction->setShortcut(Qt::Key_F5);
    // F5 acts only while focus is inside this dialog.
    m_refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_refreshAction);
    connect(m_refreshAction, &QAction::triggered, this, &SimpleCatalogueDialog::reload);
    m_deleteAllAction = new QAction(QStringLiteral("全部删除"), this);
    connect(m_deleteAllAction, &QAction::triggered, this, &SimpleCatalogueDialog::deleteAll);
    m_exportAction = new QAction(QStringLiteral("导出Excel"), this);
    // Stays hidden until setExportHandler gives a non-empty handler.
    m_exportAction->setVisible(false);
    connect(m_exportAction, &QAction::triggered, this, [this] {
        if (m_exportHandler)
            m_exportHandler(m_view, this);
    });
    m_menu = new QMenu(this);
    m_menu->addAction(m_refreshAction);
    m_menu->addAction(m_deleteAllAction);
    m_menu->addAction(m_exportAction);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_menu->popup(m_view->viewport()->mapToGlobal(pos)); });
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this] { editRecord(); });

    resize(480, 540);
    // Fills the list once the view, model and actions all exist.
    reload();
}

void SimpleCatalogueDialog::setExportHandler(std::function<void(ListView *, QWidget *)> handler)
{
    m_exportHandler = std::move(handler);
    // Clearing the handler with an empty function hides the action again.
    m_exportAction->setVisible(bool(m_exportHandler));
}

void SimpleCatalogueDialog::reload()
{
    // ListView::refresh reloads the rows and selects the first one.
    m_view->refresh();
    // An error is shown only when the load left nothing in the model; an error with rows still
    // loaded is silent.
    if (!m_model->lastError().isEmpty() && !m_model->isLoaded())
        ShowListReadError(m_model->lastError(), this);
}

bool SimpleCatalogueDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter on a row opens it, as a double click does.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            editRecord();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

int SimpleCatalogueDialog::currentRow() const
{
    const QModelIndex current = m_view->currentIndex();
    // -1 means no current row; editRecord and deleteRecord return early on it.
    return current.isValid() ? current.row() : -1;
}

void SimpleCatalogueDialog::showKey(qint64 key)
{
    // Reloads first so a just-inserted record is in the rows searched. If no row has the key, the
    // selection is left as the refresh left it.
    m_model->refresh();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->keyAt(row).toLongLong() == key) {
            m_view->selectRow(row);
            m_view->scrollTo(m_model->index(row, 0));
            return;
        }
    }
}

// ListAccess lets the edit dialog read and change the list's position and reselect a saved key
// through this dialog's model and view.
void SimpleCatalogueDialog::openEditor(RecordEditDialog::Mode mode)
{
    RecordEditDialog::ListAccess access;
    access.currentRow = [this] { return currentRow(); };
    access.rowCount = [this] { return m_model->rowCount(); };
    access.selectRow = [this](int row) {
        m_view->selectRow(row);
        m_view->scrollTo(m_model->index(row, 0));
    };
    access.showKey = [this](qint64 key) { showKey(key); };
    const QString keyColumn = descriptor().keyColumn;
    SimpleCatalogueEditDialog dialog(
        m_dm, descriptor().kind, mode, access,
        [this, keyColumn](int row) {
            CatalogueRow r;
            r.key = m_model->value(row, keyColumn).toLongLong();
            r.name = m_model->value(row, QStringLiteral("name")).toString();
            r.namecode = m_model->value(row, QStringLiteral("namecode")).toString();
            return r;
        },
        this);
    dialog.exec();
}

void SimpleCatalogueDialog::addRecord()
{
    openEditor(RecordEditDialog::Mode::New);
}

void SimpleCatalogueDialog::editRecord()
{
    if (currentRow() < 0)
        return;
    openEditor(RecordEditDialog::Mode::Edit);
}

void SimpleCatalogueDialog::deleteRecord()
{
    const int row = currentRow();
    if (row < 0)
        return;
    if (!AskYesNo(QStringLiteral("是否确定删除数据？"), this))
        return;
    // The key comes from the model row, so the model must not have been refreshed between
    // currentRow and this call.
    if (!m_catalogue.remove(m_model->keyAt(row).toLongLong())) {
        ShowInfo(QStringLiteral("删除失败！"), this);
        return;
    }
    m_model->refresh();
    // Keeps the selection at the same position, clamped to the new end: deleting row 4 of 5 leaves
    // 4 rows and selects row 3.
    if (m_model->rowCount() > 0)
        m_view->selectRow(qMin(row, m_model->rowCount() - 1));
    else
        m_view->setCurrentIndex({});
}

void SimpleCatalogueDialog::deleteAll()
{
    if (m_model->rowCount() == 0)
        return;
    if (!AskYesNo(QStringLiteral("是否确定删除所有数据？"), this))
        return;
    if (!m_catalogue.removeAll()) {
        ShowInfo(QStringLiteral("删除失败！"), this);
        return;
    }
    // The view refresh reloads and selects the first row, if any remain.
    m_view->refresh();
}

// ---------------------------------------------------------------- edit dialog

SimpleCatalogueEditDialog::SimpleCatalogueEditDialog(TShareDM1 &dm, CatalogueKind kind, Mode mode, ListAccess list,
                                                     std::function<CatalogueRow(int)> rowValues, QWidget *parent)
    : RecordEditDialog(mode, std::move(list), parent)
    , m_catalogue(dm, kind)
    , m_rowValues(std::move(rowValues))
{
    const CatalogueDescriptor &d = m_catalogue.descriptor();
    setWindowTitle(d.dialogCaption);
    m_name = new QLineEdit(this);
    m_name->setMaxLength(50);
    m_code = new QLineEdit(this);
    m_code->setMaxLength(50);
    m_nameLabel = new QLabel(d.nameLabel, this);
    auto *form = new QFormLayout;
    form->addRow(m_nameLabel, m_name);
    form->addRow(QStringLiteral("助记码："), m_code);
    setUpFields(form);
    setMinimumWidth(520);

    m_name->installEventFilter(this);
    m_code->installEventFilter(this);
    connect(m_name, &QLineEdit::editingFinished, this, &SimpleCatalogueEditDialog::fillMnemonic);
    connect(m_code, &QLineEdit::editingFinished, this, &SimpleCatalogueEditDialog::fillMnemonic);
    // start() is run last, after the fields, filters and connections exist.
    start();
}

void SimpleCatalogueEditDialog::fillMnemonic()
{
    if (m_code->text().isEmpty() && !m_name->text().isEmpty())
        m_code->setText(PinyinInitials(m_name->text()).left(m_code->maxLength()));
}

bool SimpleCatalogueEditDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_name) {
                // Enter on the name fills the code and moves to it; Enter on the code fills it and
                // moves to the save buttons.
                fillMnemonic();
                m_code->setFocus();
                return true;
            }
            if (watched == m_code) {
                fillMnemonic();
                focusSaveButtons();
                return true;
            }
        }
    }
    return RecordEditDialog::eventFilter(watched, event);
}

QWidget *SimpleCatalogueEditDialog::firstField() const
{
    return m_name;
}

void SimpleCatalogueEditDialog::clearFields()
{
    m_original = CatalogueRow{};
    m_name->clear();
    m_code->clear();
}

void SimpleCatalogueEditDialog::loadRow(int row)
{
    m_original = m_rowValues(row);
    m_name->setText(m_original.name);
    m_code->setText(m_original.namecode);
    // Moves the cursor to the end of the name without selecting text.
    m_name->end(false);
}

bool SimpleCatalogueEditDialog::isDirty() const
{
    // Only name and code count; the key never differs from the loaded row.
    return m_name->text() != m_original.name || m_code->text() != m_original.namecode;
}

qint64 SimpleCatalogueEditDialog::saveRecord(Mode mode)
{
    // Fills an empty code before the save, so a record is never stored with a blank code while it
    // has a name.
    fillMnemonic();
    CatalogueRow row{0, m_name->text(), m_code->text()};
    using R = CatalogueSaveResult;
    // New rows are inserted; edits pass the loaded row so update can compare against it and report
    // Unchanged.
    const R result = mode == Mode::New ? m_catalogue.insert(row) : m_catalogue.update(row, m_original);
    if (result == R::Unchanged)
        return m_original.key;
    // Any result other than Saved or Unchanged shows the catalogue's message and returns 0. Focus
    // goes back to the name for every refusal except a plain Failed.
    if (result != R::Saved) {
        ShowInfo(m_catalogue.messageFor(result), this);
        if (result != R::Failed)
            m_name->setFocus();
        return 0;
    }
    // Resets the baseline after an edit, so isDirty is false until the user types again.
    if (mode == Mode::Edit)
        m_original = row;
    return row.key;
}

// ---------------------------------------------------------------- menu entry

void OpenSimpleCatalogue(TShareDM1 &dm, CatalogueKind kind, QWidget *parent)
{
    SimpleCatalogueDialog dialog(dm, kind, parent);
    // The list screen opened from the menu always offers spreadsheet export.
    dialog.setExportHandler([](ListView *view, QWidget *owner) { ExportListToSpreadsheet(view, owner); });
    dialog.exec();
}

} // namespace qelvo
