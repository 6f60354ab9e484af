/*
 * Tests the online upgrade check end to end. It covers version comparison, fetching and validating
 * the version file over HTTP, and refusal of non-web addresses, oversized files and silent or
 * missing servers. It also covers the main window's menu, tool bar and release-notes window.
 * VersionServer serves one configurable reply from this thread's event loop, so checkWhileServing
 * runs the blocking CheckForUpgrade on a worker thread and pumps events until it returns. Window
 * tests write the server's URL into the config file, route https and file URLs to UrlCatcher, and
 * answer message boxes through test helpers to record which texts appeared.
 */
#include "TestSupport.h"

#include "shell/UpgradeCheck.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/UpgradeDialog.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/ShippedFiles.h"

#include <QDesktopServices>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolBar>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace qelvo;

namespace {

// A one-file HTTP server on 127.0.0.1, run by the test's event loop.
class VersionServer : public QObject
{
public:
    // Reply settings a test may change between requests: status line, body, extra header lines
    // ending in CRLF, whether to send Content-Length, and whether to answer at all.
    QByteArray status = "200 OK";
    QByteArray body;
    QByteArray extraHeaders;
    bool sendLength = true;
    bool answer = true; // false: accept and stay silent
    // Counts only answered requests, so a test can check that exactly one fetch, or none, reached
    // the server.
    int hits = 0;

    VersionServer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Bytes are gathered per socket until the blank line ending the HTTP headers; the
                // request is not parsed further, so any path gets the same reply.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_requests[socket] += socket->readAll();
                    // With answer false the connection stays open and silent, which is what the
                    // time-out test needs.
                    if (!m_requests[socket].contains("\r\n\r\n") || !answer)
                        return;
                    ++hits;
                    QByteArray reply
                        = "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nConnection: close\r\n";
                    if (sendLength)
                        reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
                    reply += extraHeaders + "\r\n" + body;
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
                // Each socket deletes itself once it is disconnected.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/qelvo-receipts.json").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

// The check blocks; run it on a thread while this thread's event loop serves the request.
UpgradeCheckResult checkWhileServing(const QString &url, int timeoutMs = 5000)
{
    UpgradeCheckResult result;
    std::atomic<bool> done{false};
    // The server only runs while this thread's event loop does, so the check runs on a worker and
    // qWait pumps events in 10 ms steps.
    std::thread worker([&] {
        // 24.0 is the installed version every row compares against.
        result = CheckForUpgrade(url, QStringLiteral("24.0"), timeoutMs);
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    // The loop gives up 5 s past the check's own time-out, then join waits for the worker; result
    // is read only after the join, which orders the worker's write before it.
    while (!done && clock.elapsed() < timeoutMs + 5000)
        QTest::qWait(10);
    worker.join();
    return result;
}

QByteArray versionFile(const QString &version, const QString &notes = QStringLiteral("修复打印偏移"),
                       const QString &download = QStringLiteral("https://www.qelvo.com/download"))
{
    // A well-formed version file; callers vary version, notes and download to make it valid or
    // not.
    return QJsonDocument(
               QJsonObject{{"version", version}, {"date", "2026-12-01"}, {"notes", notes}, {"download", download}})
        .toJson();
}

// Receives the pages the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Must be a slot, because setUrlHandler calls it by the name open.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

// Lets UpgradeOutcome be used as a QTest data column and with QFETCH.
Q_DECLARE_METATYPE(UpgradeOutcome)

class TestUpgradeCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void compareVersions_data();
    void compareVersions();
    void versionFileFromServer_data();
    void versionFileFromServer();
    void hugeFileIsRefused_data();
    void hugeFileIsRefused();
    void unreachableServer();
    void silentServerTimesOut();
    void onlyWebAddressesAreFetched_data();
    void onlyWebAddressesAreFetched();
    void menuShowsNotesAsPlainTextAndOpensOnlyThePage();
    void menuUpToDateAndExitStillAsks();
    void badAddressFromMenuWritesNothing();
    void releaseNotesWindow();
};

void TestUpgradeCheck::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("same") << "24.0"
                          << "24.0" << 0;
    // Missing parts count as 0, and parts compare as numbers, so 24.10 comes after 24.9.
    QTest::newRow("missing parts are 0") << "24"
                                         << "24.0.0" << 0;
    QTest::newRow("patch") << "24.0.1"
                           << "24.0" << 1;
    QTest::newRow("numbers, not text") << "24.10"
                                       << "24.9" << 1;
    QTest::newRow("older major") << "9.9"
                                 << "24.0" << -1;
}

void TestUpgradeCheck::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    // Only the sign is checked, clamped with qBound, so any magnitude passes; swapping the
    // arguments must flip it.
    QCOMPARE(qBound(-1, CompareVersions(a, b), 1), sign);
    QCOMPARE(qBound(-1, CompareVersions(b, a), 1), -sign);
}

void TestUpgradeCheck::versionFileFromServer_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<UpgradeOutcome>("outcome");
    QTest::addColumn<QString>("message");

    // The client is 24.0, so only 24.1 is Newer; 24.0.0 equals it and 23.9.9 is older, both
    // UpToDate.
    QTest::newRow("newer") << QByteArray("200 OK") << versionFile("24.1") << UpgradeOutcome::Newer
                           << "发现新版本：24.1！";
    QTest::newRow("same") << QByteArray("200 OK") << versionFile("24.0") << UpgradeOutcome::UpToDate
                          << "已是最新版本！";
    QTest::newRow("same, longer") << QByteArray("200 OK") << versionFile("24.0.0") << UpgradeOutcome::UpToDate
                                  << "已是最新版本！";
    QTest::newRow("older") << QByteArray("200 OK") << versionFile("23.9.9") << UpgradeOutcome::UpToDate
                           << "已是最新版本！";
    // Each malformed shape below gives the same BadFile text: HTML, an array root, a numeric or
    // non-numeric version, an object as notes, an impossible date, and a download page that is
    // missing or not a web page.
    const QString bad = "升级信息文件无效，已忽略！";
    QTest::newRow("html page") << QByteArray("200 OK") << QByteArray("<html><body>维护中</body></html>")
                               << UpgradeOutcome::BadFile << bad;
    QTest::newRow("version a number") << QByteArray("200 OK")
                                      << QByteArray(R"({"version": 24.1, "download": "https://x.com"})")
                                      << UpgradeOutcome::BadFile << bad;
    QTest::newRow("version text") << QByteArray("200 OK")
                                  << QByteArray(R"({"version": "latest", "download": "https://x.com"})")
                                  << UpgradeOutcome::BadFile << bad;
    QTest::newRow("notes an object") << QByteArray(
        "200 OK") << QByteArray(R"({"version": "25", "notes": {"a": 1}, "download": "https://x.com"})")
                                     << UpgradeOutcome::BadFile << bad;
    QTest::newRow("bad date") << QByteArray("200 OK")
                              << QByteArray(R"({"version": "25", "date": "2026-13-40", "download": "https://x.com"})")
                              << UpgradeOutcome::BadFile << bad;
    QTest::newRow("array") << QByteArray("200 OK") << QByteArray(R"(["24.1"])") << UpgradeOutcome::BadFile << bad;
    QTest::newRow("script as download page")
        << QByteArray("200 OK") << versionFile("25", "x", "javascript:alert(1)") << UpgradeOutcome::BadFile << bad;
    QTest::newRow("local program as download page")
        << QByteArray("200 OK") << versionFile("25", "x", "file:///usr/bin/xterm") << UpgradeOutcome::BadFile << bad;
    QTest::newRow("no download page") << QByteArray("200 OK") << QByteArray(R"({"version": "25"})")
                                      << UpgradeOutcome::BadFile << bad;
    // 404 is NoFile, while 500 counts as unreachable even though its body is a valid file.
    QTest::newRow("missing file") << QByteArray("404 Not Found") << QByteArray("nope") << UpgradeOutcome::NoFile
                                  << "未找到升级信息文件！";
    QTest::newRow("server error") << QByteArray("500 Internal Server Error") << versionFile("25")
                                  << UpgradeOutcome::Unreachable << "无法连接升级服务器，请检查网络后重试！";
}

void TestUpgradeCheck::versionFileFromServer()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(UpgradeOutcome, outcome);
    QFETCH(QString, message);
    VersionServer server;
    server.status = status;
    server.body = body;
    const UpgradeCheckResult r = checkWhileServing(server.url());
    // One hit per check shows no second request, even after an error status.
    QCOMPARE(server.hits, 1);
    QCOMPARE(r.outcome, outcome);
    QCOMPARE(UpgradeMessage(r), message);
    // Only the Newer row checks that every field of the file reached the result.
    if (outcome == UpgradeOutcome::Newer) {
        QCOMPARE(r.info.version, QString("24.1"));
        QCOMPARE(r.info.date, QString("2026-12-01"));
        QCOMPARE(r.info.notes, QString("修复打印偏移"));
        QCOMPARE(r.info.downloadPage, QUrl("https://www.qelvo.com/download"));
    }
}

void TestUpgradeCheck::hugeFileIsRefused_data()
{
    QTest::addColumn<bool>("sendLength");
    QTest::newRow("announced length") << true;
    QTest::newRow("no length, read to the end") << false;
}

void TestUpgradeCheck::hugeFileIsRefused()
{
    QFETCH(bool, sendLength);
    VersionServer server;
    // Both ways a body can end are covered: by Content-Length, or by the server closing the
    // connection.
    server.sendLength = sendLength;
    // Valid JSON announcing a newer version, padded past the limit inside the notes.
    server.body = versionFile("25", QString(2 * 1024 * 1024, QLatin1Char('x')));
    const UpgradeCheckResult r = checkWhileServing(server.url());
    QCOMPARE(r.outcome, UpgradeOutcome::BadFile);
    // An empty version shows nothing from the oversized file reached the result.
    QVERIFY(r.info.version.isEmpty());
}

void TestUpgradeCheck::unreachableServer()
{
    // Listening and then destroying the server yields a localhost port with nothing behind it, so
    // the connection is refused.
    quint16 port = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    const UpgradeCheckResult r = checkWhileServing(QStringLiteral("http://127.0.0.1:%1/v.json").arg(port));
    QCOMPARE(r.outcome, UpgradeOutcome::Unreachable);
    QCOMPARE(UpgradeMessage(r), QString("无法连接升级服务器，请检查网络后重试！"));
}

void TestUpgradeCheck::silentServerTimesOut()
{
    VersionServer server;
    server.answer = false;
    QElapsedTimer clock;
    clock.start();
    // With a 700 ms time-out the check must end well under 3 s while the server holds the
    // connection open without replying.
    const UpgradeCheckResult r = checkWhileServing(server.url(), 700);
    QCOMPARE(r.outcome, UpgradeOutcome::Unreachable);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

void TestUpgradeCheck::onlyWebAddressesAreFetched_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("ftp") << "ftp://127.0.0.1:%1/v.json";
    QTest::newRow("gopher") << "gopher://127.0.0.1:%1/v.json";
    QTest::newRow("no scheme") << "127.0.0.1:%1/v.json";
    QTest::newRow("script") << "javascript:alert(1)";
}

void TestUpgradeCheck::onlyWebAddressesAreFetched()
{
    QFETCH(QString, address);
    VersionServer server;
    server.body = versionFile("25");
    const QString port = server.url().section(':', 2).section('/', 0, 0);
    // Rows with %1 point at the live server, so zero hits proves the check refused them without
    // connecting.
    const UpgradeCheckResult r = checkWhileServing(address.contains("%1") ? address.arg(port) : address);
    QCOMPARE(r.outcome, UpgradeOutcome::BadAddress);
    QCOMPARE(UpgradeMessage(r), QString("升级地址无效，只支持以 http:// 或 https:// 开头的地址！"));
    QCOMPARE(server.hits, 0);
}

// A redirect to a local file is not followed either, and a hostile version file's notes are
// shown as they are, never as markup; the button only hands the page to the browser.
void TestUpgradeCheck::menuShowsNotesAsPlainTextAndOpensOnlyThePage()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    const QString hostile = "<script>alert('x')</script><b>粗体</b><img src=file:///etc/passwd>";
    VersionServer server;
    server.body = versionFile("24.1", hostile, "https://www.qelvo.com/download?v=24.1");
    // The menu check reads its address from Upgrade_Url in the Other section of the config file.
    IniFile(ConfigIniPath()).writeString("Other", "Upgrade_Url", server.url());

    UrlCatcher catcher;
    // https and file URLs go to catcher instead of the desktop, so the test sees what would have
    // been opened, including any file URL.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    MainWindow w(f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString notesShown;
    bool seen = false;
    // Returning true marks this modal as handled; the download button is clicked while the dialog
    // is still up.
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<UpgradeDialog *>(modal);
        if (!dialog)
            return false;
        seen = true;
        notesShown = dialog->notesView()->toPlainText();
        QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
        return true;
    });
    test::MessageBoxAnswerer answers;
    QAction *upgrade = nullptr;
    for (QAction *a : w.findChildren<QAction *>())
        if (a->text() == "在线升级")
            upgrade = a;
    QVERIFY(upgrade);
    upgrade->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(seen, 10000);
    // The shown text equals the raw markup, so none of it was rendered as rich text.
    QCOMPARE(notesShown, hostile);
    QTRY_COMPARE(catcher.opened, QList<QUrl>{QUrl("https://www.qelvo.com/download?v=24.1")});
    // The newer-version path shows only the dialog, no message box.
    QVERIFY(answers.texts.isEmpty());

    // The same check, redirected to a local file: refused, nothing opened.
    server.status = "302 Found";
    server.extraHeaders = "Location: file:///etc/passwd\r\n";
    catcher.opened.clear();
    bool finished = false;
    RunUpgradeCheck(&w, [&] { finished = true; });
    QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
    QCOMPARE(answers.texts, QStringList{"无法连接升级服务器，请检查网络后重试！"});
    QVERIFY(catcher.opened.isEmpty());
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
}

// "在线升级" only looks for a new version and opens its page: closing still asks "是否确定退出系统？".
void TestUpgradeCheck::menuUpToDateAndExitStillAsks()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    VersionServer server;
    server.body = versionFile("24.0");
    IniFile(ConfigIniPath()).writeString("Other", "Upgrade_Url", server.url());
    MainWindow w(f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *toolBar = w.findChild<QToolBar *>("ToolBar1");
    QVERIFY(toolBar);
    QAction *button = nullptr;
    for (QAction *a : toolBar->actions())
        if (a->text() == "在线升级")
            button = a;
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QString("免费升级到最新版本"));

    // Every message box is answered No, which also declines the exit question, so the window stays
    // visible after close().
    test::MessageBoxAnswerer answers(QMessageBox::No);
    button->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(answers.texts, QStringList{"已是最新版本！"}, 10000);
    QCOMPARE(server.hits, 1);
    w.close();
    // The exit confirmation still follows the up-to-date notice, so the check left the normal
    // close path in place.
    QTRY_COMPARE(answers.texts, (QStringList{"已是最新版本！", "是否确定退出系统？"}));
    QVERIFY(w.isVisible());
}

void TestUpgradeCheck::badAddressFromMenuWritesNothing()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    // A file URL as the configured address must be rejected before anything is fetched or written.
    IniFile(ConfigIniPath()).writeString("Other", "Upgrade_Url", "file:///etc/passwd");
    // Lists every file and folder under the program folder, hidden ones included, sorted so two
    // snapshots compare equal whatever the iteration order.
    auto listing = [] {
        QStringList files;
        QDirIterator it(ProgramFolder(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        return files;
    };
    // The config file's bytes are kept to show the check does not rewrite it either.
    QFile ini(ConfigIniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray iniBefore = ini.readAll();
    ini.close();

    // A bare widget serves as parent here; this path needs no main window.
    QWidget parent;
    const QStringList before = listing();
    test::MessageBoxAnswerer answers;
    bool finished = false;
    RunUpgradeCheck(&parent, [&] { finished = true; });
    QTRY_VERIFY(finished);
    QCOMPARE(answers.texts, QStringList{"升级地址无效，只支持以 http:// 或 https:// 开头的地址！"});
    QCOMPARE(listing(), before);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), iniBefore);
}

void TestUpgradeCheck::releaseNotesWindow()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    MainWindow w(f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QAction *notes = nullptr;
    for (QAction *a : w.findChildren<QAction *>())
        if (a->text() == "升级日志")
            notes = a;
    QVERIFY(notes);
    notes->trigger();
    // Triggering twice must reuse the one notes window rather than open a second.
    notes->trigger();
    auto *window = qobject_cast<ReleaseNotesWindow *>(w.childByCaption("升级日志"));
    QVERIFY(window);
    QCOMPARE(w.mdiArea()->subWindowList().size(), 2); // the entry window and this one, once
    // The view is read-only and shows exactly ReleaseNotesText(), which includes an entry starting
    // 24.0（.
    QVERIFY(window->view()->isReadOnly());
    QCOMPARE(window->view()->toPlainText(), ReleaseNotesText());
    QVERIFY(ReleaseNotesText().contains("24.0（"));
}

// QTEST_MAIN creates a full QApplication, which the window tests need.
QTEST_MAIN(TestUpgradeCheck)
#include "tst_UpgradeCheck.moc"
