/*
 * Maps the [Database] section of an ini file to a DatabaseConfig and back, and opens a PostgreSQL
 * connection from one. Reading normalises the driver and TLS mode and falls back to defaults; the
 * password goes through Secrets in both directions. Writing seals the password first and writes
 * nothing when sealing a non-empty password fails.
 */
#include "store/DatabaseConfig.h"

#include "store/DbError.h"
#include "store/IniFile.h"
#include "store/Secrets.h"

#include <QSqlError>
#include <QStringList>

namespace qelvo {

namespace {

const QString kSection = QStringLiteral("Database");

QString DriverName(Backend backend)
{
    return backend == Backend::Postgresql ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
}

} // namespace

QStringList TlsModes()
{
    return {QStringLiteral("disable"), QStringLiteral("allow"),     QStringLiteral("prefer"),
            QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
}

DatabaseConfig ReadDatabaseConfig(const QString &iniPath)
{
    const IniFile ini(iniPath.isEmpty() ? ConfigIniPath() : iniPath);
    DatabaseConfig c;
    const QString driver = ini.readString(kSection, QStringLiteral("Driver")).trimmed().toLower();
    // Any driver text but "postgresql" after trimming and lower-casing, empty included, gives the
    // local file.
    c.driver = driver == DriverName(Backend::Postgresql) ? Backend::Postgresql : Backend::Sqlite;
    c.host = ini.readString(kSection, QStringLiteral("Host"));
    c.port = ini.readInt(kSection, QStringLiteral("Port"), 5432);
    c.database = ini.readString(kSection, QStringLiteral("Database"));
    c.user = ini.readString(kSection, QStringLiteral("User"));
    const QString tls = ini.readString(kSection, QStringLiteral("TlsMode")).trimmed().toLower();
    // " Require " is taken as "require"; an unknown mode leaves the default "prefer".
    if (TlsModes().contains(tls))
        c.tlsMode = tls;
    const QString stored = ini.readString(kSection, QStringLiteral("Password"));
    const std::optional<QString> plain = Secrets::Open(stored);
    c.password = plain.value_or(QString());
    // Lost only when something was stored and Secrets::Open gave nothing back; an empty stored
    // value reads as an empty password, not a lost one.
    c.passwordLost = !stored.isEmpty() && !plain;
    return c;
}

bool WriteDatabaseConfig(const DatabaseConfig &c, const QString &iniPath)
{
    const QString sealed = Secrets::Seal(c.password);
    if (!c.password.isEmpty() && sealed.isEmpty())
        return false; // the key file cannot be written: never store the password in clear
    IniFile ini(iniPath.isEmpty() ? ConfigIniPath() : iniPath);
    // With &= every key is still written after a failed one, and ok ends false if any write
    // failed.
    bool ok = ini.writeString(kSection, QStringLiteral("Driver"), DriverName(c.driver));
    ok &= ini.writeString(kSection, QStringLiteral("Host"), c.host);
    ok &= ini.writeInt(kSection, QStringLiteral("Port"), c.port);
    ok &= ini.writeString(kSection, QStringLiteral("Database"), c.database);
    ok &= ini.writeString(kSection, QStringLiteral("User"), c.user);
    ok &= ini.writeString(kSection, QStringLiteral("Password"), sealed);
    ok &= ini.writeString(kSection, QStringLiteral("TlsMode"), c.tlsMode);
    return ok;
}

QSqlDatabase OpenServerConnection(const DatabaseConfig &c, const QString &connectionName)
{
    // The name is registered even when the driver is missing, and it stays registered when this
    // function throws.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    if (!db.isValid())
        throw DbError(QStringLiteral("QPSQL driver not available"));
    db.setHostName(c.host);
    db.setPort(c.port);
    db.setDatabaseName(c.database);
    db.setUserName(c.user);
    db.setPassword(c.password);
    // A desk that cannot reach the server says so within seconds instead of hanging the login.
    db.setConnectOptions(QStringLiteral("sslmode=%1;connect_timeout=5;application_name=qelvo-receipts").arg(c.tlsMode));
    if (!db.open())
        throw DbError(db.lastError().text());
    return db;
}

Backend BackendOf(const QSqlDatabase &db)
{
    // Any driver other than QPSQL counts as the local file.
    return db.driverName() == QLatin1String("QPSQL") ? Backend::Postgresql : Backend::Sqlite;
}

} // namespace qelvo
