/*
 * Connects the store to the configured data source, first creating what a new store needs. For
 * SQLite that is a data file when none exists; for an empty PostgreSQL database it is the schema,
 * with desks that start at the same moment serialized by an advisory lock. Creation happens before
 * dm.connect, so connect meets a complete schema. The outcome tells the caller whether this call
 * created anything.
 */
#include "schema/ConnectConfigured.h"

#include "schema/Schema.h"
#include "store/DbError.h"
#include "store/ServerProbe.h"
#include "store/ShareDM.h"

#include <QFile>
#include <QSqlQuery>
#include <QUuid>

namespace qelvo::Schema {

namespace {

void execOrThrowSetup(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        throw DbError(q.lastError(), sql);
}

// Creates the schema unless another desk starting at the same moment already did; true when
// this call created it.
bool createServerSchemaOnce(const DatabaseConfig &config)
{
    // A unique connection name keeps this short-lived connection apart from dm's own connection
    // and from concurrent calls.
    const QString name = QStringLiteral("schema_setup_") + QUuid::createUuid().toString(QUuid::Id128);
    bool created = false;
    QString failure;
    {
        QSqlDatabase db;
        try {
            db = OpenServerConnection(config, name);
            QSqlQuery q(db);
            // Held until the connection closes: a second desk waits here, then finds the tables.
            execOrThrowSetup(q, QStringLiteral("select pg_advisory_lock(hashtext('qelvo-receipts schema'))"));
            execOrThrowSetup(
                q,
                QStringLiteral("select count(*) from information_schema.tables where table_schema=current_schema()"));
            // Only a schema with no tables at all is filled. A desk that waited on the lock then
            // finds the first desk's tables and creates nothing.
            if (q.next() && q.value(0).toLongLong() == 0) {
                // Releases the count result before createServerSchema runs its own statements on
                // the same connection.
                q.finish();
                createServerSchema(db);
                created = true;
            }
        } catch (const DbError &e) {
            failure = e.message();
        }
        // Closing the connection ends its session, which also releases the advisory lock for a
        // waiting desk.
        if (db.isOpen())
            db.close();
    }
    // The QSqlDatabase handle has gone out of scope by this point, which removeDatabase needs.
    QSqlDatabase::removeDatabase(name);
    // The failure is thrown only after cleanup, so the connection is removed on every path.
    if (!failure.isEmpty())
        throw DbError(QStringLiteral("无法在服务器上建立本程序的数据表：") + DataSource::Server(config).describe()
                      + QStringLiteral("（") + failure + QStringLiteral("）"));
    return created;
}

} // namespace

ConnectOutcome ConnectConfigured(TShareDM1 &dm, const DataSource &source)
{
    bool created = false;
    if (source.backend == Backend::Sqlite) {
        if (!QFile::exists(source.file)) {
            createDataFile(source.file);
            created = true;
        }
    } else {
        if (!source.isValid())
            throw DbError(QStringLiteral("连接设置中没有填写服务器上的数据库。"));
        // The server is probed before dm.connect, so an unreachable server is reported with the
        // probe's own error text.
        const ServerProbe probe = ProbeServer(source.server);
        if (!probe.reachable)
            throw DbError(QStringLiteral("无法连接数据库服务器：") + source.describe() + QStringLiteral("（")
                          + probe.error + QStringLiteral("）"));
        // Only an Empty probe leads to creation. In any other state nothing is written, and
        // dm.connect decides whether the database is accepted.
        if (probe.state == ServerProbe::State::Empty)
            created = createServerSchemaOnce(source.server);
    }
    // A foreign database is refused here, with the tables it lacks.
    dm.connect(source);
    return created ? ConnectOutcome::Created : ConnectOutcome::Connected;
}

} // namespace qelvo::Schema
