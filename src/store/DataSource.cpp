/*
 * Opens the connections to the program's data, either a SQLite file or a PostgreSQL server. For a
 * primary file connection it first opens a read-only probe, checks that the required tables are
 * there, then opens the real connection and applies the SQLite settings. Worker-read connections
 * are switched to read-only and skip the server's table check. On each failure path the connection
 * is unregistered before DbError is thrown. SourceOf goes the other way, rebuilding a DataSource
 * from an open connection.
 */
#include "store/DataSource.h"

#include "store/DbError.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace qelvo {

namespace {

// Tables every data file of this program has; a file or database without them is refused.
const char *const kRequiredTables[] = {"xt_accountset", "aa_staff", "xt_tablekey", "ss_sale"};

// The handle is cleared before removeDatabase, since Qt warns when a connection is removed while a
// QSqlDatabase still refers to it.
void dropConnection(QSqlDatabase &db, const QString &name)
{
    if (db.isOpen())
        db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

// Empty when every required table is there, else the reason.
QString missingTable(QSqlDatabase &db, const QString &listTables)
{
    QSqlQuery q(db);
    // A failed table listing returns the driver's text, so the data is refused just as for a
    // missing table.
    if (!q.exec(listTables))
        return q.lastError().text();
    QStringList tables;
    // Names are lower-cased here because MissingDataTable compares lower-case names exactly.
    while (q.next())
        tables << q.value(0).toString().toLower();
    return MissingDataTable(tables);
}

QSqlDatabase openFile(const QString &path, const QString &name, ConnectionUse use)
{
    if (!QFileInfo::exists(path))
        throw DbError(QStringLiteral("数据文件不存在：") + path);

    // Check the file read-only first, so a foreign file is left exactly as it was.
    if (use == ConnectionUse::Primary) {
        // The probe gets its own connection name so it cannot clash with name, which the real
        // connection takes afterwards.
        const QString probeName = name + QStringLiteral("_probe");
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probeName);
        probe.setDatabaseName(path);
        probe.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // An open error or a missing table both become problem; the probe is dropped in either
        // case before anything is thrown.
        const QString problem = probe.open()
            ? missingTable(probe, QStringLiteral("select name from sqlite_master where type='table'"))
            : probe.lastError().text();
        dropConnection(probe, probeName);
        if (!problem.isEmpty())
            throw DbError(QStringLiteral("不是有效的数据文件：") + path + QStringLiteral("（") + problem
                          + QStringLiteral("）"));
    }

    // For WorkerRead this is the only open; the file is not checked again.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (!db.open()) {
        const QString text = db.lastError().text();
        dropConnection(db, name);
        throw DbError(QStringLiteral("无法打开数据文件：") + path + QStringLiteral("（") + text + QStringLiteral("）"));
    }
    ApplySqlitePragmas(db);
    if (use == ConnectionUse::WorkerRead)
        QSqlQuery(db).exec(QStringLiteral("PRAGMA query_only=1"));
    return db;
}

QSqlDatabase openServer(const DatabaseConfig &config, const QString &name, ConnectionUse use)
{
    QSqlDatabase db;
    try {
        db = OpenServerConnection(config, name);
    } catch (const DbError &e) {
        db = QSqlDatabase();
        // OpenServerConnection leaves its connection registered when it throws, so the name is
        // removed here before the reworded error.
        QSqlDatabase::removeDatabase(name);
        throw DbError(QStringLiteral("无法连接数据库服务器：") + DataSource::Server(config).describe()
                      + QStringLiteral("（") + e.message() + QStringLiteral("）"));
    }
    if (use == ConnectionUse::WorkerRead) {
        // Transactions on this connection then default to read-only; the result of exec is not
        // checked.
        QSqlQuery(db).exec(QStringLiteral("set default_transaction_read_only=on"));
        return db;
    }
    // information_schema lists only the tables of the connection's current schema.
    const QString problem = missingTable(
        db, QStringLiteral("select table_name from information_schema.tables where table_schema=current_schema()"));
    if (!problem.isEmpty()) {
        dropConnection(db, name);
        throw DbError(QStringLiteral("服务器上的数据库不是本程序的数据：") + config.database + QStringLiteral("（")
                      + problem + QStringLiteral("）"));
    }
    return db;
}

} // namespace

QString MissingDataTable(const QStringList &tables)
{
    // The first missing table in kRequiredTables order is reported: a list of aa_staff,
    // xt_tablekey and ss_sale gives "缺少数据表 xt_accountset".
    for (const char *t : kRequiredTables) {
        if (!tables.contains(QLatin1String(t)))
            return QStringLiteral("缺少数据表 ") + QLatin1String(t);
    }
    return {};
}

DataSource DataSource::LocalFile(const QString &path)
{
    DataSource s;
    s.file = path;
    return s;
}

DataSource DataSource::Server(const DatabaseConfig &config)
{
    DataSource s;
    s.backend = Backend::Postgresql;
    s.server = config;
    return s;
}

DataSource DataSource::Configured(const QString &localFile)
{
    const DatabaseConfig config = ReadDatabaseConfig();
    // config.ini is read again on every call.
    return config.onServer() ? Server(config) : LocalFile(localFile);
}

QString DataSource::describe() const
{
    if (backend == Backend::Sqlite)
        return file;
    // User "desk", host "db1", port 5432 and database "shop" give desk@db1:5432/shop.
    return QStringLiteral("%1@%2:%3/%4").arg(server.user, server.host).arg(server.port).arg(server.database);
}

DataSource SourceOf(const QSqlDatabase &db)
{
    if (BackendOf(db) == Backend::Sqlite)
        return DataSource::LocalFile(db.databaseName());
    DatabaseConfig c;
    c.driver = Backend::Postgresql;
    c.host = db.hostName();
    c.port = db.port();
    c.database = db.databaseName();
    c.user = db.userName();
    c.password = db.password();
    // From options such as "sslmode=require;connect_timeout=5" this captures "require"; when
    // nothing matches, tlsMode keeps its default "prefer".
    static const QRegularExpression sslmode(QStringLiteral("(?:^|;)sslmode=([a-z-]+)"));
    const QRegularExpressionMatch m = sslmode.match(db.connectOptions());
    if (m.hasMatch())
        c.tlsMode = m.captured(1);
    return DataSource::Server(c);
}

void ApplySqlitePragmas(QSqlDatabase &db)
{
    QSqlQuery q(db);
    // A locked file is waited on for up to 10000 ms before a statement fails; the results of these
    // exec calls are not checked.
    q.exec(QStringLiteral("PRAGMA busy_timeout=10000"));
    q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

QSqlDatabase OpenDataConnection(const DataSource &source, const QString &name, ConnectionUse use)
{
    return source.backend == Backend::Postgresql ? openServer(source.server, name, use)
                                                 : openFile(source.file, name, use);
}

} // namespace qelvo
