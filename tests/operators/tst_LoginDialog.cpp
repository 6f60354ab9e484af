/*
 * Drives the login and change-password dialogs through their widgets, keys and mouse clicks
 * against a fixture data folder. Each test checks the accepted or rejected result, the message
 * boxes answered on the way, the current operator and the rows left in the data. Each test builds
 * its own test::DataFolderFixture and dialog. Message boxes are answered by a
 * test::MessageBoxAnswerer, whose recorded texts and titles are compared in order with the
 * expected prompts. The last test also moves the data connection from SQLite to a database on the
 * shared PgTestServer and back before logging in.
 */
#include "PgTestServer.h"
#include "TestSupport.h"

#include "operators/CurrentOperator.h"
#include "operators/LoginService.h"
#include "operators/Passwords.h"
#include "operators/ui/ChangePasswordDialog.h"
#include "operators/ui/LoginDialog.h"
#include "store/ProgramFolder.h"
#include "store/ui/ConnectionSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QtTest>
#include <QtWidgets>

using namespace qelvo;

// The login dialog driven by the keyboard, as an operator uses it.
class TestLoginDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedNameAndPasswordLogIn();
    void errorsKeepDialogOpen_data();
    void errorsKeepDialogOpen();
    void rememberedLoginPrefillsAndFocusesOk();
    void escapeAndCloseDoNotLeave();
    void leaveLockModeShowsOnlyCurrentOperator();
    void changePasswordDialogMessages();
    void connectionSettingsReconnectBeforeLogin();
};

// Sets a known password on admin, then types name and password with Return after each, as an
// operator would: Return in the name box must move focus to the password field, and Return there
// submits.
void TestLoginDialog::typedNameAndPasswordLogIn()
{
    test::DataFolderFixture f;
    // Stores the hash of pw'1 for admin; the same text, single quote included, is typed below and
    // must be accepted.
    f.dm().writeOrThrow("update aa_staff set loginpwd=? where name='admin'", {Passwords::Hash("pw'1")});
    // A good login shows no message; one that did would otherwise wait here for an answer.
    test::MessageBoxAnswerer answers;
    LoginDialog dialog(f.dm(), LoginMode::Startup);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // An editable combo box can hand its focus to its line edit, so either one counts; QTRY_VERIFY
    // polls because focus may be set after the window is exposed.
    QTRY_VERIFY(dialog.nameBox()->hasFocus() || dialog.nameBox()->lineEdit()->hasFocus());
    QCOMPARE(dialog.windowTitle(), QString("系统登陆"));
    // Item 0 is an empty entry, so the name box does not start on a real operator name.
    QCOMPARE(dialog.nameBox()->itemText(0), QString());
    QTest::keyClicks(dialog.nameBox()->lineEdit(), "admin");
    QTest::keyClick(dialog.nameBox()->lineEdit(), Qt::Key_Return);
    QVERIFY(dialog.passwordEdit()->hasFocus());
    QTest::keyClicks(dialog.passwordEdit(), "pw'1");
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
    // Joining every recorded text must give an empty string, meaning no message box came up during
    // the login.
    QCOMPARE(answers.texts.join("\n"), QString());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(CurrentOperator().name, QString("admin"));
    QVERIFY(IsAdministrator());
    // Not ticked: nothing remembered.
    QCOMPARE(f.scalarOrThrow("select name from xt_userloginpwd").toString(), QString());
    // The login ran the upgrade steps.
    QCOMPARE(f.scalarOrThrow("select count(*) from xt_accountset where accountsetid in (16,17)").toInt(), 2);
}

// Three rejected inputs: an empty name, a known name with a wrong password, and an unknown name
// with an empty password; the last two expect one and the same message.
void TestLoginDialog::errorsKeepDialogOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty name") << ""
                                << "x"
                                << "姓名不能为空，请重新选择！";
    QTest::newRow("wrong password") << "admin"
                                    << "x"
                                    << "姓名或密码有误，请重新输入！";
    QTest::newRow("unknown name") << "nobody"
                                  << ""
                                  << "姓名或密码有误，请重新输入！";
}

// Fills the fields directly and clicks OK; the expected message must come in a box with the
// expected title, the dialog must stay open and no operator may be set.
void TestLoginDialog::errorsKeepDialogOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, message);
    test::DataFolderFixture f;
    LoginDialog dialog(f.dm(), LoginMode::Startup);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Created after the dialog is up, so what it records starts with the OK click.
    test::MessageBoxAnswerer answers;
    dialog.nameBox()->setCurrentText(name);
    dialog.passwordEdit()->setText(password);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    // QTRY_COMPARE waits for the box rather than assuming it is shown before the click returns.
    QTRY_COMPARE(answers.texts, QStringList{message});
    QCOMPARE(answers.titles, QStringList{"提示"});
    QVERIFY(dialog.isVisible());
    QCOMPARE(CurrentOperator().name, QString());
}

// Three dialogs share one fixture: the first logs admin in with Remember ticked; the second must
// open with name, tick and a non-empty password filled and focus on OK; the third unticks and logs
// in, which must leave nothing remembered.
void TestLoginDialog::rememberedLoginPrefillsAndFocusesOk()
{
    test::DataFolderFixture f;
    {
        // Never shown: clicking OK on the hidden dialog is enough to log in, here with an empty
        // password on the fresh fixture.
        LoginDialog first(f.dm(), LoginMode::Startup);
        first.nameBox()->setCurrentText("admin");
        first.rememberBox()->setChecked(true);
        QTest::mouseClick(first.okButton(), Qt::LeftButton);
        QCOMPARE(first.result(), int(QDialog::Accepted));
    }
    // Clears the operator set by the first login, so the name checked after the second login comes
    // from that login alone.
    CurrentOperator() = {};
    {
        LoginDialog second(f.dm(), LoginMode::Startup);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QCOMPARE(second.nameBox()->currentText(), QString("admin"));
        QVERIFY(second.rememberBox()->isChecked());
        // Only non-emptiness is checked; the remembered password's stored form is not compared.
        QVERIFY(!second.passwordEdit()->text().isEmpty());
        QTRY_VERIFY(second.okButton()->hasFocus());
        // Return on the focused OK button submits without any typing.
        QTest::keyClick(second.okButton(), Qt::Key_Return);
        QCOMPARE(second.result(), int(QDialog::Accepted));
        QCOMPARE(CurrentOperator().name, QString("admin"));
    }
    {
        // Unticking and logging in forgets it.
        LoginDialog third(f.dm(), LoginMode::Startup);
        third.rememberBox()->setChecked(false);
        // With the password cleared, admin still logs in as in the first dialog, so the forgetting
        // is tied to a successful login.
        third.passwordEdit()->clear();
        QTest::mouseClick(third.okButton(), Qt::LeftButton);
        QCOMPARE(third.result(), int(QDialog::Accepted));
        // Concatenating name and pwd gives an empty string only when no remembered value is left.
        QCOMPARE(f.scalarOrThrow("select name||pwd from xt_userloginpwd").toString(), QString());
    }
}

// Escape and close() must both leave the dialog visible; only the Cancel button rejects it.
void TestLoginDialog::escapeAndCloseDoNotLeave()
{
    test::DataFolderFixture f;
    LoginDialog dialog(f.dm(), LoginMode::Startup);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    dialog.close();
    QVERIFY(dialog.isVisible());
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// Leave-lock mode unlocks for the operator already logged in: the name box holds that name alone
// and is disabled, Remember is hidden, and focus starts in the password field.
void TestLoginDialog::leaveLockModeShowsOnlyCurrentOperator()
{
    test::DataFolderFixture f;
    // Adds a second staff row, li, whose stored password is the hash of li.
    f.dm().writeOrThrow(
        "insert into aa_staff(staffid,tablecode,name,type,loginflag,loginpwd) values(2,'002','li','会计',1,?)",
        {Passwords::Hash("li")});
    CurrentOperator() = {"li", "会计", 5, false, false};
    LoginDialog dialog(f.dm(), LoginMode::LeaveLock);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QString("离开锁定"));
    QCOMPARE(dialog.nameBox()->count(), 1);
    QCOMPARE(dialog.nameBox()->currentText(), QString("li"));
    QVERIFY(!dialog.nameBox()->isEnabled());
    QVERIFY(!dialog.rememberBox()->isVisible());
    QTRY_VERIFY(dialog.passwordEdit()->hasFocus());

    // Answers every box with No, which for the quit question means staying locked.
    test::MessageBoxAnswerer answers(QMessageBox::No);
    QTest::keyClicks(dialog.passwordEdit(), "wrong");
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
    QTRY_COMPARE(answers.texts, QStringList{"姓名或密码有误，请重新输入！"});
    // After the error box, focus must be back in the password field so the operator can retype.
    QTRY_VERIFY(dialog.focusWidget() == dialog.passwordEdit());
    // Cancel asks; No keeps the lock.
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    // The second recorded text is the quit question raised by Cancel.
    QTRY_COMPARE(answers.texts.size(), 2);
    QCOMPARE(answers.texts.last(), QString("是否确定退出？"));
    QCOMPARE(answers.titles.last(), QString("询问"));
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.quitRequested());

    // Typed as LI for the stored li and expected to be accepted, so the test relies on the check
    // ignoring letter case.
    dialog.passwordEdit()->setText("LI");
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// Logged in as administrator, the dialog gets a mismatched pair, then a wrong old password, then a
// valid change, and a second dialog resets the password. texts.value(n) gives an empty string
// until the n-th message arrives, so QTRY_COMPARE waits for each one in turn.
void TestLoginDialog::changePasswordDialogMessages()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    ChangePasswordDialog dialog(f.dm());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Yes also answers the reset question at index 3, so the reset goes ahead.
    test::MessageBoxAnswerer answers(QMessageBox::Yes);

    dialog.newEdit()->setText("a");
    dialog.repeatEdit()->setText("b");
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    QTRY_COMPARE(answers.texts.value(0), QString("两次新密码不一致，请重新输入！"));
    // After a mismatch, focus goes back to the first new-password field.
    QTRY_VERIFY(dialog.focusWidget() == dialog.newEdit());

    // New and repeat now both read a, so only the wrong old password remains to be reported.
    dialog.oldEdit()->setText("bad");
    dialog.repeatEdit()->setText("a");
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    QTRY_COMPARE(answers.texts.value(1), QString("旧密码错误！"));

    // Enter walks the fields to the save button.
    dialog.oldEdit()->clear();
    // Activates the window so setFocus takes effect and the Return keys reach the fields.
    dialog.activateWindow();
    dialog.oldEdit()->setFocus();
    QTest::keyClick(dialog.oldEdit(), Qt::Key_Return);
    QCOMPARE(dialog.focusWidget(), dialog.newEdit());
    QTest::keyClick(dialog.newEdit(), Qt::Key_Return);
    QTest::keyClick(dialog.repeatEdit(), Qt::Key_Return);
    // Three Returns step focus from old to new to repeat and finally to the save button.
    QCOMPARE(dialog.focusWidget(), dialog.saveButton());
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    QTRY_COMPARE(answers.texts.value(2), QString("修改密码成功！"));
    // The new password was typed as a but is checked as A; like LI for li above, a match is
    // expected regardless of case.
    QVERIFY(LoginService(f.dm()).checkLogin("admin", "A"));

    ChangePasswordDialog again(f.dm());
    again.show();
    QTest::mouseClick(again.resetButton(), Qt::LeftButton);
    QTRY_COMPARE(answers.texts.value(4), QString("重置密码成功！"));
    QCOMPARE(answers.texts.value(3), QString("是否确定重置登陆密码为空？"));
    // After the reset, an empty password logs admin in.
    QVERIFY(LoginService(f.dm()).checkLogin("admin", ""));
}

namespace {

// Fills the next connection settings with config and confirms them.
void AnswerConnectionSettings(const DatabaseConfig &config)
{
    // Registers a handler for the next modal window; returning false lets any other window pass,
    // true marks the settings dialog as handled. Fields are found by object name, so the helper
    // depends on those names in the dialog.
    test::WhenModalShown([config](QWidget *modal) {
        auto *dialog = qobject_cast<ConnectionSettingsDialog *>(modal);
        if (!dialog)
            return false;
        auto *backend = dialog->findChild<QComboBox *>("backend");
        // The backend entries carry the driver as integer item data, so findData picks the entry
        // for config.driver.
        backend->setCurrentIndex(backend->findData(int(config.driver)));
        dialog->findChild<QLineEdit *>("host")->setText(config.host);
        dialog->findChild<QSpinBox *>("port")->setValue(config.port);
        dialog->findChild<QLineEdit *>("database")->setText(config.database);
        dialog->findChild<QLineEdit *>("user")->setText(config.user);
        dialog->findChild<QPushButton *>("ok")->click();
        return true;
    });
}

} // namespace

// Only the startup login offers connection settings. The dialog is then sent to a closed port, to
// a fresh PostgreSQL database and back to the local SQLite file, checking after each step which
// connection the data manager holds and what the name box lists.
void TestLoginDialog::connectionSettingsReconnectBeforeLogin()
{
    test::DataFolderFixture f;
    test::PgTestServer &server = test::PgTestServer::shared();
    for (LoginMode mode : {LoginMode::SwitchOperator, LoginMode::LeaveLock}) {
        LoginDialog other(f.dm(), mode);
        QVERIFY(other.connectionSettingsButton()->isHidden());
    }

    test::MessageBoxAnswerer answers;
    LoginDialog dialog(f.dm(), LoginMode::Startup);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.connectionSettingsButton()->text(), QString("连接设置…"));

    // A wrong address: the error is shown and the login waits for a better one.
    DatabaseConfig away = server.config("receipts");
    away.host = "127.0.0.1";
    {
        QTcpServer closed; // a port where nothing listens once it is gone
        closed.listen(QHostAddress::LocalHost);
        // The port is read while the server listens; leaving the block closes it, so a connection
        // there is refused.
        away.port = closed.serverPort();
    }
    AnswerConnectionSettings(away);
    dialog.connectionSettingsButton()->click();
    // Compared at once, without waiting: the attempt and its message are expected to finish within
    // the click.
    QCOMPARE(answers.texts.size(), 1);
    QVERIFY2(answers.texts.first().contains("无法连接数据库服务器"), qPrintable(answers.texts.first()));
    QVERIFY(!f.dm().isOpen());
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.connectionSettingsButton()->isEnabled());
    // With no open connection, no operator names are loaded.
    QCOMPARE(dialog.nameBox()->count(), 0);

    // The right one, an empty database: the module is on it with our tables.
    const QString database = server.createDatabase();
    AnswerConnectionSettings(server.config(database));
    dialog.connectionSettingsButton()->click();
    QVERIFY(f.dm().isOpen());
    QCOMPARE(f.dm().backend(), Backend::Postgresql);
    QCOMPARE(f.dm().source().server.database, database);
    // One row in the schema-version table shows the empty database received the tables on
    // connecting.
    QCOMPARE(f.dm().scalarOrThrow("select count(*) from xt_schemaversion").toInt(), 1);
    // Skips the first text, the expected failure, and requires that no later message reports a
    // connection failure.
    for (const QString &text : answers.texts.mid(1))
        QVERIFY2(!text.contains("无法连接数据库服务器"), qPrintable(text));

    // Back to the local data file: the names are read from it and the login goes on there.
    DatabaseConfig local = server.config(database);
    // Only the driver changes; the SQLite connection must open the data file in the program folder
    // whatever host and database say.
    local.driver = Backend::Sqlite;
    AnswerConnectionSettings(local);
    dialog.connectionSettingsButton()->click();
    QCOMPARE(f.dm().backend(), Backend::Sqlite);
    QCOMPARE(f.dm().databasePath(), ProgramPath(kDataFileName));
    QVERIFY(dialog.nameBox()->findText("admin") >= 0);
    // Set after reconnecting, so the password goes into the SQLite file that is now open.
    f.dm().writeOrThrow("update aa_staff set loginpwd=? where name='admin'", {Passwords::Hash("pw")});
    dialog.nameBox()->setCurrentText("admin");
    QTest::keyClicks(dialog.passwordEdit(), "pw");
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(CurrentOperator().name, QString("admin"));
    // Removes the database created for this test from the shared server.
    server.dropDatabase(database);
}

QTEST_MAIN(TestLoginDialog)
#include "tst_LoginDialog.moc"
