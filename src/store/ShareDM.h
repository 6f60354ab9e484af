#pragma once

#include "store/DataSource.h"
#include "store/DbError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <memory>
#include <unordered_map>

namespace qelvo {

// The shared data module: owns the GUI thread's connection ShareConn, the shared read
// query ShareQuery1 and write query ShareUpdate1, and the data-access helpers that
// every screen uses. Values typed by people travel as bound parameters ("?" in the
// condition, set-list or value texts) or through QuoteSql inside a literal.
class TShareDM1
{
public:
    explicit TShareDM1(const QString &connectionName = QStringLiteral("ShareConn"));
    ~TShareDM1();
    TShareDM1(const TShareDM1 &) = delete;
    TShareDM1 &operator=(const TShareDM1 &) = delete;

    // Opens the data at source (see OpenDataConnection); throws DbError.
    void connect(const DataSource &source);
    // Opens an existing data file; throws DbError when it cannot be opened or is not a
    // data file of this program. The file is never created or changed here.
    void connectDatabase(const QString &path);
    // Connects to the configured server; throws DbError when it cannot be reached or its
    // database holds no schema of this program.
    void connectServer(const DatabaseConfig &config);
    void close();
    Backend backend() const { return m_source.backend; }
    bool isOpen() const;
    // Where the module is connected; a worker opens its own connection on the same source.
    const DataSource &source() const { return m_source; }
    // The local data file, or empty on a server.
    QString databasePath() const { return m_source.backend == Backend::Sqlite ? m_source.file : QString(); }

    QSqlDatabase ShareConn() const;
    QSqlQuery &ShareQuery1();
    QSqlQuery &ShareUpdate1();

    // "select F from T where 1=1 C order by O" on ShareQuery1; throws DbError.
    bool OpenSelect(const QString &table, const QString &fields, const QString &order, const QString &condition,
                    const QVariantList &binds = {});
    // Each runs in a transaction of its own (a savepoint inside an open one);
    // false on any failure, everything rolled back.
    bool ExecDelete(const QString &table, const QString &condition, const QVariantList &binds = {});
    bool ExecUpdate(const QString &table, const QString &setList, const QString &condition,
                    const QVariantList &binds = {});
    // The key column is the last name of columns; values holds every other value.
    // Returns the new key, or 0 when anything failed.
    qint64 InsertWithNewKey(const QString &table, const QString &columns, const QString &values,
                            const QVariantList &binds = {});
    // Allocates the next key of a table inside the caller's transaction; throws DbError.
    qint64 NextTableKey(const QString &table);

    static QString QuoteSql(const QString &text);

    // Runs one statement on ShareUpdate1 (writes, DDL) or ShareQuery1 (reads); throws DbError.
    QSqlQuery &writeOrThrow(const QString &sql, const QVariantList &binds = {});
    QSqlQuery &readOrThrow(const QString &sql, const QVariantList &binds = {});
    // First column of the first row, or an invalid variant when there is no row.
    QVariant scalarOrThrow(const QString &sql, const QVariantList &binds = {});
    // The same for the statements every save runs (keys, numbers, log rows, lines): prepared
    // once per connection and kept, bound and run again. The caller finishes what it reads.
    QSqlQuery &preparedOrThrow(const QString &sql, const QVariantList &binds = {});
    QVariant preparedScalarOrThrow(const QString &sql, const QVariantList &binds = {});

    // Transactions nest: the outermost is a real transaction, inner ones savepoints.
    void beginTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return m_depth > 0; }

    QString lastError() const { return m_lastError; }

private:
    void prepareAndExec(QSqlQuery &query, const QString &sql, const QVariantList &binds);
    void noteFailure(const QString &message);

    QString m_connectionName;
    DataSource m_source;
    std::unique_ptr<QSqlQuery> m_query1;
    std::unique_ptr<QSqlQuery> m_update1;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    int m_depth = 0;
    QString m_lastError;
};

// Begins a transaction on the module and rolls it back unless commit() was called.
class Transaction
{
public:
    explicit Transaction(TShareDM1 &dm)
        : m_dm(dm)
    {
        m_dm.beginTransaction();
    }
    ~Transaction()
    {
        if (!m_done) {
            try {
                m_dm.rollback();
            } catch (...) { }
        }
    }
    void commit()
    {
        m_dm.commit();
        m_done = true;
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    TShareDM1 &m_dm;
    bool m_done = false;
};

// A read on any connection (a worker's own, say), bound and run; throws DbError.
QSqlQuery readOrThrow(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});
// Any statement on any connection, forward only; without binds it runs unprepared, as a server
// prepares no DDL. Throws DbError.
QSqlQuery execOrThrow(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});

} // namespace qelvo
