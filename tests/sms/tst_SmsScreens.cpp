/*
 * Qt Test cases that drive the SMS screens through their widgets and then check the rows left in
 * the database tables. Each test builds its own DataFolderFixture and logs in as administrator.
 * Most then seed ss_sale rows with insertSale and write an SMS configuration with setSms before
 * opening a dialog or window. Input comes either from simulated keys or from direct calls to
 * send() and search(). MessageBoxAnswerer records every message box text in order, and rows()
 * flattens query results into strings for one-line comparisons. init() resets the global
 * Settings() before every test, and the last test runs the main window against a FakeGateway to
 * watch the background sender.
 */
#include "FakeGateway.h"
#include "TestSupport.h"

#include "lists/SqlListModel.h"
#include "lists/ui/ListView.h"
#include "operators/CurrentOperator.h"
#include "printing/ui/PrintReceipt.h"
#include "receipts/ui/ReceiptDetailFrame.h"
#include "receipts/ui/ReceiptEntryWindow.h"
#include "shell/ui/MainWindow.h"
#include "sms/SmsQueue.h"
#include "sms/SmsSender.h"
#include "sms/ui/SmsBatchDialog.h"
#include "sms/ui/SmsConfigDialog.h"
#include "sms/ui/SmsListWindow.h"
#include "sms/ui/SmsSendDialog.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/Secrets.h"
#include "store/Settings.h"
#include "store/ui/LookupCombo.h"
#include "widgets/FailureListDialog.h"
#include "widgets/PeriodSearchBar.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace qelvo;
using test::FakeGateway;

namespace {

// Inserts one receipt with a fixed company, address, factamt 300 and smsqty 1, which the last test
// expects to become 2 after a send. The bill code is "SJ" plus the id, so saleid 4 gives SJ4.
// Passing QString() as linkman stores an empty contact, which later shows up as an empty linkman
// column in sm_sms.
void insertSale(TShareDM1 &dm, qint64 saleid, const QString &phone, const QString &linkman = QStringLiteral("林先生"))
{
    // Values are bound by position, so the order saleid, billcode, linkman, phone must match the
    // four placeholders in the column list.
    dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billcode,companyname,linkman,phone,adr,factamt,smsqty)"
                                   "values(?,?,'海风公司',?,?,'海滨路1号',300,1)"),
                    {saleid, QStringLiteral("SJ%1").arg(saleid), linkman, phone});
}

// Switches the SMS feature on, then writes a complete configuration that has an account and a
// sealed password. templet1 makes a receipt's text expand to "海风公司实收300", and the 4-character
// signature "【海风】" is appended when a message is queued.
void setSms(test::DataFolderFixture &f, int sendtype)
{
    f.dm().writeOrThrow(QStringLiteral("update xt_accountset set cfgvalues='1' where cfgkey='smstate'"));
    // The update has no where clause, so it rewrites every row of sm_smsconfig.
    f.dm().writeOrThrow(QStringLiteral("update sm_smsconfig set sendtype=?,defaulttemplet=0,webname='acct',webpwd=?,"
                                       "templet1='<客户名称>实收<实收金额>',signature='【海风】'"),
                        {sendtype, Secrets::Seal(QStringLiteral("secret"))});
    // Reloads the stored configuration into the global Settings(), so that screens built
    // afterwards see the new sendtype and account.
    LoadSettings(f.dm(), Settings());
}

// Returns each result row as its cells joined by '|', for example "13800138000|林先生|SJ1|4|1". A
// NULL cell becomes an empty string through toString(), which the expected strings rely on.
QStringList rows(TShareDM1 &dm, const QString &sql)
{
    QStringList out;
    // The query is a reference obtained from dm rather than a local object, so it is finished
    // explicitly below instead of going out of scope.
    QSqlQuery &q = dm.readOrThrow(sql);
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        out << cells.join(QLatin1Char('|'));
    }
    q.finish();
    return out;
}

// Types text with line breaks as an operator does: Enter between the lines.
void typeLines(QWidget *widget, const QString &text)
{
    // An empty line still gets its Enter, so "a\n\nb" sends a, Enter, Enter, b and leaves a blank
    // line in the editor.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(widget, Qt::Key_Return);
        if (!lines.at(i).isEmpty())
            test::TypeText(widget, lines.at(i));
    }
}

// Returns the first action anywhere under the window whose text matches exactly, or nullptr, which
// callers check with QVERIFY.
QAction *findAction(QWidget *window, const QString &text)
{
    for (QAction *a : window->findChildren<QAction *>()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

class TestSmsScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Settings() is a shared global that setSms and some tests change directly, so resetting it
    // here keeps values from leaking into the next test.
    void init() { Settings() = AppSettings(); }
    void configurationSavesSealedPasswordAndGateway();
    void sendWindowQueuesGoodLinesOnly();
    void sendWindowForOneReceipt();
    void importedTextFileGivesTheRecipients();
    void batchLeavesOutReceiptsWithoutMobile();
    void listShowsOnlyOwnMessages();
    void failedMessagesShowTheirReasonAndGoBackToTheQueue();
    void queuesAfterSaveBySendType_data();
    void queuesAfterSaveBySendType();
    void queuesAfterPrintThroughTheHook();
    void balanceCommandAndStatusPanels();
};

// One Down key on each combo stores 1 for both sendtype and defaulttemplet, as the expected row
// below shows. Quotes typed into the account and the password check that such characters survive
// storage.
void TestSmsScreens::configurationSavesSealedPasswordAndGateway()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    SmsConfigDialog dialog(f.dm());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.templetEdit(0)->toPlainText(), QStringLiteral("尊敬的客户，您的收款单据已生成，感谢您的光临！"));

    // Enter walks 发送方式 → 默认格式 → 账号 → 密码 → 公司简称.
    dialog.sendTypeBox()->setFocus();
    // Moves the send type one entry down before Enter passes focus to the template box.
    QTest::keyClick(dialog.sendTypeBox(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dialog.templetBox());
    QCOMPARE(dialog.templetBox()->currentText(), QStringLiteral("格式1")); // the delivered template
    QTest::keyClick(dialog.templetBox(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dialog.accountEdit());
    QTest::keyClicks(dialog.accountEdit(), "front'desk");
    QTest::keyClick(dialog.accountEdit(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dialog.passwordEdit());
    QTest::keyClicks(dialog.passwordEdit(), "pa'ss");
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dialog.companyEdit());
    test::TypeText(dialog.companyEdit(), QStringLiteral("海风"));
    dialog.signatureEdit()->setFocus();
    test::TypeText(dialog.signatureEdit(), QStringLiteral("【海风宾馆】"));
    QTest::keyClick(dialog.signatureEdit(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dialog.saveButton());
    // Selects gateway 1, which is saved to the ini file as SM_WebType rather than to the database.
    dialog.gatewayButton(1)->click();
    // Enter on the focused save button stores the settings and closes the dialog, so changed() is
    // true and the dialog is hidden.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(dialog.changed());
    QVERIFY(!dialog.isVisible());

    const QStringList stored = rows(
        f.dm(), QStringLiteral("select sendtype,defaulttemplet,webname,companyname,signature from sm_smsconfig"));
    QCOMPARE(stored, QStringList({QStringLiteral("1|1|front'desk|海风|【海风宾馆】")}));
    // The password column holds only the sealed form, and opening it with the current key gives
    // back the typed text.
    const QString pwd = f.scalarOrThrow(QStringLiteral("select webpwd from sm_smsconfig")).toString();
    QVERIFY(Secrets::IsSealed(pwd));
    QVERIFY(!pwd.contains(QLatin1String("pa'ss")));
    QCOMPARE(Secrets::Open(pwd).value_or(QString()), QStringLiteral("pa'ss"));
    // The default of -1 makes a missing key fail the comparison instead of passing by chance.
    QCOMPARE(IniFile(ConfigIniPath()).readInt(QStringLiteral("Other"), QStringLiteral("SM_WebType"), -1), 1);

    // Opened again, the password comes back for editing, masked.
    SmsConfigDialog again(f.dm());
    QCOMPARE(again.passwordEdit()->text(), QStringLiteral("pa'ss"));
    QVERIFY(again.passwordEdit()->placeholderText().isEmpty());
    QVERIFY(again.gatewayButton(1)->isChecked());

    // On a machine with another key the field is empty and says why.
    QTemporaryDir other;
    // The empty temporary directory holds no key file, so this dialog cannot open the stored
    // password. The path is restored right after construction because the dialog fills the field
    // when it is built, and a path left set here would affect later Secrets calls.
    Secrets::SetKeyFilePath(other.filePath(QStringLiteral("secret.key")));
    SmsConfigDialog elsewhere(f.dm());
    Secrets::SetKeyFilePath({});
    QVERIFY(elsewhere.passwordEdit()->text().isEmpty());
    QCOMPARE(elsewhere.passwordEdit()->placeholderText(), QStringLiteral("原密码无法解密，请重新输入"));
}

void TestSmsScreens::sendWindowQueuesGoodLinesOnly()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    Settings().sms.signature = QStringLiteral("【海风】");
    test::MessageBoxAnswerer answers;
    // Id 0 and an empty bill code open the dialog for manually typed recipients, not tied to any
    // receipt.
    SmsSendDialog dialog(f.dm(), 0, QString());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.recipientEdit());
    // With no recipients at all, the dialog warns before checking content.
    QTest::keyClick(dialog.sendButton(), Qt::Key_Space);
    QCOMPARE(answers.texts.value(0), QStringLiteral("手机号码不能为空，请重新输入！"));

    // Of these lines, "12345" and the 10-digit "1590000111" are rejected. "138 0013 8000" is kept
    // with its spaces removed, the blank line is skipped, and "15900001111" is kept without a
    // name.
    typeLines(dialog.recipientEdit(), QStringLiteral("12345,王先生\n138 0013 8000,林先生\n\n15900001111\n1590000111"));
    QTest::keyClick(dialog.sendButton(), Qt::Key_Space);
    QCOMPARE(answers.texts.value(1), QStringLiteral("发送内容不能为空，请重新输入！"));
    QCOMPARE(QApplication::focusWidget(), dialog.contentEdit());
    QCOMPARE(dialog.countLabel()->text(), QStringLiteral("字符数：0"));
    typeLines(dialog.contentEdit(), QStringLiteral("今晚停水\n请谅解"));
    // What is sent: one line of 7 characters and the signature's 4.
    QCOMPARE(dialog.countLabel()->text(), QStringLiteral("字符数：11"));
    QString report;
    // Lines that were left out are reported through the failure report, not through message boxes.
    test::CaptureFailureReport(&report);
    QTest::keyClick(dialog.sendButton(), Qt::Key_Space);
    // The success message still appears when some lines were rejected, as long as at least one was
    // queued.
    QCOMPARE(answers.texts.value(2), QStringLiteral("加入发送队列成功！"));
    QCOMPARE(report,
             QStringLiteral("12345,王先生：不是有效的手机号码，未加入发送队列！\n"
                            "1590000111：不是有效的手机号码，未加入发送队列！\n"));
    QVERIFY(dialog.recipientEdit()->toPlainText().isEmpty());
    QVERIFY(dialog.contentEdit()->toPlainText().isEmpty());
    // Manual messages get referbilltype 5 and point referbillid at their own smsid. The content
    // joins the typed lines without the break and appends the signature.
    QCOMPARE(rows(f.dm(),
                  QStringLiteral("select mobile,linkman,content,referbilltype,"
                                 "case when referbillid=smsid then 1 else 0 end from sm_sms "
                                 "order by smsid")),
             QStringList({QStringLiteral("13800138000|林先生|今晚停水请谅解【海风】|5|1"),
                          QStringLiteral("15900001111||今晚停水请谅解【海风】|5|1")}));

    // When every recipient is invalid, a different message is shown and nothing is queued, so the
    // count stays at 2.
    test::TypeText(dialog.recipientEdit(), QStringLiteral("1234,林先生"));
    test::TypeText(dialog.contentEdit(), QStringLiteral("x"));
    QTest::keyClick(dialog.sendButton(), Qt::Key_Space);
    QCOMPARE(answers.texts.value(3), QStringLiteral("请输入正确的接收手机号码！"));
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from sm_sms")).toInt(), 2);
}

void TestSmsScreens::importedTextFileGivesTheRecipients()
{
    // Notepad's "Unicode" is UTF-16 with a byte order mark and Windows line ends.
    test::DataFolderFixture f;
    f.loginAdministrator();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("名单.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QString lines = QStringLiteral("13800138000,林先生\r\n15900001111,王女士\r\n");
    // Writes the UTF-16 little-endian byte order mark before the text.
    file.write("\xFF\xFE");
    // Writes the raw UTF-16 code units in the host's byte order, two bytes per QChar.
    file.write(reinterpret_cast<const char *>(lines.utf16()), lines.size() * 2);
    file.close();
    // Supplies this path as the answer to the file dialog that the import button opens.
    test::FileNameAnswerer names({path});
    SmsSendDialog dialog(f.dm(), 0, QString());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(dialog.importTextButton(), Qt::Key_Space);
    // The imported text arrives with plain \n line ends and keeps the trailing line break.
    QCOMPARE(dialog.recipientEdit()->toPlainText(), QStringLiteral("13800138000,林先生\n15900001111,王女士\n"));
}

void TestSmsScreens::sendWindowForOneReceipt()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    insertSale(f.dm(), 4, QStringLiteral("13800138000"));
    setSms(f, 0);
    test::MessageBoxAnswerer answers;
    // Opened for sale 4, the dialog fills the recipient from the sale's phone and linkman. The
    // content comes from templet1 with <客户名称> replaced by 海风公司 and <实收金额> by 300.
    SmsSendDialog dialog(f.dm(), 4, QStringLiteral("SJ4"));
    QCOMPARE(dialog.recipientEdit()->toPlainText(), QStringLiteral("13800138000,林先生"));
    QCOMPARE(dialog.contentEdit()->toPlainText(), QStringLiteral("海风公司实收300"));
    QCOMPARE(dialog.templetBox()->currentText(), QStringLiteral("格式1"));
    // Called directly, so the dialog never needs to be shown.
    dialog.send();
    QCOMPARE(answers.texts, QStringList({QStringLiteral("加入发送队列成功！")}));
    // A message sent from a single receipt stores referbilltype 3 with the sale's id and bill
    // code, and the signature is appended to the content.
    QCOMPARE(rows(f.dm(), QStringLiteral("select mobile,content,billcode,referbilltype,referbillid from sm_sms")),
             QStringList({QStringLiteral("13800138000|海风公司实收300【海风】|SJ4|3|4")}));
}

void TestSmsScreens::batchLeavesOutReceiptsWithoutMobile()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    insertSale(f.dm(), 1, QStringLiteral("13800138000"));
    insertSale(f.dm(), 2, QStringLiteral("0591-8888888"));
    insertSale(f.dm(), 3, QStringLiteral("159 0000 1111"), QString());
    setSms(f, 0);
    // Answers Yes to the confirmation that the batch dialog asks before queueing.
    test::MessageBoxAnswerer answers(QMessageBox::Yes);
    {
        // A batch whose only receipt has a landline keeps no rows. send() on it shows no message
        // box at all, not even the confirmation.
        SmsBatchDialog empty(f.dm(), {2});
        QCOMPARE(empty.grid()->rowCount(), 0);
        QCOMPARE(empty.leftOut(), QStringList({QStringLiteral("SJ2：联系电话“0591-8888888”不是有效的手机号码！")}));
        empty.send();
        QVERIFY(answers.texts.isEmpty());
    }
    SmsBatchDialog dialog(f.dm(), {1, 2, 3});
    QCOMPARE(dialog.grid()->rowCount(), 2);
    // The grid shows the phone as it was entered, while the queued row below stores it without
    // spaces.
    QCOMPARE(dialog.grid()->item(1, 3)->text(), QStringLiteral("159 0000 1111"));
    QCOMPARE(dialog.grid()->item(0, 5)->text(), QStringLiteral("海风公司实收300【海风】"));
    QString report;
    test::CaptureFailureReport(&report);
    dialog.send();
    // Receipts left out at load time are reported again when sending.
    QCOMPARE(report, QStringLiteral("SJ2：联系电话“0591-8888888”不是有效的手机号码！"));
    QCOMPARE(answers.texts,
             QStringList({QStringLiteral("是否确定全部加入短信发送队列？"), QStringLiteral("加入发送队列成功！")}));
    // Batch messages store referbilltype 4, one row per receipt that was kept.
    QCOMPARE(
        rows(f.dm(),
             QStringLiteral("select mobile,linkman,billcode,referbilltype,referbillid from sm_sms order by smsid")),
        QStringList({QStringLiteral("13800138000|林先生|SJ1|4|1"), QStringLiteral("15900001111||SJ3|4|3")}));
    // Queued rows stay in the grid after sending, and removeRow takes them out one at a time.
    QCOMPARE(dialog.grid()->rowCount(), 2);
    dialog.removeRow(0);
    QCOMPARE(dialog.grid()->rowCount(), 1);
}

void TestSmsScreens::listShowsOnlyOwnMessages()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    // Queues one message for the logged-in administrator with the current time.
    QueueManualSms(f.dm(), {QStringLiteral("13800138000")}, QStringLiteral("我的'短信"), QString());
    // This row belongs to another operator and must never appear in the list.
    f.dm().writeOrThrow(QStringLiteral("insert into sm_sms(smsid,opname,createdate,billstate,sendtimes,content,mobile)"
                                       "values(100,'other','2020-01-01 10:00:00',0,0,'别人的','13900000000')"));
    // An old failed message of the administrator dated 2020, outside the default period, so it
    // appears only once the period is widened at index 2.
    f.dm().writeOrThrow(
        QStringLiteral("insert into sm_sms(smsid,opname,createdate,billstate,sendtimes,content,mobile,"
                       "billcode)values(101,'admin','2020-01-01 10:00:00',2,4,'旧的','13900000001','SJ9')"));
    test::MessageBoxAnswerer answers;
    SmsListWindow w(f.dm());
    QCOMPARE(w.listModel()->rowCount(), 1);
    QCOMPARE(w.listModel()->value(0, QStringLiteral("by_billstate")).toString(), QStringLiteral("发送队列中"));
    QCOMPARE(w.contentView()->toPlainText(), QStringLiteral("我的'短信"));
    w.searchBar()->periodBox()->setCurrentIndex(2);
    w.search();
    QCOMPARE(w.listModel()->rowCount(), 2);
    QCOMPARE(w.listModel()->value(0, QStringLiteral("by_billstate")).toString(), QStringLiteral("发送失败"));
    // The keyword keeps its quote character and still matches "我的'短信".
    w.searchBar()->keywordEdit()->setText(QStringLiteral("'短"));
    w.search();
    QCOMPARE(w.listModel()->rowCount(), 1);
    // The keyword matches only the other operator's message, so the list is empty.
    w.searchBar()->keywordEdit()->setText(QStringLiteral("别人"));
    w.search();
    QCOMPARE(w.listModel()->rowCount(), 0);
    QCOMPARE(answers.texts, QStringList());
}

void TestSmsScreens::failedMessagesShowTheirReasonAndGoBackToTheQueue()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    const QString insert
        = QStringLiteral("insert into sm_sms(smsid,opname,createdate,billstate,sendtimes,content,mobile,"
                         "nexttry,failreason)values(?,'admin','2020-01-01 10:00:00',?,?,'x',"
                         "'13900000000',?,?)");
    // A null QVariant of string type binds SQL NULL for nexttry and failreason.
    const QVariant none(QMetaType::fromType<QString>());
    f.dm().writeOrThrow(insert, {201, 2, 4, none, QStringLiteral("余额不足")});
    // State 2 with a retry time still counts as queued. Its reason is shown with the retry time,
    // 10:01, taken from nexttry.
    f.dm().writeOrThrow(insert, {202, 2, 1, QStringLiteral("2020-01-01 10:01:00"), QStringLiteral("无效的手机号码")});
    f.dm().writeOrThrow(insert, {203, 1, 1, none, none});
    test::MessageBoxAnswerer answers;
    SmsListWindow w(f.dm());
    w.searchBar()->periodBox()->setCurrentIndex(2);
    w.search();
    QCOMPARE(w.listModel()->rowCount(), 3);
    QStringList shown;
    for (int row = 0; row < 3; ++row)
        shown << w.listModel()->value(row, QStringLiteral("by_billstate")).toString() + QLatin1Char('|')
                + w.listModel()->value(row, QStringLiteral("by_failreason")).toString();
    // By these texts, row 0 is message 203 (sent), row 1 is 202 and row 2 is 201 (failed).
    QCOMPARE(shown,
             QStringList({QStringLiteral("发送成功|"), QStringLiteral("发送队列中|无效的手机号码（10:01 重新发送）"),
                          QStringLiteral("发送失败|余额不足")}));

    w.listView()->selectRow(0);
    // Resending a message that was sent successfully is refused.
    QTest::keyClick(w.resendButton(), Qt::Key_Space);
    QCOMPARE(answers.texts.value(0), QStringLiteral("只有发送失败的短信才能重新发送！"));
    w.listView()->selectRow(2);
    QTest::keyClick(w.resendButton(), Qt::Key_Space);
    QCOMPARE(answers.texts.value(1), QStringLiteral("加入发送队列成功！"));
    // Resending 201 resets billstate and sendtimes to 0 and clears nexttry and failreason. 202 is
    // untouched, even though its state is also 2.
    QCOMPARE(rows(f.dm(),
                  QStringLiteral("select smsid,billstate,sendtimes,coalesce(nexttry,''),coalesce(failreason,'') "
                                 "from sm_sms order by smsid")),
             QStringList({QStringLiteral("201|0|0||"), QStringLiteral("202|2|1|2020-01-01 10:01:00|无效的手机号码"),
                          QStringLiteral("203|1|1||")}));
    // The list model is refreshed after the resend, so row 2 now shows as queued.
    QCOMPARE(w.listModel()->value(2, QStringLiteral("by_billstate")).toString(), QStringLiteral("发送队列中"));
}

// Sendtype 1 queues after save, 2 waits for printing, and 0 never queues. A landline is not
// queued, even with sendtype 1.
void TestSmsScreens::queuesAfterSaveBySendType_data()
{
    QTest::addColumn<int>("sendtype");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QStringList>("queued");
    // The spaced number is stored without spaces, and the expected content leaves out the
    // signature, which the query strips.
    QTest::newRow("after save") << 1 << "138 0013 8000"
                                << QStringList({QStringLiteral("13800138000|1|海风公司实收300")});
    QTest::newRow("after print") << 2 << "13800138000" << QStringList();
    QTest::newRow("none") << 0 << "13800138000" << QStringList();
    QTest::newRow("landline") << 1 << "0591-88886666" << QStringList();
}

void TestSmsScreens::queuesAfterSaveBySendType()
{
    QFETCH(int, sendtype);
    QFETCH(QString, phone);
    QFETCH(QStringList, queued);
    test::DataFolderFixture f;
    f.loginAdministrator();
    CurrentOperator().defaultPrint = false;
    setSms(f, sendtype);
    ReceiptEntryWindow w(f.dm());
    w.resize(1100, 700);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    ReceiptDetailFrame *frame = w.detailFrame();
    // One line of quantity 1 at 300 with 300 received gives the 实收300 in the expanded template.
    frame->customerCombo()->setText(QStringLiteral("海风公司"));
    frame->phoneEdit()->setText(phone);
    frame->setCellText(1, QStringLiteral("房号"), QStringLiteral("101"));
    frame->setCellText(1, QStringLiteral("数量"), QStringLiteral("1"));
    frame->setCellText(1, QStringLiteral("单价"), QStringLiteral("300"));
    frame->setCurrentCell(1, QStringLiteral("单价"));
    frame->amountReceivedEdit()->setText(QStringLiteral("300"));
    test::MessageBoxAnswerer answers;
    // Saving must succeed without any message box.
    QVERIFY(frame->save());
    QCOMPARE(answers.texts, QStringList());
    // The join keeps only messages that point at a saved receipt. substr drops the last 4
    // characters, the length of the signature "【海风】".
    QCOMPARE(rows(f.dm(),
                  QStringLiteral("select a.mobile,a.referbilltype,substr(a.content,1,length(a.content)-4) "
                                 "from sm_sms a join ss_sale b on b.saleid=a.referbillid")),
             queued);
}

void TestSmsScreens::queuesAfterPrintThroughTheHook()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    insertSale(f.dm(), 8, QStringLiteral("13800138000"));
    MainWindow w(f.dm()); // installs the queue behind the print pipeline
    setSms(f, 1);
    // With sendtype 1 the print hook queues nothing, and with sendtype 2 it queues one row with
    // referbilltype 2.
    QueueSmsAfterPrint(f.dm(), 8, QStringLiteral("SJ8"));
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from sm_sms")).toInt(), 0);
    setSms(f, 2);
    QueueSmsAfterPrint(f.dm(), 8, QStringLiteral("SJ8"));
    QCOMPARE(rows(f.dm(), QStringLiteral("select referbilltype,referbillid,billcode from sm_sms")),
             QStringList({QStringLiteral("2|8|SJ8")}));
}

void TestSmsScreens::balanceCommandAndStatusPanels()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    FakeGateway gateway;
    // The fake gateway answers the balance query with id=321, which the status panel later shows
    // as the remaining count.
    gateway.setReply("/send/getfee.aspx?", "id=321&x=&errid=0");
    gateway.setReply("/send/gsend.aspx?", "num=1&success=13800138000&faile=&err=&errid=0");
    IniFile ini(ConfigIniPath());
    // Points gateway type 1 at the fake server through the ini file before the main window is
    // built.
    ini.writeInt(QStringLiteral("Other"), QStringLiteral("SM_WebType"), 1);
    ini.writeString(QStringLiteral("Other"), QStringLiteral("SM_Url2"), gateway.baseUrl());
    insertSale(f.dm(), 5, QStringLiteral("13800138000"));

    test::MessageBoxAnswerer answers;
    MainWindow w(f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.smsSender()->running());
    QAction *balance = findAction(&w, QStringLiteral("查询余额"));
    QVERIFY(balance);
    balance->trigger();
    // With the SMS state off, the balance command only warns.
    QCOMPARE(answers.texts.value(0), QStringLiteral("请在菜单系统->系统设置中开启短信功能！"));
    // The flag alone, without an account, gives the second warning. No request reaches the gateway
    // before the account is set.
    f.dm().writeOrThrow(QStringLiteral("update xt_accountset set cfgvalues='1' where cfgkey='smstate'"));
    w.reloadSettings();
    balance->trigger();
    QCOMPARE(answers.texts.value(1), QStringLiteral("请在菜单工具->短信参数设置中设置账号和密码！"));
    QVERIFY(gateway.requests().isEmpty());

    setSms(f, 1);
    w.reloadSettings();
    // Once configured, the balance is fetched without triggering the command, and panel 3 shows
    // 321.
    QCOMPARE(w.statusText(1), QStringLiteral("短信功能已开启"));
    QTRY_COMPARE(w.statusText(3), QStringLiteral("剩余条数：321"));
    // A changed reply shows that triggering the command queries the gateway again.
    gateway.setReply("/send/getfee.aspx?", "id=320&x=&errid=0");
    balance->trigger();
    QCOMPARE(answers.texts.value(2), QStringLiteral("查询成功！请在底部状态栏中查看【剩余条数】！"));
    QTRY_COMPARE(w.statusText(3), QStringLiteral("剩余条数：320"));

    // A queued message goes out through the running sender.
    QVERIFY(QueueReceiptSms(f.dm(), 5, QStringLiteral("SJ5")) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.scalarOrThrow(QStringLiteral("select billstate from sm_sms")).toInt(), 1, 10000);
    QTRY_COMPARE(w.statusText(2), QStringLiteral("网关状态：正常"));
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select smsqty from ss_sale where saleid=5")).toInt(), 2);
    // Stops the background sender before the window and the fake gateway are destroyed.
    w.smsSender()->stop();
}

QTEST_MAIN(TestSmsScreens)
#include "tst_SmsScreens.moc"
