/*
 * Turns a QTableView into a full-row list that works through a SqlListModel when one is set, and
 * acts as a plain table view over any other model. setModel connects the model's reset, row,
 * layout, check-count, count-finished and sort signals to the status and header updates. It keeps
 * those connections so the next setModel can drop them. A private delegate finds where the check
 * box is drawn, so a press on it toggles checks without touching the selection, and a flag carries
 * that decision to the release or double click that follows. Every change of rows, current row or
 * checks ends in statusChanged with the total, the 1-based current row and the checked count.
 */
#include "lists/ui/ListView.h"

#include "lists/SqlListModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace qelvo {

namespace {

// Knows where the check box of a cell is drawn, so that a click on it can be told apart
// from a click that selects the row.
class CheckDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Returns an empty rect when the cell has no check indicator, so contains() is false and the
    // click is handled as a selection. It uses the widget's own style when the option has a
    // widget, so the rect matches where the box was painted.
    QRect checkRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator))
            return {};
        const QWidget *w = opt.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        return style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, w);
    }

    // A text cut short by its column ("现金+微信…") shows whole as the cell's tool tip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // The delegate shows its own tip only when the model supplies none. room is the text rect
        // less a margin on each side. Example: a 100 px text rect with a focus-frame margin metric
        // of 2 gives a margin of 3 and a room of 94, so a 95 px text gets the tip and a 94 px text
        // does not. Passing option.rect keeps the tip up only while the mouse stays in the cell.
        if (event && view && event->type() == QEvent::ToolTip && index.isValid()
            && !index.data(Qt::ToolTipRole).isValid()) {
            QStyleOptionViewItem opt(option);
            initStyleOption(&opt, index);
            const QStyle *style = view->style();
            const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, view) + 1;
            const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view).width() - 2 * margin;
            if (!opt.text.isEmpty() && opt.fontMetrics.horizontalAdvance(opt.text) > room) {
                QToolTip::showText(event->globalPos(), opt.text, view->viewport(), option.rect);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

} // namespace

ListView::ListView(QWidget *parent)
    : QTableView(parent)
{
    // The delegate is parented to the view, so it is deleted with it. isOnCheckBox relies on it
    // being a CheckDelegate to find the exact box.
    setItemDelegate(new CheckDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(false);
    setAlternatingRowColors(false); // the model colours odd rows itself
    setTabKeyNavigation(false);

    // Fixed row heights keep a million rows cheap: no row is ever measured.
    QHeaderView *vh = verticalHeader();
    vh->setVisible(false);
    vh->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font height plus 6. tellScreenRows also divides by this value.
    vh->setDefaultSectionSize(fontMetrics().height() + 6);

    QHeaderView *hh = horizontalHeader();
    hh->setSectionsClickable(true);
    hh->setHighlightSections(false);
    hh->setStretchLastSection(false);
    hh->setSortIndicatorShown(true);
    // Section -1 means no column shows an arrow until a SqlListModel reports its sort.
    hh->setSortIndicator(-1, Qt::AscendingOrder);
    hh->setSectionsMovable(false);
    connect(hh, &QHeaderView::sectionClicked, this, &ListView::onHeaderClicked);

    // Selected rows are drawn aqua, like checked rows.
    QPalette pal = palette();
    // Only the Active and Inactive groups are recoloured; the Disabled group keeps the style's
    // colours.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Highlight, SqlListModel::kCheckedRowColor);
        pal.setColor(g, QPalette::HighlightedText, Qt::black);
    }
    setPalette(pal);
}

void ListView::setModel(QAbstractItemModel *model)
{
    // The old model's connections are dropped first, so a model that outlives this view no longer
    // drives its status or header.
    for (const QMetaObject::Connection &c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();

    QTableView::setModel(model);
    // m_model stays null for any model that is not a SqlListModel. Check boxes, header sorting,
    // screen rows and the column layout are then off, and only the generic row signals feed the
    // status.
    m_model = qobject_cast<SqlListModel *>(model);
    // The arrow is cleared because the new model's sort is not yet known; sortChanged sets it
    // later.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (!model)
        return;

    m_modelConnections << connect(model, &QAbstractItemModel::modelReset, this, &ListView::onModelReset);
    m_modelConnections << connect(model, &QAbstractItemModel::rowsInserted, this, &ListView::emitStatus);
    m_modelConnections << connect(model, &QAbstractItemModel::rowsRemoved, this, &ListView::emitStatus);
    m_modelConnections << connect(model, &QAbstractItemModel::layoutChanged, this, &ListView::emitStatus);
    if (m_model) {
        m_modelConnections << connect(m_model, &SqlListModel::checkedCountChanged, this, &ListView::emitStatus);
        m_modelConnections << connect(m_model, &SqlListModel::countFinished, this, &ListView::emitStatus);
        m_modelConnections << connect(
            m_model, &SqlListModel::sortChanged, this,
            [this](int column, Qt::SortOrder order) { horizontalHeader()->setSortIndicator(column, order); });
    }
    // These run after connecting, so the new model starts with its widths and screen rows and the
    // status shows at once.
    applyColumnLayout();
    tellScreenRows();
    emitStatus();
}

void ListView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    tellScreenRows();
}

// The model reads the first and the last screen of a list alone: as many rows as show here.
void ListView::tellScreenRows()
{
    // Example: a 400 px viewport with 22 px rows gives 400 / 22 = 18, plus 1 for a partly shown
    // row, so 19. std::max keeps a zero row height from dividing by zero.
    if (m_model)
        m_model->setScreenRows(viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) + 1);
}

void ListView::applyColumnLayout()
{
    if (!m_model)
        return;
    const auto &cols = m_model->columns();
    // Hidden columns keep whatever width they had; only visible ones take the model's width.
    for (int c = 0; c < cols.size(); ++c) {
        setColumnHidden(c, !cols[c].visible);
        if (cols[c].visible)
            setColumnWidth(c, cols[c].width);
    }
}

void ListView::onModelReset()
{
    applyColumnLayout();
    emitStatus();
}

int ListView::currentRowNumber() const
{
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.row() + 1 : 0;
}

int ListView::totalCount() const
{
    return model() ? model()->rowCount() : 0;
}

int ListView::checkedCount() const
{
    return m_model ? m_model->checkedCount() : 0;
}

QList<QPair<int, int>> ListView::selectedRowRanges() const
{
    QList<QPair<int, int>> ranges;
    if (!selectionModel())
        return ranges;
    // Ranges are sorted by (top, bottom) and then merged when they overlap or touch. Example:
    // (5,7), (2,3), (4,4) sort to (2,3), (4,4), (5,7). Since 4 <= 3+1, the first two merge to
    // (2,4), and since 5 <= 4+1, that merges again to (2,7).
    for (const QItemSelectionRange &r : selectionModel()->selection())
        ranges << qMakePair(r.top(), r.bottom());
    std::sort(ranges.begin(), ranges.end());
    QList<QPair<int, int>> merged;
    for (const auto &r : std::as_const(ranges)) {
        if (!merged.isEmpty() && r.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, r.second);
        else
            merged << r;
    }
    return merged;
}

QList<int> ListView::targetRows() const
{
    // Checked rows win over any selection. Failing that, the current row counts if it is selected,
    // then the top row of the first selected range. A selection never yields more than one row.
    if (m_model && m_model->checkedCount() > 0)
        return m_model->checkedRows();
    const QModelIndex cur = currentIndex();
    if (cur.isValid() && selectionModel() && selectionModel()->isRowSelected(cur.row(), QModelIndex()))
        return {cur.row()};
    const auto ranges = selectedRowRanges();
    if (!ranges.isEmpty())
        return {ranges.first().first};
    return {};
}

bool ListView::isOnCheckBox(const QPoint &viewportPos) const
{
    if (!m_model || !m_model->isCheckable())
        return false;
    const QModelIndex idx = indexAt(viewportPos);
    // Only column 0 of a checkable SqlListModel can hold the box.
    if (!idx.isValid() || idx.column() != 0)
        return false;
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    // The rect is taken from visualRect, so the delegate's rect is in the same viewport
    // coordinates as viewportPos.
    opt.rect = visualRect(idx);
    if (auto *d = dynamic_cast<CheckDelegate *>(itemDelegateForIndex(idx)))
        return d->checkRect(opt, idx).contains(viewportPos);
    // With another delegate, the box is taken as a square as tall as the row at the cell's left
    // edge. Example: for a cell at x 0 with height 22, x 0 to 21 count as the box.
    return viewportPos.x() < opt.rect.left() + opt.rect.height(); // a foreign delegate: the left square
}

void ListView::toggleRowCheck(int row)
{
    if (!m_model || !m_model->isCheckable() || row < 0 || row >= m_model->rowCount())
        return;
    // The new state comes from the clicked row alone. Example: rows 3 to 5 are selected and only
    // row 4 is checked. A click on row 4's box gives false, and rows 3 to 5 all end up unchecked.
    const bool newState = !m_model->isChecked(row);
    const auto ranges = selectedRowRanges();
    int selectedRows = 0;
    bool rowSelected = false;
    for (const auto &r : ranges) {
        selectedRows += r.second - r.first + 1;
        rowSelected = rowSelected || (row >= r.first && row <= r.second);
    }
    // A click outside the selection, or with only one row selected, flips just the clicked row.
    if (rowSelected && selectedRows > 1) {
        for (const auto &r : ranges)
            m_model->setCheckedRange(r.first, r.second, newState);
    } else {
        m_model->setChecked(row, newState);
    }
}

void ListView::refresh()
{
    // The signal is emitted before the model reloads, so a screen's slot can change the condition
    // first.
    Q_EMIT refreshRequested();
    if (m_model)
        m_model->refresh();
    selectFirstRow();
}

void ListView::selectFirstRow()
{
    // With no rows the current index is cleared. emitStatus still runs in case no current row
    // existed to change.
    if (!model() || model()->rowCount() == 0) {
        setCurrentIndex({});
        emitStatus();
        return;
    }
    setCurrentIndex(model()->index(0, 0));
    scrollToTop();
    emitStatus();
}

void ListView::selectKey(const QVariant &key, int likelyRow)
{
    if (!m_model) {
        selectFirstRow();
        return;
    }
    const QString wanted = key.toString();
    int row = -1;
    // likelyRow is a cheap first check, compared by the key's string form; otherwise rowOfKey
    // searches for it. A key not found falls back to the first row.
    if (likelyRow >= 0 && likelyRow < m_model->rowCount() && m_model->keyAt(likelyRow).toString() == wanted)
        row = likelyRow;
    else
        row = m_model->rowOfKey(key);
    if (row < 0) {
        selectFirstRow();
        return;
    }
    const QModelIndex index = m_model->index(row, 0);
    setCurrentIndex(index);
    scrollTo(index);
    emitStatus();
}

void ListView::onHeaderClicked(int section)
{
    if (!m_model)
        return;
    // The selected row stays selected in its new place.
    const QModelIndex current = currentIndex();
    // The key is read before sorting, because the current row number no longer names the same
    // record afterwards.
    const QVariant key = current.isValid() ? m_model->keyAt(current.row()) : QVariant();
    m_model->toggleSort(section);
    horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    if (key.isValid() && !key.isNull())
        selectKey(key);
    else
        selectFirstRow();
}

void ListView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // The release that follows is swallowed too, so QTableView sees neither half of a box click.
    if (event->button() == Qt::LeftButton && isOnCheckBox(pos)) {
        // The selection stays as it is, so that a click on one check box can check all
        // selected rows.
        m_swallowRelease = true;
        setFocus(Qt::MouseFocusReason);
        toggleRowCheck(indexAt(pos).row());
        event->accept();
        return;
    }
    // Any other press clears the flag, so a leftover flag cannot swallow an ordinary release.
    m_swallowRelease = false;
    QTableView::mousePressEvent(event);
}

void ListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_swallowRelease) {
        m_swallowRelease = false;
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void ListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // A double click on the box is accepted without a second toggle, and its release is swallowed.
    if (event->button() == Qt::LeftButton && isOnCheckBox(pos)) {
        // The second press of the double click has already toggled the box; it is not
        // "open the row".
        m_swallowRelease = true;
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void ListView::keyPressEvent(QKeyEvent *event)
{
    // The keypad modifier is dropped, so keypad keys count as unmodified.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Space:
        // Space is accepted even with no current row, so it does nothing else in a checkable list.
        // In other lists it reaches QTableView.
        if (mods == Qt::NoModifier && m_model && m_model->isCheckable()) {
            if (currentIndex().isValid())
                toggleRowCheck(currentIndex().row());
            event->accept();
            return;
        }
        break;
    case Qt::Key_F5:
        if (mods == Qt::NoModifier) {
            refresh();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Ignoring the event lets it reach the parent, whose keyPressEvent closes the window.
        event->ignore(); // the window closes
        return;
    default: break;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex ListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // In a list of rows Home and End go to the first and the last row, not column.
    if (cursorAction == MoveHome || cursorAction == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(cursorAction, modifiers);
}

void ListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Only row changes are reported; moving between columns of the same row emits nothing.
    if (current.row() != previous.row() || current.isValid() != previous.isValid()) {
        Q_EMIT currentRowChanged(current.isValid() ? current.row() : -1);
        emitStatus();
    }
}

void ListView::emitStatus()
{
    Q_EMIT statusChanged(totalCount(), currentRowNumber(), checkedCount());
}

} // namespace qelvo
