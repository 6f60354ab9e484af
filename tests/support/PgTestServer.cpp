/*
 * Gives tests one PostgreSQL server shared across the process. shared() creates it on first use,
 * either reusing a running server whose folder is named in the file given by QELVO_TEST_PG_STATE
 * or starting one with the helper script, and it is stopped at application shutdown only if this
 * process started it. config() describes a connection using the server's folder as host and its
 * port, and createDatabase and dropDatabase run their statements through an administrator
 * connection to the postgres database, opened on the first exec.
 */
#include "PgTestServer.h"

#include "store/DbError.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>
#include <stdexcept>

#ifndef QELVO_PG_TEST_SERVER_SCRIPT
#error "QELVO_PG_TEST_SERVER_SCRIPT names tests/support/pg-test-server.sh"
#endif

namespace qelvo::test {

namespace {

QString RunScript(const QStringList &arguments)
{
    QProcess script;
    script.start(QStringLiteral(QELVO_PG_TEST_SERVER_SCRIPT), arguments);
    // A timeout, a crash or a non-zero exit each become an exception carrying the script's
    // standard error.
    if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        throw std::runtime_error("the test PostgreSQL server did not start: "
                                 + QString::fromLocal8Bit(script.readAllStandardError()).toStdString());
    return QString::fromLocal8Bit(script.readAllStandardOutput()).trimmed();
}

QString ReadFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty string, which the constructor treats as having
    // no state.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

namespace {

std::unique_ptr<PgTestServer> &SharedServer()
{
    // Held in a function-local static so that shared() and the post routine reach the same
    // pointer.
    static std::unique_ptr<PgTestServer> server;
    return server;
}

const QString kAdminConnection = QStringLiteral("qelvo_test_admin");

} // namespace

PgTestServer &PgTestServer::shared()
{
    if (!SharedServer()) {
        SharedServer().reset(new PgTestServer);
        // Stopped while Qt's SQL and process classes still work, before static destructors run.
        qAddPostRoutine([] { SharedServer().reset(); });
    }
    return *SharedServer();
}

PgTestServer::PgTestServer()
{
    const QString state = qEnvironmentVariable("QELVO_TEST_PG_STATE");
    if (!state.isEmpty())
        m_folder = ReadFile(state);
    if (m_folder.isEmpty() || !QFile::exists(m_folder + QStringLiteral("/port"))) {
        // The last line of the script's output is the server's folder; earlier lines are ignored.
        m_folder = RunScript({QStringLiteral("start")}).section(QLatin1Char('\n'), -1);
        // Only a server started here is stopped by the destructor.
        m_own = true;
    }
    m_port = ReadFile(m_folder + QStringLiteral("/port")).toInt();
    // A port of zero or less, as from a missing or empty port file, means the server cannot be
    // reached.
    if (m_port <= 0)
        throw std::runtime_error("the test PostgreSQL server has no port file in " + m_folder.toStdString());
}

PgTestServer::~PgTestServer()
{
    // The admin connection is closed and removed before the script stops the server.
    if (QSqlDatabase::contains(kAdminConnection)) {
        QSqlDatabase::database(kAdminConnection, false).close();
        QSqlDatabase::removeDatabase(kAdminConnection);
    }
    if (m_own) {
        try {
            // Errors while stopping are swallowed because the destructor must not throw.
            RunScript({QStringLiteral("stop"), m_folder});
        } catch (...) { }
    }
}

DatabaseConfig PgTestServer::config(const QString &database) const
{
    DatabaseConfig c;
    c.driver = Backend::Postgresql;
    c.host = m_folder;
    c.port = m_port;
    c.database = database;
    c.user = QStringLiteral("postgres");
    c.tlsMode = QStringLiteral("disable");
    return c;
}

void PgTestServer::exec(const QString &sql)
{
    QSqlDatabase db = QSqlDatabase::contains(kAdminConnection)
        ? QSqlDatabase::database(kAdminConnection)
        : OpenServerConnection(config(QStringLiteral("postgres")), kAdminConnection);
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DbError(q.lastError(), sql);
}

QString PgTestServer::createDatabase(const QString &templateName)
{
    // Unique across the processes ctest runs side by side on one server.
    static QAtomicInt counter;
    // The process id and a per-process counter make the name; for example, the third database of
    // process 4242 is t4242_2.
    const QString name
        = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
    exec(QStringLiteral("create database %1%2")
             .arg(name, templateName.isEmpty() ? QString() : QStringLiteral(" template ") + templateName));
    return name;
}

void PgTestServer::dropDatabase(const QString &name)
{
    // "with (force)" ends any sessions still connected so the drop does not fail on them, and "if
    // exists" makes a repeated drop harmless.
    exec(QStringLiteral("drop database if exists %1 with (force)").arg(name));
}

} // namespace qelvo::test
