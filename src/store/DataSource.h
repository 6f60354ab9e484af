#pragma once

#include "store/DatabaseConfig.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace qelvo {

// Where a connection goes: the local data file or the configured server. Small and copyable,
// so a worker thread can open its own connection on the same data.
struct DataSource
{
    Backend backend = Backend::Sqlite;
    QString file;
    DatabaseConfig server;

    static DataSource LocalFile(const QString &path);
    static DataSource Server(const DatabaseConfig &config);
    // The source config.ini names: the server, or the data file at localFile.
    static DataSource Configured(const QString &localFile);

    bool isValid() const { return backend == Backend::Postgresql ? !server.database.isEmpty() : !file.isEmpty(); }
    // For messages and logs: the file's path, or user@host:port/database (never the password).
    QString describe() const;
};

// Primary: a data module's connection; the file or database must hold this program's tables.
// WorkerRead: a worker's read beside an open module; it only reads and is not checked again.
enum class ConnectionUse { Primary, WorkerRead };

// The one place a connection to the data is opened, on the calling thread and registered
// under name. Throws DbError with the reason; nothing is left registered then.
QSqlDatabase OpenDataConnection(const DataSource &source, const QString &name,
                                ConnectionUse use = ConnectionUse::Primary);

// Empty when tables (lower-case names) hold every table of this program's data, else the reason.
QString MissingDataTable(const QStringList &tables);

// The source an open connection reads (its file, or its server and login).
DataSource SourceOf(const QSqlDatabase &db);

// Settings every connection to a data file gets (waiting for a writer, WAL).
void ApplySqlitePragmas(QSqlDatabase &db);

} // namespace qelvo
