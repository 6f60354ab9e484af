/*
 * Drives ConnectionSettingsDialog by keyboard. Fields are found by objectName, focus moves with
 * Tab, and Down on the backend combobox switches from the local data file to the PostgreSQL
 * server. MessageBoxAnswerer records the title and text of each message box.
 * DataFolderFixture(false) gives a folder whose config.ini each test checks. The trial connection
 * runs against the shared test server.
 */
#include "PgTestServer.h"
#include "TestSupport.h"

#include "schema/Schema.h"
#include "store/DatabaseConfig.h"
#include "store/IniFile.h"
#include "store/ui/ConnectionSettingsDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QtTest>
#include <QtWidgets>

using namespace qelvo;

// The connection settings driven by the keyboard: which fields the back end allows, the trial
// connection against the test server, and what OK keeps in config.ini.
class TestConnectionSettingsDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void serverFieldsFollowTheBackEndChoice();
    void testConnectionSaysWhatTheServerAnswered_data();
    void testConnectionSaysWhatTheServerAnswered();
    void okKeepsTheTypedSettings_data();
    void okKeepsTheTypedSettings();
    void lostPasswordIsAskedForAgain();
    void settingsThatCannotBeWrittenKeepTheDialogOpen();

private:
    // Returns nullptr when no child has that objectName.
    static QWidget *field(QDialog &dialog, const char *name)
    {
        return dialog.findChild<QWidget *>(QString::fromLatin1(name));
    }
    // Moves the focus with Tab until it reaches the named field; false when it never does.
    static bool tabTo(QDialog &dialog, const char *name)
    {
        // At most 20 Tab presses.
        for (int i = 0; i < 20; ++i) {
            QWidget *focus = QApplication::focusWidget();
            if (focus && focus->objectName() == QLatin1String(name))
                return true;
            // With no widget focused the key goes to the dialog.
            QTest::keyClick(focus ? focus : &dialog, Qt::Key_Tab);
        }
        return false;
    }
    static void show(QDialog &dialog)
    {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        // Starting from backend keeps the Tab order, and so tabTo, predictable; focus arrives
        // through events, hence the retrying check.
        field(dialog, "backend")->setFocus();
        QTRY_VERIFY(field(dialog, "backend")->hasFocus());
    }
    // Chooses the server and types its settings, field by field.
    static void typeServer(QDialog &dialog, const DatabaseConfig &c)
    {
        // Down moves from the local data file entry to the server entry.
        QTest::keyClick(field(dialog, "backend"), Qt::Key_Down);
        // The port is typed as text into the spin box.
        for (auto [name, text] :
             {std::pair{"host", c.host}, std::pair{"port", QString::number(c.port)}, std::pair{"database", c.database},
              std::pair{"user", c.user}, std::pair{"password", c.password}}) {
            QVERIFY2(tabTo(dialog, name), name);
            // Tab selects a field's text: typing replaces it.
            QTest::keyClicks(QApplication::focusWidget(), text);
        }
    }
};

void TestConnectionSettingsDialog::serverFieldsFollowTheBackEndChoice()
{
    // Default config: local file, port 5432, tls prefer, and every server field disabled.
    ConnectionSettingsDialog dialog{DatabaseConfig{}};
    show(dialog);
    QCOMPARE(dialog.windowTitle(), QString("连接设置"));
    auto *backend = qobject_cast<QComboBox *>(field(dialog, "backend"));
    QCOMPARE(backend->currentText(), QString("本机数据文件"));
    QCOMPARE(qobject_cast<QSpinBox *>(field(dialog, "port"))->value(), 5432);
    QCOMPARE(qobject_cast<QComboBox *>(field(dialog, "tls"))->currentText(), QString("prefer"));
    QCOMPARE(qobject_cast<QLineEdit *>(field(dialog, "password"))->echoMode(), QLineEdit::Password);
    const char *serverFields[] = {"host", "port", "database", "user", "password", "tls", "test"};
    for (const char *name : serverFields)
        QVERIFY2(!field(dialog, name)->isEnabled(), name);

    QTest::keyClick(backend, Qt::Key_Down);
    QCOMPARE(backend->currentText(), QString("PostgreSQL 服务器"));
    QCOMPARE(dialog.config().driver, Backend::Postgresql);
    for (const char *name : serverFields)
        QVERIFY2(field(dialog, name)->isEnabled(), name);

    QTest::keyClick(backend, Qt::Key_Up);
    QCOMPARE(dialog.config().driver, Backend::Sqlite);
    QVERIFY(!field(dialog, "host")->isEnabled());

    // Offered for a move to the server: no choice, the server fields open.
    dialog.setServerOnly(true);
    QVERIFY(!backend->isVisible());
    QCOMPARE(dialog.config().driver, Backend::Postgresql);
    for (const char *name : serverFields)
        QVERIFY2(field(dialog, name)->isEnabled(), name);
}

void TestConnectionSettingsDialog::testConnectionSaysWhatTheServerAnswered_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("start");
    QTest::newRow("the test server") << true << "提示"
                                     << "连接成功\n数据库中是本程序的数据";
    QTest::newRow("a closed port") << false << "错误"
                                   << "连接失败：";
}

void TestConnectionSettingsDialog::testConnectionSaysWhatTheServerAnswered()
{
    QFETCH(bool, reachable);
    QFETCH(QString, title);
    QFETCH(QString, start);
    test::DataFolderFixture folder(false);
    test::PgTestServer &server = test::PgTestServer::shared();
    const QString database = server.createDatabase();
    DatabaseConfig c = server.config(database);
    {
        // Creating this program's schema is what makes the reply say the database holds its data.
        QSqlDatabase db = OpenServerConnection(c, "ours");
        Schema::createServerSchema(db);
        db.close();
    }
    // The handle went out of scope above, so the connection name can be removed.
    QSqlDatabase::removeDatabase("ours");
    if (!reachable) {
        // Listens only to get a free port number; closed is destroyed at the end of this block, so
        // nothing listens there afterwards.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        c.host = "127.0.0.1";
        c.port = closed.serverPort();
    }

    test::MessageBoxAnswerer answerer;
    ConnectionSettingsDialog dialog{DatabaseConfig{}};
    show(dialog);
    typeServer(dialog, c);
    QVERIFY(tabTo(dialog, "test"));
    // Space presses the focused test button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts.size(), 1, 10000);
    QCOMPARE(answerer.titles.first(), title);
    QVERIFY2(answerer.texts.first().startsWith(start), qPrintable(answerer.texts.first()));
    // The dialog stays for another try; nothing was written.
    QVERIFY(dialog.isVisible());
    QVERIFY(field(dialog, "test")->isEnabled());
    // A trial connection writes no config.ini.
    QVERIFY(!QFile::exists(ConfigIniPath()));
    server.dropDatabase(database);
}

void TestConnectionSettingsDialog::okKeepsTheTypedSettings_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("written to config.ini") << true;
    QTest::newRow("only returned") << false;
}

void TestConnectionSettingsDialog::okKeepsTheTypedSettings()
{
    QFETCH(bool, save);
    test::DataFolderFixture folder(false);
    DatabaseConfig typed;
    typed.driver = Backend::Postgresql;
    // Every typed value differs from the default config.
    typed.host = "db.hotel.lan";
    typed.port = 6543;
    typed.database = "receipts";
    typed.user = "desk2";
    typed.password = "Pw-s3cret!";
    typed.tlsMode = "require";

    ConnectionSettingsDialog dialog{DatabaseConfig{}};
    dialog.setSaveOnAccept(save);
    show(dialog);
    typeServer(dialog, typed);
    QVERIFY(tabTo(dialog, "tls"));
    // Down moves tls from prefer to require.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // prefer -> require
    QVERIFY(tabTo(dialog, "password"));
    // Return in the password field accepts the dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.config(), typed);

    if (!save) {
        QVERIFY(!QFile::exists(ConfigIniPath()));
        return;
    }
    QCOMPARE(ReadDatabaseConfig(), typed);
    QFile ini(ConfigIniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray bytes = ini.readAll();
    // The password appears in config.ini neither as 8-bit bytes nor as UTF-16 text.
    QVERIFY(!bytes.contains("Pw-s3cret!"));
    QVERIFY(!QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                 .contains("Pw-s3cret!"));
}

void TestConnectionSettingsDialog::lostPasswordIsAskedForAgain()
{
    DatabaseConfig stored;
    stored.driver = Backend::Postgresql;
    stored.database = "receipts";
    // passwordLost shows the hint; typing any password hides it and clears the flag.
    stored.passwordLost = true;
    ConnectionSettingsDialog dialog(stored);
    show(dialog);
    QWidget *hint = field(dialog, "passwordHint");
    QVERIFY(hint->isVisible());
    QVERIFY(qobject_cast<QLabel *>(hint)->text().contains("重新输入"));
    QVERIFY(dialog.config().passwordLost);
    QVERIFY(tabTo(dialog, "password"));
    QTest::keyClicks(QApplication::focusWidget(), "new");
    QVERIFY(!hint->isVisible());
    QVERIFY(!dialog.config().passwordLost);
    QCOMPARE(dialog.config().password, QString("new"));
}

void TestConnectionSettingsDialog::settingsThatCannotBeWrittenKeepTheDialogOpen()
{
    test::DataFolderFixture folder(false);
    // A folder where the file should be: no one can write it, not even root.
    QVERIFY(QDir().mkpath(ConfigIniPath()));
    test::MessageBoxAnswerer answerer;
    DatabaseConfig stored;
    stored.driver = Backend::Postgresql;
    stored.database = "receipts";
    ConnectionSettingsDialog dialog(stored);
    show(dialog);
    // Return accepts; the write fails, the message is shown, and the dialog stays open and
    // unaccepted.
    QTest::keyClick(field(dialog, "backend"), Qt::Key_Return);
    QCOMPARE(answerer.texts.size(), 1);
    QVERIFY2(answerer.texts.first().startsWith("连接设置无法保存"), qPrintable(answerer.texts.first()));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    // A server without a database name is not kept either.
    QVERIFY(QDir(ConfigIniPath()).removeRecursively());
    QVERIFY(tabTo(dialog, "database"));
    // Ctrl+A then Delete empties the database field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(answerer.texts.size(), 2);
    QCOMPARE(answerer.texts.last(), QString("请填写服务器上的数据库名称。"));
    QVERIFY(dialog.isVisible());
    // The missing name is caught before anything is written.
    QVERIFY(!QFile::exists(ConfigIniPath()));
}

QTEST_MAIN(TestConnectionSettingsDialog)
#include "tst_ConnectionSettingsDialog.moc"
