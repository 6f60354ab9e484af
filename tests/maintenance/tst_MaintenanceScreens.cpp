/*
 * Drives the maintenance screens through the main window's menu actions and through the backup,
 * restore and wait-window helpers. Modal message boxes and file pickers are answered by helper
 * objects that record their captions and texts. Each test starts from a fresh data folder fixture
 * with an administrator logged in, a new MainWindow over its dm() and 20 receipts. A temporary
 * folder shared by all tests receives the archives and is emptied before every test. The checks
 * cover what the operator is shown and what reaches disk: archive names, entries inside unpacked
 * archives, receipt counts and saved settings, with global state such as BackupConfig() and
 * CurrentOperator() set directly inside a test.
 */
#include "MaintenanceTestHelpers.h"
#include "TestSupport.h"
#include "operators/ui/RequireAdministrator.h"

#include "maintenance/Backup.h"
#include "maintenance/DataFileTools.h"
#include "maintenance/ui/BackupConfigDialog.h"
#include "maintenance/ui/MaintenanceCommands.h"
#include "maintenance/ui/RestoreDialog.h"
#include "operators/CurrentOperator.h"
#include "shell/ExitSequence.h"
#include "shell/ui/MainWindow.h"
#include "store/DbError.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "widgets/WaitWindow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace qelvo;
using namespace qelvo::test;

namespace {

// Returns the first QAction among all descendants of window whose text equals text exactly, or
// nullptr when none does, so menu entries are found by their visible label.
QAction *findAction(QWidget *window, const QString &text)
{
    for (QAction *a : window->findChildren<QAction *>()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

QStringList zipsIn(const QString &folder)
{
    // Only plain files matching *.zip count, and the names come back relative to the folder.
    return QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files);
}

void setField(QWidget *dialog, const QString &name, const QString &text)
{
    // Replaces the text by selecting all, deleting and typing, so the edit gets key events as from
    // a user rather than a setText call; a missing edit records a failure and returns from this
    // helper.
    auto *edit = dialog->findChild<QLineEdit *>(name);
    QVERIFY2(edit, qPrintable(name));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, text);
}

} // namespace

class TestMaintenanceScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void manualBackupFromTheMenu();
    void exitBackup();
    void timedBackup();
    void nonAdministratorMayOnlyCompact();
    void configDialogChecksAndSaves();
    void configDialogTakesTheDefaultFolder();
    void configDialogVerifiesMailAndFtp();
    void configDialogPicksTheFolderByKeyboard();
    void restoreDialogRestoresAndRestarts();
    void clearDataBacksUpFirst();
    void repairFromTheMenu();
    void waitWindowPassesTheFailureOn();
    void failureBehindTheWaitWindowIsReported_data();
    void failureBehindTheWaitWindowIsReported();

private:
    // Fresh data folder for each test, made in init() and dropped in cleanup().
    std::unique_ptr<DataFolderFixture> m_fx;
    // Main window under test; its menu actions are what most tests trigger.
    std::unique_ptr<MainWindow> m_window;
    // Lives as long as the test object, so archives from earlier tests would remain without the
    // clearing in init().
    QTemporaryDir m_out;
};

void TestMaintenanceScreens::initTestCase()
{
    // Every test here works on the local data file, so the whole class is skipped when the tests
    // run against a server.
    if (test::TestsRunOnServer())
        QSKIP("local data file only; the server's maintenance is tested in tst_ServerMaintenance");
}

void TestMaintenanceScreens::init()
{
    // Removes files left by the previous test, so checks such as exactly one zip see only this
    // test's archive.
    for (const QString &f : FilesIn(m_out.path()))
        QFile::remove(m_out.filePath(f));
    m_fx = std::make_unique<DataFolderFixture>();
    m_fx->loginAdministrator();
    m_window = std::make_unique<MainWindow>(m_fx->dm());
    // Twenty is the receipt count that the backup, clear, restore and repair checks expect later.
    AddReceipts(m_fx->dm(), 20);
}

void TestMaintenanceScreens::cleanup()
{
    // The window is destroyed before the fixture whose dm() it was given.
    m_window.reset();
    m_fx.reset();
}

void TestMaintenanceScreens::manualBackupFromTheMenu()
{
    const QString archive = m_out.filePath(QStringLiteral("menu.zip"));
    // Answers the save dialog with the archive path and records its caption, while
    // MessageBoxAnswerer records each message box text.
    FileNameAnswerer names({archive});
    MessageBoxAnswerer answers;
    findAction(m_window.get(), QStringLiteral("备份数据"))->trigger();
    QCOMPARE(names.captions, QStringList{QStringLiteral("备份文件")});
    QCOMPARE(answers.texts, QStringList{QStringLiteral("备份成功！")});
    QTemporaryDir unpacked;
    // Unpacks with a cap of 1 << 30 bytes (1 GiB); an empty string means the extraction succeeded.
    QCOMPARE(ExtractArchive(archive, unpacked.path(), qint64(1) << 30), QString());
    const QStringList data = QDir(unpacked.path()).entryList({QStringLiteral("*_data.bak")}, QDir::Files);
    QCOMPARE(data.size(), 1);
    // The data copy carries the prefix 24.0_admin_手动备份_; the exit and timed backups below differ
    // from it only in the backup kind.
    QVERIFY(data.first().startsWith(QStringLiteral("24.0_admin_手动备份_")));
    // The copy holds all 20 receipts added in init().
    QCOMPARE(BillCodesIn(unpacked.filePath(data.first())).size(), 20);
}

void TestMaintenanceScreens::exitBackup()
{
    // Points the backup folder at the test folder and sets B_print0 to 0 before the window is
    // closed.
    BackupConfig().B_path = m_out.path();
    BackupConfig().B_print0 = 0;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QSignalSpy finished(m_window.get(), &MainWindow::exitFinished);
    // Every question asked while the window closes is answered Yes.
    MessageBoxAnswerer answers(QMessageBox::Yes);
    m_window->close();
    // The exit sequence ends asynchronously, so exitFinished is awaited for up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    const QStringList zips = zipsIn(m_out.path());
    QCOMPARE(zips.size(), 1);
    QVERIFY(zips.first().startsWith(QStringLiteral("24.0_admin_退出备份_")));
    // The backup log in xt_baklog records the exit backup kind in accountname.
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select accountname from xt_baklog")).toString(),
             QStringLiteral("退出备份"));
}

void TestMaintenanceScreens::timedBackup()
{
    // The scheduler is found as a child object of the main window.
    BackupScheduler *scheduler = m_window->findChild<BackupScheduler *>();
    QVERIFY(scheduler);
    IniFile ini(ConfigIniPath());
    // Settings are written to the ini file and then loaded, with B_flag1 on and the test folder as
    // target.
    ini.writeInt(QStringLiteral("Bak_Cfg"), QStringLiteral("B_flag1"), 1);
    ini.writeString(QStringLiteral("Bak_Cfg"), QStringLiteral("B_path"), m_out.path());
    ini.writeString(QStringLiteral("Bak_Cfg"), QStringLiteral("B_cfgdate"), QStringLiteral("2026-01-01 03:00:00"));
    LoadBackupSettings();
    // Set after loading, so the due time is overdue now whatever the load computed.
    BackupConfig().B_nextdate1 = QStringLiteral("2020-01-01 03:00:00"); // overdue
    // At a moment before the due time nothing starts and checkDue returns false.
    QVERIFY(!scheduler->checkDue(QDateTime(QDate(2019, 12, 31), QTime(23, 0))));
    QSignalSpy finished(scheduler, &BackupScheduler::backupFinished);
    // Now is after the due time, so a backup starts and checkDue returns true.
    QVERIFY(scheduler->checkDue(QDateTime::currentDateTime()));
    // A second check while that backup runs does not start another one.
    QVERIFY(!scheduler->checkDue(QDateTime::currentDateTime())); // one at a time
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    // The signal's first argument is an error text, empty on success.
    QCOMPARE(finished.first().first().toString(), QString());
    const QStringList zips = zipsIn(m_out.path());
    QCOMPARE(zips.size(), 1);
    QVERIFY(zips.first().startsWith(QStringLiteral("24.0_admin_软件定时备份_")));
    // The next due time becomes tomorrow at 03:00:00, the time of day B_cfgdate holds, rather than
    // one interval after the overdue date.
    const QString next
        = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 03:00:00");
    QCOMPARE(BackupConfig().B_nextdate1, next);
    // With the new due time in the future, no further backup starts.
    QVERIFY(!scheduler->checkDue(QDateTime::currentDateTime()));
}

void TestMaintenanceScreens::nonAdministratorMayOnlyCompact()
{
    // Makes the logged-in administrator an ordinary operator for this test only; init() rebuilds
    // the fixture for the next one.
    CurrentOperator().type = QStringLiteral("操作员");
    MessageBoxAnswerer answers(QMessageBox::Ok);
    // Each of these four commands shows only the no-right message and does nothing else.
    for (const char *command : {"清空数据", "备份配置", "备份数据", "恢复数据"}) {
        answers.texts.clear();
        findAction(m_window.get(), QString::fromUtf8(command))->trigger();
        QCOMPARE(answers.texts, QStringList{QString::fromUtf8(kNoRightMessage)});
    }
    answers.texts.clear();
    // Repair answers with a different message, kNoRightAskAdminMessage, and the 20 receipts stay.
    findAction(m_window.get(), QStringLiteral("修复数据"))->trigger();
    QCOMPARE(answers.texts, QStringList{QString::fromUtf8(kNoRightAskAdminMessage)});
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 20);

    answers.texts.clear();
    // Compacting is the one command left to an operator; it succeeds and keeps every receipt.
    findAction(m_window.get(), QStringLiteral("压缩数据"))->trigger();
    QCOMPARE(answers.texts, QStringList{QStringLiteral("压缩成功！")});
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 20);
}

void TestMaintenanceScreens::configDialogChecksAndSaves()
{
    MessageBoxAnswerer answers;
    BackupConfigDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Exit backup is on by default; a path is checked for its length.
    setField(&dialog, QStringLiteral("B_path"), QStringLiteral("/") + QString(500, QLatin1Char('a')));
    dialog.save();
    QCOMPARE(answers.texts, QStringList{QStringLiteral("本地备份路径太长，请重新选择！")});
    // The refused field gets the focus back.
    QCOMPARE(QApplication::focusWidget(), dialog.findChild<QLineEdit *>(QStringLiteral("B_path")));
    setField(&dialog, QStringLiteral("B_path"), m_out.path());
    dialog.findChild<QCheckBox *>(QStringLiteral("E_flag"))->setChecked(true);
    // With mail on and a host set, the sender is the next field that must be filled.
    setField(&dialog, QStringLiteral("E_host"), QStringLiteral("smtp.hotel.test"));
    answers.texts.clear();
    dialog.save();
    QCOMPARE(answers.texts, QStringList{QStringLiteral("发件邮箱不能为空，请重新输入！")});
    QCOMPARE(QApplication::focusWidget(), dialog.findChild<QLineEdit *>(QStringLiteral("E_username")));
    setField(&dialog, QStringLiteral("E_username"), QStringLiteral("desk@hotel.test"));
    setField(&dialog, QStringLiteral("E_password"), QStringLiteral("code-123"));
    setField(&dialog, QStringLiteral("E_rcvname"), QStringLiteral("boss@hotel.test"));
    // Bad numbers do not block saving: the values read back below show a port of x becoming 25, an
    // interval of 0 becoming 1 and a retention of -3 becoming 0.
    setField(&dialog, QStringLiteral("E_port"), QStringLiteral("x"));
    setField(&dialog, QStringLiteral("B_intervaldays"), QStringLiteral("0"));
    setField(&dialog, QStringLiteral("B_retentiondays"), QStringLiteral("-3"));
    answers.texts.clear();
    dialog.save();
    QCOMPARE(answers.texts, QStringList{QStringLiteral("设置成功！")});
    QVERIFY(dialog.saved());

    // ReadBackupSettings reads back what save() wrote.
    const BackupSettings s = ReadBackupSettings();
    QCOMPARE(s.B_path, m_out.path());
    QCOMPARE(s.E_flag, 1);
    QCOMPARE(s.E_port, 25);
    QCOMPARE(s.B_intervaldays, 1);
    QCOMPARE(s.B_retentiondays, 0);
    QCOMPARE(s.E_password, QStringLiteral("code-123"));
    // The password reads back as typed, yet the ini file does not hold it as plain text.
    QVERIFY(!IniFile(ConfigIniPath())
                 .readString(QStringLiteral("Email_Cfg"), QStringLiteral("E_password"))
                 .contains(QStringLiteral("code-123")));
    // Saving also computes the next due time.
    QVERIFY(!s.B_nextdate1.isEmpty());
}

void TestMaintenanceScreens::configDialogTakesTheDefaultFolder()
{
    MessageBoxAnswerer answers;
    BackupConfigDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The grey folder in the empty box is the one used: saving with exit backup on is fine.
    const auto *path = dialog.findChild<QLineEdit *>(QStringLiteral("B_path"));
    // The path box starts empty and shows the program's 自动备份数据 folder, with a trailing slash, as
    // placeholder.
    QCOMPARE(path->text(), QString());
    QCOMPARE(path->placeholderText(), ProgramPath(QStringLiteral("自动备份数据")) + QLatin1Char('/'));
    // B_flag0 starts ticked, and saving with it ticked and no path typed still succeeds.
    QVERIFY(dialog.findChild<QCheckBox *>(QStringLiteral("B_flag0"))->isChecked());
    dialog.save();
    QCOMPARE(answers.texts, QStringList{QStringLiteral("设置成功！")});
    const BackupSettings s = ReadBackupSettings();
    QCOMPARE(s.B_flag0, 1);
    // With no path typed, BackupFolderFor gives that folder without the trailing slash.
    QCOMPARE(BackupFolderFor(s), ProgramPath(QStringLiteral("自动备份数据")));
}

void TestMaintenanceScreens::configDialogVerifiesMailAndFtp()
{
    QTemporaryDir box;
    // Both local servers work inside box; the FTP one is given user up and password pw-9, and its
    // upload is expected under box/up.
    QVERIFY(QDir(box.path()).mkpath(QStringLiteral("up")));
    // The SMTP server runs over TLS, so its test certificate is trusted first.
    TrustTestCertificate();
    LocalServer smtp(kSmtpScript, box.path(), QStringLiteral("desk@hotel.test"), QStringLiteral("code-123"),
                     SmtpOverTls());
    LocalServer ftp(kFtpScript, box.path(), QStringLiteral("up"), QStringLiteral("pw-9"));
    QVERIFY(smtp.started && ftp.started);
    // Yes answers the confirmation asked before each verification.
    MessageBoxAnswerer answers(QMessageBox::Yes);
    // The dialog is never shown; verifyMail and verifyFtp are called directly.
    BackupConfigDialog dialog;
    setField(&dialog, QStringLiteral("E_host"), QStringLiteral("127.0.0.1"));
    setField(&dialog, QStringLiteral("E_port"), QString::number(smtp.port));
    setField(&dialog, QStringLiteral("E_username"), QStringLiteral("desk@hotel.test"));
    setField(&dialog, QStringLiteral("E_password"), QStringLiteral("code-123"));
    setField(&dialog, QStringLiteral("E_rcvname"), QStringLiteral("boss@hotel.test"));
    dialog.verifyMail();
    QCOMPARE(answers.texts, (QStringList{QStringLiteral("是否确定验证发件邮箱？"), QStringLiteral("验证成功！")}));
    // The sent mail arrives asynchronously, as one .eml file in box.
    QTRY_COMPARE(QDir(box.path()).entryList({QStringLiteral("*.eml")}, QDir::Files).size(), 1);

    answers.texts.clear();
    dialog.verifyFtp();
    // With no FTP host, verification stops at that check and asks nothing.
    QCOMPARE(answers.texts, QStringList{QStringLiteral("ftp服务器不能为空，请重新输入！")});
    setField(&dialog, QStringLiteral("F_host"), QStringLiteral("127.0.0.1"));
    setField(&dialog, QStringLiteral("F_port"), QString::number(ftp.port));
    setField(&dialog, QStringLiteral("F_username"), QStringLiteral("up"));
    // A wrong password gives the confirmation and then a failure message with details.
    setField(&dialog, QStringLiteral("F_password"), QStringLiteral("wrong"));
    setField(&dialog, QStringLiteral("F_folder"), QStringLiteral("up"));
    answers.texts.clear();
    dialog.verifyFtp();
    QCOMPARE(answers.texts.size(), 2);
    QVERIFY(answers.texts[1].startsWith(QStringLiteral("验证失败！详细信息：")));
    setField(&dialog, QStringLiteral("F_password"), QStringLiteral("pw-9"));
    answers.texts.clear();
    dialog.verifyFtp();
    QCOMPARE(answers.texts, (QStringList{QStringLiteral("是否确定验证ftp服务器？"), QStringLiteral("验证成功！")}));
    // A successful check uploads a marker file into the FTP folder.
    QTRY_VERIFY(QFileInfo::exists(box.filePath(QStringLiteral("up/Qelvo数据备份_验证文件.txt"))));
}

void TestMaintenanceScreens::configDialogPicksTheFolderByKeyboard()
{
    MessageBoxAnswerer answers;
    QTemporaryDir chosen;
    BackupConfigDialog dialog;
    dialog.show();
    // Waits for the dialog to be active, not only exposed, because keyboard focus and Tab moves
    // are needed.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *path = dialog.findChild<QLineEdit *>(QStringLiteral("B_path"));
    path->setFocus();
    setField(&dialog, QStringLiteral("B_path"), m_out.path());
    QTest::keyClick(path, Qt::Key_Tab); // the "..." button follows the path
    // Tab from the path lands on the browse button; the cast gives null if focus went elsewhere.
    auto *browse = qobject_cast<QPushButton *>(QApplication::focusWidget());
    QVERIFY(browse);
    {
        // A cancelled picker leaves the typed folder.
        FileNameAnswerer folders({QString()}, FileNameAnswerer::FolderPickers);
        // Space presses the button, and the picker is answered with an empty string, as a cancel.
        QTest::keyClick(browse, Qt::Key_Space);
        QCOMPARE(folders.captions, QStringList{QStringLiteral("本地备份路径")});
        // The picker is opened at the folder typed into the path.
        QCOMPARE(folders.proposals, QStringList{m_out.path()});
        QCOMPARE(path->text(), m_out.path());
    }
    // This answerer gives the temporary folder, which replaces the typed path.
    FileNameAnswerer folders({chosen.path()}, FileNameAnswerer::FolderPickers);
    QTest::keyClick(browse, Qt::Key_Space);
    QCOMPARE(folders.captions.size(), 1);
    QCOMPARE(path->text(), chosen.path());
    // Return in the path field presses the default save button.
    QTest::keyClick(path, Qt::Key_Return); // "保存(&S)" is the default button
    QCOMPARE(answers.texts, QStringList{QStringLiteral("设置成功！")});
    QCOMPARE(ReadBackupSettings().B_path, chosen.path());
}

void TestMaintenanceScreens::restoreDialogRestoresAndRestarts()
{
    const QString archive = m_out.filePath(QStringLiteral("r.zip"));
    // A real manual backup holding the 20 receipts from init().
    QCOMPARE(RunBackup(MakeBackupJob(kManualBackup, QDateTime::currentDateTime(), archive)),
             QStringLiteral("备份成功！"));
    // Seven more receipts after the backup, so a restored file shows 20 rather than 27.
    AddReceipts(m_fx->dm(), 7, QStringLiteral("LATER"));
    bool restarted = false;
    // Replaces the program restart with a flag, so RestartProgram can be observed without leaving
    // the test.
    SetRestartHandler([&] { restarted = true; });

    MessageBoxAnswerer answers(QMessageBox::Ok);
    RestoreDialog dialog(m_fx->dm());
    dialog.restore();
    // Restoring with nothing chosen only asks for a backup file.
    QCOMPARE(answers.texts, QStringList{QStringLiteral("请先选择备份文件！")});
    {
        // The chooser opens where the backups are.
        BackupConfig().B_path = m_out.path();
        FileNameAnswerer names({archive});
        dialog.chooseBackup();
        QCOMPARE(names.captions, QStringList{QStringLiteral("选择备份文件")});
        // The chooser is proposed the configured backup folder.
        QCOMPARE(names.proposals, QStringList{m_out.path()});
    }
    // Choosing the archive lists one row, the data file.
    QCOMPARE(dialog.list()->topLevelItemCount(), 1);
    QCOMPARE(dialog.list()->topLevelItem(0)->text(1), QStringLiteral("数据文件"));
    // After setTicks(1) restore refuses and asks for a ticked file, while setTicks(2) below lets
    // it go on.
    dialog.setTicks(1);
    answers.texts.clear();
    dialog.restore();
    QCOMPARE(answers.texts, QStringList{QStringLiteral("请勾选您需要恢复的备份文件！")});
    dialog.setTicks(2);
    answers.texts.clear();
    dialog.restore();
    QCOMPARE(answers.texts.size(), 2);
    // The confirmation's text ends with a warning that existing data is overwritten; its start is
    // not checked.
    QVERIFY(answers.texts[0].endsWith(QStringLiteral("数据更新将会覆盖现有所有数据，确定继续吗？")));
    QCOMPARE(answers.texts[1], QStringLiteral("恢复成功！系统将重启！"));
    QVERIFY(dialog.restored());
    // A restore opened through OpenRestore that restores nothing does not call the restart
    // handler.
    OpenRestore(nullptr, m_fx->dm()); // not restored: no restart
    QVERIFY(!restarted);
    RestartProgram();
    QVERIFY(restarted);
    // Resets the handler so later tests get the default restart.
    SetRestartHandler({});
    // After a restore the ini file's Other/MoreSoft value is 1.
    QCOMPARE(IniFile(ConfigIniPath()).readInt(QStringLiteral("Other"), QStringLiteral("MoreSoft"), 0), 1);
    // The data file now holds the backup's 20 receipts, not the 27 from before the restore.
    QCOMPARE(BillCodesIn(m_fx->dataFile()).size(), 20);
    // Reopens the restored file on the fixture's dm().
    m_fx->dm().connectDatabase(m_fx->dataFile());
}

void TestMaintenanceScreens::clearDataBacksUpFirst()
{
    // The backup taken before clearing goes into the test folder.
    BackupConfig().B_path = m_out.path();
    MessageBoxAnswerer answers(QMessageBox::Ok);
    // Ok answers the warning asked before the clear.
    findAction(m_window.get(), QStringLiteral("清空数据"))->trigger();
    // All receipts are gone, and exactly one archive was written.
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 0);
    const QStringList zips = zipsIn(m_out.path());
    QCOMPARE(zips.size(), 1);
    // The operator learns where the data before the clear went.
    QCOMPARE(answers.texts,
             (QStringList{QStringLiteral("清空数据后将不能恢复，请谨慎操作，确定继续吗？"),
                          QStringLiteral("清空数据成功！\n清空前的数据已备份到：") + m_out.filePath(zips.first())}));
    QTemporaryDir unpacked;
    // The archive holds the 20 receipts as they were before the clear.
    QCOMPARE(ExtractArchive(m_out.filePath(zips.first()), unpacked.path(), qint64(1) << 30), QString());
    const QStringList data = QDir(unpacked.path()).entryList({QStringLiteral("*_data.bak")}, QDir::Files);
    QCOMPARE(BillCodesIn(unpacked.filePath(data.first())).size(), 20);
}

void TestMaintenanceScreens::repairFromTheMenu()
{
    MessageBoxAnswerer answers(QMessageBox::Ok);
    findAction(m_window.get(), QStringLiteral("修复数据"))->trigger();
    // The confirmation is followed by the success message.
    QCOMPARE(answers.texts, (QStringList{QStringLiteral("确定要修复数据库吗？"), QStringLiteral("修复成功！")}));
    // After repair the connection is open again, no wait window is left on the main window and the
    // receipts are intact.
    QVERIFY(m_fx->dm().isOpen());
    QVERIFY(!CurrentWaitWindow(m_window.get()));
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 20);
}

void TestMaintenanceScreens::waitWindowPassesTheFailureOn()
{
    bool ran = false;
    // The work runs synchronously, so ran is true as soon as the call returns.
    RunBehindWaitWindow(m_window.get(), QStringLiteral("正在压缩数据，请稍候......"), [&ran] { ran = true; });
    QVERIFY(ran);
    bool caught = false;
    // A DbError thrown by the work reaches the caller unchanged, message included.
    try {
        RunBehindWaitWindow(m_window.get(), QStringLiteral("正在恢复备份文件，请稍候......"),
                            [] { throw DbError(QStringLiteral("disk I/O error [restore]")); });
    } catch (const DbError &e) {
        caught = true;
        QCOMPARE(e.message(), QStringLiteral("disk I/O error [restore]"));
    }
    QVERIFY(caught);
    // The wait window is gone even after the throw.
    QVERIFY(!CurrentWaitWindow(m_window.get()));
    // TryBehindWaitWindow returns an empty string on success and, on failure, the exception's
    // text, which is also written to the error log.
    QCOMPARE(TryBehindWaitWindow(m_window.get(), QStringLiteral("正在保存数据，请稍候......"), [] {}), QString());
    QCOMPARE(TryBehindWaitWindow(m_window.get(), QStringLiteral("正在保存数据，请稍候......"),
                                 [] { throw std::runtime_error("no space left"); }),
             QStringLiteral("no space left"));
    QVERIFY(ErrorLogText().contains(QStringLiteral("no space left")));
}

void TestMaintenanceScreens::failureBehindTheWaitWindowIsReported_data()
{
    QTest::addColumn<bool>("repair");
    QTest::addColumn<QString>("text");
    // Each row names the command and the failure text it must show.
    QTest::newRow("compact") << false << QStringLiteral("压缩失败！");
    QTest::newRow("repair") << true << QStringLiteral("修复失败！");
}

void TestMaintenanceScreens::failureBehindTheWaitWindowIsReported()
{
    QFETCH(bool, repair);
    QFETCH(QString, text);
    // The work itself ran; what was thrown after it must still make the whole a failure.
    const WorkRunner run = [this](const std::function<void()> &work) {
        RunBehindWaitWindow(m_window.get(), QStringLiteral("正在压缩数据，请稍候......"), [&work] {
            work();
            throw DbError(QStringLiteral("disk I/O error [swap]"));
        });
    };
    // RepairDataFile returns a result whose text is shown, while CompactDataFile returns the text
    // itself.
    const QString shown = repair ? RepairDataFile(m_fx->dm(), run).text : CompactDataFile(m_fx->dm(), run);
    QCOMPARE(shown, text);
    // The thrown error is logged, the connection stays open, no wait window is left and the 20
    // receipts remain.
    QVERIFY(ErrorLogText().contains(QStringLiteral("disk I/O error [swap]")));
    QVERIFY(m_fx->dm().isOpen());
    QVERIFY(!CurrentWaitWindow(m_window.get()));
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 20);
}

QTEST_MAIN(TestMaintenanceScreens)
#include "tst_MaintenanceScreens.moc"
