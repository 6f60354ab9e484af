#include "lists/BackgroundRead.h"

#include "store/DataFileGate.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

namespace qelvo {

namespace {

QAtomicInt g_connectionCounter;
QMutex g_runningMutex;
QSet<QThread *> g_running;
bool g_waitAtExit = false;

// A worker still reading when the application object goes would use the connection
// registry while the process tears it down.
void waitForRunningReads()
{
    QList<QThread *> threads;
    {
        QMutexLocker lock(&g_runningMutex);
        threads = g_running.values();
    }
    for (QThread *t : std::as_const(threads))
        t->wait();
}

} // namespace

void RunReadInBackground(const QString &connectionName, QObject *receiver, std::function<void(QSqlDatabase &)> read,
                         std::function<void()> done)
{
    const QString name = QStringLiteral("qelvo_read_%1").arg(g_connectionCounter.fetchAndAddRelaxed(1));
    // What the worker needs of the connection is read here: the connection itself belongs to
    // this thread and is not touched from the worker.
    const QSqlDatabase source = QSqlDatabase::database(connectionName, false);
    const QString driver = source.driverName();
    const QString file = source.databaseName();
    const QString options = source.connectOptions();
    QThread *thread = QThread::create([driver, file, options, name, read = std::move(read)] {
        {
            // A swap of the data file waits for the read, and a read waits for the swap.
            const DataFileUse use;
            QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
            db.setDatabaseName(file);
            db.setConnectOptions(options);
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("PRAGMA busy_timeout=10000"));
                q.exec(QStringLiteral("PRAGMA query_only=1"));
            }
            read(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    {
        QMutexLocker lock(&g_runningMutex);
        if (!g_waitAtExit) {
            qAddPostRoutine(waitForRunningReads);
            g_waitAtExit = true;
        }
        g_running.insert(thread);
    }
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        {
            QMutexLocker lock(&g_runningMutex);
            g_running.remove(thread);
        }
        thread->deleteLater();
    });
    if (receiver)
        QObject::connect(thread, &QThread::finished, receiver, std::move(done));
    thread->start();
}

} // namespace qelvo
