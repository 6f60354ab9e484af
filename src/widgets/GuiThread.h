#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <functional>

namespace qelvo {

// Runs work on the GUI thread: at once when called there, otherwise queued to it while
// the calling thread waits. The GUI thread must not be waiting for the caller.
inline void RunOnGuiThread(const std::function<void()> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

} // namespace qelvo
