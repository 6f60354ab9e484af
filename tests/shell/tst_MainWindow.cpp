/*
 * Checks the main window and the dialogs and helpers around it. Covered are the status bar and
 * caption at start-up, the tab strip of MDI child windows, the administrator gate, locking by F12
 * or idle time, the confirmed exit and its background steps, and the minimum size. Also covered
 * are the company dialog, per-operator settings, and the translation and title width of standard
 * dialogs. Most tests build a DataFolderFixture, log in as administrator, construct MainWindow on
 * the fixture's database object and wait until it is exposed. Message boxes are answered by
 * test::MessageBoxAnswerer, which records their texts and titles, and the lock dialog is handled
 * by test::WhenModalShown, so the tests run without a user.
 */
#include "TestSupport.h"

#include "receipts/ui/ReceiptEntryWindow.h"

#include "app/StandardDialogs.h"

#include "operators/CurrentOperator.h"
#include "operators/IdleMonitor.h"
#include "operators/Passwords.h"
#include "operators/ui/LoginDialog.h"
#include "shell/ExitSequence.h"
#include "shell/LunarDate.h"
#include "shell/ui/CompanyDialog.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MyConfigDialog.h"
#include "store/CompanyInfo.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "widgets/WaitWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileIconProvider>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>
#include <QtWidgets>

using namespace qelvo;

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startUpFillsStatusBarAndCaption();
    void childTabsOpenOnceAndCloseByRule();
    void administratorGate();
    void f12LocksAndPasswordUnlocks();
    void idleLockRule_data();
    void idleLockRule();
    void answeringNoToExitKeepsRunning();
    void minimumSize();
    void companyDialogRules_data();
    void companyDialogRules();
    void personalSettingsAreThisOperatorsOnly();
    void exitRunsStepsOffTheGuiThreadAndRemovesTmp();
    void destroyedWithChildWindowsOpen();
    void standardButtonsSpeakChinese_data();
    void standardButtonsSpeakChinese();
    void fileDialogNamesFoldersInChinese();
    void messageBoxTitlesStayWhole_data();
    void messageBoxTitlesStayWhole();

private:
    // Looks through all descendant actions and returns the first whose text matches exactly, or
    // nullptr when none does.
    static QAction *findAction(QWidget *window, const QString &text)
    {
        for (QAction *a : window->findChildren<QAction *>()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }
};

void TestMainWindow::startUpFillsStatusBarAndCaption()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    // The softname value becomes the program part of the caption, so the caption below is that
    // value, " - [", the active child's caption, and "]".
    f.dm().writeOrThrow("update xt_accountset set cfgvalues='阳光宾馆收据' where cfgkey='softname'");
    MainWindow w(f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The entry window opens maximised at start-up; a maximised child shows in the caption.
    QTRY_COMPARE(w.windowTitle(), QString("阳光宾馆收据 - [单据录入]"));
    QVERIFY(qobject_cast<ReceiptEntryWindow *>(w.childByCaption("单据录入")));
    // Panels are indexed left to right; the date panel must equal TodayStatusText for today, and
    // the next check makes sure that text really begins with today's ISO date.
    QCOMPARE(w.statusText(0), QString("就绪"));
    QCOMPARE(w.statusText(1), QString("短信功能未开启"));
    QCOMPARE(w.statusText(2), QString("网关状态：未知"));
    QCOMPARE(w.statusText(3), QString("剩余条数：未知"));
    QCOMPARE(w.statusText(4), TodayStatusText(QDate::currentDate()));
    QVERIFY(w.statusText(4).startsWith("今天是：" + QDate::currentDate().toString("yyyy-MM-dd") + " 星期"));
    QCOMPARE(w.statusText(5), QString("姓名：admin"));
    QCOMPARE(w.statusText(6), QString("类型：管理员/主管/会计/收款人"));
    // A usual screen shows every panel whole; at the smallest window the operator's type
    // stays whole and only the widest panel is cut, with its text in the tip.
    w.showNormal();
    // 1024 is a usual screen width and 835 is the smallest width the window allows, as minimumSize
    // checks.
    for (int width : {1024, 835}) {
        w.resize(width, 600);
        QTRY_COMPARE(w.width(), width);
        int used = 0;
        for (QLabel *panel : w.statusBar()->findChildren<QLabel *>()) {
            // A panel is whole when its contents rectangle is at least as wide as its text
            // measured in the panel's own font.
            const bool whole = panel->contentsRect().width() >= panel->fontMetrics().horizontalAdvance(panel->text());
            QVERIFY2(whole || (width == 835 && panel->toolTip() == panel->text()), qPrintable(panel->text()));
            if (panel->text().startsWith("类型："))
                QVERIFY(whole);
            used += panel->width();
        }
        // The panels together must fit in the window, e.g. at 835 their widths may add up to at
        // most 835.
        QVERIFY2(used <= width, qPrintable(QString("%1 of %2").arg(used).arg(width)));
    }
    QVERIFY(w.lockTimer()->isActive());
    // The lock timer runs every 10 seconds while the window is open.
    QCOMPARE(w.lockTimer()->interval(), 10000);
    QVERIFY(CompanyName().contains("Qelvo"));
}

void TestMainWindow::childTabsOpenOnceAndCloseByRule()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    MainWindow w(f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    int created = 0;
    // Counts factory calls, so opening a caption that is already open shows up as no new creation.
    auto make = [&created] {
        ++created;
        return new QWidget;
    };
    // The entry is opened by the start-up work and only brought forward here.
    QTRY_VERIFY(w.childByCaption("单据录入"));
    // The entry already exists, so this only brings it forward; with the second "房间目录" open,
    // created stays 1.
    w.OpenChildTab("单据录入", make);
    QWidget *rooms = w.OpenChildTab("房间目录", make);
    QCOMPARE(w.OpenChildTab("房间目录", make), rooms);
    QCOMPARE(created, 1);
    QCOMPARE(w.tabBar()->count(), 2);
    QCOMPARE(w.tabBar()->tabText(0), QString("单据录入"));
    // Tabs other than the entry's get six trailing spaces; the entry's tab text stays bare.
    QCOMPARE(w.tabBar()->tabText(1), QString("房间目录      "));
    QCOMPARE(w.tabBar()->currentIndex(), 1);
    // The close button follows the active tab: shown for the rooms tab, hidden for the entry.
    QVERIFY(w.tabCloseButton()->isVisible());

    // The entry cannot be closed from the strip.
    w.tabBar()->setCurrentIndex(0);
    QVERIFY(!w.tabCloseButton()->isVisible());
    // A double-click on the entry's tab leaves both tabs in place.
    QTest::mouseDClick(w.tabBar(), Qt::LeftButton, {}, w.tabBar()->tabRect(0).center());
    QCOMPARE(w.tabBar()->count(), 2);

    // Double-click closes another child and its tab.
    w.tabBar()->setCurrentIndex(1);
    // QPointer turns null once the widget is deleted, so the close is awaited even if the deletion
    // is deferred.
    QPointer<QWidget> guard(rooms);
    QTest::mouseDClick(w.tabBar(), Qt::LeftButton, {}, w.tabBar()->tabRect(1).center());
    QTRY_VERIFY(guard.isNull());
    QTRY_COMPARE(w.tabBar()->count(), 1);

    // A window that closes itself takes its tab along; the close button closes the active one.
    QWidget *staff = w.OpenChildTab("员工目录", make);
    QPointer<QWidget> staffGuard(staff);
    QTRY_VERIFY(w.tabCloseButton()->isVisible());
    // The close button acts on the active tab, here the staff window just opened.
    QTest::mouseClick(w.tabCloseButton(), Qt::LeftButton);
    QTRY_VERIFY(staffGuard.isNull());
    QTRY_COMPARE(w.tabBar()->count(), 1);
    QVERIFY(w.childByCaption("单据录入"));
}

void TestMainWindow::administratorGate()
{
    test::DataFolderFixture f;
    // Sets a non-administrator operator directly instead of logging in through the fixture.
    CurrentOperator() = {"li", "会计/收款人", 0, true, true};
    MainWindow w(f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    test::MessageBoxAnswerer answers;
    // Triggering the company-information menu action makes the gate refuse with exactly one
    // message box.
    findAction(&w, "公司信息")->trigger();
    QTRY_COMPARE(answers.texts.size(), 1);
    QCOMPARE(answers.texts.first(),
             QString("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工目录->"
                     "员工资料中增加管理员权限！"));
    QCOMPARE(answers.titles.first(), QString("提示"));
    // After the refusal no other modal dialog is open, so the company dialog did not appear.
    QVERIFY(!QApplication::activeModalWidget() || qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
}

void TestMainWindow::f12LocksAndPasswordUnlocks()
{
    test::DataFolderFixture f;
    // The hash of "pw" is stored before login, so the unlock dialog accepts "pw".
    f.dm().writeOrThrow("update aa_staff set loginpwd=? where name='admin'", {Passwords::Hash("pw")});
    f.loginAdministrator();
    MainWindow w(f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.lockTimer()->isActive());

    bool sawLock = false;
    bool timerStoppedWhileLocked = false;
    // The handler returns false for any other modal. For the login dialog it records the title and
    // whether the lock timer was stopped, then types the password and presses Return.
    test::WhenModalShown([&](QWidget *modal) {
        auto *login = qobject_cast<LoginDialog *>(modal);
        if (!login)
            return false;
        sawLock = login->windowTitle() == "离开锁定";
        timerStoppedWhileLocked = !w.lockTimer()->isActive();
        QTest::keyClicks(login->passwordEdit(), "pw");
        QTest::keyClick(login->passwordEdit(), Qt::Key_Return);
        return true;
    });
    // The lock dialog runs modally inside the key handling, so the flags are set by the time
    // keyClick returns.
    QTest::keyClick(&w, Qt::Key_F12);
    QVERIFY(sawLock);
    QVERIFY(timerStoppedWhileLocked);
    // After unlocking, the timer runs again and the same operator is still current.
    QVERIFY(w.lockTimer()->isActive());
    QCOMPARE(CurrentOperator().name, QString("admin"));
}

void TestMainWindow::idleLockRule_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("idleSeconds");
    QTest::addColumn<bool>("locks");
    // Zero or negative minutes never lock; otherwise the lock comes once idleSeconds reaches
    // minutes × 60, e.g. 2 minutes locks at 120 seconds but not at 119.
    QTest::newRow("never when 0") << 0 << 100000 << false;
    QTest::newRow("negative never") << -3 << 100000 << false;
    QTest::newRow("before time") << 2 << 119 << false;
    QTest::newRow("at time") << 2 << 120 << true;
}

void TestMainWindow::idleLockRule()
{
    QFETCH(int, minutes);
    QFETCH(int, idleSeconds);
    QFETCH(bool, locks);
    QCOMPARE(IdleMonitor::shouldLock(minutes, idleSeconds), locks);
}

void TestMainWindow::answeringNoToExitKeepsRunning()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    MainWindow w(f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    test::MessageBoxAnswerer answers(QMessageBox::No);
    w.close();
    QTRY_COMPARE(answers.texts, QStringList{"是否确定退出系统？"});
    QCOMPARE(answers.titles, QStringList{"询问"});
    // Answering No leaves the window shown and its lock timer running.
    QVERIFY(w.isVisible());
    QVERIFY(w.lockTimer()->isActive());
}

void TestMainWindow::minimumSize()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    MainWindow w(f.dm());
    w.show();
    // A request below the minimum is clamped to 835 × 500.
    w.resize(600, 300);
    QCOMPARE(w.width(), 835);
    QCOMPARE(w.height(), 500);
}

void TestMainWindow::companyDialogRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "公司名称不能为空，请重新输入！";
    QTest::newRow("factory name") << "我的Qelvo宾馆"
                                  << "请正确填写您的公司或个人信息！";
    // The apostrophe must reach the database unchanged, since the stored name is compared with it
    // below.
    QTest::newRow("saved") << "阳光宾馆 O'Hara"
                           << "保存成功！";
}

void TestMainWindow::companyDialogRules()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    test::DataFolderFixture f;
    CompanyDialog dialog(f.dm(), CompanyDialog::Mode::Menu);
    dialog.show();
    test::MessageBoxAnswerer answers;
    dialog.nameEdit()->setText(name);
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    QTRY_COMPARE(answers.texts, QStringList{message});
    // Only the success message means saved; the newest row by userinfoid must then hold the name,
    // and otherwise must not.
    const bool saved = message == "保存成功！";
    QCOMPARE(dialog.saved(), saved);
    QCOMPARE(f.scalarOrThrow("select username from xt_userinfo order by userinfoid desc").toString() == name, saved);

    // The first-run prompt saves silently, and an empty table gets its first row.
    f.dm().writeOrThrow("delete from xt_userinfo");
    CompanyDialog prompt(f.dm(), CompanyDialog::Mode::FirstRun);
    QCOMPARE(prompt.windowTitle(), QString("请填写您的公司或个人信息"));
    QCOMPARE(prompt.closeButton()->text(), QString("下次再说(&C)"));
    prompt.nameEdit()->setText("新店");
    QTest::mouseClick(prompt.saveButton(), Qt::LeftButton);
    // Still the one message from the first part: the first-run save shows none.
    QCOMPARE(answers.texts.size(), 1);
    QVERIFY(prompt.saved());
    // Count and name are joined into one text, so "1新店" proves there is exactly one row and it
    // holds the new name.
    QCOMPARE(f.scalarOrThrow("select cast(count(*) as text)||max(username) from xt_userinfo").toString(),
             QString("1新店"));
}

void TestMainWindow::personalSettingsAreThisOperatorsOnly()
{
    test::DataFolderFixture f;
    // A second operator with 7 minutes and both print flags set; the dialog must leave this row as
    // it is.
    f.dm().writeOrThrow("insert into aa_staff(staffid,tablecode,name,type,idlemin,printpreview,defaultprint) "
                        "values(2,'002','li','会计',7,1,1)");
    f.loginAdministrator();
    MyConfigDialog dialog(f.dm());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Letters become 0 when leaving the field.
    dialog.minutesEdit()->setText("abc");
    dialog.minutesEdit()->setFocus();
    QTest::keyClick(dialog.minutesEdit(), Qt::Key_Tab);
    QCOMPARE(dialog.minutesEdit()->text(), QString("0"));
    dialog.minutesEdit()->setText("15");
    dialog.previewBox()->setChecked(false);
    dialog.minutesEdit()->setFocus();
    QTest::keyClick(dialog.minutesEdit(), Qt::Key_Return); // Enter saves
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(CurrentOperator().idleMinutes, 15);
    QVERIFY(!CurrentOperator().printPreview);
    // Idle minutes, preview and default print are joined: "1501" is 15, 0, 1 for admin, while li
    // keeps "711".
    QCOMPARE(f.scalarOrThrow("select cast(idlemin as text)||cast(printpreview as text)||cast(defaultprint as text)"
                             " from aa_staff where name='admin'")
                 .toString(),
             QString("1501"));
    QCOMPARE(f.scalarOrThrow("select cast(idlemin as text)||cast(printpreview as text)||cast(defaultprint as text)"
                             " from aa_staff where name='li'")
                 .toString(),
             QString("711"));
}

void TestMainWindow::exitRunsStepsOffTheGuiThreadAndRemovesTmp()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    // A nested folder with a file checks that the exit removes the whole Tmp tree, not only an
    // empty folder.
    QVERIFY(QDir().mkpath(ProgramPath("Tmp/sub")));
    QFile junk(ProgramPath("Tmp/sub/a.txt"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.close();

    MainWindow w(f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Atomic because the exit step writes them on another thread while the GUI thread reads them.
    std::atomic<bool> stepOnGuiThread{true};
    std::atomic<bool> waitWindowShown{false};
    // The step records whether it runs on the application's thread and, through a blocking queued
    // call to the GUI thread, whether a wait window is shown over w at that moment.
    AddExitStep([&] {
        stepOnGuiThread = QThread::currentThread() == qApp->thread();
        QMetaObject::invokeMethod(
            &w, [&] { waitWindowShown = CurrentWaitWindow(&w) != nullptr; }, Qt::BlockingQueuedConnection);
    });
    QSignalSpy finished(&w, &MainWindow::exitFinished);
    test::MessageBoxAnswerer answers(QMessageBox::Yes);
    w.close();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(answers.texts, QStringList{"是否确定退出系统？"});
    QVERIFY(!stepOnGuiThread);
    QVERIFY(waitWindowShown);
    // After the exit Tmp is gone and the lock timer has stopped.
    QVERIFY(!QDir(ProgramPath("Tmp")).exists());
    QVERIFY(!w.lockTimer()->isActive());
}

// Child windows are still open when the window goes away, as at every exit: the frames
// then close one after the other and the MDI area activates the next. Under the sanitizer
// build a slot running on the half-destroyed window fails here.
void TestMainWindow::destroyedWithChildWindowsOpen()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    // Created on the heap so it can be deleted explicitly while its child windows are still open.
    auto *w = new MainWindow(f.dm());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY(w->childByCaption("单据录入"));
    QList<QPointer<QWidget>> children;
    for (const char *caption : {"房间目录", "客户目录", "员工目录"})
        children << w->OpenChildTab(
            QString::fromUtf8(caption), [] { return new QWidget; }, false);
    // One child frame is minimised so the frames are not all in the same state when they close.
    w->mdiArea()->subWindowList().first()->showMinimized();
    // Four tabs: the entry plus the three opened here.
    QCOMPARE(w->tabBar()->count(), 4);
    delete w;
    // Every child must be deleted together with the main window.
    for (const QPointer<QWidget> &child : children)
        QVERIFY(child.isNull());
}

void TestMainWindow::standardButtonsSpeakChinese_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok") << int(QMessageBox::Ok) << "确定";
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << "取消";
    QTest::newRow("yes") << int(QMessageBox::Yes) << "是";
    QTest::newRow("no") << int(QMessageBox::No) << "否";
}

void TestMainWindow::standardButtonsSpeakChinese()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    // LoadQtTranslations returns null when Qt's Chinese translation cannot be loaded, which fails
    // with the message below; otherwise the translator is removed and deleted before the
    // comparison, so later tests run untranslated.
    QTranslator *translator = LoadQtTranslations(*qApp);
    QVERIFY2(translator, "qtbase_zh_CN is not installed");
    QMessageBox box(QMessageBox::Question, "询问", "是否确定退出系统？",
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    // "是(&Y)": the caption without its keyboard mnemonic.
    QString shown = box.button(QMessageBox::StandardButton(button))->text();
    // Removes either a "(&X)" group or a single "&", so "是(&Y)" becomes "是".
    shown.remove(QRegularExpression("\\(&.\\)|&"));
    QApplication::removeTranslator(translator);
    delete translator;
    QCOMPARE(shown, text);
}

void TestMainWindow::fileDialogNamesFoldersInChinese()
{
    QTranslator *translator = LoadQtTranslations(*qApp);
    QVERIFY(translator);
    // QFileIconProvider gives the type name of a folder, which the translation turns into Chinese.
    const QString type = QFileIconProvider().type(QFileInfo(QDir::tempPath()));
    QApplication::removeTranslator(translator);
    delete translator;
    QCOMPARE(type, QString("文件夹"));
}

void TestMainWindow::messageBoxTitlesStayWhole_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("info, short text") << "提示"
                                      << "同步成功！";
    QTest::newRow("question") << "询问"
                              << "是否确定退出系统？";
    QTest::newRow("error") << "错误"
                           << "无";
}

void TestMainWindow::messageBoxTitlesStayWhole()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    // The static flag carries across data rows, so the title rule is installed only once per run.
    static bool installed = false;
    if (!installed)
        KeepMessageBoxTitlesWhole(*qApp);
    installed = true;
    const QString programName = QGuiApplication::applicationDisplayName();
    // A fixed display name makes the expected title width known; the old name is put back after
    // measuring.
    qApp->setApplicationDisplayName("Qelvo 收据打印");
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The title bar shows "title — program"; a window manager needs about 120 pixels
    // beside it for the icon and the buttons of a fixed-size window.
    const QFontMetrics fm(QApplication::font("QMdiSubWindowTitleBar"));
    // For the first row this measures "提示 — Qelvo 收据打印" with the em dash separator.
    const int titleWidth = fm.horizontalAdvance(title + " \u2014 Qelvo 收据打印");
    qApp->setApplicationDisplayName(programName);
    QVERIFY2(box.width() >= titleWidth + 120, qPrintable(QString("%1 < %2 + 120").arg(box.width()).arg(titleWidth)));
    // Widening the box must leave its message label text unchanged.
    QVERIFY(box.findChild<QLabel *>("qt_msgbox_label")->text() == text);
}

QTEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"
