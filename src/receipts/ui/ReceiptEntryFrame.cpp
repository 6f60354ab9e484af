/*
 * Builds the header, amount and bottom-bar widgets shared by both entry screens and moves one
 * receipt through a blank start, a load for modification, a copy, a save and a print preview;
 * subclasses supply the lines, the totals and the Enter order. The lists are filled by loadLists,
 * which has to run before resetNew, because presetSignatories picks from those lists. m_ready is
 * false while code fills the fields, so that the amount-received handler ignores those changes.
 * m_key stays 0 until a save succeeds, and printing needs it. m_unchanged holds a fingerprint of
 * the contents, and hasUnsavedChanges compares the current contents against it.
 */
#include "receipts/ui/ReceiptEntryFrame.h"

#include "codes/BillNumbers.h"
#include "operators/CurrentOperator.h"
#include "printing/PrintStyles.h"
#include "printing/ReceiptPrintData.h"
#include "printing/ui/PrintReceipt.h"
#include "receipts/Amounts.h"
#include "store/ErrorLog.h"
#include "store/Settings.h"
#include "store/ShareDM.h"
#include "store/ui/LookupCombo.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"
#include "widgets/ScreenMnemonics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>

namespace qelvo {

namespace {

// Writes a line only when there is error text, so callers can pass an error that may be empty.
void logFailure(const QString &where, const QString &error)
{
    if (!error.isEmpty())
        AppendErrorLog(ErrorLogLine(where, error));
}

QLineEdit *amountEdit(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return e;
}

} // namespace

// Only the widgets are built here. The lists stay empty until loadLists, and the fields stay empty
// until resetNew or loadForModify. A database error while loading captions goes through
// RunOrLogDbError and does not stop the frame from being built.
ReceiptEntryFrame::ReceiptEntryFrame(TShareDM1 &dm, int billtype, Mode mode, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_billtype(billtype)
    , m_mode(mode)
{
    RunOrLogDbError(QStringLiteral("EntryCaptions"), [&] { m_captions.load(m_dm); });
    buildFields();
    buildBottomBar();
    new ScreenMnemonics(this);
}

void ReceiptEntryFrame::buildFields()
{
    m_billDate = new QDateEdit(QDate::currentDate(), this);
    m_billDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_billDate->setCalendarPopup(true);
    m_billCode = new QLineEdit(this);
    m_opName = new QLineEdit(this);
    m_opName->setReadOnly(true);

    m_customer = new LookupCombo(m_dm, this);
    m_customer->setSearch(
        QStringLiteral("aa_company"),
        {QStringLiteral("tablecode"), QStringLiteral("name"), QStringLiteral("namecode"), QStringLiteral("linkman"),
         QStringLiteral("phone"), QStringLiteral("adr"), QStringLiteral("idcard"), QStringLiteral("remark")},
        QStringLiteral("tablecode"), {QStringLiteral("tablecode"), QStringLiteral("name"), QStringLiteral("namecode")},
        {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("助记码")});
    m_linkman = new QLineEdit(this);
    m_linkman->setMaxLength(50);
    m_phone = new QLineEdit(this);
    m_phone->setMaxLength(100);
    m_adr = new QLineEdit(this);
    m_adr->setMaxLength(100);
    m_idcard = new QLineEdit(this);
    m_idcard->setMaxLength(100);
    // Typing in these combos never adds an item, so each list stays exactly what fillNameList
    // loaded.
    for (QComboBox **combo : {&m_zg, &m_kj, &m_skr, &m_remark}) {
        *combo = new QComboBox(this);
        (*combo)->setEditable(true);
        (*combo)->setInsertPolicy(QComboBox::NoInsert);
    }
    m_skfs = new LookupCombo(m_dm, this);
    m_skfs->setSearch(QStringLiteral("aa_chargetype"), {QStringLiteral("name"), QStringLiteral("namecode")},
                      QStringLiteral("name"), {QStringLiteral("name"), QStringLiteral("namecode")},
                      {QStringLiteral("名称"), QStringLiteral("助记码")});

    m_otheramt = amountEdit(this);
    m_yjamt = amountEdit(this);
    m_discamt = amountEdit(this);
    m_totalamt = amountEdit(this);
    m_totalamt->setReadOnly(true);
    m_factamt = amountEdit(this);
    m_cnamt = new QLineEdit(this);
    m_cnamt->setReadOnly(true);
    m_hint = new QLabel(QStringLiteral("*提示：双击实收金额输入框可自动将应收金额输入到实收金额中"), this);
    m_hint->setStyleSheet(QStringLiteral("color: blue"));

    // Picking a customer fills the contact fields. Enter on the customer, or leaving it, copies
    // the customer name into the contact only when the contact is empty.
    connect(m_customer, &LookupCombo::picked, this, &ReceiptEntryFrame::onCustomerPicked);
    connect(m_customer, &LookupCombo::enterPressed, this, [this] {
        copyCustomerToContact();
        focusAtEnd(m_linkman);
    });
    connect(m_customer, &LookupCombo::focusLeft, this, &ReceiptEntryFrame::copyCustomerToContact);
    connect(m_skfs, &LookupCombo::picked, this, [this](const QSqlRecord &r) {
        m_skfs->setText(r.value(QStringLiteral("name")).toString());
        focusAtEnd(m_remark);
    });
    connect(m_skfs, &LookupCombo::enterPressed, this, [this] { focusNextAfter(m_skfs); });

    // Other fees, deposit and discount feed the subclass's totals. Amount received only drives the
    // capital-amount text.
    for (QLineEdit *e : {m_otheramt, m_yjamt, m_discamt})
        connect(e, &QLineEdit::textChanged, this, [this] { recomputeTotals(); });
    connect(m_factamt, &QLineEdit::textChanged, this, [this] { applyAmountReceived(); });

    // The filter handles Enter navigation, number clean-up on focus-out, and the double-click on
    // amount received.
    for (QWidget *w : QList<QWidget *>{m_billDate, m_billCode, m_opName, m_linkman, m_phone, m_adr, m_idcard,
                                       m_otheramt, m_yjamt, m_discamt, m_totalamt, m_factamt, m_cnamt})
        w->installEventFilter(this);
    // Keys reach the editor inside an editable combo, so the filter goes on both the combo and its
    // editor; eventFilter maps the editor back to the combo.
    for (QComboBox *c : {m_zg, m_kj, m_skr, m_remark}) {
        c->installEventFilter(this);
        c->lineEdit()->installEventFilter(this);
    }
}

void ReceiptEntryFrame::buildBottomBar()
{
    m_bottomBar = new QWidget(this);
    auto *layout = new QHBoxLayout(m_bottomBar);
    layout->setContentsMargins(0, 0, 0, 0);
    m_style = new QComboBox(m_bottomBar);
    m_style->setMinimumWidth(160);
    auto *refresh = new QPushButton(QStringLiteral("刷新"), m_bottomBar);
    refresh->setToolTip(QStringLiteral("刷新加载项"));
    m_printAfterSave = new QCheckBox(QStringLiteral("保存单据后直接打印预览"), m_bottomBar);
    m_printAfterSave->setToolTip(QStringLiteral("请在工具->我的设置中默认设置"));
    layout->addWidget(new QLabel(QStringLiteral("打印样式："), m_bottomBar));
    layout->addWidget(m_style);
    layout->addWidget(refresh);
    layout->addWidget(m_printAfterSave);
    layout->addStretch();
    // New mode gets new, save and print buttons; Modify mode gets save and cancel. The buttons a
    // mode does not create stay null, which focusCommandButton relies on.
    if (m_mode == Mode::New) {
        m_newButton = new QPushButton(QStringLiteral("新单(&N)"), m_bottomBar);
        m_saveButton = new QPushButton(QStringLiteral("保存新增(&S)"), m_bottomBar);
        m_printButton = new QPushButton(QStringLiteral("打印预览(&O)"), m_bottomBar);
        layout->addWidget(m_newButton);
        layout->addWidget(m_saveButton);
        layout->addWidget(m_printButton);
        connect(m_newButton, &QPushButton::clicked, this, [this] {
            // Entries that have not been saved are dropped only after the operator agrees.
            if (!confirmDiscard())
                return;
            resetNew();
            focusAtEnd(m_customer);
        });
        connect(m_printButton, &QPushButton::clicked, this, &ReceiptEntryFrame::printPreview);
    } else {
        m_saveButton = new QPushButton(QStringLiteral("保存修改(&S)"), m_bottomBar);
        m_cancelButton = new QPushButton(QStringLiteral("取消(&C)"), m_bottomBar);
        layout->addWidget(m_saveButton);
        layout->addWidget(m_cancelButton);
        connect(m_cancelButton, &QPushButton::clicked, this, &ReceiptEntryFrame::cancelRequested);
    }
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(refresh, &QPushButton::clicked, this, &ReceiptEntryFrame::loadLists);
}

// Goes through fixedLabel, so the label has a buddy. The buddy lets the label's mnemonic move
// focus, and it lets applyFieldRules find the label again.
QLabel *ReceiptEntryFrame::captionLabel(QWidget *field, const QString &defaultCaption)
{
    return fixedLabel(field, m_captions.labelFor(defaultCaption));
}

QLabel *ReceiptEntryFrame::fixedLabel(QWidget *field, const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(field);
    return label;
}

void ReceiptEntryFrame::replaceNonNumber(QLineEdit *edit)
{
    // The text is set only when it changes, so a valid entry keeps its caret and its undo history;
    // QLineEdit::setText clears that history.
    const QString fixed = AmountTextOrZero(edit->text());
    if (fixed != edit->text())
        edit->setText(fixed);
}

QStringList ReceiptEntryFrame::fillNameList(QComboBox *combo, const QString &table, const QString &condition,
                                            const QVariantList &binds)
{
    const QString text = combo->currentText();
    QStringList names;
    // Only the first column of each row is read, which is the "name" column that was selected.
    m_dm.OpenSelect(table, QStringLiteral("name"), QStringLiteral("name asc"), condition, binds);
    while (m_dm.ShareQuery1().next())
        names << m_dm.ShareQuery1().value(0).toString();
    // Signals stay quiet: the typed text is put back, not changed.
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(names);
    // Clearing the index before restoring the typed text stops the first item from taking its
    // place.
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
    return names;
}

void ReceiptEntryFrame::loadLists()
{
    // All lists load inside one error guard. An exception partway through leaves the lists after
    // that point as they were.
    RunOrShowDbError(this, DbErrorReport().withLogCode(QStringLiteral("ReceiptEntry")), [&] {
        auto staff = [this](QComboBox *combo, const QString &role) {
            // The role is wrapped in % wildcards for LIKE, so any staff row whose type contains
            // the role matches.
            return fillNameList(combo, QStringLiteral("aa_staff"), QStringLiteral(" and type like ?"),
                                {QStringLiteral("%") + role + QStringLiteral("%")});
        };
        staff(m_zg, QStringLiteral("主管"));
        staff(m_kj, QStringLiteral("会计"));
        // Remembers whether the current operator's name is among the cashiers, for
        // presetSignatories.
        m_operatorIsCashier = staff(m_skr, QStringLiteral("收款人")).contains(CurrentOperator().name);
        fillNameList(m_remark, QStringLiteral("aa_remark"));

        loadLineLists();

        m_style->clear();
        // Each style's record id is stored as item data; printPreview passes it to PrintReceipt.
        for (const auto &[recId, name] : LoadStyleChoices(m_dm))
            m_style->addItem(name, recId);
        if (m_style->count() > 0)
            m_style->setCurrentIndex(0);
    });
}

void ReceiptEntryFrame::presetSignatories()
{
    // A supervisor or accountant is filled in only when the list has exactly one name; with none
    // or several, the field is left blank.
    for (QComboBox *c : {m_zg, m_kj}) {
        if (c->count() == 1)
            c->setCurrentIndex(0);
        else {
            c->setCurrentIndex(-1);
            c->setEditText(QString());
        }
    }
    // The cashier is the operator when the operator is a listed cashier, otherwise the first
    // cashier, and is left blank when the list is empty.
    if (m_operatorIsCashier)
        m_skr->setCurrentIndex(m_skr->findText(CurrentOperator().name));
    else if (m_skr->count() > 0)
        m_skr->setCurrentIndex(0);
    else
        m_skr->setEditText(QString());
}

// When editbillcode is off, the bill code becomes read-only and turns grey together with its
// label. Setting selectphone marks the phone field and its label in red. Labels are found by
// buddy, so this reaches only labels made with captionLabel or fixedLabel.
void ReceiptEntryFrame::applyFieldRules()
{
    const bool editable = Settings().editbillcode;
    const QString grey = editable ? QString() : QStringLiteral("color: gray");
    const QString red = Settings().selectphone ? QStringLiteral("color: red") : QString();
    m_billCode->setReadOnly(!editable);
    m_billCode->setStyleSheet(grey);
    m_phone->setStyleSheet(red);
    const QList<QLabel *> labels = findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->buddy() == m_billCode)
            label->setStyleSheet(grey);
        else if (label->buddy() == m_phone)
            label->setStyleSheet(red);
    }
}

void ReceiptEntryFrame::showHeader(const ReceiptHeader &h)
{
    // A receipt with no valid date shows today's date.
    m_billDate->setDate(h.billdate.isValid() ? h.billdate : QDate::currentDate());
    m_billCode->setText(h.billcode);
    m_opName->setText(h.opname);
    m_customer->setText(h.companyname);
    m_linkman->setText(h.linkman);
    m_phone->setText(h.phone);
    m_adr->setText(h.adr);
    m_idcard->setText(h.idcard);
    // Signatories and remark are set as edit text, not by index, so names that are not in the
    // lists still show.
    m_zg->setEditText(h.zgname);
    m_kj->setEditText(h.kjname);
    m_skr->setEditText(h.skrname);
    m_skfs->setText(h.skfsname);
    m_remark->setEditText(h.remark);
    m_otheramt->setText(h.otheramt);
    m_yjamt->setText(h.yjamt);
    m_discamt->setText(h.discamt);
    m_totalamt->setText(h.totalamt);
    m_factamt->setText(h.factamt);
    m_cnamt->setText(h.cnamt);
    m_amt = h.amt;
}

void ReceiptEntryFrame::resetNew()
{
    // m_ready stays false until all fields are filled, so the textChanged signals from showHeader
    // do not rewrite the capital amount.
    m_ready = false;
    Receipt r;
    try {
        r = NewReceipt(m_dm, m_billtype);
    } catch (const std::exception &e) {
        // The screen stays usable; the number is made again when the receipt is saved.
        logFailure(QStringLiteral("NextCode"), QString::fromStdString(e.what()));
        // With no new number, the header stays blank apart from type, date, operator and capital
        // amount. m_proposedCode is then empty, so a save never marks the code as proposed.
        r.header.billtype = m_billtype;
        r.header.billdate = QDate::currentDate();
        r.header.opname = CurrentOperator().name;
        r.header.cnamt = AmtToCN(0);
    }
    resetLines();
    showHeader(r.header);
    m_proposedCode = r.header.billcode;
    // Clears the loaded values first, so that presetSignatories starts from blank fields.
    m_zg->setEditText(QString());
    m_kj->setEditText(QString());
    presetSignatories();
    m_cnamt->setText(QStringLiteral("零元整"));
    // Key 0 means unsaved: printPreview refuses, and collectReceipt sends 0 as saleid.
    m_key = 0;
    m_savedBillCode.clear();
    m_amt = 0;
    m_saveButton->setEnabled(true);
    m_printAfterSave->setChecked(CurrentOperator().defaultPrint);
    setLocked(false);
    applyFieldRules();
    // The fingerprint is taken after the defaults are filled in, so defaults alone never count as
    // unsaved changes.
    m_ready = true;
    rememberUnchanged();
}

bool ReceiptEntryFrame::loadForModify(qint64 saleid)
{
    m_ready = false;
    bool loaded = false;
    RunOrShowDbError(this, DbErrorReport().withLogCode(QStringLiteral("LoadReceipt")), [&] {
        const Receipt r = LoadReceiptForModify(m_dm, saleid);
        // A saleid of 0 means no receipt was found. The method then returns false, m_ready stays
        // false, and hasUnsavedChanges reports nothing.
        if (r.header.saleid == 0)
            return;
        // The stored header is passed to the save as the previous state, and collectReceipt keeps
        // its operator name.
        m_stored = r.header;
        resetLines();
        showHeader(r.header);
        showLines(r);
        m_key = r.header.saleid;
        m_savedBillCode = r.header.billcode;
        m_printAfterSave->setChecked(CurrentOperator().defaultPrint);
        setLocked(false);
        applyFieldRules();
        m_ready = true;
        rememberUnchanged();
        loaded = true;
    });
    return loaded;
}

bool ReceiptEntryFrame::copyFrom(qint64 sourceSaleid)
{
    // resetNew gives the copy a fresh unsaved state (key 0, unlocked). No new fingerprint is taken
    // after the copy, so the copied contents count as unsaved changes.
    resetNew();
    m_ready = false;
    try {
        // The last argument is true when this frame's bill type is not BillWithLines.
        const Receipt r = CopyReceipt(m_dm, sourceSaleid, m_billtype != BillWithLines);
        resetLines();
        showHeader(r.header);
        showLines(r);
        m_proposedCode = r.header.billcode;
        m_ready = true;
        return true;
    } catch (const std::exception &e) {
        const QString message = QString::fromStdString(e.what());
        logFailure(QStringLiteral("CopyReceipt"), message);
        // m_ready is restored on the failure path too; otherwise the amount-received handler would
        // stay silent.
        m_ready = true;
        ShowError(message, this);
        return false;
    }
}

QString ReceiptEntryFrame::billCode() const
{
    return m_billCode->text();
}

void ReceiptEntryFrame::setBillCode(const QString &code)
{
    m_billCode->setText(code);
    // Recording the code as proposed makes a save treat it as the program's number, not the
    // operator's.
    m_proposedCode = code;
}

bool ReceiptEntryFrame::saveEnabled() const
{
    return m_saveButton->isEnabled();
}

Receipt ReceiptEntryFrame::collectReceipt() const
{
    Receipt r;
    ReceiptHeader &h = r.header;
    h.saleid = m_key;
    h.billtype = m_billtype;
    h.billdate = m_billDate->date();
    h.billcode = m_billCode->text();
    // The code counts as proposed only in New mode, only when it is not empty, and only when the
    // operator left it unchanged. For example, with "A1" proposed, "A1" gives true and "A2" gives
    // false.
    h.billcodeProposed = m_mode == Mode::New && !h.billcode.isEmpty() && h.billcode == m_proposedCode;
    // In Modify mode the stored operator is sent, not the text in the operator field.
    h.opname = m_mode == Mode::Modify ? m_stored.opname : m_opName->text();
    h.companyname = m_customer->text();
    h.linkman = m_linkman->text();
    h.phone = m_phone->text();
    h.adr = m_adr->text();
    h.idcard = m_idcard->text();
    h.zgname = m_zg->currentText();
    h.kjname = m_kj->currentText();
    h.skrname = m_skr->currentText();
    h.skfsname = m_skfs->text();
    h.remark = m_remark->currentText();
    h.otheramt = m_otheramt->text();
    h.yjamt = m_yjamt->text();
    h.discamt = m_discamt->text();
    h.totalamt = m_totalamt->text();
    h.factamt = m_factamt->text();
    h.cnamt = m_cnamt->text();
    h.amt = m_amt;
    collectLines(r);
    return r;
}

void ReceiptEntryFrame::normaliseAmountFields()
{
    for (QLineEdit *e : {m_otheramt, m_yjamt, m_discamt, m_factamt})
        replaceNonNumber(e);
}

bool ReceiptEntryFrame::save()
{
    // A saved new receipt has its save button disabled, so a shortcut that calls save does nothing
    // then.
    if (!m_saveButton->isEnabled())
        return false;
    // Pending edits are committed and amounts cleaned up before the receipt is collected, so the
    // checks see the same values the screen shows.
    commitPendingEdits();
    normaliseAmountFields();
    ReceiptCheckOptions options = ReceiptCheckOptions::fromSettings(m_mode == Mode::Modify);
    completeCheckOptions(options);
    const Receipt receipt = collectReceipt();
    const SaveResult result = CheckAndSaveReceipt(m_dm, receipt, options, m_mode == Mode::Modify ? &m_stored : nullptr);
    if (!result.check.ok()) {
        ShowInfo(result.check.message, this);
        focusFailedCheck(result.check);
        return false;
    }
    if (!result.ok) {
        logFailure(QStringLiteral("SaveReceipt"), result.error);
        // On a failed save in New mode the key goes back to 0, so print preview keeps asking for a
        // save first.
        if (m_mode == Mode::New)
            m_key = 0;
        ShowInfo(result.message, this);
        return false;
    }
    if (m_mode == Mode::Modify) {
        // The saved state becomes the new unchanged state.
        rememberUnchanged();
        m_savedBillCode = result.billcode;
        // The preview comes before "saved", which closes the modify window.
        if (m_printAfterSave->isChecked() && m_style->count() > 0)
            printPreview();
        Q_EMIT saved(result.saleid);
        return true;
    }
    m_key = result.saleid;
    m_savedBillCode = result.billcode;
    // Shows the number the save actually used, which can differ from the one proposed.
    m_billCode->setText(result.billcode);
    m_saveButton->setEnabled(false);
    // The screen locks: a further edit could not reach this saved receipt, and "新单" starts the
    // next one.
    setLocked(true);
    Q_EMIT saved(result.saleid);
    if (m_printAfterSave->isChecked() && m_style->count() > 0)
        printPreview();
    else
        focusCommandButton();
    return true;
}

void ReceiptEntryFrame::printPreview()
{
    if (m_key == 0) {
        ShowInfo(QStringLiteral("请先保存新增后再打印预览！"), this);
        return;
    }
    // Deleted or cleared in another window since it was saved here.
    if (!ReceiptStillThere(m_dm, m_key, m_savedBillCode)) {
        ShowInfo(QString::fromUtf8(kReceiptGoneForPrint), this);
        return;
    }
    // A blocked repeat print returns silently, as does a style list that is empty.
    if (RepeatPrintBlocked(m_dm, m_key) || m_style->count() == 0)
        return;
    PrintReceipt(m_dm, false, m_key, m_savedBillCode, m_style->currentData().toLongLong(), 1, this);
    // The SMS is queued only for screens that ask for it, and only after printing.
    if (queuesSmsAfterPrint())
        QueueSmsAfterPrint(m_dm, m_key, m_savedBillCode);
}

void ReceiptEntryFrame::focusFailedCheck(const ReceiptCheck &check)
{
    switch (check.field) {
    case ReceiptField::BillCode: focusAtEnd(m_billCode); break;
    case ReceiptField::CompanyName: focusAtEnd(m_customer); break;
    case ReceiptField::Phone: focusAtEnd(m_phone); break;
    // Other fields are left to a subclass's override.
    default: break;
    }
}

void ReceiptEntryFrame::onCustomerPicked(const QSqlRecord &record)
{
    // Every contact field is overwritten with the record's value, even when that value is empty.
    m_customer->setText(record.value(QStringLiteral("name")).toString());
    m_linkman->setText(record.value(QStringLiteral("linkman")).toString());
    m_phone->setText(record.value(QStringLiteral("phone")).toString());
    m_adr->setText(record.value(QStringLiteral("adr")).toString());
    m_idcard->setText(record.value(QStringLiteral("idcard")).toString());
    focusAtEnd(afterCustomerPicked());
}

void ReceiptEntryFrame::copyCustomerToContact()
{
    // Never overwrites a contact that has already been typed.
    if (m_linkman->text().isEmpty() && !m_customer->text().isEmpty())
        m_linkman->setText(m_customer->text());
}

void ReceiptEntryFrame::applyAmountReceived()
{
    // An empty field keeps the current capital amount, as do the frames being filled by code.
    if (!m_ready || m_factamt->text().isEmpty())
        return;
    // A partly typed number keeps the capital amount it had.
    if (const std::optional<double> v = ParseAmount(m_factamt->text()))
        m_cnamt->setText(AmtToCN(*v));
}

void ReceiptEntryFrame::commitPendingEdits()
{
    copyCustomerToContact();
}

void ReceiptEntryFrame::setLocked(bool locked)
{
    m_locked = locked;
    m_billDate->setReadOnly(locked);
    for (QLineEdit *e : {m_linkman, m_phone, m_adr, m_idcard, m_otheramt, m_yjamt, m_discamt, m_factamt})
        e->setReadOnly(locked);
    // Unlocking does not make the bill code writable again; applyFieldRules decides that after
    // setLocked(false).
    if (locked)
        m_billCode->setReadOnly(true);
    m_customer->setReadOnly(locked);
    m_skfs->setReadOnly(locked);
    // The combos are disabled rather than made read-only, so focusNextAfter skips them while the
    // screen is locked.
    for (QComboBox *c : {m_zg, m_kj, m_skr, m_remark})
        c->setEnabled(!locked);
    setLinesLocked(locked);
}

QString ReceiptEntryFrame::contentsFingerprint() const
{
    // Bill date, number and operator are the program's proposals, not entries.
    const Receipt r = collectReceipt();
    const ReceiptHeader &h = r.header;
    QStringList parts{h.companyname, h.linkman,  h.phone,  h.adr,      h.idcard, h.zgname,  h.kjname,
                      h.skrname,     h.skfsname, h.remark, h.otheramt, h.yjamt,  h.discamt, h.factamt};
    for (const ReceiptLine &l : r.lines)
        parts << l.room << l.indate << l.outdate << l.qty << l.unit << l.price << l.amt << l.remark;
    // Parts are joined with the 0x1f separator so the boundaries cannot shift: "ab" followed by
    // "c" joins differently from "a" followed by "bc".
    return parts.join(QChar(0x1f));
}

void ReceiptEntryFrame::rememberUnchanged()
{
    m_unchanged = contentsFingerprint();
}

bool ReceiptEntryFrame::isUnchanged() const
{
    return contentsFingerprint() == m_unchanged;
}

bool ReceiptEntryFrame::hasUnsavedChanges()
{
    // A saved new receipt, and a frame that is still loading or failed to load, never report
    // unsaved changes.
    if (!m_ready || m_locked)
        return false;
    commitOpenEditor();
    return !isUnchanged();
}

bool ReceiptEntryFrame::confirmDiscard()
{
    if (!hasUnsavedChanges())
        return true;
    return AskYesNo(QStringLiteral("当前单据尚未保存，确定放弃吗？"), this);
}

void ReceiptEntryFrame::setEnterOrder(const QList<QWidget *> &order)
{
    m_enterOrder = order;
}

void ReceiptEntryFrame::focusNextAfter(QWidget *w)
{
    // A widget that is not in the order leaves focus where it is.
    const int i = m_enterOrder.indexOf(w);
    if (i < 0)
        return;
    // Skips null and disabled entries. When nothing enabled follows, focus goes to the command
    // button.
    for (int k = i + 1; k < m_enterOrder.size(); ++k) {
        QWidget *next = m_enterOrder.at(k);
        if (next && next->isEnabled()) {
            focusAtEnd(next);
            return;
        }
    }
    focusCommandButton();
}

void ReceiptEntryFrame::focusAtEnd(QWidget *w)
{
    if (!w)
        return;
    w->setFocus(Qt::OtherFocusReason);
    // Goes through a focus proxy, and for an editable combo through its line edit, so the caret
    // lands at the end of the text with nothing selected.
    QWidget *target = w->focusProxy() ? w->focusProxy() : w;
    if (auto *combo = qobject_cast<QComboBox *>(target))
        target = combo->lineEdit();
    if (auto *edit = qobject_cast<QLineEdit *>(target)) {
        edit->setFocus(Qt::OtherFocusReason);
        edit->deselect();
        edit->end(false);
    }
}

void ReceiptEntryFrame::focusCommandButton()
{
    // The save button comes first; the print button exists only in New mode, so in Modify mode
    // with save disabled nothing gets focus.
    if (m_saveButton->isEnabled())
        m_saveButton->setFocus(Qt::OtherFocusReason);
    else if (m_printButton)
        m_printButton->setFocus(Qt::OtherFocusReason);
}

bool ReceiptEntryFrame::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    // The editor inside a combo stands for the combo.
    if (w && qobject_cast<QComboBox *>(w->parentWidget()))
        w = w->parentWidget();
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter is handled only for widgets in the Enter order. The key is consumed, so it does
        // not reach the field or its parents.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_enterOrder.contains(w)) {
            if (w == m_linkman)
                copyCustomerToContact();
            // Amounts are cleaned up before focus moves, the same as on leaving the field.
            if (w == m_otheramt || w == m_yjamt || w == m_discamt || w == m_factamt)
                replaceNonNumber(static_cast<QLineEdit *>(w));
            focusNextAfter(w);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        if (w == m_linkman)
            copyCustomerToContact();
        if (w == m_otheramt || w == m_yjamt || w == m_discamt || w == m_factamt)
            replaceNonNumber(static_cast<QLineEdit *>(w));
    } else if (event->type() == QEvent::MouseButtonDblClick && w == m_factamt) {
        // The copy triggers textChanged, which also updates the capital amount through
        // applyAmountReceived.
        m_factamt->setText(m_totalamt->text());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qelvo
