#include "lists/BackgroundRead.h"

#include "store/BackgroundWork.h"
#include "store/DataFileGate.h"

#include <QAtomicInt>
#include <QScopeGuard>
#include <QSqlQuery>

namespace qelvo {

namespace {

QAtomicInt g_connectionCounter;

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
    RunInBackground(
        receiver,
        [driver, file, options, name, read = std::move(read)] {
            const auto drop = qScopeGuard([name] { QSqlDatabase::removeDatabase(name); });
            // A swap of the data file waits for the read, and a read waits for the swap.
            const DataFileUse use;
            QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
            const auto close = qScopeGuard([&db] { db.close(); });
            db.setDatabaseName(file);
            db.setConnectOptions(options);
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("PRAGMA busy_timeout=10000"));
                q.exec(QStringLiteral("PRAGMA query_only=1"));
            }
            read(db);
        },
        std::move(done),
        // A read reports its own failures in its result; anything else it throws is not
        // dropped but thrown again where the result was awaited.
        [](const std::exception_ptr &error) { std::rethrow_exception(error); });
}

} // namespace qelvo
