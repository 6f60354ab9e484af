/*
 * Exercises the program's shared windows and its edge handlers for data-layer errors. The windows
 * are the single busy hint, the wait window kept per owner, the shared progress window with its
 * ProgressScope guard, and the failure-list dialog. Threaded cases call the show and hide
 * functions through runInThread, which keeps the GUI thread handling events, and check that the
 * window is already in place when those calls return. The error cases point the program folder at
 * a temporary directory, read the error log back, and use MessageBoxAnswerer to collect the text
 * and title of each box. The last cases check that each program exception exposes one text through
 * both message() and what().
 */
#include "TestSupport.h"

#include "codes/BillNumbers.h"
#include "imports/Workbook.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/ui/ShowDbError.h"
#include "widgets/BusyHint.h"
#include "widgets/FailureListDialog.h"
#include "widgets/Messages.h"
#include "widgets/ProgressWindow.h"
#include "widgets/WaitWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace qelvo;

using Raise = std::function<void()>;
// Lets a std::function serve as a QTest data column, so programExceptionsShareOneText_data can
// pass a lambda that throws.
Q_DECLARE_METATYPE(Raise)

class tst_SharedWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void busyHintLookAndTexts();
    void busyHintFromAnotherThread();
    void waitWindowDisablesOwner();
    void waitWindowFromAnotherThread();
    void waitWindowOwnerDeleted();
    void progressWindowRunsAndResets();
    void progressWindowCannotBeCancelled();
    void progressScopeFinishesOnException();
    void failureListShowsReport();
    void failureListNothingWhenEmpty();
    void dbErrorAtTheEdge_data();
    void dbErrorAtTheEdge();
    void otherExceptionsPassTheEdge();
    void programExceptionsShareOneText_data();
    void programExceptionsShareOneText();
};

// Runs work on a thread of its own while the GUI thread keeps handling events, as the
// background work of the program does.
static void runInThread(const std::function<void()> &work)
{
    // Atomic because the worker writes the flag while the GUI thread polls it.
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    // qWait runs the event loop, so work the worker hands to the GUI thread gets done meanwhile.
    // Without it, a worker waiting on the GUI thread would never finish. After 10 seconds the loop
    // stops polling, but join still waits.
    while (!done && waited.elapsed() < 10000)
        QTest::qWait(5);
    // The worker captures this frame's locals by reference, so it must be joined before they go
    // out of scope.
    t.join();
}

void tst_SharedWindows::busyHintLookAndTexts()
{
    BusyHint *hint = BusyHint::instance();
    QCOMPARE(hint, BusyHint::instance());
    QCOMPARE(BusyHint::defaultText(), QStringLiteral("正在加载数据，请稍候......"));
    QCOMPARE(hint->text(), BusyHint::defaultText());
    QVERIFY(hint->windowFlags() & Qt::FramelessWindowHint);
    // The hint is drawn at 234 out of 255 opacity; the wait window checks the same value below.
    QCOMPARE(hint->windowOpacity(), 234.0 / 255.0);
    QCOMPARE(HintBox::kCornerRadius, 20);

    ShowBusyHint(QStringLiteral("正在同步时间，请稍候......"));
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QStringLiteral("正在同步时间，请稍候......"));
    // The rounded shape: the corner pixel is outside the window's mask, the middle inside.
    QVERIFY(!hint->mask().contains(QPoint(0, 0)));
    QVERIFY(hint->mask().contains(hint->rect().center()));
    // It was painted: the middle is the box colour.
    const QImage shot = hint->grab().toImage();
    // Sampling at x 8 and mid-height stays clear of the 20-pixel rounded corners, so the pixel
    // must be the fill colour.
    QCOMPARE(shot.pixelColor(8, hint->height() / 2).rgb(), HintBox::kFillColor.rgb());

    HideBusyHint();
    QVERIFY(!hint->isVisible());
    // Hiding restores the default text, so the next plain ShowBusyHint does not reuse an old
    // message.
    QCOMPARE(hint->text(), BusyHint::defaultText());

    ShowBusyHint();
    QCOMPARE(hint->text(), BusyHint::defaultText());
    HideBusyHint();
}

void tst_SharedWindows::busyHintFromAnotherThread()
{
    BusyHint *hint = BusyHint::instance();
    bool shownWhenReturned = false;
    runInThread([&] {
        ShowBusyHint(QStringLiteral("正在备份数据，请稍候......"));
        // The call waits for the GUI thread, so the hint is up when it returns.
        shownWhenReturned = hint->isVisible();
    });
    QVERIFY(shownWhenReturned);
    QCOMPARE(hint->text(), QStringLiteral("正在备份数据，请稍候......"));
    runInThread([] { HideBusyHint(); });
    QVERIFY(!hint->isVisible());
    QCOMPARE(hint->text(), BusyHint::defaultText());
}

void tst_SharedWindows::waitWindowDisablesOwner()
{
    QWidget owner;
    auto *edit = new QLineEdit(&owner);
    (new QVBoxLayout(&owner))->addWidget(edit);
    owner.resize(400, 300);
    owner.show();
    QVERIFY(QTest::qWaitForWindowActive(&owner));

    ShowWaitWindow(&owner, QStringLiteral("正在备份数据，请稍候......"));
    // QPointer turns null when the window is deleted, which lets the test see that Hide frees it.
    QPointer<WaitWindow> w = CurrentWaitWindow(&owner);
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->text(), QStringLiteral("正在备份数据，请稍候......"));
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w->windowOpacity(), 234.0 / 255.0);
    QVERIFY(!owner.isEnabled());
    QVERIFY(!edit->isEnabled());

    // The indicator moves.
    QVERIFY(w->isAnimating());
    const int step = w->animationStep();
    // QTRY_VERIFY keeps the event loop running until the step changes, so the animation must be
    // timer-driven.
    QTRY_VERIFY(w->animationStep() != step);

    // A second call for the same owner changes the text of the same window.
    ShowWaitWindow(&owner, QStringLiteral("正在恢复数据，请稍候......"));
    QCOMPARE(CurrentWaitWindow(&owner), w.data());
    QCOMPARE(w->text(), QStringLiteral("正在恢复数据，请稍候......"));

    HideWaitWindow(&owner);
    // Checked right away with no event processing, so HideWaitWindow deletes the window before it
    // returns.
    QVERIFY(w.isNull()); // freed
    QVERIFY(!CurrentWaitWindow(&owner));
    QVERIFY(owner.isEnabled());
    QVERIFY(edit->isEnabled());
    // Focus comes back to the owner through events, hence the polling check.
    QTRY_VERIFY(owner.hasFocus());

    HideWaitWindow(&owner); // again: nothing happens
    QVERIFY(owner.isEnabled());
}

void tst_SharedWindows::waitWindowFromAnotherThread()
{
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    bool disabledWhenReturned = false;
    runInThread([&] {
        ShowWaitWindow(&owner, QStringLiteral("正在备份数据，请稍候......"));
        disabledWhenReturned = !owner.isEnabled();
    });
    QVERIFY(disabledWhenReturned);
    QPointer<WaitWindow> w = CurrentWaitWindow(&owner);
    QVERIFY(w && w->isVisible());
    // The window belongs to the GUI thread even though a worker asked for it.
    QCOMPARE(w->thread(), QCoreApplication::instance()->thread()); // made on the GUI thread
    runInThread([&] { HideWaitWindow(&owner); });
    QVERIFY(w.isNull());
    QVERIFY(owner.isEnabled());

    // Without an owner it still shows and goes.
    ShowWaitWindow(nullptr, QStringLiteral("正在处理数据，请稍候......"));
    QVERIFY(CurrentWaitWindow(nullptr));
    HideWaitWindow(nullptr);
    QVERIFY(!CurrentWaitWindow(nullptr));
}

void tst_SharedWindows::waitWindowOwnerDeleted()
{
    auto *owner = new QWidget;
    owner->show();
    ShowWaitWindow(owner, QStringLiteral("正在备份数据，请稍候......"));
    QPointer<WaitWindow> w = CurrentWaitWindow(owner);
    QVERIFY(w);
    delete owner;
    // Deleting the owner takes the wait window with it, possibly later in the event loop, so the
    // check polls.
    QTRY_VERIFY(w.isNull());
    HideWaitWindow(owner); // the address is only looked up, never used
}

void tst_SharedWindows::progressWindowRunsAndResets()
{
    ProgressWindow *p = ProgressWindow::shared();
    QCOMPARE(p, ProgressWindow::shared());
    QCOMPARE(ProgressWindow::defaultText(), QStringLiteral("正在处理数据，请稍候......"));

    p->start(3);
    QVERIFY(p->isVisible());
    QVERIFY(p->isRunning());
    QCOMPARE(p->windowModality(), Qt::ApplicationModal);
    QCOMPARE(p->text(), ProgressWindow::defaultText());
    QCOMPARE(p->progressBar()->minimum(), 0);
    QCOMPARE(p->maximum(), 3);
    QCOMPARE(p->value(), 0);
    for (int i = 1; i <= 3; ++i) {
        p->step();
        QCOMPARE(p->value(), i);
    }
    // The step beyond the maximum of 3 is clamped.
    p->step(); // never beyond the end
    QCOMPARE(p->value(), 3);
    p->finish();
    QVERIFY(!p->isVisible());
    QCOMPARE(p->value(), 0);
    // finish sets the value to 0 and drops application modality, so the shared window is ready for
    // its next start.
    QCOMPARE(p->windowModality(), Qt::NonModal);

    p->start(10, QStringLiteral("正在导出数据，请稍候......"));
    QCOMPARE(p->text(), QStringLiteral("正在导出数据，请稍候......"));
    p->setValue(7);
    QCOMPARE(p->progressBar()->value(), 7);
    p->finish();
    QCOMPARE(p->text(), ProgressWindow::defaultText());

    // The other windows keep painting while a batch runs: a timer fires between steps.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    p->start(40);
    for (int i = 0; i < 40; ++i) {
        QThread::msleep(5);
        p->step();
    }
    p->finish();
    QVERIFY(ticks > 0);
}

void tst_SharedWindows::progressWindowCannotBeCancelled()
{
    ProgressWindow *p = ProgressWindow::shared();
    p->start(5);
    QVERIFY(QTest::qWaitForWindowExposed(p));
    // Neither Escape nor close() hides the window; only finish does.
    QTest::keyClick(p, Qt::Key_Escape);
    QVERIFY(p->isVisible());
    p->close();
    QVERIFY(p->isVisible());
    QVERIFY(!(p->windowFlags() & Qt::WindowCloseButtonHint));
    p->finish();
    QVERIFY(!p->isVisible());
}

void tst_SharedWindows::progressScopeFinishesOnException()
{
    ProgressWindow *p = ProgressWindow::shared();
    try {
        // The scope starts the shared window with a maximum of 4. Its destructor runs while the
        // exception unwinds, so after the catch the window is finished: hidden, with a value of 0.
        ProgressScope scope(4);
        QVERIFY(p->isVisible());
        scope.step();
        scope.step();
        QCOMPARE(p->value(), 2);
        throw std::runtime_error("row failed");
    } catch (const std::runtime_error &) { }
    QVERIFY(!p->isVisible());
    QCOMPARE(p->value(), 0);
}

void tst_SharedWindows::failureListShowsReport()
{
    const QString report = QStringLiteral("R101：删除失败！\r\nR102：删除失败！\r\n");
    FailureListDialog dialog(report);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("提示"));
    QStringList labels;
    for (QLabel *l : dialog.findChildren<QLabel *>())
        labels << l->text();
    // findChildren lists labels in creation order, so the caption is checked as three pieces in
    // sequence.
    QCOMPARE(labels, (QStringList{"以下为", "失败", "的记录："}));
    // The report is stored with "\r\n" turned into "\n".
    QCOMPARE(dialog.report(), QStringLiteral("R101：删除失败！\nR102：删除失败！\n"));
    QVERIFY(dialog.memo()->isReadOnly());
    QCOMPARE(dialog.exitButton()->text(), QStringLiteral("退出(&C)"));
    QTRY_VERIFY(dialog.exitButton()->hasFocus());

    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.exitButton(), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());

    // Alt+C is the button's accelerator.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The "&C" in the button text makes Alt+C its shortcut. That needs an active window, not just
    // an exposed one.
    QTest::keyClick(&dialog, Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(!dialog.isVisible());
}

void tst_SharedWindows::failureListNothingWhenEmpty()
{
    bool modalShown = false;
    // A window shown modally would run this inside its own loop.
    QTimer::singleShot(0, [&] {
        if (QWidget *m = QApplication::activeModalWidget()) {
            modalShown = true;
            m->close();
        }
    });
    FailureListDialog::showReport(QString());
    QCoreApplication::processEvents();
    QVERIFY(!modalShown);

    // This fires inside the dialog's own modal loop and clicks Exit, which lets showReport return.
    // If no dialog is up, modalShown stays false.
    QTimer::singleShot(200, [&] {
        if (auto *d = qobject_cast<FailureListDialog *>(QApplication::activeModalWidget())) {
            modalShown = d->report().contains(QLatin1String("R1"));
            d->exitButton()->click();
        }
    });
    FailureListDialog::showReport(QStringLiteral("R1：修改失败！\r\n"));
    QVERIFY(modalShown);
}

// Chooses the entry point: RunOrShowDbError without a report, RunOrShowDbError with a
// DbErrorReport, or RunOrLogDbError.
enum class EdgeRoad { Show, ShowWithReport, LogOnly };

void tst_SharedWindows::dbErrorAtTheEdge_data()
{
    QTest::addColumn<int>("road");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("withResult");
    // Three roads, with and without a result, each succeeding and failing, give 12 rows, named
    // like "report with result fails".
    for (const auto &[name, road] : {std::pair{"shown", EdgeRoad::Show}, std::pair{"report", EdgeRoad::ShowWithReport},
                                     std::pair{"logged only", EdgeRoad::LogOnly}}) {
        for (const bool withResult : {false, true}) {
            const QByteArray kind = withResult ? " with result" : "";
            QTest::newRow((name + kind + " ok").constData()) << int(road) << false << withResult;
            QTest::newRow((name + kind + " fails").constData()) << int(road) << true << withResult;
        }
    }
}

// A data-layer failure at a screen's edge: the box shows the error's text (after the
// report's lead), the error log gets the text alone under the code, a result is kept.
void tst_SharedWindows::dbErrorAtTheEdge()
{
    QFETCH(int, road);
    QFETCH(bool, fails);
    QFETCH(bool, withResult);
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    test::MessageBoxAnswerer boxes;
    const QString failure = QStringLiteral("no such table: ss_x [select * from ss_x where a='甲']");
    qsizetype boxesAtCleanup = -1;
    const DbErrorReport report = DbErrorReport()
                                     .withLogCode(QStringLiteral("LoadReceipt"))
                                     .withLead(QStringLiteral("保存失败！\r\n"))
                                     .withCleanup([&] { boxesAtCleanup = boxes.texts.size(); });
    int ran = 0;
    // Each branch must return the same type for the same work. Void work gives true on success and
    // false after a DbError. Work that returns a value gives an optional holding it, or nullopt
    // after a DbError.
    auto run = [&](auto &&work) {
        switch (EdgeRoad(road)) {
        case EdgeRoad::Show: return RunOrShowDbError(nullptr, work);
        case EdgeRoad::ShowWithReport: return RunOrShowDbError(nullptr, report, work);
        case EdgeRoad::LogOnly: break;
        }
        return RunOrLogDbError(QStringLiteral("EntryCaptions"), work);
    };
    if (withResult) {
        const std::optional<QString> got = run([&] {
            ++ran;
            if (fails)
                throw DbError(failure);
            return QStringLiteral("读到");
        });
        QVERIFY(got == (fails ? std::nullopt : std::optional<QString>(QStringLiteral("读到"))));
    } else {
        QCOMPARE(run([&] {
                     ++ran;
                     if (fails)
                         throw DbError(failure);
                 }),
                 !fails);
    }
    // The work runs exactly once, whether it fails or not.
    QCOMPARE(ran, 1);

    const QString log = test::ErrorLogText(folder.path());
    if (!fails) {
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY2(log.isEmpty(), qPrintable(log));
        // On success no box is shown, nothing is logged and the cleanup never runs.
        QCOMPARE(boxesAtCleanup, qsizetype(-1));
        return;
    }
    // The log code differs by road: the plain box logs under "SQL", the report uses its own log
    // code, and the log-only road uses the code passed to it.
    const QString code = EdgeRoad(road) == EdgeRoad::Show ? QStringLiteral("SQL")
        : EdgeRoad(road) == EdgeRoad::ShowWithReport      ? QStringLiteral("LoadReceipt")
                                                          : QStringLiteral("EntryCaptions");
    // The log line ends with the code and the error's text alone; the report's lead is not written
    // to the log.
    QVERIFY2(log.endsWith(QStringLiteral("]\t错误代码：") + code + QStringLiteral("\t错误信息：") + failure
                          + QStringLiteral("\r\n")),
             qPrintable(log));
    // Exactly one entry is written, so a failure is not logged twice.
    QCOMPARE(log.count(QStringLiteral("错误代码：")), 1);
    switch (EdgeRoad(road)) {
    case EdgeRoad::Show:
        QCOMPARE(boxes.texts, QStringList{failure});
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("错误")});
        break;
    case EdgeRoad::ShowWithReport:
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("保存失败！\r\n") + failure});
        QCOMPARE(boxes.titles, QStringList{QStringLiteral("错误")});
        QCOMPARE(boxesAtCleanup, qsizetype(0)); // the cleanup ran before the box
        break;
    // The log-only road shows no box.
    case EdgeRoad::LogOnly: QVERIFY(boxes.texts.isEmpty()); break;
    }
}

// Only data-layer failures are handled at the edge; others reach their own handlers.
void tst_SharedWindows::otherExceptionsPassTheEdge()
{
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    test::MessageBoxAnswerer boxes;
    // A SettingsError comes out of RunOrShowDbError untouched.
    QVERIFY_THROWS_EXCEPTION(SettingsError,
                             RunOrShowDbError(nullptr, [] { throw SettingsError(QStringLiteral("标志不是数字")); }));
    // The lambda returns int so that the result-returning form of RunOrLogDbError is also shown to
    // let a std::runtime_error through.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, RunOrLogDbError(QStringLiteral("SQL"), []() -> int {
                                 throw std::runtime_error("磁盘已满");
                             }));
    QVERIFY(boxes.texts.isEmpty());
    // Exceptions that pass through leave no log entry.
    QVERIFY(test::ErrorLogText(folder.path()).isEmpty());
}

void tst_SharedWindows::programExceptionsShareOneText_data()
{
    QTest::addColumn<Raise>("raise");
    QTest::addColumn<QString>("text");
    const QString text = QStringLiteral("“12a”不是有效的数值");
    // Each row pairs a throw with the text both views must give.
    QTest::newRow("DbError") << Raise([=] { throw DbError(text); }) << text;
    // When the error comes from the driver, the message joins the error's text with the statement
    // in brackets.
    QTest::newRow("DbError from the driver")
        << Raise([] { throw DbError(QSqlError(QString(), QStringLiteral("磁盘已满")), QStringLiteral("select 1")); })
        << QStringLiteral("磁盘已满 [select 1]");
    QTest::newRow("SettingsError") << Raise([=] { throw SettingsError(text); }) << text;
    QTest::newRow("BillNumberError") << Raise([=] { throw BillNumberError(text); }) << text;
    QTest::newRow("WorkbookError") << Raise([=] { throw WorkbookError(text); }) << text;
    // WorkbookCancelled and AlreadyLoggedError carry fixed texts. kAlreadyLogged is UTF-8 bytes,
    // so they are decoded before comparing.
    QTest::newRow("WorkbookCancelled") << Raise([] { throw WorkbookCancelled(); }) << QStringLiteral("已取消");
    QTest::newRow("AlreadyLoggedError") << Raise([] { throw AlreadyLoggedError(); })
                                        << QString::fromUtf8(kAlreadyLogged);
}

// One base: message() is the text, what() the same text for handlers of std::exception.
void tst_SharedWindows::programExceptionsShareOneText()
{
    QFETCH(Raise, raise);
    QFETCH(QString, text);
    try {
        raise();
        QFAIL("nothing thrown");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), text);
    }
    try {
        // Thrown a second time so the same error can be caught through std::exception. what() must
        // be the UTF-8 form of message().
        raise();
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }
}

QTEST_MAIN(tst_SharedWindows)
#include "tst_SharedWindows.moc"
