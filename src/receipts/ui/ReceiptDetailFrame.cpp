/*
 * Builds a receipt entry screen whose middle is a grid of room lines. Room, stay-time, unit and
 * remark cells are edited through overlay widgets laid over the current cell; quantity, price and
 * amount are typed through the grid's own delegate. The column layout is loaded from the database:
 * grid column k (from 1) is table column k-1, and column 0 only sizes the row-number header. A
 * change of current cell runs onCurrentCellChanged, whose placeEditor moves the matching overlay
 * onto the cell; overlay text flows back into the item through writeEditorText, and itemChanged
 * drives line amounts and totals. m_placing stops that feedback while code itself fills cells or
 * overlays; Enter and Tab walk the cells row by row and leave the grid for the other-fees field
 * after the last shown cell.
 */
#include "receipts/ui/ReceiptDetailFrame.h"

#include "receipts/Amounts.h"
#include "receipts/ui/StayTimeField.h"
#include "store/ErrorLog.h"
#include "store/Settings.h"
#include "store/ShareDM.h"
#include "store/ui/LookupCombo.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

namespace qelvo {

namespace {

const QString kRoom = QStringLiteral("房号");
const QString kIn = QStringLiteral("入住时间");
const QString kOut = QStringLiteral("退房时间");
const QString kQty = QStringLiteral("数量");
const QString kUnit = QStringLiteral("单位");
const QString kPrice = QStringLiteral("单价");
const QString kAmt = QStringLiteral("房费");
const QString kRemark = QStringLiteral("备注");

// Line keys double as lookup keys into m_columnByKey; only columns carrying one of these eight
// keys can be shown or edited.
const QStringList &lineKeys()
{
    static const QStringList keys{kRoom, kIn, kOut, kQty, kUnit, kPrice, kAmt, kRemark};
    return keys;
}

} // namespace

// Cells typed in the grid itself: Enter commits and then moves on like everywhere else.
class LineCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Remembers the editor just opened so commitOpenEditor can flush it later; a QPointer reads as
    // null once the view has destroyed that editor.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        m_open = editor;
        return editor;
    }

    // Writes the text of a cell still being typed into the cell and closes its editor.
    void commitOpenEditor()
    {
        // The pointer is cleared before emitting, so a second call finds nothing and does nothing.
        if (QWidget *editor = m_open.data()) {
            m_open.clear();
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }

    // Asked on each unmodified Tab; when it returns true the Tab leaves the grid instead of
    // wrapping. If unset, Tab is handled as the base delegate handles it.
    std::function<bool()> leavesOnTab;

Q_SIGNALS:
    void enterCommitted();
    void tabOut();

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Enter is consumed so the view never sees it; enterCommitted lets the frame choose
            // the next cell itself.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                auto *editor = qobject_cast<QWidget *>(object);
                Q_EMIT commitData(editor);
                Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
                Q_EMIT enterCommitted();
                return true;
            }
            // The delegate's own Tab goes to the next cell whatever comes, from the last one
            // round to the first; from there it leaves the grid instead.
            if (key == Qt::Key_Tab && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier && leavesOnTab
                && leavesOnTab()) {
                auto *editor = qobject_cast<QWidget *>(object);
                Q_EMIT commitData(editor);
                Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
                Q_EMIT tabOut();
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // mutable because createEditor is const.
    mutable QPointer<QWidget> m_open;
};

// The grid passes Tab on to its next cell, and from the last one round to the first, so the
// fields after it could never be reached by Tab. Tab from the last cell, and Ctrl+Tab from any,
// leave it forward. Tab from a cell's own editor comes here too (focusNextPrevChild climbs
// to the grid). Ctrl+Tab is caught for the whole application while the focus is in the grid:
// the main window's tabs would otherwise take it to change the window.
class LineGrid : public QTableWidget
{
    Q_OBJECT

public:
    explicit LineGrid(QWidget *parent)
        : QTableWidget(parent)
    {
        // The application-wide filter is present only while the grid or one of its children has
        // the focus, so Ctrl+Tab anywhere else still reaches the main window's tabs.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (now && (now == this || isAncestorOf(now)))
                qApp->installEventFilter(this); // again: ahead of filters installed since
            else
                qApp->removeEventFilter(this);
        });
    }
    // Set by the frame; when it returns true, a forward focus move leaves the grid instead of
    // wrapping to the first cell.
    std::function<bool()> atLastCell;

Q_SIGNALS:
    void leaveForward();

protected:
    bool focusNextPrevChild(bool next) override
    {
        if (next && atLastCell && atLastCell()) {
            Q_EMIT leaveForward();
            return true;
        }
        return QTableWidget::focusNextPrevChild(next);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            auto *w = qobject_cast<QWidget *>(watched);
            // Only a plain Ctrl modifier matches; Ctrl+Shift+Tab carries Shift as well and passes
            // on.
            if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier && w
                && (w == this || isAncestorOf(w))) {
                Q_EMIT leaveForward();
                return true;
            }
        }
        return QTableWidget::eventFilter(watched, event);
    }
};

// buildGrid must run first, because layoutFrame places m_grid and lists it in the Enter order.
ReceiptDetailFrame::ReceiptDetailFrame(TShareDM1 &dm, Mode mode, QWidget *parent)
    : ReceiptEntryFrame(dm, BillWithLines, mode, parent)
{
    buildGrid();
    layoutFrame();
}

void ReceiptDetailFrame::buildGrid()
{
    // A database error is logged and leaves m_columns empty; the fallback below covers that.
    RunOrLogDbError(QStringLiteral("ReceiptEntry"), [&] { m_columns = LoadEntryGridColumns(dm()); });
    // Index 0 is never a cell column: it only gives the row-number header width. A lone fallback
    // entry therefore means no configured cell columns before the appends below.
    if (m_columns.isEmpty())
        m_columns.append({30, QStringLiteral("序"), QStringLiteral("序")});
    // Only the first column with a given key is mapped; later duplicates stay unmapped and are
    // hidden below.
    for (int k = 1; k < m_columns.size(); ++k) {
        if (!m_columnByKey.contains(m_columns.at(k).key))
            m_columnByKey.insert(m_columns.at(k).key, k);
    }
    // A line column missing from the layout still exists, hidden, so nothing typed is lost.
    for (const QString &key : lineKeys()) {
        if (!m_columnByKey.contains(key)) {
            m_columns.append({0, key, key});
            m_columnByKey.insert(key, m_columns.size() - 1);
        }
    }

    auto *grid = new LineGrid(this);
    grid->atLastCell = [this] { return atLastCell(); };
    connect(grid, &LineGrid::leaveForward, this, &ReceiptDetailFrame::leaveGrid);
    m_grid = grid;
    m_grid->setColumnCount(m_columns.size() - 1);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
                            | QAbstractItemView::EditKeyPressed);
    m_grid->setToolTip(QStringLiteral("单击右键可删除当前行数据"));
    m_grid->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // The row-number header is at least 20 pixels wide, even when column 0 is configured narrower
    // or zero.
    m_grid->verticalHeader()->setFixedWidth(std::max(m_columns.first().width, 20));
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(24);
    QStringList headings;
    for (int k = 1; k < m_columns.size(); ++k) {
        const EntryGridColumn &c = m_columns.at(k);
        headings << c.caption;
        // A column shows only if it carries a line key, is that key's mapped column and has a
        // positive width. For example, a second 房号 column at index 5 maps nowhere and stays
        // hidden.
        const bool lineColumn = lineKeys().contains(c.key) && m_columnByKey.value(c.key) == k;
        m_grid->setColumnHidden(k - 1, c.width <= 0 || !lineColumn);
        if (c.width > 0)
            m_grid->setColumnWidth(k - 1, c.width);
    }
    m_grid->setHorizontalHeaderLabels(headings);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_delegate = new LineCellDelegate(m_grid);
    // Both Tab routes ask the same atLastCell: one from an open cell editor through the delegate,
    // and one from the grid through focusNextPrevChild.
    m_delegate->leavesOnTab = [this] { return atLastCell(); };
    connect(m_delegate, &LineCellDelegate::tabOut, this, &ReceiptDetailFrame::leaveGrid);
    m_grid->setItemDelegate(m_delegate);
    // Enter on the grid itself, with no editor open, is handled by this frame's eventFilter.
    m_grid->installEventFilter(this);

    auto *menu = new QMenu(m_grid);
    QAction *clearRow = menu->addAction(QStringLiteral("清空当前行数据"));
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint &pos) { menu->popup(m_grid->viewport()->mapToGlobal(pos)); });
    // The action is enabled or disabled just before each popup, so it follows the lock state at
    // that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, clearRow] { clearRow->setEnabled(!isLocked()); });
    connect(clearRow, &QAction::triggered, this, [this] {
        if (isLocked())
            return;
        // Every column of the current row is cleared, hidden ones included; placeEditor then
        // refreshes the overlay text from the emptied cell.
        for (int c = 0; c < m_grid->columnCount(); ++c)
            m_grid->item(m_row - 1, c)->setText(QString());
        placeEditor();
        recomputeTotals();
    });

    // The overlays are viewport children, so visualItemRect rects serve directly as their
    // geometry.
    QWidget *viewport = m_grid->viewport();
    m_roomCombo = new LookupCombo(dm(), viewport);
    // Searches aa_goods by tablecode, name or namecode, puts tablecode in the cell, and lists
    // tablecode, name and price in the popup under the three captions.
    m_roomCombo->setSearch(
        QStringLiteral("aa_goods"), {QStringLiteral("tablecode"), QStringLiteral("name"), QStringLiteral("namecode")},
        QStringLiteral("tablecode"), {QStringLiteral("tablecode"), QStringLiteral("name"), QStringLiteral("price")},
        {QStringLiteral("房号"), QStringLiteral("名称"), QStringLiteral("单价")});
    m_roomCombo->setFlipBelowPixels(90);
    m_inField = new StayTimeField(viewport);
    m_outField = new StayTimeField(viewport);
    m_outField->setCheckOut(true);
    m_unitCombo = new QComboBox(viewport);
    m_lineRemarkCombo = new QComboBox(viewport);
    // The filter is installed on both the combo and its line edit, since Enter may reach either
    // one depending on which holds the focus.
    for (QComboBox *c : {m_unitCombo, m_lineRemarkCombo}) {
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->installEventFilter(this);
        c->lineEdit()->installEventFilter(this);
        connect(c, &QComboBox::editTextChanged, this, &ReceiptDetailFrame::writeEditorText);
    }
    // The overlays start hidden; placeEditor shows one when a cell is entered.
    hideEditors();

    connect(m_roomCombo, &LookupCombo::textChanged, this, &ReceiptDetailFrame::writeEditorText);
    connect(m_roomCombo, &LookupCombo::picked, this, &ReceiptDetailFrame::onRoomPicked);
    // A room number that is typed and confirmed with Enter, without a pick from the list, still
    // gets a default price and quantity.
    connect(m_roomCombo, &LookupCombo::enterPressed, this, [this] {
        fillRoomDefaults(m_row);
        enterInGrid();
    });
    connect(m_roomCombo, &LookupCombo::focusLeft, this, [this] { fillRoomDefaults(m_row); });
    for (StayTimeField *f : {m_inField, m_outField}) {
        // Each change of either stay time goes into its cell and then recomputes the quantity from
        // the pair.
        connect(f, &StayTimeField::textChanged, this, [this](const QString &t) {
            writeEditorText(t);
            computeStay(m_row);
        });
        connect(f, &StayTimeField::enterPressed, this, &ReceiptDetailFrame::enterInGrid);
    }
    connect(m_delegate, &LineCellDelegate::enterCommitted, this, &ReceiptDetailFrame::enterInGrid);
    connect(m_grid, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { onCurrentCellChanged(row, column); });
    // Edits made by code while placing, or before the frame is ready, change nothing else.
    // Otherwise a quantity or price edit recomputes the line, and an amount or room edit
    // recomputes only the totals, since SumLineAmounts reads both.
    connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (m_placing || !isReady())
            return;
        const int column = item->column() + 1;
        if (column == columnOf(kQty) || column == columnOf(kPrice))
            computeLine(item->row() + 1, column);
        else if (column == columnOf(kAmt) || column == columnOf(kRoom))
            recomputeTotals();
    });
    // Keeps the overlay over its cell when the grid scrolls or a column is resized.
    auto reposition = [this] { placeEditor(); };
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, reposition);
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, reposition);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, this, reposition);
}

void ReceiptDetailFrame::layoutFrame()
{
    auto *outer = new QVBoxLayout(this);
    auto *titleRow = new QGridLayout;
    m_title = new QLabel(mode() == Mode::New ? QStringLiteral("单据录入") : QStringLiteral("修改单据"), this);
    QFont f = m_title->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    m_title->setFont(f);
    titleRow->addWidget(m_title, 0, 0);
    titleRow->addWidget(fixedLabel(billDateEdit(), QStringLiteral("开单日期：")), 0, 2);
    titleRow->addWidget(billDateEdit(), 0, 3);
    titleRow->addWidget(fixedLabel(billCodeEdit(), QStringLiteral("单据编号：")), 0, 4);
    titleRow->addWidget(billCodeEdit(), 0, 5);
    titleRow->addWidget(fixedLabel(operatorEdit(), QStringLiteral("开单人：")), 0, 6);
    titleRow->addWidget(operatorEdit(), 0, 7);
    titleRow->setColumnStretch(1, 1);
    outer->addLayout(titleRow);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(2);
    // Each slot is a label in column slot*2 and its field in slot*2+1; only the field columns
    // stretch.
    auto put = [&](int row, int slot, QWidget *field, QLabel *label) {
        fields->addWidget(label, row, slot * 2);
        fields->addWidget(field, row, slot * 2 + 1);
    };
    put(0, 0, customerCombo(), captionLabel(customerCombo(), QStringLiteral("客户名称")));
    put(0, 1, linkmanEdit(), captionLabel(linkmanEdit(), QStringLiteral("联系人")));
    put(0, 2, phoneEdit(), captionLabel(phoneEdit(), QStringLiteral("联系电话")));
    put(0, 3, addressEdit(), captionLabel(addressEdit(), QStringLiteral("地址")));
    put(1, 0, idCardEdit(), captionLabel(idCardEdit(), QStringLiteral("证件号码")));
    put(1, 1, supervisorCombo(), captionLabel(supervisorCombo(), QStringLiteral("主管")));
    put(1, 2, accountantCombo(), captionLabel(accountantCombo(), QStringLiteral("会计")));
    put(1, 3, cashierCombo(), captionLabel(cashierCombo(), QStringLiteral("收款人")));
    put(2, 0, paymentCombo(), captionLabel(paymentCombo(), QStringLiteral("收款方式")));
    fields->addWidget(captionLabel(remarkCombo(), QStringLiteral("备注")), 2, 2);
    // The remark field spans columns 3 to 7, the width of the remaining slots on that row.
    fields->addWidget(remarkCombo(), 2, 3, 1, 5);
    for (int slot = 0; slot < 4; ++slot)
        fields->setColumnStretch(slot * 2 + 1, 1);
    outer->addLayout(fields);

    outer->addWidget(m_grid, 1);

    auto *totals = new QGridLayout;
    totals->setHorizontalSpacing(2);
    auto putTotal = [&](int row, int slot, QWidget *field, const QString &caption) {
        totals->addWidget(captionLabel(field, caption), row, slot * 2);
        totals->addWidget(field, row, slot * 2 + 1);
    };
    putTotal(0, 0, otherFeesEdit(), QStringLiteral("其它费用"));
    putTotal(0, 1, depositEdit(), QStringLiteral("押金"));
    putTotal(0, 2, discountEdit(), QStringLiteral("优惠金额"));
    putTotal(0, 3, amountDueEdit(), QStringLiteral("应收金额"));
    putTotal(1, 0, amountReceivedEdit(), QStringLiteral("实收金额"));
    totals->addWidget(captionLabel(capitalEdit(), QStringLiteral("大写金额")), 1, 2);
    totals->addWidget(capitalEdit(), 1, 3);
    totals->addWidget(hintLabel(), 1, 4, 1, 4);
    for (int slot = 0; slot < 4; ++slot)
        totals->setColumnStretch(slot * 2 + 1, 1);
    outer->addLayout(totals);
    outer->addWidget(bottomBar());

    // The grid sits between the remark field and other fees in the Enter order; inside the grid,
    // enterInGrid and leaveGrid take over.
    setEnterOrder(
        {billDateEdit(),       billCodeEdit(), operatorEdit(),    customerCombo(),   linkmanEdit(),  phoneEdit(),
         addressEdit(),        idCardEdit(),   supervisorCombo(), accountantCombo(), cashierCombo(), paymentCombo(),
         remarkCombo(),        m_grid,         otherFeesEdit(),   depositEdit(),     discountEdit(), amountDueEdit(),
         amountReceivedEdit(), capitalEdit()});
}

void ReceiptDetailFrame::focusFirstField()
{
    focusAtEnd(customerCombo());
}

// After a customer is picked, the focus skips the contact and ID fields and goes to the
// supervisor.
QWidget *ReceiptDetailFrame::afterCustomerPicked() const
{
    return supervisorCombo();
}

int ReceiptDetailFrame::rowCount() const
{
    return m_grid->rowCount();
}

int ReceiptDetailFrame::columnOf(const QString &key) const
{
    // buildGrid appends every missing line key, so line keys never yield 0 here.
    return m_columnByKey.value(key, 0);
}

int ReceiptDetailFrame::tableColumn(const QString &key) const
{
    return columnOf(key) - 1;
}

QString ReceiptDetailFrame::headingOf(const QString &key) const
{
    // For an unmapped key columnOf gives 0, so the caption of the row-number entry is returned.
    const int k = columnOf(key);
    return m_columns.value(k).caption;
}

QString ReceiptDetailFrame::currentKey() const
{
    return m_columns.value(m_column).key;
}

QString ReceiptDetailFrame::cellText(int row, const QString &key) const
{
    // Rows are 1-based; a row out of range or an unmapped key gives an empty string.
    const int c = tableColumn(key);
    if (row < 1 || row > m_grid->rowCount() || c < 0)
        return QString();
    const QTableWidgetItem *item = m_grid->item(row - 1, c);
    return item ? item->text() : QString();
}

void ReceiptDetailFrame::setCellText(int row, const QString &key, const QString &text)
{
    const int c = tableColumn(key);
    if (row < 1 || row > m_grid->rowCount() || c < 0)
        return;
    m_grid->item(row - 1, c)->setText(text);
    // When the changed cell is the current one, the overlay is refreshed so it shows the new text.
    if (row == m_row && c == m_column - 1)
        placeEditor();
}

void ReceiptDetailFrame::setCurrentCell(int row, const QString &key)
{
    const int c = tableColumn(key);
    if (row < 1 || row > m_grid->rowCount() || c < 0)
        return;
    // QTableWidget emits no currentCellChanged for a cell that is already current, so the handler
    // is called directly to re-place the overlay.
    if (m_grid->currentRow() == row - 1 && m_grid->currentColumn() == c)
        onCurrentCellChanged(row - 1, c);
    else
        m_grid->setCurrentCell(row - 1, c);
}

void ReceiptDetailFrame::setGridRows(int rows)
{
    // Readiness is dropped while rows are rebuilt, so the itemChanged handler and the totals stay
    // idle; it is then restored to its earlier value.
    const bool wasReady = isReady();
    setReady(false);
    // Overlays are hidden and the focus is pulled out of the viewport before rows go away, so no
    // overlay stays over a vanished cell.
    hideEditors();
    m_grid->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        auto *number = new QTableWidgetItem(QString::number(r + 1));
        number->setTextAlignment(Qt::AlignCenter);
        m_grid->setVerticalHeaderItem(r, number);
        for (int c = 0; c < m_grid->columnCount(); ++c) {
            auto *item = new QTableWidgetItem;
            const QString &key = m_columns.value(c + 1).key;
            if (key == kQty || key == kPrice || key == kAmt)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Non-line columns still get an item, hidden and read-only, so every table cell has
            // one.
            if (!lineKeys().contains(key))
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            m_grid->setItem(r, c, item);
        }
    }
    setReady(wasReady);
}

void ReceiptDetailFrame::resetLines()
{
    // The configured row count minus one, but at least one row: rowcnt 10 gives 9 rows, and rowcnt
    // 0 or 1 gives 1.
    setGridRows(std::max(Settings().rowcnt - 1, 1));
    // The cached cell is reset before setCurrentCell, so it cannot point past a shrunken grid.
    m_row = 1;
    m_column = columnOf(kRoom);
    setCurrentCell(1, kRoom);
}

void ReceiptDetailFrame::showLines(const Receipt &receipt)
{
    // A receipt with more lines than the configured rows keeps every line.
    const int rows = std::max<int>(std::max(Settings().rowcnt - 1, 1), receipt.lines.size());
    setGridRows(rows);
    // While m_placing is set, the itemChanged handler does not recompute amounts, so the stored
    // values are shown as saved.
    m_placing = true;
    for (int i = 0; i < receipt.lines.size(); ++i) {
        const ReceiptLine &l = receipt.lines.at(i);
        const int r = i + 1;
        setCellText(r, kRoom, l.room);
        setCellText(r, kIn, l.indate);
        setCellText(r, kOut, l.outdate);
        setCellText(r, kQty, l.qty);
        setCellText(r, kUnit, l.unit);
        setCellText(r, kPrice, l.price);
        setCellText(r, kAmt, l.amt);
        setCellText(r, kRemark, l.remark);
    }
    m_placing = false;
    setCurrentCell(1, kRoom);
}

void ReceiptDetailFrame::collectLines(Receipt &receipt) const
{
    // Every grid row becomes a line, empty rows included.
    for (int r = 1; r <= m_grid->rowCount(); ++r) {
        ReceiptLine l;
        l.room = cellText(r, kRoom);
        l.indate = cellText(r, kIn);
        l.outdate = cellText(r, kOut);
        l.qty = cellText(r, kQty);
        l.unit = cellText(r, kUnit);
        l.price = cellText(r, kPrice);
        l.amt = cellText(r, kAmt);
        l.remark = cellText(r, kRemark);
        receipt.lines << l;
    }
}

void ReceiptDetailFrame::loadLineLists()
{
    fillNameList(m_unitCombo, QStringLiteral("aa_unit"));
    fillNameList(m_lineRemarkCombo, QStringLiteral("aa_remark"));
}

void ReceiptDetailFrame::onCurrentCellChanged(int row, int column)
{
    // Qt reports -1 when no cell is current; the cached cell is then kept.
    if (row < 0 || column < 0)
        return;
    m_row = row + 1;
    m_column = column + 1;
    // Arriving on a quantity or price cell recomputes its amount; the totals are recomputed on
    // every move.
    computeLine(m_row, m_column);
    placeEditor();
}

QWidget *ReceiptDetailFrame::editorForColumn(int column) const
{
    const QString key = m_columns.value(column).key;
    // Only a key's mapped column gets an overlay. Duplicates, and the 数量, 单价 and 房费 columns, are
    // typed through the delegate.
    if (column != columnOf(key))
        return nullptr;
    if (key == kRoom)
        return m_roomCombo;
    if (key == kIn)
        return m_inField;
    if (key == kOut)
        return m_outField;
    if (key == kUnit)
        return m_unitCombo;
    if (key == kRemark)
        return m_lineRemarkCombo;
    return nullptr;
}

void ReceiptDetailFrame::hideEditors()
{
    // The focus leaves the viewport before the overlays hide, for the reason given in placeEditor.
    if (QWidget *f = QApplication::focusWidget(); f && m_grid && m_grid->viewport()->isAncestorOf(f))
        m_grid->setFocus();
    if (m_roomCombo)
        m_roomCombo->hidePopup();
    for (QWidget *w : QList<QWidget *>{m_roomCombo, m_inField, m_outField, m_unitCombo, m_lineRemarkCombo}) {
        if (w)
            w->hide();
    }
}

void ReceiptDetailFrame::placeEditor()
{
    // No overlay is used for a hidden column, a row without an item, or a column that has none.
    QWidget *editor = editorForColumn(m_column);
    const QTableWidgetItem *item = m_grid->item(m_row - 1, m_column - 1);
    if (!item || m_grid->isColumnHidden(m_column - 1))
        editor = nullptr;
    // Focus moves before the old editor hides: hiding a focused child would hand the
    // focus to the grid, which takes it as Tab and moves to the next cell.
    if (editor) {
        // Filling the overlay fires its text signals; m_placing makes writeEditorText ignore them,
        // so the cell is not rewritten with its own text.
        m_placing = true;
        const QString text = item->text();
        if (editor == m_roomCombo)
            m_roomCombo->setText(text);
        else if (auto *f = qobject_cast<StayTimeField *>(editor))
            f->setText(text);
        else if (auto *c = qobject_cast<QComboBox *>(editor))
            c->setEditText(text);
        m_placing = false;
        // The overlay takes the cell's rect in viewport coordinates and is raised above the cell.
        editor->setGeometry(m_grid->visualItemRect(item));
        editor->show();
        editor->raise();
        focusAtEnd(editor);
    } else if (QWidget *f = QApplication::focusWidget(); f && m_grid->viewport()->isAncestorOf(f)) {
        m_grid->setFocus();
    }
    if (m_roomCombo != editor)
        m_roomCombo->hidePopup();
    for (QWidget *w : QList<QWidget *>{m_roomCombo, m_inField, m_outField, m_unitCombo, m_lineRemarkCombo}) {
        if (w != editor)
            w->hide();
    }
}

void ReceiptDetailFrame::writeEditorText(const QString &text)
{
    // Ignored while locked, so text shown in read-only overlays is never written back.
    if (m_placing || isLocked())
        return;
    if (QTableWidgetItem *item = m_grid->item(m_row - 1, m_column - 1)) {
        // Unchanged text is not set again, so no extra itemChanged fires.
        if (item->text() != text)
            item->setText(text);
    }
}

void ReceiptDetailFrame::computeLine(int row, int column)
{
    // The amount is computed only for a row that has a room, and only when the cell in question is
    // quantity or price.
    if (isReady() && !cellText(row, kRoom).trimmed().isEmpty()
        && (column == columnOf(kQty) || column == columnOf(kPrice))) {
        // LineAmountText applies the configured formula to quantity and price; when it yields no
        // value, the amount is left as typed.
        if (const std::optional<QString> amount
            = LineAmountText(Settings().lineFormula, cellText(row, kQty), cellText(row, kPrice))) {
            if (cellText(row, kAmt) != *amount)
                setCellText(row, kAmt, *amount);
        }
    }
    recomputeTotals();
}

void ReceiptDetailFrame::computeStay(int row)
{
    if (!isReady() || m_placing)
        return;
    const QString in = cellText(row, kIn);
    const QString out = cellText(row, kOut);
    // Both times are needed; with either one empty, the quantity is left alone.
    if (in.isEmpty() || out.isEmpty())
        return;
    // StayQuantity turns the two times into a count, using the calchours setting. The count
    // replaces the quantity, and computeLine then updates the amount and totals.
    if (const std::optional<int> qty = StayQuantity(in, out, Settings().calchours)) {
        setCellText(row, kQty, QString::number(*qty));
        computeLine(row, columnOf(kQty));
    }
}

void ReceiptDetailFrame::recomputeTotals()
{
    if (!isReady())
        return;
    QList<GridAmount> rows;
    // Each row passes its room and amount to SumLineAmounts; the sum is kept in m_amt.
    for (int r = 1; r <= m_grid->rowCount(); ++r)
        rows.append({cellText(r, kRoom), cellText(r, kAmt)});
    m_amt = SumLineAmounts(rows);
    // The amount due combines the line sum with the other-fees, deposit and discount fields.
    amountDueEdit()->setText(AmountDue(m_amt, otherFeesEdit()->text(), depositEdit()->text(), discountEdit()->text()));
    // With sync_ys2ss set, the received amount follows the amount due and the capital field is
    // filled from it; an unparsable amount leaves the capital text unchanged.
    if (Settings().sync_ys2ss) {
        amountReceivedEdit()->setText(amountDueEdit()->text());
        if (const std::optional<double> v = ParseAmount(amountReceivedEdit()->text()))
            capitalEdit()->setText(AmtToCN(*v));
    }
}

void ReceiptDetailFrame::fillRoomDefaults(int row)
{
    // Only a row with a room gets defaults, and only empty cells are filled: price 0 and quantity
    // 1.
    if (cellText(row, kRoom).trimmed().isEmpty())
        return;
    if (cellText(row, kPrice).isEmpty())
        setCellText(row, kPrice, QStringLiteral("0"));
    if (cellText(row, kQty).isEmpty())
        setCellText(row, kQty, QStringLiteral("1"));
}

void ReceiptDetailFrame::onRoomPicked(const QSqlRecord &record)
{
    // The row is captured before anything can move the current cell.
    const int row = m_row;
    // The combo text is set under m_placing so writeEditorText does not also write it; the cell is
    // written explicitly just below.
    m_placing = true;
    m_roomCombo->setText(record.value(QStringLiteral("tablecode")).toString());
    m_placing = false;
    setCellText(row, kRoom, record.value(QStringLiteral("tablecode")).toString());
    // A pick overwrites check-in, price, unit and quantity whatever they held, then prices the
    // line from the price column.
    setCellText(row, kIn, ProposedCheckIn());
    setCellText(row, kPrice, FormatGeneral(record.value(QStringLiteral("price")).toDouble()));
    setCellText(row, kUnit, record.value(QStringLiteral("unit_name")).toString());
    setCellText(row, kQty, QStringLiteral("1"));
    computeLine(row, columnOf(kPrice));
    enterInGrid();
}

void ReceiptDetailFrame::enterInGrid()
{
    // last is the highest grid column index; index 0 is the row-number column.
    const int last = m_columns.size() - 1;
    const int rows = m_grid->rowCount();
    int row = m_row;
    int column = -1;
    if (m_column < last) {
        for (int k = m_column + 1; k <= last; ++k) {
            if (!m_grid->isColumnHidden(k - 1)) {
                column = k;
                break;
            }
        }
    }
    // With no shown column left, the move wraps to the room column of the next row, for example
    // from the last shown column of row 3 to 房号 of row 4.
    if (column < 0) {
        if (row >= rows) {
            // Past the last cell of the last row the totals come next.
            leaveGrid();
            return;
        }
        ++row;
        column = columnOf(kRoom);
    }
    // The focus goes to the grid before the move, so placeEditor can hand it on to the new
    // overlay; a cell without an overlay keeps the focus on the grid.
    m_grid->setFocus();
    m_grid->setCurrentCell(row - 1, column - 1);
    if (!editorForColumn(column))
        m_grid->setFocus();
}

bool ReceiptDetailFrame::atLastCell() const
{
    // True only on the last row when no shown column lies to the right of the current one.
    if (m_row < m_grid->rowCount())
        return false;
    for (int k = m_column + 1; k < m_columns.size(); ++k) {
        if (!m_grid->isColumnHidden(k - 1))
            return false;
    }
    return true;
}

void ReceiptDetailFrame::leaveGrid()
{
    // The focus moves out first, so hideEditors finds it outside the viewport and does not pull it
    // back to the grid.
    focusAtEnd(otherFeesEdit());
    hideEditors();
}

void ReceiptDetailFrame::commitPendingEdits()
{
    // The base class commits first, then any text still open in a delegate editor is committed,
    // then the current row gets default price and quantity if it has a room.
    ReceiptEntryFrame::commitPendingEdits();
    commitOpenEditor();
    fillRoomDefaults(m_row);
}

void ReceiptDetailFrame::commitOpenEditor()
{
    m_delegate->commitOpenEditor();
}

void ReceiptDetailFrame::setLinesLocked(bool locked)
{
    // An open cell editor is committed before the triggers are turned off, so text typed before
    // locking is kept.
    if (locked)
        m_delegate->commitOpenEditor();
    m_grid->setEditTriggers(locked ? QAbstractItemView::NoEditTriggers
                                   : QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
                                    | QAbstractItemView::EditKeyPressed);
    m_roomCombo->setReadOnly(locked);
    m_inField->setReadOnly(locked);
    m_outField->setReadOnly(locked);
    for (QComboBox *c : {m_unitCombo, m_lineRemarkCombo})
        c->setEnabled(!locked);
}

void ReceiptDetailFrame::completeCheckOptions(ReceiptCheckOptions &options) const
{
    // The configured captions are passed on, so checks name the columns as the grid shows them.
    options.qtyCaption = headingOf(kQty);
    options.priceCaption = headingOf(kPrice);
    options.amtCaption = headingOf(kAmt);
}

void ReceiptDetailFrame::focusFailedCheck(const ReceiptCheck &check)
{
    if (check.field != ReceiptField::GridCell) {
        ReceiptEntryFrame::focusFailedCheck(check);
        return;
    }
    // Room is the fallback column; only quantity, price and amount map to their own columns.
    QString key = kRoom;
    switch (check.column) {
    case ReceiptColumn::Qty: key = kQty; break;
    case ReceiptColumn::Price: key = kPrice; break;
    case ReceiptColumn::Amt: key = kAmt; break;
    default: break;
    }
    m_grid->setFocus();
    // A check row below 1 is taken as row 1.
    setCurrentCell(std::max(check.row, 1), key);
}

bool ReceiptDetailFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Enter reaching the grid itself means no cell editor is open; it moves on the same way
        // Enter in an editor does.
        if (enter && watched == m_grid) {
            enterInGrid();
            return true;
        }
        // Enter in the unit or remark overlay, on either the combo or its line edit, moves to the
        // next cell and is consumed.
        if (enter
            && (watched == m_unitCombo || watched == m_unitCombo->lineEdit() || watched == m_lineRemarkCombo
                || watched == m_lineRemarkCombo->lineEdit())) {
            enterInGrid();
            return true;
        }
        // Enter on the header's last field goes into the grid at the current row.
        if (enter && (watched == remarkCombo() || watched == remarkCombo()->lineEdit())) {
            m_grid->setFocus();
            setCurrentCell(m_row, kRoom);
            return true;
        }
    }
    return ReceiptEntryFrame::eventFilter(watched, event);
}

} // namespace qelvo

#include "ReceiptDetailFrame.moc"
