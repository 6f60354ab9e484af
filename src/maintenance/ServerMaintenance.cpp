/*
 * Does the server-side (PostgreSQL) maintenance: it tells a backup's content by its first bytes,
 * runs pg_dump and pg_restore as child processes, restores a dump into a new database that then
 * takes the live name, and vacuums or reindexes the current schema's tables. Each operation opens
 * a ServerConnection of its own, which is removed again when it goes out of scope. toolCall builds
 * the environment and arguments that DumpCall and RestoreCall share, and RunServerTool runs the
 * result with a time-out. RestoreServerDump reads the live schema, creates the new database,
 * restores into it, compares columns, waits for other sessions to leave and renames both databases
 * in one transaction. A database it created but did not swap in is dropped, and failures come back
 * as text and are logged.
 */
#include "maintenance/ServerMaintenance.h"

#include "maintenance/Restore.h"

#include "store/DbError.h"
#include "store/ErrorLog.h"
#include "store/ShareDM.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QVersionNumber>

#include <atomic>

namespace qelvo {

namespace {

// A dump or restore of a large database takes its time; a tool that hangs must not hang the desk.
constexpr int kToolTimeoutMs = 2 * 60 * 60 * 1000;
// Where CREATE and ALTER DATABASE run: never the database they act on.
const QString kMaintenanceDatabase = QStringLiteral("postgres");
// Backends of connections this program has just closed may take a moment to leave.
constexpr int kSessionsGoneWaitMs = 3000;

// Gives each connection a distinct name. QSqlDatabase names are shared across the process, so two
// maintenance connections open at once never clash.
std::atomic<int> serverConnectionCounter{0};

// Doubles any inner double quote and wraps the result, so a"b becomes "a""b" and the name cannot
// end the identifier early.
QString quoteServerName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Text values for CREATE DATABASE are spliced in as quoted literals, with inner single quotes
// doubled, because that statement takes no bound values.
QString quoteServerText(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// A connection of its own to one database of the server, removed again when it goes.
class ServerConnection
{
public:
    // If the open throws, the destructor never runs, so the handle is dropped and the registered
    // name removed here before rethrowing.
    ServerConnection(const DatabaseConfig &config, const QString &database)
        : m_name(QStringLiteral("ServerMaintenance_%1").arg(++serverConnectionCounter))
    {
        DatabaseConfig c = config;
        c.database = database;
        try {
            m_db = OpenServerConnection(c, m_name);
        } catch (const DbError &) {
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw;
        }
    }
    // The handle is emptied before removeDatabase so that no QSqlDatabase still refers to the
    // connection when its name is removed.
    ~ServerConnection()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    ServerConnection(const ServerConnection &) = delete;
    ServerConnection &operator=(const ServerConnection &) = delete;

    QSqlQuery run(const QString &sql, const QVariantList &binds = {}) { return execOrThrow(m_db, sql, binds); }
    // Returns the first column of every row as text, in the order the query yields them.
    QStringList column(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q = run(sql, binds);
        QStringList values;
        while (q.next())
            values << q.value(0).toString();
        return values;
    }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Lists only base tables of the connection's current schema, sorted by name, so views are never
// vacuumed or reindexed.
QStringList ownTables(ServerConnection &db)
{
    return db.column(QStringLiteral("select table_name from information_schema.tables where "
                                    "table_schema=current_schema() and table_type='BASE TABLE' order by table_name"));
}

// Table and column names are lower-cased so that MissingSchemaText compares them the same way as
// the lower-cased names read from a data file.
SchemaColumns serverTablesAndColumns(ServerConnection &db)
{
    SchemaColumns out;
    QSqlQuery q = db.run(QStringLiteral("select c.table_name,c.column_name from information_schema.columns c"
                                        " join information_schema.tables t on t.table_schema=c.table_schema"
                                        " and t.table_name=c.table_name where c.table_schema=current_schema()"
                                        " and t.table_type='BASE TABLE'"));
    while (q.next())
        out[q.value(0).toString().toLower()].insert(q.value(1).toString().toLower());
    return out;
}

// The sessions on database other than the asking one, one line each.
QStringList otherSessions(ServerConnection &admin, const QString &database)
{
    // pg_backend_pid() leaves out the asking connection itself. Only sessions on the named
    // database are listed.
    QSqlQuery q = admin.run(
        QStringLiteral("select pid,usename,coalesce(host(client_addr),''),application_name from pg_stat_activity"
                       " where datname=? and pid<>pg_backend_pid() order by pid"),
        {database});
    QStringList sessions;
    while (q.next()) {
        // A session with no client address shows as the local machine. simplified() trims and
        // collapses the whitespace left when a field such as the application name is empty.
        const QString from = q.value(2).toString().isEmpty() ? QStringLiteral("本机") : q.value(2).toString();
        sessions << QStringLiteral("%1@%2 %3（进程 %4）")
                        .arg(q.value(1).toString(), from, q.value(3).toString(), q.value(0).toString())
                        .simplified();
    }
    return sessions;
}

ServerToolCall toolCall(const QString &tool, const DatabaseConfig &config)
{
    ServerToolCall call;
    call.program = FindServerTool(tool);
    call.environment = QProcessEnvironment::systemEnvironment();
    // Any inherited PGPASSWORD is removed first, so an outside value never reaches the tool when
    // the configuration has no password.
    call.environment.remove(QStringLiteral("PGPASSWORD"));
    if (!config.password.isEmpty())
        call.environment.insert(QStringLiteral("PGPASSWORD"), config.password);
    call.environment.insert(QStringLiteral("PGSSLMODE"), config.tlsMode);
    call.environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    call.environment.insert(QStringLiteral("PGAPPNAME"), QStringLiteral("qelvo-receipts"));
    // A tool waiting for a typed password would wait for ever: it is in the environment or not at all.
    call.arguments << QStringLiteral("--no-password");
    if (!config.host.isEmpty())
        call.arguments << QStringLiteral("--host=") + config.host;
    // The port is always passed. Host and user are passed only when set, so otherwise the tool's
    // own defaults apply.
    call.arguments << QStringLiteral("--port=%1").arg(config.port);
    if (!config.user.isEmpty())
        call.arguments << QStringLiteral("--username=") + config.user;
    return call;
}

// A name the server does not hold yet, short enough not to be cut (63 bytes).
QString newDatabaseName()
{
    // The name is 14 prefix characters, a 14-digit timestamp, an underscore and a zero-padded
    // 6-digit random number, 35 bytes in all.
    return QStringLiteral("qelvo_restore_%1_%2")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")))
        .arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

} // namespace

// Files shorter than 16 bytes, or that cannot be opened, are Unknown. The SQLite header is
// compared with its terminating NUL, all 16 bytes.
BackupContent ContentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return BackupContent::Unknown;
    const QByteArray head = file.read(16);
    if (head.startsWith("PGDMP"))
        return BackupContent::ServerDump;
    if (head == QByteArray("SQLite format 3", 16))
        return BackupContent::DataFile;
    return BackupContent::Unknown;
}

QString DataFileOnServerText()
{
    return QStringLiteral("此备份是本机数据文件的备份，不能恢复到数据库服务器");
}

QString ServerDumpOnFileText()
{
    return QStringLiteral("此备份是数据库服务器的备份，不能恢复到本机数据文件");
}

QString FindServerTool(const QString &name, const QString &versionsRoot)
{
    // PATH wins. Otherwise the version folders are tried newest first by version number, so "16"
    // comes before "9.6", which a plain string sort would reverse.
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    QStringList versions = QDir(versionsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) {
        return QVersionNumber::compare(QVersionNumber::fromString(a), QVersionNumber::fromString(b)) > 0;
    });
    for (const QString &version : std::as_const(versions)) {
        const QString tool = versionsRoot + QLatin1Char('/') + version + QStringLiteral("/bin/") + name;
        if (QFileInfo(tool).isExecutable())
            return tool;
    }
    return {};
}

ServerToolCall DumpCall(const DatabaseConfig &config, const QString &target)
{
    ServerToolCall call = toolCall(QStringLiteral("pg_dump"), config);
    // The custom format starts with "PGDMP", which is what ContentOf looks for and what pg_restore
    // reads.
    call.arguments << QStringLiteral("--format=custom") << QStringLiteral("--file=") + target
                   << QStringLiteral("--dbname=") + config.database;
    return call;
}

ServerToolCall RestoreCall(const DatabaseConfig &config, const QString &database, const QString &dump)
{
    ServerToolCall call = toolCall(QStringLiteral("pg_restore"), config);
    // With --no-owner the objects belong to the restoring user. --exit-on-error makes the first
    // failure end the run with a nonzero code.
    call.arguments << QStringLiteral("--no-owner") << QStringLiteral("--exit-on-error")
                   << QStringLiteral("--dbname=") + database << dump;
    return call;
}

QString RunServerTool(const ServerToolCall &call, const QString &code, int timeoutMs)
{
    const QString tool = QFileInfo(call.program).fileName();
    if (call.program.isEmpty())
        return QStringLiteral("找不到数据库服务器的工具程序（pg_dump/pg_restore），请安装 postgresql-client");
    QProcess process;
    process.setProgram(call.program);
    process.setArguments(call.arguments);
    process.setProcessEnvironment(call.environment);
    // Standard output is discarded; only standard error is read for the messages.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted()) {
        LogError(code, tool + QStringLiteral(": ") + process.errorString());
        return QStringLiteral("无法运行 ") + tool;
    }
    // On time-out the process is killed and then waited for, so its standard error can be read for
    // the log.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        LogError(code, tool + QStringLiteral(" 超时：") + QString::fromLocal8Bit(process.readAllStandardError()));
        return tool + QStringLiteral(" 超时");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        LogError(code, QStringLiteral("%1 失败（退出码 %2）：%3").arg(tool).arg(process.exitCode()).arg(output));
        // The operator sees only the first line of standard error, while the log keeps all of it.
        return QStringLiteral("%1 失败：%2").arg(tool, output.section(QLatin1Char('\n'), 0, 0));
    }
    return {};
}

QString DumpServerDatabase(const DatabaseConfig &config, const QString &target)
{
    // A file left from an earlier run is removed, so a tool that exits with 0 without writing
    // fails the ContentOf check.
    QFile::remove(target);
    const QString error = RunServerTool(DumpCall(config, target), QStringLiteral("B_10000"), kToolTimeoutMs);
    if (!error.isEmpty())
        QFile::remove(target);
    else if (ContentOf(target) != BackupContent::ServerDump)
        return QStringLiteral("pg_dump 没有写出备份");
    return error;
}

QString BeforeRestoreDatabase(const QString &live, const QDateTime &time)
{
    // The suffix is 16 characters plus 14 digits, 30 bytes, so at most 33 bytes of the live name
    // remain. A 40-byte ASCII name keeps its first 33.
    const QString suffix = QStringLiteral("_before_restore_") + time.toString(QStringLiteral("yyyyMMddhhmmss"));
    // Cut on characters until the whole name fits the server's 63 bytes.
    QString head = live;
    while (!head.isEmpty() && (head + suffix).toUtf8().size() > 63)
        head.chop(1);
    return head + suffix;
}

QString RestoreServerDump(const QString &dump, const DatabaseConfig &live)
{
    // A file that is not a dump is refused before any database is created.
    if (ContentOf(dump) != BackupContent::ServerDump)
        return DataFileOnServerText();
    const QString fresh = newDatabaseName();
    bool created = false;
    QString error;
    try {
        // The live columns are read first. This connection closes at the end of the block, so it
        // is not counted among the other sessions later.
        SchemaColumns wanted;
        {
            ServerConnection current(live, live.database);
            wanted = serverTablesAndColumns(current);
        }
        {
            ServerConnection admin(live, kMaintenanceDatabase);
            // Same encoding and collation as the live database, from the empty template.
            QSqlQuery q = admin.run(QStringLiteral("select pg_encoding_to_char(encoding),datcollate,datctype from"
                                                   " pg_database where datname=?"),
                                    {live.database});
            if (!q.next())
                throw DbError(QStringLiteral("数据库不存在：") + live.database);
            const QString encoding = q.value(0).toString();
            const QString collate = q.value(1).toString();
            const QString ctype = q.value(2).toString();
            // The result is released before the next statement runs on the same connection.
            q.finish();
            admin.run(QStringLiteral("create database %1 template template0 encoding %2 lc_collate %3 lc_ctype %4")
                          .arg(quoteServerName(fresh), quoteServerText(encoding), quoteServerText(collate),
                               quoteServerText(ctype)));
            // From here until the rename commits, the new database must be dropped if anything
            // fails.
            created = true;
        }
        error = RunServerTool(RestoreCall(live, fresh, dump), QStringLiteral("10001"), kToolTimeoutMs);
        if (error.isEmpty()) {
            ServerConnection restored(live, fresh);
            // The restored database must hold every table and column the live one has; extra ones
            // are allowed.
            error = MissingSchemaText(wanted, serverTablesAndColumns(restored));
        }
        if (error.isEmpty()) {
            ServerConnection admin(live, kMaintenanceDatabase);
            QStringList others = otherSessions(admin, live.database);
            // Polls every 100 ms for up to 3000 ms, that is up to 30 rechecks, while the program's
            // just-closed sessions leave.
            for (int waited = 0; !others.isEmpty() && waited < kSessionsGoneWaitMs; waited += 100) {
                QThread::msleep(100);
                others = otherSessions(admin, live.database);
            }
            if (!others.isEmpty()) {
                error = QStringLiteral("其他电脑或程序正在使用数据库 %1，请先让它们退出后再恢复：%2")
                            .arg(live.database, others.join(QStringLiteral("；")));
            } else {
                // Both names change in one transaction; the rename itself refuses while any
                // session is still on a database, so a desk that logs in meanwhile stops it.
                admin.run(QStringLiteral("begin"));
                try {
                    admin.run(
                        QStringLiteral("alter database %1 rename to %2")
                            .arg(quoteServerName(live.database),
                                 quoteServerName(BeforeRestoreDatabase(live.database, QDateTime::currentDateTime()))));
                    admin.run(QStringLiteral("alter database %1 rename to %2")
                                  .arg(quoteServerName(fresh), quoteServerName(live.database)));
                    admin.run(QStringLiteral("commit"));
                    // After the commit the new database carries the live name, so clearing the
                    // flag keeps the cleanup from dropping it.
                    created = false;
                } catch (const DbError &) {
                    // A failing rollback is ignored so that the original error is the one
                    // rethrown.
                    try {
                        admin.run(QStringLiteral("rollback"));
                    } catch (const DbError &) { }
                    throw;
                }
            }
        }
    } catch (const DbError &e) {
        LogError(QStringLiteral("10001"), e.message());
        error = e.message();
    }
    // Runs both after success and after a caught error. WITH (FORCE) ends any session still on the
    // new database before dropping it.
    if (created) {
        try {
            ServerConnection admin(live, kMaintenanceDatabase);
            admin.run(QStringLiteral("drop database if exists %1 with (force)").arg(quoteServerName(fresh)));
        } catch (const DbError &e) {
            LogError(QStringLiteral("10001"), e.message());
        }
    }
    return error;
}

QString CompactServerDatabase(const DatabaseConfig &config)
{
    try {
        ServerConnection db(config, config.database);
        QStringList tables = ownTables(db);
        for (QString &table : tables)
            table = quoteServerName(table);
        // With no tables, no statement is sent at all, since a bare VACUUM would process every
        // table in the database.
        if (!tables.isEmpty())
            db.run(QStringLiteral("vacuum (analyze) ") + tables.join(QLatin1Char(',')));
        return {};
    } catch (const DbError &e) {
        LogError(QStringLiteral("10001"), QStringLiteral("压缩失败：") + e.message());
        return e.message();
    }
}

QString ReindexServerDatabase(const DatabaseConfig &config)
{
    try {
        ServerConnection db(config, config.database);
        // One reindex per table. The first failure stops the loop, and the tables already done
        // stay reindexed.
        for (const QString &table : ownTables(db))
            db.run(QStringLiteral("reindex table ") + quoteServerName(table));
        return {};
    } catch (const DbError &e) {
        LogError(QStringLiteral("10001"), QStringLiteral("修复失败：") + e.message());
        return e.message();
    }
}

} // namespace qelvo
