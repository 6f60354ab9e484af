/*
 * Runs one SQL statement in one of two ways. When SqliteHandle gives a raw sqlite3 handle, the
 * statement is prepared once with sqlite3_prepare_v2 and bound and stepped through SQLite.
 * Otherwise a QSqlQuery does the work. Every bind, exec and scalar checks m_stmt to choose the
 * way. Callers bind each parameter by a zero-based index and then call exec or scalar. On the
 * SQLite way the statement is reset after each run, so the same object can be bound and run again.
 * Failures throw DbError with the SQL text attached.
 */
#include "store/PreparedStatement.h"

#include "store/DbError.h"
#include "store/SqliteHandle.h"

#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace qelvo {

PreparedStatement::PreparedStatement(const QSqlDatabase &db, const QString &sql)
    : m_sql(sql)
{
    m_db = SqliteHandle(db);
    if (m_db) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)) + QStringLiteral(" [") + m_sql + QLatin1Char(']'));
        // There is one byte buffer per parameter. SQLITE_STATIC tells SQLite not to copy the text,
        // so the bound bytes must stay alive until the next bind or step.
        m_texts.resize(sqlite3_bind_parameter_count(m_stmt));
        return;
    }
    m_query = std::make_unique<QSqlQuery>(db);
    // A server prepares only statements that can take values: a savepoint, say, runs as it is.
    m_plain = !sql.contains(QLatin1Char('?'));
    if (!m_plain && !m_query->prepare(sql))
        throw DbError(m_query->lastError(), sql);
}

bool PreparedStatement::runQuery()
{
    return m_plain ? m_query->exec(m_sql) : m_query->exec();
}

PreparedStatement::~PreparedStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

void PreparedStatement::bind(int i, const QString &v)
{
    if (!m_stmt)
        m_query->bindValue(i, v);
    else if (v.isNull())
        sqlite3_bind_null(m_stmt, i + 1);
    else {
        // The file holds UTF-8: converting here is cheaper than letting SQLite translate,
        // and the bytes stay until the next bind of the same value.
        m_texts[i] = v.toUtf8();
        // Indexes here are zero-based, while SQLite counts parameters from 1.
        sqlite3_bind_text(m_stmt, i + 1, m_texts.at(i).constData(), int(m_texts.at(i).size()), SQLITE_STATIC);
    }
}

void PreparedStatement::bind(int i, qint64 v)
{
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, i + 1, v);
    else
        m_query->bindValue(i, v);
}

void PreparedStatement::bind(int i, double v)
{
    if (m_stmt)
        sqlite3_bind_double(m_stmt, i + 1, v);
    else
        m_query->bindValue(i, v);
}

void PreparedStatement::bind(int i, const QVariant &v)
{
    // Int, UInt, LongLong and Bool all bind as 64-bit integers, so true binds 1. Other types on
    // the SQLite way bind NULL when null and their toString text otherwise.
    switch (v.typeId()) {
    case QMetaType::QString: bind(i, v.toString()); return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Bool: bind(i, v.toLongLong()); return;
    case QMetaType::Double: bind(i, v.toDouble()); return;
    default: break;
    }
    if (!m_stmt)
        m_query->bindValue(i, v);
    else if (v.isNull())
        sqlite3_bind_null(m_stmt, i + 1);
    else
        bind(i, v.toString());
}

void PreparedStatement::exec()
{
    if (!m_stmt) {
        if (!runQuery())
            throw DbError(m_query->lastError(), m_sql);
        m_query->finish();
        return;
    }
    int rc;
    // Any rows the statement returns are stepped past and dropped. The loop ends at SQLITE_DONE or
    // an error code, and finish turns that into a reset or a DbError.
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) { }
    finish(rc);
}

qint64 PreparedStatement::scalar()
{
    if (!m_stmt) {
        if (!runQuery())
            throw DbError(m_query->lastError(), m_sql);
        const qint64 v = m_query->next() ? m_query->value(0).toLongLong() : 0;
        m_query->finish();
        return v;
    }
    const int rc = sqlite3_step(m_stmt);
    const qint64 v = rc == SQLITE_ROW ? sqlite3_column_int64(m_stmt, 0) : 0;
    // A returned row counts as success: the statement is reset after reading column 0, and later
    // rows are never stepped. SQLITE_DONE with no row gives 0, and any other code throws.
    finish(rc == SQLITE_ROW ? SQLITE_DONE : rc);
    return v;
}

void PreparedStatement::finish(int rc)
{
    if (rc == SQLITE_DONE) {
        sqlite3_reset(m_stmt);
        return;
    }
    fail();
}

void PreparedStatement::fail()
{
    // The message is read before sqlite3_reset, and the reset leaves the statement ready to bind
    // and run again after the caller catches the error.
    const DbError e(QString::fromUtf8(sqlite3_errmsg(m_db)) + QStringLiteral(" [") + m_sql + QLatin1Char(']'));
    sqlite3_reset(m_stmt);
    throw e;
}

} // namespace qelvo
