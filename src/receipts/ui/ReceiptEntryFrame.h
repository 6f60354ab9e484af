#pragma once

#include "receipts/EntryRules.h"
#include "receipts/Receipt.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSqlRecord;

namespace qelvo {

class LookupCombo;
class TShareDM1;

// What both entry screens share: the customer and signatory fields, the totals, the bottom
// bar, and the save, print and copy commands. A screen lays the fields out, keeps its lines
// and says where Enter goes.
class ReceiptEntryFrame : public QWidget
{
    Q_OBJECT

public:
    enum class Mode { New, Modify };

    ReceiptEntryFrame(TShareDM1 &dm, int billtype, Mode mode, QWidget *parent = nullptr);

    int billtype() const { return m_billtype; }
    Mode mode() const { return m_mode; }
    qint64 receiptKey() const { return m_key; }
    bool isReady() const { return m_ready; }
    void setReady(bool ready) { m_ready = ready; }

    // Drop-down lists (staff, units, remarks, print styles); also the "刷新" button.
    void loadLists();
    // Empty new receipt; the screen is ready afterwards.
    void resetNew();
    // The stored receipt for modification; false when it cannot be read.
    bool loadForModify(qint64 saleid);
    // A stored receipt copied into a fresh unsaved one; false when it cannot be read.
    bool copyFrom(qint64 sourceSaleid);

    // The save button: checks, then the save transaction; true when it committed.
    bool save();
    void printPreview();

    // A saved new receipt is shown read-only until "新单": an edit could never reach it.
    bool isLocked() const { return m_locked; }
    // Something typed that is not saved: an unsaved new receipt with entries, or changes to
    // the receipt being modified.
    bool hasUnsavedChanges();
    // Asks before unsaved entries are thrown away; true when they may go.
    bool confirmDiscard();

    QString billCode() const;
    void setBillCode(const QString &code);
    bool saveEnabled() const;
    // The field the operator starts on, with the caret at the end of its text.
    virtual void focusFirstField() = 0;

    // Fields (tests drive them; screens lay them out).
    QDateEdit *billDateEdit() const { return m_billDate; }
    QLineEdit *billCodeEdit() const { return m_billCode; }
    QLineEdit *operatorEdit() const { return m_opName; }
    LookupCombo *customerCombo() const { return m_customer; }
    QLineEdit *linkmanEdit() const { return m_linkman; }
    QLineEdit *phoneEdit() const { return m_phone; }
    QLineEdit *addressEdit() const { return m_adr; }
    QLineEdit *idCardEdit() const { return m_idcard; }
    QComboBox *supervisorCombo() const { return m_zg; }
    QComboBox *accountantCombo() const { return m_kj; }
    QComboBox *cashierCombo() const { return m_skr; }
    LookupCombo *paymentCombo() const { return m_skfs; }
    QComboBox *remarkCombo() const { return m_remark; }
    QLineEdit *otherFeesEdit() const { return m_otheramt; }
    QLineEdit *depositEdit() const { return m_yjamt; }
    QLineEdit *discountEdit() const { return m_discamt; }
    QLineEdit *amountDueEdit() const { return m_totalamt; }
    QLineEdit *amountReceivedEdit() const { return m_factamt; }
    QLineEdit *capitalEdit() const { return m_cnamt; }
    QComboBox *styleCombo() const { return m_style; }
    QCheckBox *printAfterSaveBox() const { return m_printAfterSave; }
    QPushButton *newButton() const { return m_newButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *printButton() const { return m_printButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

Q_SIGNALS:
    void saved(qint64 saleid);
    void cancelRequested();

protected:
    // The receipt's lines as the screen holds them, and its room-charge total.
    virtual void collectLines(Receipt &receipt) const = 0;
    virtual void showLines(const Receipt &receipt) = 0;
    virtual void resetLines() = 0;
    virtual void loadLineLists() { }
    virtual void recomputeTotals() = 0;
    // Grid captions for the checks' messages.
    virtual void completeCheckOptions(ReceiptCheckOptions &options) const { Q_UNUSED(options) }
    virtual void focusFailedCheck(const ReceiptCheck &check);
    // Texts that are not numbers become "0" before saving, as leaving the field does.
    virtual void normaliseAmountFields();
    // Where Enter goes after a picked customer.
    virtual QWidget *afterCustomerPicked() const = 0;
    virtual bool queuesSmsAfterPrint() const = 0;
    // Finishes what is being typed (an open cell editor, a field not yet left) so that a save
    // by shortcut sees what the screen shows; fills what leaving the field would fill.
    virtual void commitPendingEdits();
    // Only takes over the text of an open cell editor: fills nothing of its own, so that the
    // question "unsaved?" is not answered yes by the program's own defaults.
    virtual void commitOpenEditor() { }
    // The screen's own fields follow the lock (see isLocked).
    virtual void setLinesLocked(bool locked) = 0;
    // Remembers what the screen holds now as the unchanged state.
    void rememberUnchanged();
    bool isUnchanged() const;

    // Enter on a field of this order moves to the next one.
    void setEnterOrder(const QList<QWidget *> &order);
    void focusNextAfter(QWidget *w);
    static void focusAtEnd(QWidget *w);
    // The label of a field whose caption is configured in "单据查询主表", and a fixed one.
    QLabel *captionLabel(QWidget *field, const QString &defaultCaption);
    QLabel *fixedLabel(QWidget *field, const QString &text);
    // After a capital amount: the save button when enabled, otherwise print preview.
    void focusCommandButton();
    void applyAmountReceived();
    static void replaceNonNumber(QLineEdit *edit);
    // Refills an editable list with the "name" column of a table, keeping the typed text;
    // returns the names. Throws DbError.
    QStringList fillNameList(QComboBox *combo, const QString &table, const QString &condition = QString(),
                             const QVariantList &binds = {});

    TShareDM1 &dm() const { return m_dm; }
    const EntryCaptions &captions() const { return m_captions; }
    QWidget *bottomBar() const { return m_bottomBar; }
    QLabel *hintLabel() const { return m_hint; }
    double m_amt = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildFields();
    void buildBottomBar();
    void showHeader(const ReceiptHeader &h);
    Receipt collectReceipt() const;
    void applyFieldRules();
    void presetSignatories();
    void onCustomerPicked(const QSqlRecord &record);
    void copyCustomerToContact();
    void setLocked(bool locked);
    QString contentsFingerprint() const;

    TShareDM1 &m_dm;
    int m_billtype;
    Mode m_mode;
    qint64 m_key = 0;
    QString m_savedBillCode;
    QString m_proposedCode; // the number the program put in, until one is saved
    bool m_ready = false;
    bool m_operatorIsCashier = false;
    bool m_locked = false;
    QString m_unchanged;
    ReceiptHeader m_stored;
    EntryCaptions m_captions;
    QList<QWidget *> m_enterOrder;

    QDateEdit *m_billDate = nullptr;
    QLineEdit *m_billCode = nullptr;
    QLineEdit *m_opName = nullptr;
    LookupCombo *m_customer = nullptr;
    QLineEdit *m_linkman = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_adr = nullptr;
    QLineEdit *m_idcard = nullptr;
    QComboBox *m_zg = nullptr;
    QComboBox *m_kj = nullptr;
    QComboBox *m_skr = nullptr;
    LookupCombo *m_skfs = nullptr;
    QComboBox *m_remark = nullptr;
    QLineEdit *m_otheramt = nullptr;
    QLineEdit *m_yjamt = nullptr;
    QLineEdit *m_discamt = nullptr;
    QLineEdit *m_totalamt = nullptr;
    QLineEdit *m_factamt = nullptr;
    QLineEdit *m_cnamt = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_bottomBar = nullptr;
    QComboBox *m_style = nullptr;
    QCheckBox *m_printAfterSave = nullptr;
    QPushButton *m_newButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_printButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

} // namespace qelvo
