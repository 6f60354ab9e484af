#include "store/BackgroundWork.h"

#include "store/DbError.h"
#include "store/ErrorLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QSet>
#include <QThread>

namespace qelvo {

namespace {

QMutex g_backgroundMutex;
QSet<QThread *> g_backgroundThreads;
bool g_backgroundWaitAtExit = false;

// A worker still running when the application object goes would use what the process tears
// down (connections, settings, the log folder); a finished one whose deferred deletion never
// came (the event loop had ended) is deleted here.
void endBackgroundThreads()
{
    QList<QThread *> threads;
    {
        QMutexLocker lock(&g_backgroundMutex);
        threads = g_backgroundThreads.values();
    }
    for (QThread *t : std::as_const(threads)) {
        t->wait();
        delete t;
    }
}

} // namespace

QString ExceptionText(const std::exception_ptr &error)
{
    if (!error)
        return {};
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const DbError &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) { }
    // Never empty: callers tell a failure from success by it.
    return text.isEmpty() ? QStringLiteral("未知错误") : text;
}

QString LogException(const std::exception_ptr &error)
{
    const QString text = ExceptionText(error);
    LogError(QStringLiteral("10001"), text);
    return text;
}

void RunInBackgroundAndWait(const std::function<void()> &work)
{
    QEventLoop loop;
    bool ended = false;
    std::exception_ptr failure;
    RunInBackground(
        &loop, [&work] { work(); },
        [&] {
            ended = true;
            loop.quit();
        },
        [&](const std::exception_ptr &error) {
            failure = error;
            ended = true;
            loop.quit();
        });
    loop.exec();
    // The loop also ends when the program is asked to quit; the work still uses this frame.
    while (!ended)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
}

namespace detail {

void StartBackgroundThread(QObject *receiver, std::function<void()> work, std::function<void()> deliver)
{
    QThread *thread = QThread::create(std::move(work));
    {
        QMutexLocker lock(&g_backgroundMutex);
        if (!g_backgroundWaitAtExit) {
            qAddPostRoutine(endBackgroundThreads);
            g_backgroundWaitAtExit = true;
        }
        g_backgroundThreads.insert(thread);
    }
    QObject::connect(thread, &QObject::destroyed, [thread] {
        QMutexLocker lock(&g_backgroundMutex);
        g_backgroundThreads.remove(thread);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The receiver as context: its end removes the connection, and deliver with it.
    if (receiver)
        QObject::connect(thread, &QThread::finished, receiver, std::move(deliver));
    thread->start();
}

} // namespace detail

} // namespace qelvo
