#include "lists/BackgroundRead.h"

#include "store/BackgroundWork.h"
#include "store/DataFileGate.h"
#include "store/DataSource.h"
#include "store/DbError.h"
#include "store/ErrorLog.h"

#include <QAtomicInt>
#include <QScopeGuard>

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
    const DataSource source = SourceOf(QSqlDatabase::database(connectionName, false));
    RunInBackground(
        receiver,
        [source, name, read = std::move(read)] {
            const auto drop = qScopeGuard([name] { QSqlDatabase::removeDatabase(name); });
            // A swap of the data file waits for the read, and a read waits for the swap.
            const DataFileUse use;
            QSqlDatabase db;
            try {
                db = OpenDataConnection(source, name, ConnectionUse::WorkerRead);
            } catch (const DbError &e) {
                // The read sees a closed connection and reports that in its result; the reason
                // goes to the error log.
                LogError(QStringLiteral("DB"), e.message());
                db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            }
            const auto close = qScopeGuard([&db] { db.close(); });
            read(db);
        },
        std::move(done),
        // A read reports its own failures in its result; anything else it throws is not
        // dropped but thrown again where the result was awaited.
        [](const std::exception_ptr &error) { std::rethrow_exception(error); });
}

} // namespace qelvo
