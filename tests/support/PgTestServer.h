#pragma once

#include "store/DatabaseConfig.h"

#include <QString>
#include <memory>

namespace qelvo::test {

// The suite's private PostgreSQL server. Under ctest one server serves the whole run (its folder
// is in the file QELVO_TEST_PG_STATE names); a test started by hand starts its own on first use
// and stops it when the process ends. Throws std::runtime_error with the server's log when no
// server can be started.
class PgTestServer
{
public:
    static PgTestServer &shared();

    QString socketFolder() const { return m_folder; }
    int port() const { return m_port; }

    // A connection setting for database on this server (over the Unix socket).
    DatabaseConfig config(const QString &database) const;

    // A new, empty database with a name of its own; dropped by dropDatabase or with the server.
    QString createDatabase(const QString &templateName = {});
    void dropDatabase(const QString &name);

    // Runs one statement on the maintenance database; throws on failure.
    void exec(const QString &sql);

    ~PgTestServer();

private:
    PgTestServer();
    QString m_folder;
    int m_port = 0;
    bool m_own = false;
};

} // namespace qelvo::test
