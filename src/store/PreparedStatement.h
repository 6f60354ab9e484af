#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class QSqlDatabase;
class QSqlQuery;
struct sqlite3;
struct sqlite3_stmt;

namespace qelvo {

// A statement prepared once and run for many rows; every value is bound. On an SQLite
// connection it runs through the library itself: binding through QSqlQuery builds a
// placeholder name per value, which costs more than the look-up it feeds. Throws DbError.
class PreparedStatement
{
public:
    PreparedStatement(const QSqlDatabase &db, const QString &sql);
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement &) = delete;
    PreparedStatement &operator=(const PreparedStatement &) = delete;

    // A null text binds NULL, as QSqlQuery does.
    void bind(int i, const QString &v);
    void bind(int i, qint64 v);
    void bind(int i, double v);
    // Texts, integers and numbers by their type; anything else as QSqlQuery binds it.
    void bind(int i, const QVariant &v);

    // True when the statement runs through SQLite itself.
    bool direct() const { return m_stmt != nullptr; }

    // Runs the statement to its end.
    void exec();
    // The first column of the first row; 0 when there is no row or it is NULL.
    qint64 scalar();

private:
    [[noreturn]] void fail();
    void finish(int rc);
    bool runQuery();

    QString m_sql;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QList<QByteArray> m_texts; // bound texts, per value
    std::unique_ptr<QSqlQuery> m_query;
    bool m_plain = false;
};

} // namespace qelvo
