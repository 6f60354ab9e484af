/*
 * Builds the common list window: a ListView, or a screen's widget holding it, above a status bar
 * with three labels, plus an F5 refresh, an Esc close and a right-click menu. The model passed to
 * setListModel becomes the window's child and goes to the view. The view's statusChanged drives
 * updateStatus, which also shows or hides the check commands and the checked count depending on
 * whether the model is checkable. applyFilter and recordAccess's selectRow work through m_model,
 * so a model must be set before they are used.
 */
#include "lists/ui/ListWindow.h"

#include "lists/SqlListModel.h"
#include "lists/ui/ListView.h"
#include "store/ui/ShowDbError.h"
#include "widgets/BusyHint.h"
#include "widgets/Messages.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>

namespace qelvo {

ListWindow::ListWindow(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_view = new ListView(this);
    m_central = m_view;
    m_layout->addWidget(m_view, 1);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    m_totalLabel = new QLabel(m_statusBar);
    m_currentLabel = new QLabel(m_statusBar);
    m_checkedLabel = new QLabel(m_statusBar);
    for (QLabel *l : {m_totalLabel, m_currentLabel, m_checkedLabel}) {
        l->setMinimumWidth(140);
        m_statusBar->addWidget(l);
    }
    m_checkedLabel->setVisible(false);
    m_layout->addWidget(m_statusBar);

    m_refreshAction = new QAction(QStringLiteral("刷新"), this);
    m_refreshAction->setShortcut(Qt::Key_F5);
    // The shortcut fires only while focus is inside this window, so several open list windows do
    // not compete for F5. The same holds for Esc below.
    m_refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_refreshAction);
    connect(m_refreshAction, &QAction::triggered, this, &ListWindow::reload);

    m_checkAllAction = new QAction(QStringLiteral("全选"), this);
    connect(m_checkAllAction, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->checkAll();
    });
    m_clearAllAction = new QAction(QStringLiteral("全清"), this);
    connect(m_clearAllAction, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->clearAll();
    });
    m_invertAction = new QAction(QStringLiteral("反选"), this);
    connect(m_invertAction, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->invertAll();
    });

    m_closeAction = new QAction(this);
    m_closeAction->setShortcut(Qt::Key_Escape);
    m_closeAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_closeAction);
    connect(m_closeAction, &QAction::triggered, this, &ListWindow::closeWindow);

    m_menu = new QMenu(this);
    m_menu->addAction(m_refreshAction);
    m_menu->addAction(m_checkAllAction);
    m_menu->addAction(m_clearAllAction);
    m_menu->addAction(m_invertAction);
    m_checkSeparator = m_menu->addSeparator();
    // These stay hidden until updateStatus finds a checkable model.
    for (QAction *a : {m_checkAllAction, m_clearAllAction, m_invertAction, m_checkSeparator})
        a->setVisible(false);

    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &ListWindow::showContextMenu);
    connect(m_view, &ListView::statusChanged, this, &ListWindow::updateStatus);

    // With no model yet, the labels show 0 and the check commands stay hidden.
    updateStatus();
}

ListWindow::~ListWindow() = default;

void ListWindow::setListModel(SqlListModel *model)
{
    // Setting the same model again does nothing, so it is not reparented or reset in the view.
    if (m_model == model)
        return;
    if (model)
        model->setParent(this);
    m_view->setModel(model);
    SqlListModel *old = m_model;
    m_model = model;
    // The old model is deleted only if this window owns it, and only after the view has switched
    // away from it.
    if (old && old->parent() == this)
        old->deleteLater();
    updateStatus();
}

void ListWindow::setCentralWidget(QWidget *widget)
{
    if (!widget || widget == m_central)
        return;
    // When m_central is the list itself, it is only taken out of the layout, since the new widget
    // is expected to hold it.
    m_layout->removeWidget(m_central);
    // The list is normally inside the new widget already; an earlier container is
    // dropped unless the list still lives in it.
    if (m_central != m_view) {
        if (m_central->isAncestorOf(m_view))
            m_central->hide();
        else
            m_central->deleteLater();
    }
    m_central = widget;
    m_layout->insertWidget(0, widget, 1);
}

void ListWindow::reload()
{
    m_view->refresh();
}

void ListWindow::applyFilter(const QString &condition, const QVariantList &binds)
{
    ShowBusyHint();
    // A failed read is shown, but the first row is still selected, the status is updated and the
    // busy hint is hidden.
    m_model->setCondition(QStringLiteral(" and ") + condition, binds);
    if (!m_model->refresh())
        ShowListReadError(m_model->lastError(), this);
    m_view->selectFirstRow();
    updateStatus();
    HideBusyHint();
}

void ListWindow::updateStatus()
{
    // The check commands and count belong to lists with check boxes only.
    const bool checkable = m_model && m_model->isCheckable();
    for (QAction *a : {m_checkAllAction, m_clearAllAction, m_invertAction, m_checkSeparator})
        a->setVisible(checkable);
    m_checkedLabel->setVisible(checkable);
    // No number while the rows are still being counted.
    const bool counting = m_model && m_model->isCounting();
    // While the rows are being counted, the label shows "总记录：" with no number.
    m_totalLabel->setText(QStringLiteral("总记录：") + (counting ? QString() : QString::number(m_view->totalCount())));
    m_currentLabel->setText(QStringLiteral("当前行：") + QString::number(m_view->currentRowNumber()));
    m_checkedLabel->setText(QStringLiteral("已勾选：") + QString::number(m_view->checkedCount()));
}

void ListWindow::closeWindow()
{
    // Inside the main window the frame is closed, so the whole sub-window goes, not just this
    // widget.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        frame->close();
    else
        close();
}

void ListWindow::keyPressEvent(QKeyEvent *event)
{
    // Reached when the window is not the active one (no shortcut) and a child let Esc pass.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeWindow();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ListWindow::showContextMenu(const QPoint &pos)
{
    m_menu->popup(m_view->viewport()->mapToGlobal(pos));
}

RecordEditDialog::ListAccess ListWindow::recordAccess(std::function<void(qint64)> showKey)
{
    RecordEditDialog::ListAccess access;
    access.currentRow = [this] {
        const QModelIndex current = m_view->currentIndex();
        // Rows are 0-based, with -1 when no row is current.
        return current.isValid() ? current.row() : -1;
    };
    access.rowCount = [this] { return m_model ? m_model->rowCount() : 0; };
    access.selectRow = [this](int row) {
        // selectRow makes the row current and selected, and scrollTo brings it into view.
        m_view->selectRow(row);
        m_view->scrollTo(m_model->index(row, 0));
    };
    access.showKey = std::move(showKey);
    return access;
}

} // namespace qelvo
