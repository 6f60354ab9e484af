/*
 * Runs one select through the SQLite C API when the connection is SQLite and every bound value has
 * a plain type, and otherwise returns NotTaken so that the caller reads through Qt's driver. The
 * statement is prepared from UTF-8 and each value is bound by its index. Column names are gathered
 * when the caller asks for them, and each row is turned by ColumnValue into the variants Qt's
 * driver would give. Once the statement is prepared, Statement finalizes it on every later return.
 */
#include "lists/DirectRead.h"

#include "store/SqliteHandle.h"

#include <QSqlDatabase>

#include <sqlite3.h>

#include <algorithm>

namespace qelvo {

namespace {

// Only the types a list binds (texts, numbers, NULL) are bound here; anything else goes
// through Qt's driver so that its conversion stays the one in force.
bool Bindable(const QVariant &v)
{
    // NULL of any type binds as NULL, so it counts as bindable whatever its type.
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    // Bool falls through to the int64 branch of the bind loop and binds as 0 or 1.
    case QMetaType::Bool: return true;
    default: return false;
    }
}

class Statement
{
public:
    explicit Statement(sqlite3_stmt *stmt)
        : m_stmt(stmt)
    { }
    // Runs when ReadRowsDirectly returns, after its last step on the statement.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

private:
    sqlite3_stmt *m_stmt;
};

QVariant ColumnValue(sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt, i));
    // A typed null QString, so a NULL column looks the same as a NULL column read by Qt's driver.
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i)));
    // SQLITE_TEXT: read as UTF-8 together with its byte length, so SQLite does not convert the
    // text to UTF-16.
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)));
    }
    }
}

} // namespace

DirectRead ReadRowsDirectly(const QSqlDatabase &db, const QString &sql, const QVariantList &binds,
                            QVector<QVector<QVariant>> &rows, QStringList *columnNames, QString &error)
{
    sqlite3 *handle = SqliteHandle(db);
    // Checked before anything is prepared, so NotTaken leaves no statement behind and leaves error
    // unchanged.
    if (!handle || !std::all_of(binds.cbegin(), binds.cend(), Bindable))
        return DirectRead::NotTaken;
    auto fail = [&](const char *message) {
        error = QString::fromUtf8(message) + QStringLiteral(" [") + sql + QLatin1Char(']');
        return DirectRead::Failed;
    };
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        return fail(sqlite3_errmsg(handle));
    const Statement stmt(raw);
    // Without this check, parameters the list did not supply would stay unbound and run as NULL.
    if (sqlite3_bind_parameter_count(raw) != binds.size())
        return fail("parameter count mismatch");
    QVector<QByteArray> texts(binds.size()); // alive until the statement has run
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant &v = binds.at(i);
        int rc = SQLITE_OK;
        // A null text binds NULL, as Qt's driver does (QVariant(QString()) itself is not null).
        if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull())) {
            rc = sqlite3_bind_null(raw, i + 1);
        } else if (v.typeId() == QMetaType::QString) {
            texts[i] = v.toString().toUtf8();
            // SQLITE_STATIC makes SQLite use the bytes without copying them; texts[i] owns those
            // bytes until the function returns, after the last step.
            rc = sqlite3_bind_text(raw, i + 1, texts.at(i).constData(), int(texts.at(i).size()), SQLITE_STATIC);
        } else if (v.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(raw, i + 1, v.toDouble());
        } else {
            rc = sqlite3_bind_int64(raw, i + 1, v.toLongLong());
        }
        if (rc != SQLITE_OK)
            return fail(sqlite3_errmsg(handle));
    }
    const int n = sqlite3_column_count(raw);
    if (columnNames) {
        columnNames->clear();
        // Double quotes are removed from each name, so a quoted alias compares as its plain name.
        for (int i = 0; i < n; ++i)
            *columnNames << QString::fromUtf8(sqlite3_column_name(raw, i)).remove(QLatin1Char('"'));
    }
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = ColumnValue(raw, i);
        rows << row;
    }
    // Any result other than SQLITE_DONE is an error; the rows read before it stay in rows.
    if (rc != SQLITE_DONE)
        return fail(sqlite3_errmsg(handle));
    return DirectRead::Read;
}

} // namespace qelvo
