/*
 * A line edit that owns a drop-down frame holding the category tree of the table given to
 * setSource. The frame starts without a parent, is moved into the edit's top-level window the
 * first time it is placed, and is deleted by the destructor. An application-wide event filter
 * closes the frame when a mouse press lands outside it. Arrow, Return and Escape keys drive the
 * tree while the box keeps the focus. m_key holds the chosen key; any edit resets it to 0, so only
 * a tree choice or setChosen sets it.
 */
#include "catalogues/ui/CategoryPicker.h"

#include "catalogues/CategoryTree.h"
#include "catalogues/ui/CategoryTreeDialog.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace qelvo {

CategoryPicker::CategoryPicker(QWidget *parent)
    : QLineEdit(parent)
{
    setMaxLength(50);
    // The panel lives in the box's window once it is shown; until then it has no parent.
    m_panel = new QFrame;
    m_panel->setFrameShape(QFrame::StyledPanel);
    m_panel->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_model = new QStandardItemModel(m_panel);
    m_tree = new QTreeView(m_panel);
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setExpandsOnDoubleClick(false);
    // The box keeps the focus so that typing goes on while the tree is open.
    m_tree->setFocusPolicy(Qt::NoFocus);
    m_tree->setModel(m_model);
    layout->addWidget(m_tree, 1);
    layout->addWidget(new QLabel(QStringLiteral("提示：双击选择。选择全部则类别为空。"), m_panel));
    m_panel->hide();

    connect(m_tree, &QAbstractItemView::doubleClicked, this, &CategoryPicker::chooseIndex);
    connect(this, &QLineEdit::textEdited, this, &CategoryPicker::onTextEdited);
    // Installed on the application so presses anywhere reach eventFilter; the destructor removes
    // it again.
    qApp->installEventFilter(this);
}

CategoryPicker::~CategoryPicker()
{
    qApp->removeEventFilter(this);
    // m_panel is a QPointer, so if the host window has already destroyed the reparented panel this
    // deletes a null pointer.
    delete m_panel.data();
}

void CategoryPicker::setSource(TShareDM1 *dm, const QString &table, const QString &keyColumn)
{
    m_dm = dm;
    m_table = table;
    m_keyColumn = keyColumn;
    reload();
}

void CategoryPicker::reload()
{
    QList<CategoryNode> rows;
    if (m_dm)
        RunOrShowDbError(this, [&] { rows = ReadCategoryRows(*m_dm, m_table, m_keyColumn); });
    LoadCategoryTree(rows, m_model, true);
    ShowCategoryTreeCollapsed(m_tree);
}

void CategoryPicker::setChosen(qint64 key, const QString &name)
{
    // Zero and negative keys both mean no category, and the text is cleared then so a name never
    // shows without a key.
    m_key = key > 0 ? key : 0;
    setText(m_key ? name : QString());
}

bool CategoryPicker::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

void CategoryPicker::placePanel()
{
    QWidget *host = window();
    // Reparenting happens only once. Qt::Widget keeps the panel a child inside the window rather
    // than a separate top-level window.
    if (m_panel->parentWidget() != host) {
        m_panel->setParent(host);
        m_panel->setWindowFlags(Qt::Widget);
    }
    const int width = qMax(this->width(), 260);
    const int height = 280;
    // Example: a box at y=400 and 24 high in a 600-high window gives pos.y=424. Since 424+280>600
    // and 424-24-280=120>=0, the panel moves to y=120 and ends just above the box.
    QPoint pos = mapTo(host, QPoint(0, this->height()));
    // Keep the panel inside the window; above the box when there is no room below.
    if (pos.y() + height > host->height() && pos.y() - this->height() - height >= 0)
        pos.setY(pos.y() - this->height() - height);
    // x is clamped so the panel's right edge stays inside the window where the window is wide
    // enough.
    pos.setX(qMax(0, qMin(pos.x(), host->width() - width)));
    // The height shrinks to the room left below pos, but never below 120.
    m_panel->setGeometry(QRect(pos, QSize(width, qMin(height, qMax(120, host->height() - pos.y())))));
}

void CategoryPicker::showPanel()
{
    if (!m_panel || isPanelVisible())
        return;
    placePanel();
    m_panel->show();
    m_panel->raise();
}

void CategoryPicker::hidePanel()
{
    if (m_panel)
        m_panel->hide();
}

void CategoryPicker::chooseIndex(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const qint64 key = index.data(CategoryKeyRole).toLongLong();
    // The node with key -1 stands for "全部"; choosing it clears the box and the chosen key.
    if (key == -1)
        setChosen(0, QString());
    else
        setChosen(key, index.data(Qt::DisplayRole).toString());
    hidePanel();
    // Emits 0 when "全部" was chosen.
    Q_EMIT categoryChosen(m_key);
}

void CategoryPicker::onTextEdited(const QString &text)
{
    // Typed text no longer names a chosen category, so the key is dropped until a node is chosen
    // again.
    m_key = 0;
    showPanel();
    if (text.isEmpty())
        return;
    // Point at the first category whose name starts with what was typed.
    const QModelIndexList hits
        = m_model->match(m_model->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchStartsWith | Qt::MatchRecursive);
    if (!hits.isEmpty()) {
        m_tree->setCurrentIndex(hits.first());
        m_tree->scrollTo(hits.first());
    }
}

void CategoryPicker::moveCurrent(int delta)
{
    showPanel();
    const QModelIndex current = m_tree->currentIndex();
    QModelIndex next;
    // With no current node, movement starts at the first top-level row.
    if (!current.isValid())
        next = m_model->index(0, 0);
    else
        next = delta > 0 ? m_tree->indexBelow(current) : m_tree->indexAbove(current);
    if (next.isValid())
        m_tree->setCurrentIndex(next);
}

void CategoryPicker::mousePressEvent(QMouseEvent *event)
{
    if (isPanelVisible())
        hidePanel();
    else
        showPanel();
    QLineEdit::mousePressEvent(event);
}

void CategoryPicker::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down: moveCurrent(1); return;
    case Qt::Key_Up: moveCurrent(-1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return chooses only while the panel is open and has a current node; otherwise the key
        // goes to QLineEdit.
        if (isPanelVisible() && m_tree->currentIndex().isValid()) {
            chooseIndex(m_tree->currentIndex());
            return;
        }
        break;
    case Qt::Key_Escape:
        if (isPanelVisible()) {
            hidePanel();
            return;
        }
        break;
    default: break;
    }
    QLineEdit::keyPressEvent(event);
}

void CategoryPicker::focusOutEvent(QFocusEvent *event)
{
    // Focus moving to a popup or another window keeps the panel and text. Any other focus loss
    // closes the panel and drops typed text that no chosen category backs.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        hidePanel();
        if (m_key == 0 && !text().isEmpty())
            clear();
    }
    QLineEdit::focusOutEvent(event);
}

bool CategoryPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && isPanelVisible()) {
        auto *w = qobject_cast<QWidget *>(watched);
        // Presses on the box, the panel or any widget inside the panel keep it open.
        const bool inside = w && (w == this || w == m_panel || m_panel->isAncestorOf(w));
        if (!inside)
            hidePanel();
    }
    // The event is never consumed here; it continues to its target.
    return QLineEdit::eventFilter(watched, event);
}

} // namespace qelvo
