#pragma once

#include "receipts/ui/ReceiptEntryFrame.h"

class QComboBox;
class QLineEdit;

namespace qelvo {

class LookupCombo;
class StayTimeField;

// The entry screen laid out like the paper receipt: one room, no line grid (billtype 1).
class ReceiptOneRoomFrame : public ReceiptEntryFrame
{
    Q_OBJECT

public:
    ReceiptOneRoomFrame(TShareDM1 &dm, Mode mode, QWidget *parent = nullptr);

    void focusFirstField() override;

    LookupCombo *roomCombo() const { return m_room; }
    StayTimeField *checkInField() const { return m_in; }
    StayTimeField *checkOutField() const { return m_out; }
    QLineEdit *quantityEdit() const { return m_qty; }
    QComboBox *unitCombo() const { return m_unit; }
    QLineEdit *priceEdit() const { return m_price; }

protected:
    void collectLines(Receipt &receipt) const override;
    void showLines(const Receipt &receipt) override;
    void resetLines() override;
    void loadLineLists() override;
    void recomputeTotals() override;
    void normaliseAmountFields() override;
    void focusFailedCheck(const ReceiptCheck &check) override;
    QWidget *afterCustomerPicked() const override;
    bool queuesSmsAfterPrint() const override { return false; }
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void setLinesLocked(bool locked) override;

private:
    void layoutFrame();
    void computeStay();
    // A room the search did not find has the price 0, whatever was shown before.
    void applyUnknownRoomPrice();
    // Until the operator changes it, the proposed check-in follows the clock.
    void refreshProposedCheckIn();

    LookupCombo *m_room = nullptr;
    StayTimeField *m_in = nullptr;
    StayTimeField *m_out = nullptr;
    QLineEdit *m_qty = nullptr;
    QComboBox *m_unit = nullptr;
    QLineEdit *m_price = nullptr;
    QString m_proposedIn;
};

} // namespace qelvo
