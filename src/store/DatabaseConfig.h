#pragma once

#include <QSqlDatabase>
#include <QString>

namespace qelvo {

// Where this desk keeps its data: the local data file (one desk) or a PostgreSQL server shared
// by several desks. config.ini [Database]; the password is sealed like the other secrets.
enum class Backend { Sqlite, Postgresql };

struct DatabaseConfig
{
    Backend driver = Backend::Sqlite;
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    // libpq's sslmode: disable, allow, prefer, require, verify-ca, verify-full.
    QString tlsMode = QStringLiteral("prefer");

    // A stored password that does not open with this desk's key: it has to be entered again.
    bool passwordLost = false;

    bool onServer() const { return driver == Backend::Postgresql; }
    bool operator==(const DatabaseConfig &) const = default;
};

// Reads [Database] with its defaults from the ini file at path (config.ini when empty); an
// unknown driver name reads as the local file.
DatabaseConfig ReadDatabaseConfig(const QString &iniPath = {});
// Writes every key (the password sealed); false when the file or the key cannot be written.
bool WriteDatabaseConfig(const DatabaseConfig &config, const QString &iniPath = {});

// The TLS modes the dialog offers, as libpq spells them.
QStringList TlsModes();

// Opens a connection named connectionName to the configured server; throws DbError with the
// server's reason when it cannot. The connection is left registered under that name.
QSqlDatabase OpenServerConnection(const DatabaseConfig &config, const QString &connectionName);

// The back end a connection talks to.
Backend BackendOf(const QSqlDatabase &db);

} // namespace qelvo
