/*
 * Implements the shared data module. connect closes any earlier connection, opens a named Qt
 * connection for the source and creates one read query and one write query on it; close tears
 * these down before removing the connection. Every statement helper goes through prepareAndExec or
 * the cache of prepared queries, and turns a failed prepare or exec into DbError. ExecDelete,
 * ExecUpdate and InsertWithNewKey catch that error instead, record it through noteFailure and
 * report false or 0. Transactions nest by a depth counter: depth 0 issues a real BEGIN, deeper
 * levels savepoints named after the depth, and commit and rollback unwind in the same order.
 */
#include "store/ShareDM.h"

#include "store/ErrorLog.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>

namespace qelvo {

TShareDM1::TShareDM1(const QString &connectionName)
    : m_connectionName(connectionName)
{ }

TShareDM1::~TShareDM1()
{
    close();
}

void TShareDM1::connect(const DataSource &source)
{
    // Closing first means a second connect never leaves the old queries bound to a connection that
    // is about to be replaced.
    close();
    QSqlDatabase db = OpenDataConnection(source, m_connectionName);
    m_source = source;
    m_query1 = std::make_unique<QSqlQuery>(db);
    m_update1 = std::make_unique<QSqlQuery>(db);
}

void TShareDM1::connectDatabase(const QString &path)
{
    connect(DataSource::LocalFile(path));
}

void TShareDM1::connectServer(const DatabaseConfig &config)
{
    connect(DataSource::Server(config));
}

void TShareDM1::close()
{
    // Nothing to do when the module was never connected and the name is unregistered, so a close
    // followed by the destructor's close returns here.
    if (!m_source.isValid() && !QSqlDatabase::contains(m_connectionName))
        return;
    // The queries and cached prepared statements go before removeDatabase, because Qt warns about,
    // and invalidates, queries that still use a connection being removed.
    m_query1.reset();
    m_update1.reset();
    m_prepared.clear();
    // Any open transaction is abandoned with the connection, so nesting starts from zero again.
    m_depth = 0;
    {
        // The scope ends this local handle before removeDatabase, so no copy of the connection is
        // still alive when it is removed.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_source = DataSource();
}

bool TShareDM1::isOpen() const
{
    // A null read query means connect never succeeded, even when a connection of that name happens
    // to exist.
    return m_query1 != nullptr && ShareConn().isOpen();
}

QSqlDatabase TShareDM1::ShareConn() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QSqlQuery &TShareDM1::ShareQuery1()
{
    if (!m_query1)
        throw DbError(QStringLiteral("数据库未连接"));
    return *m_query1;
}

QSqlQuery &TShareDM1::ShareUpdate1()
{
    if (!m_update1)
        throw DbError(QStringLiteral("数据库未连接"));
    return *m_update1;
}

void TShareDM1::prepareAndExec(QSqlQuery &query, const QString &sql, const QVariantList &binds)
{
    // The same query object serves every call, so the previous result and bindings are dropped
    // first.
    query.finish();
    query.clear();
    bool ok;
    // Without binds the text runs unprepared, as BEGIN, COMMIT and DDL do; with binds the values
    // fill the "?" placeholders in order.
    if (binds.isEmpty()) {
        ok = query.exec(sql);
    } else {
        ok = query.prepare(sql);
        if (ok) {
            for (const QVariant &v : binds)
                query.addBindValue(v);
            ok = query.exec();
        }
    }
    if (!ok)
        throw DbError(query.lastError(), sql);
}

QSqlQuery &TShareDM1::writeOrThrow(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &q = ShareUpdate1();
    prepareAndExec(q, sql, binds);
    return q;
}

QSqlQuery &TShareDM1::readOrThrow(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &q = ShareQuery1();
    q.setForwardOnly(true);
    prepareAndExec(q, sql, binds);
    return q;
}

namespace {

// Reads at most one row and then finishes the query, so the shared read query holds no open
// result; with no row the variant stays invalid.
QVariant firstValue(QSqlQuery &q)
{
    QVariant value;
    if (q.next())
        value = q.value(0);
    q.finish();
    return value;
}

} // namespace

QVariant TShareDM1::scalarOrThrow(const QString &sql, const QVariantList &binds)
{
    return firstValue(readOrThrow(sql, binds));
}

QSqlQuery &TShareDM1::preparedOrThrow(const QString &sql, const QVariantList &binds)
{
    // The cache is keyed by the exact SQL text, and entries live until close clears them; a failed
    // prepare throws before anything is stored, so the next call prepares again.
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        auto q = std::make_unique<QSqlQuery>(ShareConn());
        q->setForwardOnly(true);
        if (!q->prepare(sql))
            throw DbError(q->lastError(), sql);
        it = m_prepared.emplace(sql, std::move(q)).first;
    }
    QSqlQuery &q = *it->second;
    // Positional bindValue overwrites the values left by the previous run of the same statement.
    q.finish();
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec())
        throw DbError(q.lastError(), sql);
    return q;
}

QVariant TShareDM1::preparedScalarOrThrow(const QString &sql, const QVariantList &binds)
{
    return firstValue(preparedOrThrow(sql, binds));
}

bool TShareDM1::OpenSelect(const QString &table, const QString &fields, const QString &order, const QString &condition,
                           const QVariantList &binds)
{
    // The condition follows "where 1=1 ", so it is either empty or starts with "and": table t,
    // fields "*", order "id", condition "and code=?" gives "select * from t where 1=1 and code=?
    // order by id".
    const QString sql = QStringLiteral("select ") + fields + QStringLiteral(" from ") + table
        + QStringLiteral(" where 1=1 ") + condition + QStringLiteral(" order by ") + order;
    readOrThrow(sql, binds);
    return true;
}

void TShareDM1::noteFailure(const QString &message)
{
    m_lastError = message;
    LogError(QStringLiteral("SQL"), message);
}

bool TShareDM1::ExecDelete(const QString &table, const QString &condition, const QVariantList &binds)
{
    // An empty condition deletes every row of the table.
    const QString sql = condition.isEmpty()
        ? QStringLiteral("delete from ") + table
        : QStringLiteral("delete from ") + table + QStringLiteral(" where ") + condition;
    // When writeOrThrow throws, the Transaction destructor rolls back during unwinding, before the
    // catch records the message.
    try {
        Transaction tx(*this);
        writeOrThrow(sql, binds);
        tx.commit();
        return true;
    } catch (const DbError &e) {
        noteFailure(e.message());
        return false;
    }
}

bool TShareDM1::ExecUpdate(const QString &table, const QString &setList, const QString &condition,
                           const QVariantList &binds)
{
    const QString sql
        = QStringLiteral("update ") + table + QStringLiteral(" set ") + setList + QStringLiteral(" where ") + condition;
    try {
        Transaction tx(*this);
        writeOrThrow(sql, binds);
        tx.commit();
        return true;
    } catch (const DbError &e) {
        noteFailure(e.message());
        return false;
    }
}

qint64 TShareDM1::InsertWithNewKey(const QString &table, const QString &columns, const QString &values,
                                   const QVariantList &binds)
{
    try {
        Transaction tx(*this);
        // The key is taken inside the same transaction, so a failed insert also undoes the counter
        // step; columns "name,code,id", values "?,?" and key 7 give "insert into
        // t(name,code,id)values(?,?,7)".
        const qint64 key = NextTableKey(table);
        writeOrThrow(QStringLiteral("insert into ") + table + QLatin1Char('(') + columns + QStringLiteral(")values(")
                         + values + QLatin1Char(',') + QString::number(key) + QLatin1Char(')'),
                     binds);
        tx.commit();
        return key;
    } catch (const DbError &e) {
        noteFailure(e.message());
        return 0;
    }
}

qint64 TShareDM1::NextTableKey(const QString &table)
{
    // No row means the table has no counter yet: the first key is 1, and a row with maxkey 1 is
    // added. Otherwise maxkey 41 gives key 42 and stores 42. The read and the step are two
    // statements, so the caller's transaction has to hold them together.
    const QVariant last
        = preparedScalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename=?"), {table});
    qint64 key;
    if (last.isValid()) {
        key = last.toLongLong() + 1;
        preparedOrThrow(QStringLiteral("update xt_tablekey set maxkey=maxkey+1 where tablename=?"), {table});
    } else {
        key = 1;
        writeOrThrow(QStringLiteral("insert into xt_tablekey(tablename,maxkey)values(?,1)"), {table});
    }
    return key;
}

QString TShareDM1::QuoteSql(const QString &text)
{
    QString quoted = text;
    // Only doubles single quotes (O'Neil becomes O''Neil); the caller writes the enclosing quotes
    // itself.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return quoted;
}

void TShareDM1::beginTransaction()
{
    // At depth d above 0 the savepoint is named qsp_d, so the third nested begin creates qsp_2.
    if (m_depth == 0)
        // The file takes its write lock at once, so two writers wait instead of failing midway.
        writeOrThrow(backend() == Backend::Postgresql ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    else
        writeOrThrow(QStringLiteral("SAVEPOINT qsp_%1").arg(m_depth));
    // The depth grows only after the statement succeeded, so a failed BEGIN leaves it unchanged.
    ++m_depth;
}

void TShareDM1::commit()
{
    if (m_depth <= 0)
        throw DbError(QStringLiteral("没有打开的事务"));
    if (m_depth == 1) {
        // The read query is finished so that no half-read result stays open on the connection
        // while it commits.
        ShareQuery1().finish();
        writeOrThrow(QStringLiteral("COMMIT"));
    } else {
        // At depth d the innermost savepoint is qsp_(d-1), the name beginTransaction gave when the
        // depth was d-1.
        writeOrThrow(QStringLiteral("RELEASE qsp_%1").arg(m_depth - 1));
    }
    // When COMMIT throws, the depth is kept, so the Transaction destructor's rollback still finds
    // the transaction open.
    --m_depth;
}

void TShareDM1::rollback()
{
    if (m_depth <= 0)
        return;
    // The depth drops before the statement runs, so it is lowered even when the rollback statement
    // throws.
    --m_depth;
    if (m_depth == 0) {
        ShareQuery1().finish();
        writeOrThrow(QStringLiteral("ROLLBACK"));
    } else {
        // ROLLBACK TO keeps the savepoint and RELEASE removes it, which frees the name for the
        // next begin at this depth.
        writeOrThrow(QStringLiteral("ROLLBACK TO qsp_%1").arg(m_depth));
        writeOrThrow(QStringLiteral("RELEASE qsp_%1").arg(m_depth));
    }
}

// Builds a fresh query on each call and returns it to the caller; it is always prepared, even
// without binds, and touches no state of the module.
QSqlQuery readOrThrow(const QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(q.lastError(), sql);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw DbError(q.lastError(), sql);
    return q;
}

QSqlQuery execOrThrow(const QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    // With binds the statement has to be prepared, so it takes the read path.
    if (!binds.isEmpty())
        return readOrThrow(db, sql, binds);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DbError(q.lastError(), sql);
    return q;
}

} // namespace qelvo
