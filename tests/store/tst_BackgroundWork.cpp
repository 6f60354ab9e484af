/*
 * Tests RunInBackground and RunInBackgroundAndWait. The work runs on another thread, and its
 * result or exception is handed to the done or failed handler on the receiver's thread through
 * that thread's event loop. Nothing is delivered once the receiver is gone, yet the handlers are
 * still released. The waiting form keeps events running and rethrows the work's own exception.
 * Each handler records into Delivery whether it ran on qApp's thread.
 */
#include "store/BackgroundWork.h"
#include "store/DbError.h"

#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace qelvo;

namespace {

// How the work lambda ends: a value, a value the void form discards, or one of four kinds of
// throw.
enum class Ending { Value, Nothing, DbFailure, StdFailure, EmptyFailure, OtherThrow };

// What reached the receiver, and where.
struct Delivery
{
    int doneCalls = 0;
    int failedCalls = 0;
    int value = 0;
    QString failure;
    bool onReceiverThread = true;
    QThread *workThread = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestBackgroundWork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deliversToTheReceiversThread_data();
    void deliversToTheReceiversThread();
    void receiverGoneGetsNothing_data();
    void receiverGoneGetsNothing();
    void waitingKeepsEventsGoingAndPassesTheFailureOn();
};

void TestBackgroundWork::deliversToTheReceiversThread_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("failure");
    QTest::newRow("a result") << Ending::Value << QString();
    QTest::newRow("void work") << Ending::Nothing << QString();
    QTest::newRow("a data-layer failure") << Ending::DbFailure << QStringLiteral("磁盘已满 [insert]");
    QTest::newRow("another exception") << Ending::StdFailure << QStringLiteral("bad state");
    // What ExceptionText yields: a DbError's message, what() of another exception, and one fixed
    // text for an empty what() or a thrown non-exception.
    QTest::newRow("an exception without text") << Ending::EmptyFailure << QStringLiteral("未知错误");
    QTest::newRow("not an exception class") << Ending::OtherThrow << QStringLiteral("未知错误");
}

void TestBackgroundWork::deliversToTheReceiversThread()
{
    QFETCH(Ending, ending);
    QFETCH(QString, failure);
    QObject receiver;
    Delivery got;
    // Atomic because the work thread writes it and this thread reads it.
    std::atomic<QThread *> ranOn{nullptr};
    const auto work = [&ranOn, ending]() -> int {
        ranOn = QThread::currentThread();
        switch (ending) {
        case Ending::DbFailure: throw DbError(QStringLiteral("磁盘已满 [insert]"));
        case Ending::StdFailure: throw std::runtime_error("bad state");
        case Ending::EmptyFailure: throw std::runtime_error("");
        case Ending::OtherThrow: throw 42;
        default: return 7;
        }
    };
    const auto failed = [&got](const std::exception_ptr &error) {
        ++got.failedCalls;
        got.onReceiverThread = got.onReceiverThread && QThread::currentThread() == qApp->thread();
        got.failure = ExceptionText(error);
    };
    if (ending == Ending::Nothing) {
        RunInBackground(
            &receiver, [work] { work(); },
            [&got] {
                ++got.doneCalls;
                got.onReceiverThread = got.onReceiverThread && QThread::currentThread() == qApp->thread();
            },
            failed);
    } else {
        RunInBackground(
            &receiver, work,
            [&got](int value) {
                ++got.doneCalls;
                got.value = value;
                got.onReceiverThread = got.onReceiverThread && QThread::currentThread() == qApp->thread();
            },
            failed);
    }
    // Nothing arrives before the receiver's thread runs its events.
    QCOMPARE(got.doneCalls + got.failedCalls, 0);
    QTRY_COMPARE(got.doneCalls + got.failedCalls, 1);
    // Waiting on shows that exactly one handler ran, once.
    QTest::qWait(20);
    QCOMPARE(got.doneCalls + got.failedCalls, 1);
    QVERIFY(ranOn.load() && ranOn.load() != qApp->thread());
    QVERIFY(got.onReceiverThread);
    QCOMPARE(got.failedCalls, failure.isEmpty() ? 0 : 1);
    QCOMPARE(got.failure, failure);
    if (ending == Ending::Value)
        QCOMPARE(got.value, 7);
}

void TestBackgroundWork::receiverGoneGetsNothing_data()
{
    QTest::addColumn<bool>("throws");
    QTest::newRow("a result") << false;
    QTest::newRow("an exception") << true;
}

void TestBackgroundWork::receiverGoneGetsNothing()
{
    QFETCH(bool, throws);
    auto receiver = std::make_unique<QObject>();
    QSemaphore go;
    std::atomic<bool> ended{false};
    int delivered = 0;
    // Held by the work and by both handlers: all three must be let go.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = token;
    RunInBackground(
        receiver.get(),
        [&go, &ended, throws, token]() -> QString {
            go.acquire();
            ended = true;
            if (throws)
                throw std::runtime_error("late");
            return QStringLiteral("late");
        },
        [&delivered, token](const QString &) { ++delivered; },
        [&delivered, token](const std::exception_ptr &) { ++delivered; });
    // Order matters: drop the local copy, destroy the receiver, then let the work finish, so the
    // result arrives after the receiver is gone.
    token.reset();
    receiver.reset();
    go.release();
    QTRY_VERIFY(ended.load());
    QTRY_VERIFY(watch.expired());
    QTest::qWait(20);
    QCOMPARE(delivered, 0);
}

void TestBackgroundWork::waitingKeepsEventsGoingAndPassesTheFailureOn()
{
    // Events keep running while the caller waits: a timer fires during the work, and the work
    // only ends when it has.
    std::atomic<bool> timerFired{false};
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [&timerFired] { timerFired = true; });
    // The timer is due in 10 ms; the work polls for up to 500 × 10 ms = 5 s and ends only once the
    // timer has fired on this thread.
    timer.start(10);
    QThread *ranOn = nullptr;
    RunInBackgroundAndWait([&] {
        ranOn = QThread::currentThread();
        for (int i = 0; i < 500 && !timerFired; ++i)
            QThread::msleep(10);
    });
    QVERIFY(timerFired.load());
    QVERIFY(ranOn && ranOn != qApp->thread());

    // The caller gets the exception itself, of its own type, after the work has ended.
    std::atomic<bool> ended{false};
    bool caught = false;
    try {
        // The DbError thrown on the work thread reaches this catch as a DbError with its message
        // intact.
        RunInBackgroundAndWait([&ended] {
            QThread::msleep(30);
            ended = true;
            throw DbError(QStringLiteral("恢复中断"));
        });
    } catch (const DbError &e) {
        caught = true;
        QCOMPARE(e.message(), QStringLiteral("恢复中断"));
    }
    QVERIFY(caught);
    QVERIFY(ended.load());
}

QTEST_MAIN(TestBackgroundWork)
#include "tst_BackgroundWork.moc"
