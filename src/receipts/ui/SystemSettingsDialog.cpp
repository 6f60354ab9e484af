/*
 * Shows a two-tab dialog for editing the function settings and the bill-number rules held by
 * m_data, loaded when it is built and saved on 保存. SettingsCellDelegate colours cells, supplies a
 * fixed-choice combo or a line edit as editor, paints an ellipsis button on the current value cell
 * and keeps track of its open editors so postOpenEditors can commit their text. Double-click
 * toggles yes/no values and toggle columns, otherwise opens the editor; the ellipsis button, in
 * the cell editor, by mouse on the painted button or by Ctrl+Enter, asks for a value in a text
 * prompt. Saving first posts any open editor, then reports a database failure and keeps the dialog
 * open.
 */
#include "receipts/ui/SystemSettingsDialog.h"

#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace qelvo {

namespace {

QIcon ellipsisIcon()
{
    // A 16×16 icon of three dots near the bottom, centred at x 3.5, 8 and 12.5, drawn in the
    // palette's button text colour.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QApplication::palette().color(QPalette::ButtonText));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(3.5 + i * 4.5, 11.5), 1.4, 1.4);
    return QIcon(pixmap);
}

bool isCurrentCell(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The button belongs only to the view's current cell, so a cell outside an item view never
    // counts as current.
    return view && view->currentIndex() == index;
}

void setUpGrid(QTableView *view)
{
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Double-click has its own meaning here (toggling), so it opens editors only by hand.
    view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    view->verticalHeader()->hide();
    // Rows are the font height plus 10 pixels, leaving room for the in-cell editors and the
    // painted button.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 10);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setTabKeyNavigation(true);
}

} // namespace

// ---------------------------------------------------------------------------------------

QColor SettingsCellDelegate::cellColor(const QModelIndex &index, bool selectedOrFocused, const QPalette &palette)
{
    // Read-only wins over selection, then selected or focused cells are cyan, then odd rows
    // alternate. Example: editable, unselected row 3 gets ToolTipBase; row 4 gets Base.
    const bool readOnly = index.data(ReadOnlyColumnRole).toBool();
    if (readOnly)
        return palette.color(QPalette::Button);
    if (selectedOrFocused)
        return QColor(0, 255, 255);
    if (index.row() % 2 == 1)
        return palette.color(QPalette::ToolTipBase);
    return palette.color(QPalette::Base);
}

QRect SettingsCellDelegate::ellipsisRect(const QRect &cell)
{
    // The button is a square of at most 22 pixels at the cell's right edge, inset by one pixel.
    // Example: a cell 30 high gives a rect 21 wide and 28 high ending one pixel before the right
    // edge. The dialog's click test uses the same rect, so paint and hit test agree.
    const int width = qMin(cell.height(), 22);
    return QRect(cell.right() - width + 1, cell.top() + 1, width - 1, cell.height() - 2);
}

void SettingsCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A cell that only has focus counts as selected too, so the current cell stays coloured.
    const bool selected = option->state & (QStyle::State_Selected | QStyle::State_HasFocus);
    option->backgroundBrush = cellColor(index, selected, option->palette);
    // Our colours replace the style's selection highlight.
    option->state &= ~QStyle::State_Selected;
}

void SettingsCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The button is only painted, not a widget, and only in the ellipsis column's current cell;
    // clicks on it are handled in the dialog's eventFilter.
    QStyledItemDelegate::paint(painter, option, index);
    if (index.column() != m_ellipsisColumn || !isCurrentCell(option, index))
        return;
    QStyleOptionButton button;
    button.rect = ellipsisRect(option.rect);
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.text = QStringLiteral("…");
    button.palette = option.palette;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
}

QWidget *SettingsCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &index) const
{
    QWidget *editor = nullptr;
    // createEditor is const, but the button's handler must emit this delegate's signals.
    auto *self = const_cast<SettingsCellDelegate *>(this);
    // Columns with a pick list get a non-editable combo, so only the listed choices can be stored;
    // other columns get a frameless line edit, with a length limit where one was set.
    if (m_pickLists.contains(index.column())) {
        auto *combo = new QComboBox(parent);
        combo->setEditable(false);
        combo->addItems(m_pickLists.value(index.column()));
        editor = combo;
    } else {
        auto *edit = new QLineEdit(parent);
        edit->setFrame(false);
        if (m_maxLengths.contains(index.column()))
            edit->setMaxLength(m_maxLengths.value(index.column()));
        if (index.column() == m_ellipsisColumn) {
            QAction *action = edit->addAction(ellipsisIcon(), QLineEdit::TrailingPosition);
            action->setObjectName(QStringLiteral("ellipsis"));
            // The cell is held as a persistent index so a row change while the editor closes is
            // caught by isValid() before the value prompt is asked for.
            const QPersistentModelIndex cell(index);
            // Triggering the button commits what was typed, closes the editor, and only then asks
            // for the value, so the prompt does not compete with an open editor.
            connect(action, &QAction::triggered, self, [self, edit, cell] {
                Q_EMIT self->commitData(edit);
                Q_EMIT self->closeEditor(edit, QAbstractItemDelegate::NoHint);
                if (cell.isValid())
                    Q_EMIT self->ellipsisRequested(cell);
            });
        }
        editor = edit;
    }
    // Every editor is remembered as a QPointer so postOpenEditors can still reach it, and finds it
    // null if the view already deleted it.
    m_editors.append(editor);
    return editor;
}

void SettingsCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString value = index.data(Qt::EditRole).toString();
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // An exact, case-sensitive match; a stored value not in the list gives index -1, so the
        // combo shows no choice.
        combo->setCurrentIndex(combo->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive));
        return;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setText(value);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void SettingsCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QString value;
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        value = combo->currentText();
    else if (auto *edit = qobject_cast<QLineEdit *>(editor))
        value = edit->text();
    else
        return QStyledItemDelegate::setModelData(editor, model, index);
    // A cell left unchanged is not posted.
    if (value == index.data(Qt::EditRole).toString())
        return;
    // Values are stored as text in EditRole whatever the column.
    model->setData(index, value, Qt::EditRole);
}

void SettingsCellDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // Forgetting the editor here keeps m_editors to editors that are still open.
    m_editors.removeAll(QPointer<QWidget>(editor));
    QStyledItemDelegate::destroyEditor(editor, index);
}

void SettingsCellDelegate::postOpenEditors()
{
    // The list is copied and cleared first because closing an editor calls destroyEditor, which
    // removes entries from m_editors while it would be walked.
    const QList<QPointer<QWidget>> editors = m_editors;
    m_editors.clear();
    for (const QPointer<QWidget> &editor : editors) {
        if (!editor)
            continue;
        Q_EMIT commitData(editor);
        Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// ---------------------------------------------------------------------------------------

SystemSettingsDialog::SystemSettingsDialog(TShareDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_data(dm)
{
    setWindowTitle(QStringLiteral("系统设置"));
    setMinimumSize(835, 500);
    // The data is loaded before the views get their models; OpenSystemSettings builds this dialog
    // inside RunOrShowDbError.
    m_data.load();

    m_settingsView = new QTableView(this);
    m_settingsView->setObjectName(QStringLiteral("settingsGrid"));
    m_settingsView->setModel(&m_data.settings());
    m_settingsDelegate = new SettingsCellDelegate(m_settingsView);
    // Only the value column of the settings grid has the ellipsis button.
    m_settingsDelegate->setEllipsisColumn(AccountSetModel::ColValue);
    m_settingsView->setItemDelegate(m_settingsDelegate);
    setUpGrid(m_settingsView);
    m_settingsView->setColumnWidth(AccountSetModel::ColName, 300);
    m_settingsView->setColumnWidth(AccountSetModel::ColValue, 180);

    m_rulesView = new QTableView(this);
    m_rulesView->setObjectName(QStringLiteral("rulesGrid"));
    m_rulesView->setModel(&m_data.rules());
    m_rulesDelegate = new SettingsCellDelegate(m_rulesView);
    // The bill mark is limited to 8 characters; code type, separator and start number are picked
    // from fixed choices.
    m_rulesDelegate->setMaxLength(BillConfigModel::ColBillMark, 8);
    m_rulesDelegate->setPickList(BillConfigModel::ColCodeType, CodeTypeChoices());
    m_rulesDelegate->setPickList(BillConfigModel::ColSeparator, SeparatorChoices());
    m_rulesDelegate->setPickList(BillConfigModel::ColStartNo, StartNoChoices());
    m_rulesView->setItemDelegate(m_rulesDelegate);
    setUpGrid(m_rulesView);
    // Widths for the first seven rule columns; any further column keeps its default width, and the
    // last one stretches.
    const int widths[] = {100, 80, 80, 60, 90, 120, 110};
    for (int c = 0; c < int(std::size(widths)); ++c)
        m_rulesView->setColumnWidth(c, widths[c]);

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(m_settingsView, QStringLiteral("功能配置"));
    m_tabs->addTab(m_rulesView, QStringLiteral("编号配置"));

    m_save = new QPushButton(QStringLiteral("保存(&S)"), this);
    m_exit = new QPushButton(QStringLiteral("退出(&C)"), this);
    // Enter belongs to the grids; it must not press a button.
    m_save->setAutoDefault(false);
    m_exit->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_exit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &SystemSettingsDialog::onSave);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_settingsView, &QAbstractItemView::doubleClicked, this, &SystemSettingsDialog::onSettingsDoubleClicked);
    connect(m_rulesView, &QAbstractItemView::doubleClicked, this, &SystemSettingsDialog::onRulesDoubleClicked);
    connect(m_settingsDelegate, &SettingsCellDelegate::ellipsisRequested, this, &SystemSettingsDialog::askValue);
    // The viewport receives the mouse events, for the painted button; the view itself receives the
    // keys, for Ctrl+Enter.
    m_settingsView->viewport()->installEventFilter(this);
    m_settingsView->installEventFilter(this);
    // Switching tabs leaves the grid, which posts what was being typed.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        m_settingsDelegate->postOpenEditors();
        m_rulesDelegate->postOpenEditors();
    });

    resize(900, 560);
    // The first value cell starts as current, so the ellipsis button is visible from the start.
    if (m_data.settings().rowCount() > 0)
        m_settingsView->setCurrentIndex(m_data.settings().index(0, AccountSetModel::ColValue));
    if (m_data.rules().rowCount() > 0)
        m_rulesView->setCurrentIndex(m_data.rules().index(0, BillConfigModel::ColBillMark));
    m_settingsView->setFocus();
}

bool SystemSettingsDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_settingsView->viewport()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
            || type == QEvent::MouseButtonDblClick) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint pos = mouse->position().toPoint();
            const QModelIndex index = m_settingsView->indexAt(pos);
            // A click counts as on the button only when it is the left button, on the current
            // value cell and inside its button rect; a first click on any other cell just makes it
            // current.
            const bool onButton = mouse->button() == Qt::LeftButton && index.isValid()
                && index.column() == AccountSetModel::ColValue && index == m_settingsView->currentIndex()
                && SettingsCellDelegate::ellipsisRect(m_settingsView->visualRect(index)).contains(pos);
            // A press on the button is consumed and remembered; presses elsewhere go to the view
            // as usual.
            if (type == QEvent::MouseButtonPress) {
                m_pressOnCurrentValue = onButton;
                return onButton;
            }
            // The value is asked for only when press and release were both on the button; the
            // release is consumed either way so the view does not act on a release whose press it
            // never saw.
            if (type == QEvent::MouseButtonRelease && m_pressOnCurrentValue) {
                m_pressOnCurrentValue = false;
                if (onButton)
                    askValue(index);
                return true;
            }
            // A double-click on the button is consumed so it does not also toggle or edit the
            // cell.
            if (type == QEvent::MouseButtonDblClick && onButton)
                return true;
        }
    } else if (watched == m_settingsView && event->type() == QEvent::KeyPress) {
        // Ctrl+Enter is the keyboard way to the ellipsis button.
        auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex index = m_settingsView->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)
            && index.isValid() && index.column() == AccountSetModel::ColValue) {
            askValue(index);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SystemSettingsDialog::onSettingsDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid() || index.column() != AccountSetModel::ColValue)
        return;
    // Yes/no rows flip on double-click; other rows open the editor, since double-click is not one
    // of the grid's edit triggers.
    if (m_data.settings().isYesNo(index.row()))
        m_data.settings().toggle(index.row());
    else
        m_settingsView->edit(index);
}

void SystemSettingsDialog::onRulesDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Toggle columns flip; other columns open an editor only when the model marks the cell
    // editable.
    if (BillConfigModel::isToggleColumn(index.column()))
        m_data.rules().toggle(index);
    else if (index.flags() & Qt::ItemIsEditable)
        m_rulesView->edit(index);
}

void SystemSettingsDialog::askValue(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    // A cancelled prompt becomes an empty string, and trimming makes a blank answer empty too, so
    // neither changes the stored value.
    const QString answer
        = AskText(this, QStringLiteral("输入值"), QStringLiteral("值：")).value_or(QString()).trimmed();
    if (!answer.isEmpty())
        m_data.settings().setValue(row, answer);
}

void SystemSettingsDialog::onSave()
{
    // Open editors are posted first so text still being typed is in the models before they are
    // saved.
    m_settingsDelegate->postOpenEditors();
    m_rulesDelegate->postOpenEditors();
    // On a database failure the error is shown, m_saved stays false and the dialog stays open for
    // another try.
    if (!RunOrShowDbError(this, DbErrorReport().withLead(QStringLiteral("保存失败！\r\n")), [this] { m_data.save(); }))
        return;
    m_saved = true;
    accept();
}

bool OpenSystemSettings(TShareDM1 &dm, QWidget *parent)
{
    std::unique_ptr<SystemSettingsDialog> dialog;
    // A failure while building the dialog, including loading its data, is reported and no dialog
    // is shown.
    if (!RunOrShowDbError(parent, [&] { dialog = std::make_unique<SystemSettingsDialog>(dm, parent); }))
        return false;
    dialog->exec();
    // The result is the dialog's saved() report, so leaving by 退出 or Esc without a successful save
    // gives false.
    return dialog->saved();
}

} // namespace qelvo
