/*
 * Builds and runs the dialog that edits the SMS settings: automatic send type, default template,
 * account and password, five templates plus a detail template, company short name, signature and
 * gateway, with a read-only disclaimer tab beside them. The constructor builds every widget and
 * only then calls load, which takes the gateway from the configuration INI file and everything
 * else from the database row returned by LoadSmsConfig. save copies the widgets into a copy of
 * that row and writes it with SaveSmsConfig. Only when the write succeeds does it update the
 * in-memory Settings, set the changed flag and accept. The event filter, fed by WatchEnterKeys,
 * turns Enter into moving to the next field or clicking the focused button.
 */
#include "sms/ui/SmsConfigDialog.h"

#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/Secrets.h"
#include "store/Settings.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/EnterKeys.h"
#include "widgets/Messages.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qelvo {

namespace {

// Backs the disclaimer and the two variable-list tabs, which the user reads but cannot edit.
QPlainTextEdit *readOnlyText(const QString &text, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(text, parent);
    edit->setReadOnly(true);
    return edit;
}

// Blue, word-wrapped label used for the explanatory notes beside the template fields.
QLabel *hint(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color:#0000c0;"));
    label->setWordWrap(true);
    return label;
}

} // namespace

SmsConfigDialog::SmsConfigDialog(TShareDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("短信参数设置(使用此功能需要向软件供应商购买短信账号并充值)"));
    resize(760, 600);

    auto *pages = new QTabWidget(this);
    auto *params = new QWidget(pages);
    pages->addTab(params, QStringLiteral("参数设置"));
    pages->addTab(
        readOnlyText(QStringLiteral("免责声明\n\n本软件的短信功能仅用于向客户发送正当的业务通知。严禁使用本软件发送"
                                    "淫秽、色情、暴力、诈骗、赌博、反动等违反国家法律法规的短信，"
                                    "由此产生的一切后果由使用者自行承担，与软件供应商无关。"),
                     pages),
        QStringLiteral("免责声明"));

    auto *account = new QGroupBox(QStringLiteral("短信自动发送方式及短信账号和密码"), params);
    // The item data 0–2 is the value stored in sendtype. It equals the item index, so load can
    // select by index and save can read it back through currentData.
    m_sendType = new QComboBox(account);
    m_sendType->addItem(QStringLiteral("不发送"), 0);
    m_sendType->addItem(QStringLiteral("单据保存后自动发送短信通知"), 1);
    m_sendType->addItem(QStringLiteral("单据打印后自动发送短信通知"), 2);
    m_defaultTemplet = new QComboBox(account);
    // As with the send type, data i equals index i (0–4). load clamps the stored defaulttemplet
    // into this range.
    for (int i = 0; i < 5; ++i)
        m_defaultTemplet->addItem(QStringLiteral("格式%1").arg(i + 1), i);
    m_account = new QLineEdit(account);
    m_account->setMaxLength(50);
    m_password = new QLineEdit(account);
    m_password->setMaxLength(50);
    m_password->setEchoMode(QLineEdit::Password);
    auto *accountForm = new QGridLayout(account);
    accountForm->addWidget(new QLabel(QStringLiteral("发送方式："), account), 0, 0);
    accountForm->addWidget(m_sendType, 0, 1);
    accountForm->addWidget(new QLabel(QStringLiteral("默认格式："), account), 0, 2);
    accountForm->addWidget(m_defaultTemplet, 0, 3);
    accountForm->addWidget(new QLabel(QStringLiteral("账号："), account), 1, 0);
    accountForm->addWidget(m_account, 1, 1);
    accountForm->addWidget(new QLabel(QStringLiteral("密码："), account), 1, 2);
    accountForm->addWidget(m_password, 1, 3);

    auto *templets = new QGroupBox(QStringLiteral("短信模板"), params);
    auto *formats = new QTabWidget(templets);
    // Editors 0–4 are 格式1–5 and editor 5 is the detail format. The index i must match v.templet[i]
    // in both load and save.
    for (int i = 0; i < 6; ++i) {
        m_templets[i] = new QPlainTextEdit(formats);
        formats->addTab(m_templets[i], i < 5 ? QStringLiteral("格式%1").arg(i + 1) : QStringLiteral("明细格式"));
    }
    // The variable lists are added after the six editors, so tabs 0–5 of this widget stay the
    // editable ones.
    formats->addTab(readOnlyText(QStringLiteral("<客户名称> <联系人> <联系电话> <地址> <证件号码> <主管> <会计>\n"
                                                "<收款人> <收款方式> <房费> <其它费用> <押金> <优惠金额> <应收金额>\n"
                                                "<实收金额> <大写金额> <备注> <开单日期> <单据编号> \n"
                                                "<入住明细>"),
                                 formats),
                    QStringLiteral("单据变量列表"));
    formats->addTab(readOnlyText(QStringLiteral("<房号> <入住时间> <入住日期> <退房时间> <退房日期> <数量> <单位>\n"
                                                "<单价> <房费> <备注>"),
                                 formats),
                    QStringLiteral("明细变量列表"));
    m_company = new QLineEdit(templets);
    m_company->setMaxLength(50);
    m_signature = new QLineEdit(templets);
    m_signature->setMaxLength(50);
    auto *templetLayout = new QGridLayout(templets);
    templetLayout->addWidget(new QLabel(QStringLiteral("短信格式："), templets), 0, 0, Qt::AlignTop);
    templetLayout->addWidget(formats, 0, 1, 1, 2);
    templetLayout->addWidget(
        hint(QStringLiteral("<>中的内容是系统变量，调用相关的格式后将自动替换单据中的内容。"), templets), 1, 1, 1, 2);
    templetLayout->addWidget(new QLabel(QStringLiteral("公司简称："), templets), 2, 0);
    templetLayout->addWidget(m_company, 2, 1);
    templetLayout->addWidget(hint(QStringLiteral("对应短信格式中【公司简称】变量。"), templets), 2, 2);
    templetLayout->addWidget(new QLabel(QStringLiteral("短信签名："), templets), 3, 0);
    templetLayout->addWidget(m_signature, 3, 1);
    templetLayout->addWidget(hint(QStringLiteral("发送短信时自动在短信末尾加上签名。如【Qelvo软件】"), templets), 3, 2);
    templetLayout->addWidget(
        hint(QStringLiteral("提示：超过70个字符系统将按67个字符/条计费。网关1发送时间为早8点-晚20点！"), templets), 4,
        0, 1, 3);

    auto *paramsLayout = new QVBoxLayout(params);
    paramsLayout->addWidget(account);
    paramsLayout->addWidget(templets, 1);

    auto *gateways = new QGroupBox(this);
    m_gateway1 = new QRadioButton(QStringLiteral("短信网关1 "), gateways);
    m_gateway2 = new QRadioButton(QStringLiteral("短信网关2"), gateways);
    // The group makes the two radio buttons exclusive. The ids 0 and 1 match the webType values,
    // although save reads m_gateway1->isChecked() rather than the ids.
    auto *gatewayGroup = new QButtonGroup(this);
    gatewayGroup->addButton(m_gateway1, 0);
    gatewayGroup->addButton(m_gateway2, 1);
    auto *gatewayLayout = new QHBoxLayout(gateways);
    gatewayLayout->addWidget(m_gateway1);
    gatewayLayout->addWidget(m_gateway2);
    m_save = new QPushButton(QStringLiteral("保存(&S)"), this);
    auto *exit = new QPushButton(QStringLiteral("退出(&C)"), this);
    // Without autoDefault, Enter in a line edit cannot trigger save by default. The event filter
    // decides what Enter does instead.
    for (QPushButton *b : {m_save, exit})
        b->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &SmsConfigDialog::save);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(gateways, 1);
    bottom->addWidget(m_save);
    bottom->addWidget(exit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addLayout(bottom);

    // Only these widgets get the Enter handling. The template editors are not in the list, so
    // Enter still inserts a line break in them.
    for (QWidget *w :
         {static_cast<QWidget *>(m_sendType), static_cast<QWidget *>(m_defaultTemplet),
          static_cast<QWidget *>(m_account), static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_signature),
          static_cast<QWidget *>(m_save), static_cast<QWidget *>(exit)})
        WatchEnterKeys(w, this);

    // Must run after every widget above exists, because load writes into all of them.
    load();
}

void SmsConfigDialog::load()
{
    // A missing key reads as 0. A value of 0 selects gateway 1, and any other value selects
    // gateway 2.
    const int webType = IniFile(ConfigIniPath()).readInt(QStringLiteral("Other"), QStringLiteral("SM_WebType"), 0);
    (webType == 0 ? m_gateway1 : m_gateway2)->setChecked(true);
    // If LoadSmsConfig throws, the error is shown and m_row keeps its default-constructed value.
    // The widgets below then show those values.
    RunOrShowDbError(this, [this] { m_row = LoadSmsConfig(m_dm); });
    const SmsSettings &v = m_row.values;
    // qBound keeps bad stored values inside the combo range, for example sendtype 7 → index 2 and
    // -1 → index 0. Because data equals index, a later save writes the clamped value.
    m_sendType->setCurrentIndex(qBound(0, v.sendtype, 2));
    m_defaultTemplet->setCurrentIndex(qBound(0, v.defaulttemplet, 4));
    m_account->setText(v.webname);
    m_password->setText(v.webpwd);
    // When the stored password could not be decrypted, the placeholder asks the user to enter it
    // again.
    if (m_row.passwordLost)
        m_password->setPlaceholderText(QStringLiteral("原密码无法解密，请重新输入"));
    for (int i = 0; i < 6; ++i)
        m_templets[i]->setPlainText(v.templet[i]);
    m_company->setText(v.companyname);
    m_signature->setText(v.signature);
    m_account->setFocus();
    m_account->end(false);
}

// Any event that is not an Enter press goes to the base class unchanged. For Enter, the chain runs
// send type → default template → account → password → company, and signature → save. A focused
// button is clicked.
bool SmsConfigDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (!IsEnterKeyPress(event))
        return QDialog::eventFilter(watched, event);
    QWidget *field = EnterKeyField(watched);
    if (field == m_sendType)
        m_defaultTemplet->setFocus();
    else if (field == m_defaultTemplet)
        m_account->setFocus();
    else if (field == m_account)
        m_password->setFocus();
    else if (field == m_password)
        m_company->setFocus();
    else if (field == m_signature)
        m_save->setFocus();
    else if (auto *button = qobject_cast<QPushButton *>(field))
        button->click(); // the buttons are not auto-default, so that Enter in a field only moves on
    else
        return QDialog::eventFilter(watched, event);
    // Returning true consumes the Enter, so the watched widget does not also act on it.
    return true;
}

void SmsConfigDialog::save()
{
    // Working on a copy keeps the fields this dialog does not show, and leaves m_row untouched if
    // the write fails.
    SmsConfigRow row = m_row;
    SmsSettings &v = row.values;
    v.sendtype = m_sendType->currentData().toInt();
    v.defaulttemplet = m_defaultTemplet->currentData().toInt();
    v.webname = m_account->text();
    v.webpwd = m_password->text();
    for (int i = 0; i < 6; ++i)
        v.templet[i] = m_templets[i]->toPlainText();
    v.companyname = m_company->text();
    v.signature = m_signature->text();
    const int webType = m_gateway1->isChecked() ? 0 : 1;
    // On failure the dialog stays open and Settings is not touched, so memory and database stay in
    // step.
    if (!SaveSmsConfig(m_dm, row, webType)) {
        ShowInfo(QStringLiteral("保存失败！"), this);
        m_account->setFocus();
        return;
    }
    // The in-memory values follow at once; the caller's reload restarts the sender.
    AppSettings &s = Settings();
    // The in-memory copy takes the saved values, but the password is kept in the form
    // Secrets::Seal returns rather than as typed.
    s.sms = v;
    s.sms.webpwd = Secrets::Seal(v.webpwd);
    s.smWebType = webType;
    // m_row follows the saved row only after a successful write.
    m_row = row;
    m_changed = true;
    accept();
}

// The dialog is modal and lives on the stack. changed() is read after exec returns and is true
// only if save succeeded.
bool OpenSmsConfig(TShareDM1 &dm, QWidget *parent)
{
    SmsConfigDialog dialog(dm, parent);
    dialog.exec();
    return dialog.changed();
}

} // namespace qelvo
