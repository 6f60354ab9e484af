/*
 * Queues one message text for the numbers in the recipient box, one line per number with an
 * optional ",contact" part, and shows a live character count that includes the signature. With a
 * nonzero saleid, the constructor selects the default template and fills the recipient and content
 * boxes from that receipt through FillSmsTemplate. Later template choices are filled the same way.
 * In free mode, a chosen template is copied as it stands. send checks both boxes and passes the
 * split lines to QueueManualSms with the signature, saleid and billcode. It then reports the lines
 * that were skipped.
 */
#include "sms/ui/SmsSendDialog.h"

#include "catalogues/ui/CustomerSelectDialog.h"
#include "imports/Workbook.h"
#include "sms/SmsQueue.h"
#include "store/Settings.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/FailureListDialog.h"
#include "widgets/Messages.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace qelvo {

namespace {

// Same colour as the configuration hints, but without word wrap.
QLabel *sendHint(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color:#0000c0;"));
    return label;
}

} // namespace

SmsSendDialog::SmsSendDialog(TShareDM1 &dm, qint64 saleid, const QString &billcode, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_saleid(saleid)
    , m_billcode(billcode)
{
    setWindowTitle(QStringLiteral("发送短信(严禁使用本软件发送非法短信)"));
    resize(560, 520);

    m_templet = new QComboBox(this);
    // The blank first entry carries -1, so templates 0–4 sit at combo indexes 1–5. Selecting by
    // value therefore needs findData.
    m_templet->addItem(QString(), -1);
    for (int i = 0; i < 5; ++i)
        m_templet->addItem(QStringLiteral("格式%1").arg(i + 1), i);
    m_phrase = new QComboBox(this);
    m_phrase->addItem(QString());
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("短信格式："), this));
    top->addWidget(m_templet, 1);
    top->addWidget(new QLabel(QStringLiteral("常用短信："), this));
    top->addWidget(m_phrase, 1);

    auto *to = new QGroupBox(QStringLiteral("接收手机号码和联系人"), this);
    m_recipients = new QPlainTextEdit(to);
    m_importCustomers = new QPushButton(QStringLiteral("导入客户"), to);
    auto *clearNumbers = new QPushButton(QStringLiteral("清空号码"), to);
    m_importText = new QPushButton(QStringLiteral("导入文本"), to);
    auto *toButtons = new QVBoxLayout;
    for (QPushButton *b : {m_importCustomers, clearNumbers, m_importText})
        toButtons->addWidget(b);
    toButtons->addStretch();
    auto *toLayout = new QGridLayout(to);
    toLayout->addWidget(m_recipients, 0, 0);
    toLayout->addLayout(toButtons, 0, 1);
    toLayout->addWidget(
        sendHint(QStringLiteral("提示：手机号码一行一个。若需填写联系人则可以通过逗号分隔，如：133XXXXXXXX,林先生"),
                 to),
        1, 0, 1, 2);

    auto *body = new QGroupBox(QStringLiteral("发送内容"), this);
    m_content = new QPlainTextEdit(body);
    m_count = new QLabel(QStringLiteral("字符数：0"), body);
    auto *clearContent = new QPushButton(QStringLiteral("清空内容"), body);
    auto *bodyLayout = new QGridLayout(body);
    bodyLayout->addWidget(m_content, 0, 0, 1, 3);
    bodyLayout->addWidget(sendHint(QStringLiteral("提示：超过70个字符系统将按67个字符/条计费。"), body), 1, 0);
    bodyLayout->addWidget(m_count, 1, 1);
    bodyLayout->addWidget(clearContent, 1, 2);

    m_send = new QPushButton(QStringLiteral("发送(&S)"), this);
    auto *exit = new QPushButton(QStringLiteral("退出(&C)"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_send);
    bottom->addWidget(exit);
    // No button is auto-default, so Enter inside the text boxes never triggers send.
    for (QPushButton *b : {m_importCustomers, clearNumbers, m_importText, clearContent, m_send, exit})
        b->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(to, 1);
    layout->addWidget(body, 1);
    layout->addLayout(bottom);

    // activated fires only on a user choice. The constructor's setCurrentIndex does not call
    // chooseTemplet, which is why the constructor fills the content itself.
    connect(m_templet, &QComboBox::activated, this, &SmsSendDialog::chooseTemplet);
    // Choosing a phrase replaces the whole content.
    connect(m_phrase, &QComboBox::activated, this, [this] { m_content->setPlainText(m_phrase->currentText()); });
    // Counts what goes out: one line, with the signature.
    connect(m_content, &QPlainTextEdit::textChanged, this, [this] {
        const QString content = m_content->toPlainText();
        // Whitespace-only content counts as 0 even though a signature would still be added.
        const qsizetype count = content.trimmed().isEmpty() ? 0 : SmsSendText(content, Settings().sms.signature).size();
        m_count->setText(QStringLiteral("字符数：") + QString::number(count));
    });
    connect(clearNumbers, &QPushButton::clicked, m_recipients, &QPlainTextEdit::clear);
    connect(clearContent, &QPushButton::clicked, m_content, &QPlainTextEdit::clear);
    connect(m_importCustomers, &QPushButton::clicked, this, &SmsSendDialog::importCustomers);
    connect(m_importText, &QPushButton::clicked, this, &SmsSendDialog::importText);
    connect(m_send, &QPushButton::clicked, this, &SmsSendDialog::send);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);

    if (m_saleid != 0) {
        const SmsSettings &c = Settings().sms;
        // Clamps the default to 0–4 and finds its entry, for example default 2 → combo index 3
        // (格式3).
        m_templet->setCurrentIndex(m_templet->findData(qBound(0, c.defaulttemplet, 4)));
        RunOrShowDbError(this, [&] {
            // Mode 0 with an empty template yields the receipt's recipient line. The box is left
            // as is when that line is empty.
            const QString recipient = FillSmsTemplate(m_dm, 0, m_saleid, QString(), c);
            if (!recipient.isEmpty())
                m_recipients->setPlainText(recipient);
            // Mode 1 fills the default template from the receipt. It is skipped if the recipient
            // fill above throws.
            m_content->setPlainText(FillSmsTemplate(m_dm, 1, m_saleid, SmsTemplate(c, c.defaulttemplet), c));
        });
    }
    m_recipients->setFocus();
}

QString SmsSendDialog::filled(const QString &templet)
{
    // Free mode has no receipt to take values from, so the template is used unchanged.
    if (m_saleid == 0)
        return templet;
    QString text;
    // After a database error the result is empty, so chooseTemplet clears the content box.
    RunOrShowDbError(this, [&] { text = FillSmsTemplate(m_dm, 1, m_saleid, templet, Settings().sms); });
    return text;
}

void SmsSendDialog::chooseTemplet(int index)
{
    m_content->setPlainText(filled(SmsTemplate(Settings().sms, m_templet->itemData(index).toInt())));
}

// Only an accepted selection is imported. Customers whose phone does not normalise to a mobile
// number are skipped silently. The others are appended as "mobile" or "mobile,contact", the format
// the hint describes.
void SmsSendDialog::importCustomers()
{
    CustomerSelectDialog dialog(m_dm, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (const ChosenCustomer &c : dialog.checkedCustomers()) {
        const QString m = NormalizeMobile(c.phone);
        if (!m.isEmpty())
            m_recipients->appendPlainText(c.linkman.isEmpty() ? m : m + QLatin1Char(',') + c.linkman);
    }
}

void SmsSendDialog::importText()
{
    const QString file
        = GetOpenFileName(this, QStringLiteral("导入文本"), QString(), QStringLiteral("文本文件(*.txt *.TXT)"));
    // An empty name means the file dialog was cancelled.
    if (file.isEmpty())
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        ShowInfo(QStringLiteral("无法读取文件：") + file, this);
        return;
    }
    // Windows editors save "Unicode" (UTF-16) or the local code page as often as UTF-8.
    QString text = DecodeTextBytes(f.readAll());
    // send splits lines on '\n' alone, so without this step every number would keep a trailing
    // '\r'.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The file replaces the recipient box rather than adding to it.
    m_recipients->setPlainText(text);
}

void SmsSendDialog::send()
{
    if (m_recipients->toPlainText().trimmed().isEmpty()) {
        ShowInfo(QStringLiteral("手机号码不能为空，请重新输入！"), this);
        m_recipients->setFocus();
        return;
    }
    if (m_content->toPlainText().trimmed().isEmpty()) {
        ShowInfo(QStringLiteral("发送内容不能为空，请重新输入！"), this);
        m_content->setFocus();
        return;
    }
    int queued = 0;
    QStringList skipped;
    // Blank lines are passed on as well. QueueManualSms decides which lines are usable and returns
    // the others in skipped.
    const QStringList lines = m_recipients->toPlainText().split(QLatin1Char('\n'));
    const bool ok = RunOrShowDbError(this, [&] {
        queued = QueueManualSms(m_dm, lines, m_content->toPlainText(), Settings().sms.signature, m_saleid, m_billcode,
                                &skipped);
    });
    if (ok && queued > 0) {
        ShowInfo(QStringLiteral("加入发送队列成功！"), this);
        m_recipients->clear();
        m_content->clear();
        // The boxes are cleared: the lines that were not queued are listed once.
        QString report;
        for (const QString &line : skipped)
            report += line + QStringLiteral("：不是有效的手机号码，未加入发送队列！\r\n");
        // The report lists every skipped line.
        FailureListDialog::showReport(report, this);
    } else if (ok) {
        ShowInfo(QStringLiteral("请输入正确的接收手机号码！"), this);
    }
    m_recipients->setFocus();
}

} // namespace qelvo
