/*
 * Builds the single-room receipt screen on top of ReceiptEntryFrame: a room lookup, check-in and
 * check-out fields, quantity, unit and price, set in a grid among the base frame's header, amount
 * and signature fields. The base frame drives a receipt through the overrides here: resetLines
 * fills defaults for a new one, showLines loads the first stored line, collectLines writes exactly
 * one line back and setLinesLocked freezes these fields. Edits cascade: a change to either stay
 * time recomputes the quantity, and a change to quantity or price recomputes the amount due, both
 * ignored until isReady() holds. m_proposedIn remembers the check-in text the frame itself
 * proposed, so it can follow the clock until the operator changes it.
 */
#include "receipts/ui/ReceiptOneRoomFrame.h"

#include "receipts/Amounts.h"
#include "receipts/ui/StayTimeField.h"
#include "store/Settings.h"
#include "store/ShareDM.h"
#include "store/ui/LookupCombo.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSqlRecord>
#include <QVBoxLayout>

namespace qelvo {

// Widgets are created and wired first; layoutFrame runs last because it places them, sets the
// Enter order over them and fixes the frame size from the finished layout.
ReceiptOneRoomFrame::ReceiptOneRoomFrame(TShareDM1 &dm, Mode mode, QWidget *parent)
    : ReceiptEntryFrame(dm, BillWithoutLines, mode, parent)
{
    m_room = new LookupCombo(dm, this);
    // The lookup matches the typed text against tablecode, name or namecode in aa_goods and lists
    // code, name and price; the picked handler below also reads unit_name from the chosen record.
    m_room->setSearch(
        QStringLiteral("aa_goods"), {QStringLiteral("tablecode"), QStringLiteral("name"), QStringLiteral("namecode")},
        QStringLiteral("tablecode"), {QStringLiteral("tablecode"), QStringLiteral("name"), QStringLiteral("price")},
        {QStringLiteral("房号"), QStringLiteral("名称"), QStringLiteral("单价")});
    m_in = new StayTimeField(this);
    m_out = new StayTimeField(this);
    m_out->setCheckOut(true);
    m_qty = new QLineEdit(this);
    m_qty->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_unit = new QComboBox(this);
    m_unit->setEditable(true);
    m_unit->setInsertPolicy(QComboBox::NoInsert);
    // Both the combo and its inner line edit are filtered, since typing in an editable combo goes
    // to the line edit; eventFilter turns Enter on either into a move to the next field.
    m_unit->installEventFilter(this);
    m_unit->lineEdit()->installEventFilter(this);
    m_price = new QLineEdit(this);
    m_price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    paymentCombo()->setPopupAbove(true);
    for (QWidget *w : {static_cast<QWidget *>(m_qty), static_cast<QWidget *>(m_price)})
        w->installEventFilter(this);

    // A picked room fills code, unit and price, recomputes the totals and skips to the customer,
    // so the operator goes from room straight to customer name.
    connect(m_room, &LookupCombo::picked, this, [this](const QSqlRecord &r) {
        m_room->setText(r.value(QStringLiteral("tablecode")).toString());
        m_unit->setEditText(r.value(QStringLiteral("unit_name")).toString());
        m_price->setText(FormatGeneral(r.value(QStringLiteral("price")).toDouble()));
        recomputeTotals();
        refreshProposedCheckIn();
        focusAtEnd(customerCombo());
    });
    // Enter on a typed room that was not picked: a room the last search did not find gets price 0
    // before focus moves on.
    connect(m_room, &LookupCombo::enterPressed, this, [this] {
        applyUnknownRoomPrice();
        refreshProposedCheckIn();
        focusAtEnd(customerCombo());
    });
    // Leaving the room field applies the same unknown-room rule as Enter.
    connect(m_room, &LookupCombo::focusLeft, this, &ReceiptOneRoomFrame::applyUnknownRoomPrice);
    // Focus entering the check-in text is watched so eventFilter can bring a still-untouched
    // proposed check-in up to the current time.
    m_in->lineEdit()->installEventFilter(this);
    for (StayTimeField *f : {m_in, m_out}) {
        // Any change to either time recomputes the quantity; setting the quantity then recomputes
        // the totals through m_qty's textChanged.
        connect(f, &StayTimeField::textChanged, this, [this] { computeStay(); });
        connect(f, &StayTimeField::enterPressed, this, [this, f] { focusNextAfter(f); });
    }
    connect(m_qty, &QLineEdit::textChanged, this, [this] { recomputeTotals(); });
    connect(m_price, &QLineEdit::textChanged, this, [this] { recomputeTotals(); });
    layoutFrame();
}

void ReceiptOneRoomFrame::layoutFrame()
{
    auto *outer = new QHBoxLayout(this);
    auto *paper = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("收款收据"), this);
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setPointSize(tf.pointSize() + 8);
    tf.setBold(true);
    tf.setUnderline(true);
    title->setFont(tf);
    paper->addWidget(title);

    auto *g = new QGridLayout;
    g->setHorizontalSpacing(2);
    // Slot n of a row takes grid column 2n for the label and 2n+1 for the field; span widens only
    // the field. Example: put(2, 2, idCardEdit(), …, 3) puts the label in column 4 and the field
    // across columns 5 to 7.
    auto put = [&](int row, int slot, QWidget *field, QLabel *label, int span = 1) {
        g->addWidget(label, row, slot * 2);
        g->addWidget(field, row, slot * 2 + 1, 1, span);
    };
    put(0, 0, billDateEdit(), fixedLabel(billDateEdit(), QStringLiteral("开单日期：")));
    put(0, 1, billCodeEdit(), fixedLabel(billCodeEdit(), QStringLiteral("单据编号：")));
    put(0, 2, operatorEdit(), fixedLabel(operatorEdit(), QStringLiteral("开单人：")));
    put(1, 0, m_room, fixedLabel(m_room, QStringLiteral("房号：")));
    put(1, 1, customerCombo(), captionLabel(customerCombo(), QStringLiteral("客户名称")));
    put(1, 2, linkmanEdit(), captionLabel(linkmanEdit(), QStringLiteral("联系人")));
    put(1, 3, phoneEdit(), captionLabel(phoneEdit(), QStringLiteral("联系电话")));
    put(2, 0, addressEdit(), captionLabel(addressEdit(), QStringLiteral("地址")), 3);
    put(2, 2, idCardEdit(), captionLabel(idCardEdit(), QStringLiteral("证件号码")), 3);
    put(3, 0, m_in, fixedLabel(m_in, QStringLiteral("入住时间：")));
    put(3, 1, m_out, fixedLabel(m_out, QStringLiteral("退房时间：")));
    // Quantity and unit share one slot at a 2:1 width ratio, and the slot's label is tied to the
    // quantity edit.
    auto *qtyBox = new QWidget(this);
    auto *qtyLayout = new QHBoxLayout(qtyBox);
    qtyLayout->setContentsMargins(0, 0, 0, 0);
    qtyLayout->setSpacing(2);
    qtyLayout->addWidget(m_qty, 2);
    qtyLayout->addWidget(m_unit, 1);
    put(3, 2, qtyBox, fixedLabel(m_qty, QStringLiteral("数量：")));
    put(3, 3, m_price, fixedLabel(m_price, QStringLiteral("单价：")));
    put(4, 0, otherFeesEdit(), captionLabel(otherFeesEdit(), QStringLiteral("其它费用")));
    put(4, 1, depositEdit(), captionLabel(depositEdit(), QStringLiteral("押金")));
    put(4, 2, discountEdit(), captionLabel(discountEdit(), QStringLiteral("优惠金额")));
    put(4, 3, amountDueEdit(), captionLabel(amountDueEdit(), QStringLiteral("应收金额")));
    put(5, 0, amountReceivedEdit(), captionLabel(amountReceivedEdit(), QStringLiteral("实收金额")));
    put(5, 1, capitalEdit(), captionLabel(capitalEdit(), QStringLiteral("大写金额")));
    put(5, 2, supervisorCombo(), captionLabel(supervisorCombo(), QStringLiteral("主管")));
    put(5, 3, accountantCombo(), captionLabel(accountantCombo(), QStringLiteral("会计")));
    put(6, 0, cashierCombo(), captionLabel(cashierCombo(), QStringLiteral("收款人")));
    put(6, 1, paymentCombo(), captionLabel(paymentCombo(), QStringLiteral("收款方式")));
    put(6, 2, remarkCombo(), captionLabel(remarkCombo(), QStringLiteral("备注")), 3);
    // Only the field columns 1, 3, 5 and 7 get a minimum width; label columns size to their text.
    for (int slot = 0; slot < 4; ++slot)
        g->setColumnMinimumWidth(slot * 2 + 1, 130);
    paper->addLayout(g);
    paper->addWidget(hintLabel());
    paper->addWidget(bottomBar());
    outer->addLayout(paper);

    // The three copies of the paper form, one character per line.
    const QString copies = QStringLiteral("①存根（白）\n②客户（红）\n③财务（黄）");
    // Each character goes on its own line and a blank line separates the copies. Example: "ab\ncd"
    // becomes "a\nb\n\nc\nd\n", and trimmed() below removes the final newline.
    QString vertical;
    const QStringList parts = copies.split(QLatin1Char('\n'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            vertical += QLatin1Char('\n');
        for (const QChar ch : parts.at(i))
            vertical += QString(ch) + QLatin1Char('\n');
    }
    auto *note = new QLabel(vertical.trimmed(), this);
    note->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    outer->addWidget(note);

    // Enter walks the fields in this order, which differs from Tab order where the grid places
    // fields side by side.
    setEnterOrder({billDateEdit(),
                   billCodeEdit(),
                   operatorEdit(),
                   m_room,
                   customerCombo(),
                   linkmanEdit(),
                   phoneEdit(),
                   addressEdit(),
                   idCardEdit(),
                   m_in,
                   m_out,
                   m_qty,
                   m_unit,
                   m_price,
                   otherFeesEdit(),
                   depositEdit(),
                   discountEdit(),
                   amountDueEdit(),
                   amountReceivedEdit(),
                   capitalEdit(),
                   supervisorCombo(),
                   accountantCombo(),
                   cashierCombo(),
                   paymentCombo(),
                   remarkCombo()});
    // Fixing the size to the hint keeps the paper-form layout from stretching; it must come after
    // every widget has been added so the hint covers them all.
    setFixedSize(sizeHint());
}

void ReceiptOneRoomFrame::focusFirstField()
{
    focusAtEnd(m_room);
}

// The widget to focus after a customer is picked: the quantity, skipping the contact and stay
// fields.
QWidget *ReceiptOneRoomFrame::afterCustomerPicked() const
{
    return m_qty;
}

// The unit combo offers the names from aa_unit; its text stays free to edit.
void ReceiptOneRoomFrame::loadLineLists()
{
    fillNameList(m_unit, QStringLiteral("aa_unit"));
}

void ReceiptOneRoomFrame::applyUnknownRoomPrice()
{
    const QString room = m_room->text();
    // The price is cleared only when the last search ran on exactly the current text and found
    // nothing; a locked screen, a blank room, a text not yet searched, or any hit leaves the price
    // alone.
    if (isLocked() || room.trimmed().isEmpty() || m_room->searchedText() != room || m_room->resultCount() > 0)
        return;
    // Setting "0" only when it differs avoids a needless recompute when the price is already zero.
    if (m_price->text() != QLatin1String("0")) {
        m_price->setText(QStringLiteral("0"));
        recomputeTotals();
    }
}

void ReceiptOneRoomFrame::refreshProposedCheckIn()
{
    // Only a new, ready, unlocked receipt whose check-in still shows the frame's own proposal is
    // updated; an empty m_proposedIn (a loaded receipt) or any operator edit stops the updating.
    if (mode() != Mode::New || !isReady() || isLocked() || m_proposedIn.isEmpty() || m_in->text() != m_proposedIn)
        return;
    const QString now = ProposedCheckIn();
    if (now == m_proposedIn)
        return;
    // Whether the form counted as unchanged is read before setText, and restored after it, so the
    // automatic time change does not count as an unsaved edit.
    const bool unchanged = isUnchanged();
    m_proposedIn = now;
    m_in->setText(now);
    if (unchanged)
        rememberUnchanged();
}

void ReceiptOneRoomFrame::showEvent(QShowEvent *event)
{
    ReceiptEntryFrame::showEvent(event);
    // Runs after the base class so a screen shown again some time later proposes the current time,
    // not the time it was reset.
    refreshProposedCheckIn();
}

void ReceiptOneRoomFrame::setLinesLocked(bool locked)
{
    m_room->setReadOnly(locked);
    m_in->setReadOnly(locked);
    m_out->setReadOnly(locked);
    m_qty->setReadOnly(locked);
    m_price->setReadOnly(locked);
    // The unit combo is disabled instead of made read-only, because QComboBox has no read-only
    // state.
    m_unit->setEnabled(!locked);
}

void ReceiptOneRoomFrame::resetLines()
{
    m_room->setText(QString());
    // The proposal is both shown and remembered, which is what lets refreshProposedCheckIn
    // recognise it as untouched.
    m_proposedIn = ProposedCheckIn();
    m_in->setText(m_proposedIn);
    m_out->setText(QString());
    // A new receipt starts at quantity 1 and price 0.
    m_qty->setText(QStringLiteral("1"));
    m_unit->setEditText(QString());
    m_price->setText(QStringLiteral("0"));
}

void ReceiptOneRoomFrame::showLines(const Receipt &receipt)
{
    // value(0) yields a default ReceiptLine when the receipt has no lines, so the fields are
    // emptied rather than left from the previous receipt.
    const ReceiptLine l = receipt.lines.value(0);
    // Clearing the proposal marks the stored check-in as the receipt's own, so it is never moved
    // to the current time.
    m_proposedIn.clear();
    m_room->setText(l.room);
    m_in->setText(l.indate);
    m_out->setText(l.outdate);
    m_qty->setText(l.qty);
    m_unit->setEditText(l.unit);
    m_price->setText(l.price);
}

void ReceiptOneRoomFrame::collectLines(Receipt &receipt) const
{
    ReceiptLine l;
    l.room = m_room->text();
    l.indate = m_in->text();
    l.outdate = m_out->text();
    l.qty = m_qty->text();
    l.unit = m_unit->currentText();
    l.price = m_price->text();
    // Whatever lines the receipt held are replaced by this single line; the unit is the combo's
    // current text, typed or chosen.
    receipt.lines = {l};
}

void ReceiptOneRoomFrame::computeStay()
{
    if (!isReady())
        return;
    // StayQuantity gives no value when the two times cannot be turned into a quantity, and then
    // the quantity is left as it is; calchours from the settings is passed through to it.
    if (const std::optional<int> qty = StayQuantity(m_in->text(), m_out->text(), Settings().calchours))
        m_qty->setText(QString::number(*qty));
}

void ReceiptOneRoomFrame::recomputeTotals()
{
    if (!isReady())
        return;
    // The amount due comes from quantity, price, other fees, deposit and discount; with sync_ys2ss
    // set, the amount received is overwritten to match it.
    amountDueEdit()->setText(AmountDueOneRoom(m_qty->text(), m_price->text(), otherFeesEdit()->text(),
                                              depositEdit()->text(), discountEdit()->text()));
    if (Settings().sync_ys2ss)
        amountReceivedEdit()->setText(amountDueEdit()->text());
}

void ReceiptOneRoomFrame::normaliseAmountFields()
{
    // The base class cleans its amount fields first; quantity and price get the same non-number
    // replacement here.
    ReceiptEntryFrame::normaliseAmountFields();
    replaceNonNumber(m_qty);
    replaceNonNumber(m_price);
}

void ReceiptOneRoomFrame::focusFailedCheck(const ReceiptCheck &check)
{
    // A failed check on the room puts the cursor in the room lookup; every other field is left to
    // the base class.
    if (check.field == ReceiptField::Room)
        focusAtEnd(m_room);
    else
        ReceiptEntryFrame::focusFailedCheck(check);
}

bool ReceiptOneRoomFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_in->lineEdit() && event->type() == QEvent::FocusIn)
        refreshProposedCheckIn();
    // Quantity and price are cleaned when focus leaves them and before Enter moves on, so the
    // totals never keep a non-number.
    if ((watched == m_qty || watched == m_price)) {
        if (event->type() == QEvent::FocusOut)
            replaceNonNumber(static_cast<QLineEdit *>(watched));
        else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                replaceNonNumber(static_cast<QLineEdit *>(watched));
                focusNextAfter(static_cast<QWidget *>(watched));
                // Enter is consumed so it does not also reach the base filter or the line edit.
                return true;
            }
        }
    }
    if ((watched == m_unit || watched == m_unit->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextAfter(m_unit);
            return true;
        }
    }
    // Every event, handled above or not, also goes to the base filter unless it was consumed.
    return ReceiptEntryFrame::eventFilter(watched, event);
}

} // namespace qelvo
