/*
 * Tests delivery of backups by mail and by FTP against local servers that save whatever they
 * receive under m_box, from where the tests read it back. Before each test, init builds a fresh
 * data folder with an administrator logged in, resets the global backup settings to point at
 * m_target, and empties m_box. Each test either sends a check message or file, or runs a whole
 * exit backup with delivery on, then inspects headers, bodies, recipients, attachments or uploaded
 * bytes. The refusal cases check the error text, that the refusal comes quickly, and that the
 * error log holds the error code but not the password tried.
 */
#include "MaintenanceTestHelpers.h"
#include "TestSupport.h"

#include "maintenance/Backup.h"
#include "maintenance/Delivery.h"
#include "store/ProgramFolder.h"
#include "store/Secrets.h"
#include "store/Settings.h"

#include <QStringDecoder>
#include <QtTest>

using namespace qelvo;
using namespace qelvo::test;

namespace {

// Returns full paths, oldest first: QDir::Time sorts newest first and Reversed flips it, so at(0)
// is the first mail received and at(1) the second.
QStringList receivedMails(const QString &folder)
{
    QStringList mails = QDir(folder).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (QString &m : mails)
        m = folder + QLatin1Char('/') + m;
    return mails;
}

// The open result is not checked, so a file that does not exist yet reads as empty; QTRY_COMPARE
// on a remote file keeps retrying until the bytes match.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Splits a received mail into its parts: headers and decoded body, by part.
struct MailPart
{
    // Everything in a part before its first blank line.
    QByteArray headers;
    // The part's content after its blank line, base64-decoded.
    QByteArray body;
};

// Expects a multipart message with a quoted boundary parameter and base64 parts; topHeaders
// receives everything before the first blank line.
QList<MailPart> mailParts(const QByteArray &raw, QByteArray *topHeaders)
{
    QByteArray text = raw;
    text.replace("\r\n", "\n");
    const qsizetype headerEnd = text.indexOf("\n\n");
    *topHeaders = text.left(headerEnd);
    const qsizetype b = topHeaders->indexOf("boundary=\"");
    // "boundary=\"" is 10 characters, so b + 10 is the first character of the value, and the
    // length runs to the closing quote; for boundary="xyz" the delimiter becomes "--xyz".
    const QByteArray boundary = "--" + topHeaders->mid(b + 10, topHeaders->indexOf('"', b + 10) - b - 10);
    QList<MailPart> parts;
    const QList<QByteArray> chunks = text.mid(headerEnd + 2).split('\n');
    QByteArray current;
    bool inPart = false;
    for (const QByteArray &line : chunks) {
        if (line.startsWith(boundary)) {
            if (inPart) {
                const qsizetype end = current.indexOf("\n\n");
                // Each boundary line closes the part gathered so far; fromBase64 skips the line
                // breaks re-added while gathering.
                parts.append({current.left(end), QByteArray::fromBase64(current.mid(end + 2))});
            }
            current.clear();
            // The closing "--xyz--" ends part collection, so text after it is gathered but never
            // appended.
            inPart = !line.endsWith("--");
            continue;
        }
        current += line + '\n';
    }
    return parts;
}

// Joins every file in the program's ErrorLog folder, decoded as UTF-16LE, with a fresh decoder per
// file so no decoding state carries from one file into the next.
QString errorLogText()
{
    QString all;
    for (const QString &name : QDir(ProgramPath(QStringLiteral("ErrorLog"))).entryList(QDir::Files)) {
        QStringDecoder decode(QStringDecoder::Utf16LE);
        all += decode(readAll(ProgramPath(QStringLiteral("ErrorLog/")) + name));
    }
    return all;
}

} // namespace

class TestDelivery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void mailTestMessageAndBackup();
    void mailRefused_data();
    void mailRefused();
    void mailSkippedWithoutRecipient();
    void mailGuardsThePassword_data();
    void mailGuardsThePassword();
    void lostPasswordAsksForItAgain_data();
    void lostPasswordAsksForItAgain();
    void ftpTestFileAndBackup();
    void ftpRefused_data();
    void ftpRefused();

private:
    BackupSettings mailSettings(quint16 port) const;
    BackupSettings ftpSettings(quint16 port) const;
    // Rebuilt by init and released by cleanup, so each test starts from its own data folder.
    std::unique_ptr<DataFolderFixture> m_fx;
    // Receives what the local servers save; it lives for the whole run, so init must empty it,
    // subfolders included.
    QTemporaryDir m_box;
    // The backup target, and scratch space for the saved attachment and the config.ini files.
    QTemporaryDir m_target;
};

void TestDelivery::initTestCase()
{
    if (test::TestsRunOnServer())
        QSKIP("local data file only; the server's maintenance is tested in tst_ServerMaintenance");
    // The local servers use the test certificate, and mail is only checked over TLS, so it must be
    // trusted before any test connects.
    TrustTestCertificate();
    QVERIFY(QFileInfo::exists(TestCertificate().cert));
}

void TestDelivery::init()
{
    m_fx = std::make_unique<DataFolderFixture>();
    m_fx->loginAdministrator();
    // The settings are global; replacing them whole keeps one test's mail or FTP flags from
    // leaking into the next.
    BackupConfig() = BackupSettings();
    BackupConfig().B_path = m_target.path();
    BackupConfig().B_print0 = 0;
    // Directories go too, because the FTP tests create the 备份 folder.
    for (const QFileInfo &f : QDir(m_box.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (f.isDir())
            QDir(f.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(f.absoluteFilePath());
    }
}

void TestDelivery::cleanup()
{
    m_fx.reset();
}

// The user name and password match what every LocalServer here is started with; the two recipients
// separated by "; " must arrive as two envelope recipients.
BackupSettings TestDelivery::mailSettings(quint16 port) const
{
    BackupSettings s;
    s.E_flag = 1;
    s.E_host = QStringLiteral("127.0.0.1");
    s.E_port = port;
    s.E_username = QStringLiteral("frontdesk@hotel.test");
    s.E_password = QStringLiteral("auth-Code-42");
    s.E_rcvname = QStringLiteral("boss@hotel.test; owner@hotel.test");
    return s;
}

// The non-ASCII folder name exercises path handling; the tests that upload create it in m_box
// first.
BackupSettings TestDelivery::ftpSettings(quint16 port) const
{
    BackupSettings s;
    s.F_flag = 1;
    s.F_host = QStringLiteral("127.0.0.1");
    s.F_port = port;
    s.F_username = QStringLiteral("uploader");
    s.F_password = QStringLiteral("ftp-Pass-7");
    s.F_folder = QStringLiteral("备份");
    return s;
}

void TestDelivery::mailTestMessageAndBackup()
{
    LocalServer server(kSmtpScript, m_box.path(), QStringLiteral("frontdesk@hotel.test"),
                       QStringLiteral("auth-Code-42"), SmtpOverTls());
    QVERIFY(server.started);
    DeliveryRequest test;
    test.mode = 0;
    test.companyName = QStringLiteral("快乐宾馆");
    QCOMPARE(SendBackupMail(mailSettings(server.port), test), QString());
    // Delivery may finish after the call returns, so the count is polled.
    QTRY_COMPARE(receivedMails(m_box.path()).size(), 1);
    QByteArray headers;
    QList<MailPart> parts = mailParts(readAll(receivedMails(m_box.path()).at(0)), &headers);
    QVERIFY(headers.contains("Subject: " + EncodedWord(QStringLiteral("Qelvo数据备份_验证邮件"))));
    QVERIFY(headers.contains("From: " + EncodedWord(QStringLiteral("快乐宾馆")) + " <frontdesk@hotel.test>"));
    QCOMPARE(parts.size(), 1);
    const QString body = QString::fromUtf8(parts[0].body);
    QVERIFY(body.startsWith(
        QStringLiteral("快乐宾馆，您好：\r\n这是一封来自Qelvo软件数据备份测试，备份数据将以附件的方式发送给您。")));
    // The .rcpt file sits beside the .eml file (chopped(4) drops ".eml") and lists the envelope
    // recipients one per line.
    QCOMPARE(QString::fromUtf8(readAll(receivedMails(m_box.path()).at(0).chopped(4) + QStringLiteral(".rcpt"))),
             QStringLiteral("boss@hotel.test\nowner@hotel.test"));

    // A backup with mail on: the archive arrives as "24.0.zip" and holds the receipts.
    AddReceipts(m_fx->dm(), 12);
    // BackupConfig is replaced whole here, so B_path has to be set again.
    BackupConfig() = mailSettings(server.port);
    BackupConfig().B_path = m_target.path();
    const BackupOutcome outcome = RunBackupJob(MakeBackupJob(kExitBackup, QDateTime::currentDateTime()));
    QVERIFY(outcome.ok);
    QVERIFY2(outcome.mailSent, qPrintable(outcome.mailResult));
    QTRY_COMPARE(receivedMails(m_box.path()).size(), 2);
    // at(1) is the backup mail because receivedMails lists oldest first.
    parts = mailParts(readAll(receivedMails(m_box.path()).at(1)), &headers);
    QVERIFY(headers.contains("Subject: "
                             + EncodedWord(QStringLiteral("Qelvo数据备份_24.0_")
                                           + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))));
    QCOMPARE(parts.size(), 2);
    const QString text = QString::fromUtf8(parts[0].body);
    QVERIFY(text.contains(QStringLiteral("以下是备份文件说明。")));
    QVERIFY(text.contains(QStringLiteral("备份路径：") + QFileInfo(outcome.archivePath).absolutePath()));
    QVERIFY(text.contains(QStringLiteral("备份名称：") + QFileInfo(outcome.archivePath).fileName()));
    QVERIFY(text.contains(QStringLiteral("附件名称：24.0.zip")));
    QVERIFY(parts[1].headers.contains("Content-Type: application/octet-stream"));
    QVERIFY(parts[1].headers.contains("Content-Disposition: attachment; filename=\""
                                      + EncodedWord(QStringLiteral("24.0.zip")) + "\""));
    // The attachment is written out and unpacked to prove it is a whole archive holding exactly
    // one file with all 12 receipts.
    const QString attachment = m_target.filePath(QStringLiteral("attachment.zip"));
    QFile out(attachment);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(parts[1].body);
    out.close();
    QTemporaryDir unpacked;
    QCOMPARE(ExtractArchive(attachment, unpacked.path(), qint64(1) << 30), QString());
    const QStringList files = QDir(unpacked.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(BillCodesIn(unpacked.filePath(files.at(0))).size(), 12);
}

void TestDelivery::mailRefused_data()
{
    // In the "no server" row nothing listens on the free port, so the connection itself is
    // refused.
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong password") << true << QStringLiteral("wrong-Secret-9") << QStringLiteral("Login denied");
    QTest::newRow("no server") << false << QStringLiteral("auth-Code-42") << QStringLiteral("Couldn't connect");
}

void TestDelivery::mailRefused()
{
    QFETCH(bool, serverUp);
    QFETCH(QString, password);
    QFETCH(QString, reason);
    std::unique_ptr<LocalServer> server;
    // A free port is taken in both rows; when the server starts, its own port replaces it.
    quint16 port = freePort();
    if (serverUp) {
        server = std::make_unique<LocalServer>(kSmtpScript, m_box.path(), QStringLiteral("frontdesk@hotel.test"),
                                               QStringLiteral("auth-Code-42"), SmtpOverTls());
        QVERIFY(server->started);
        port = server->port;
    }
    BackupSettings s = mailSettings(port);
    s.E_password = password;
    DeliveryRequest test;
    test.mode = 0;
    QElapsedTimer timer;
    timer.start();
    const QString result = SendBackupMail(s, test);
    QVERIFY2(result.startsWith(QStringLiteral("验证失败！详细信息：")) && result.contains(reason), qPrintable(result));
    // A refusal is an answer, not a time-out.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    // Beyond no mail arriving, the error log must carry code E_10000 and must never hold the
    // password that was tried.
    QCOMPARE(receivedMails(m_box.path()).size(), 0);
    const QString log = errorLogText();
    QVERIFY(log.contains(QStringLiteral("\t错误代码：E_10000\t错误信息：")));
    QVERIFY(!log.contains(password));
}

// With the recipient list empty the backup still succeeds, but no mail is attempted and no mail
// result is reported.
void TestDelivery::mailSkippedWithoutRecipient()
{
    LocalServer server(kSmtpScript, m_box.path(), QStringLiteral("frontdesk@hotel.test"),
                       QStringLiteral("auth-Code-42"), SmtpOverTls());
    QVERIFY(server.started);
    BackupConfig() = mailSettings(server.port);
    BackupConfig().E_rcvname.clear();
    BackupConfig().B_path = m_target.path();
    const BackupOutcome outcome = RunBackupJob(MakeBackupJob(kExitBackup, QDateTime::currentDateTime()));
    QVERIFY(outcome.ok);
    QVERIFY(!outcome.mailSent);
    QCOMPARE(outcome.mailResult, QString());
    // Gives a stray mail time to arrive before asserting that none did.
    QTest::qWait(300);
    QCOMPARE(receivedMails(m_box.path()).size(), 0);
}

void TestDelivery::mailGuardsThePassword_data()
{
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("mails");
    // No STARTTLS on offer: the password is not sent in clear, and the operator is told why.
    QTest::newRow("no TLS") << SmtpPlain() << QStringLiteral("STARTTLS") << QString() << 0;
    // A server that asks for no login takes any password: the check says it proved nothing.
    QTest::newRow("no login") << SmtpOverTls(QStringLiteral("nologin")) << QString()
                              << QStringLiteral("邮件服务器未要求登录，密码未经验证") << 1;
}

void TestDelivery::mailGuardsThePassword()
{
    QFETCH(QStringList, server);
    QFETCH(QString, error);
    QFETCH(QString, note);
    QFETCH(int, mails);
    LocalServer smtp(kSmtpScript, m_box.path(), QStringLiteral("frontdesk@hotel.test"), QStringLiteral("auth-Code-42"),
                     server);
    QVERIFY(smtp.started);
    DeliveryRequest test;
    test.mode = 0;
    QString gotNote;
    // The third argument receives the note that is returned beside an empty result.
    const QString result = SendBackupMail(mailSettings(smtp.port), test, &gotNote);
    if (error.isEmpty())
        QCOMPARE(result, QString());
    else
        QVERIFY2(result.startsWith(QStringLiteral("验证失败！详细信息：")) && result.contains(error),
                 qPrintable(result));
    QCOMPARE(gotNote, note);
    // Only an expected mail is polled for; with none expected a plain check follows.
    if (mails > 0)
        QTRY_COMPARE(receivedMails(m_box.path()).size(), mails);
    else
        QCOMPARE(receivedMails(m_box.path()).size(), 0);
}

void TestDelivery::lostPasswordAsksForItAgain_data()
{
    QTest::addColumn<bool>("mail");
    QTest::newRow("mail") << true;
    QTest::newRow("ftp") << false;
}

void TestDelivery::lostPasswordAsksForItAgain()
{
    QFETCH(bool, mail);
    // Ports 25 and 21 are never contacted; the send must fail before connecting, since the
    // password is gone.
    BackupSettings s = mail ? mailSettings(25) : ftpSettings(21);
    const QString ini = m_target.filePath(QStringLiteral("config.ini"));
    QVERIFY(WriteBackupSettings(s, ini));
    QVERIFY(!ReadBackupSettings(ini).E_passwordLost && !ReadBackupSettings(ini).F_passwordLost);

    // The same config.ini on a machine whose key is another one.
    const QString ownKey = Secrets::KeyFilePath();
    // The key is restored before any check, so a failing check cannot leave later tests reading
    // with the other key.
    Secrets::SetKeyFilePath(m_target.filePath(QStringLiteral("other.key")));
    const BackupSettings read = ReadBackupSettings(ini);
    Secrets::SetKeyFilePath(ownKey);
    QCOMPARE(mail ? read.E_passwordLost : read.F_passwordLost, true);
    QVERIFY((mail ? read.E_password : read.F_password).isEmpty());
    // The settings still count as configured, so the user is asked to re-enter the password rather
    // than having delivery silently switched off.
    QVERIFY(mail ? MailConfigured(read) : FtpConfigured(read));

    DeliveryRequest test;
    test.mode = 0;
    const QString result = mail ? SendBackupMail(read, test) : UploadBackupFtp(read, test);
    QVERIFY2(result.startsWith(QStringLiteral("验证失败！详细信息："))
                 && result.contains(QStringLiteral("重新输入密码")),
             qPrintable(result));
    QVERIFY(errorLogText().contains(mail ? QStringLiteral("E_10000") : QStringLiteral("E_10001")));
}

void TestDelivery::ftpTestFileAndBackup()
{
    QVERIFY(QDir(m_box.path()).mkpath(QStringLiteral("备份")));
    LocalServer server(kFtpScript, m_box.path(), QStringLiteral("uploader"), QStringLiteral("ftp-Pass-7"));
    QVERIFY(server.started);
    DeliveryRequest test;
    test.mode = 0;
    test.companyName = QStringLiteral("快乐宾馆");
    // A fixed time makes the uploaded file's last line predictable: 2026-12-13 08:09:10.
    test.now = QDateTime(QDate(2026, 12, 13), QTime(8, 9, 10));
    QCOMPARE(UploadBackupFtp(ftpSettings(server.port), test), QString());
    const QString uploaded = m_box.filePath(QStringLiteral("备份/Qelvo数据备份_验证文件.txt"));
    QTRY_VERIFY(QFileInfo::exists(uploaded));
    // The file can show up before its contents are complete, so the contents are polled as well.
    QTRY_COMPARE(
        QString::fromUtf8(readAll(uploaded)),
        QStringLiteral("快乐宾馆，您好：\r\n这是一份来自Qelvo软件数据备份测试，备份数据将上传到您的ftp服务器上。\r\n"
                       "请注意当数据备份文件过大时可能会发送不成功，请手动上传到您的ftp服务器上！\r\n"
                       "2026-12-13 08:09:10\r\n"));

    AddReceipts(m_fx->dm(), 9);
    BackupConfig() = ftpSettings(server.port);
    BackupConfig().B_path = m_target.path();
    const BackupOutcome outcome = RunBackupJob(MakeBackupJob(kExitBackup, QDateTime::currentDateTime()));
    QVERIFY(outcome.ok);
    QVERIFY2(outcome.ftpSent, qPrintable(outcome.ftpResult));
    const QString remote = m_box.filePath(QStringLiteral("备份/") + QFileInfo(outcome.archivePath).fileName());
    // The remote archive is polled until it matches the local one byte for byte, proving the
    // upload used binary mode.
    QTRY_COMPARE(readAll(remote), readAll(outcome.archivePath)); // binary, byte for byte
}

void TestDelivery::ftpRefused_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong password") << QStringLiteral("nope-Pass-1") << QStringLiteral("备份")
                                    << QStringLiteral("Login denied");
    // The right password is used, so only the missing folder can cause the refusal.
    QTest::newRow("missing folder") << QStringLiteral("ftp-Pass-7") << QStringLiteral("没有这个目录")
                                    << QStringLiteral("Access denied");
}

void TestDelivery::ftpRefused()
{
    QFETCH(QString, password);
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    QVERIFY(QDir(m_box.path()).mkpath(QStringLiteral("备份")));
    LocalServer server(kFtpScript, m_box.path(), QStringLiteral("uploader"), QStringLiteral("ftp-Pass-7"));
    QVERIFY(server.started);
    BackupSettings s = ftpSettings(server.port);
    s.F_password = password;
    s.F_folder = folder;
    DeliveryRequest test;
    test.mode = 0;
    QElapsedTimer timer;
    timer.start();
    const QString result = UploadBackupFtp(s, test);
    QVERIFY2(result.startsWith(QStringLiteral("验证失败！详细信息：")) && result.contains(reason), qPrintable(result));
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(errorLogText().contains(QStringLiteral("\t错误代码：E_10001\t错误信息：")));
    QVERIFY(!errorLogText().contains(password));
    // A refused upload leaves no file, not even a partial one, in the target folder.
    QCOMPARE(QDir(m_box.filePath(QStringLiteral("备份"))).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestDelivery)
#include "tst_Delivery.moc"
