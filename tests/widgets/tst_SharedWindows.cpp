#include "widgets/BusyHint.h"
#include "widgets/FailureListDialog.h"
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
};

// Runs work on a thread of its own while the GUI thread keeps handling events, as the
// background work of the program does.
static void runInThread(const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 10000)
        QTest::qWait(5);
    t.join();
}

void tst_SharedWindows::busyHintLookAndTexts()
{
    BusyHint *hint = BusyHint::instance();
    QCOMPARE(hint, BusyHint::instance());
    QCOMPARE(BusyHint::defaultText(), QStringLiteral("正在加载数据，请稍候......"));
    QCOMPARE(hint->text(), BusyHint::defaultText());
    QVERIFY(hint->windowFlags() & Qt::FramelessWindowHint);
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
    QCOMPARE(shot.pixelColor(8, hint->height() / 2).rgb(), HintBox::kFillColor.rgb());

    HideBusyHint();
    QVERIFY(!hint->isVisible());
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
    QTRY_VERIFY(w->animationStep() != step);

    // A second call for the same owner changes the text of the same window.
    ShowWaitWindow(&owner, QStringLiteral("正在恢复数据，请稍候......"));
    QCOMPARE(CurrentWaitWindow(&owner), w.data());
    QCOMPARE(w->text(), QStringLiteral("正在恢复数据，请稍候......"));

    HideWaitWindow(&owner);
    QVERIFY(w.isNull()); // freed
    QVERIFY(!CurrentWaitWindow(&owner));
    QVERIFY(owner.isEnabled());
    QVERIFY(edit->isEnabled());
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
    p->step(); // never beyond the end
    QCOMPARE(p->value(), 3);
    p->finish();
    QVERIFY(!p->isVisible());
    QCOMPARE(p->value(), 0);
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
    QCOMPARE(labels, (QStringList{"以下为", "失败", "的记录："}));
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

    QTimer::singleShot(200, [&] {
        if (auto *d = qobject_cast<FailureListDialog *>(QApplication::activeModalWidget())) {
            modalShown = d->report().contains(QLatin1String("R1"));
            d->exitButton()->click();
        }
    });
    FailureListDialog::showReport(QStringLiteral("R1：修改失败！\r\n"));
    QVERIFY(modalShown);
}

QTEST_MAIN(tst_SharedWindows)
#include "tst_SharedWindows.moc"
