/*
 * Copies every table of a local SQLite data file into an empty server database and then checks the
 * copy. MigrateToServer opens the file read-only and the server under connection names unique to
 * the run, and hands both to Migration. Migration::run refuses a server that already has tables
 * and reads the file's tables inside one read transaction. Inside one server transaction it then
 * creates the schema, matches each file column to a server column, copies rows in batched
 * multi-row inserts, and compares row counts and amount totals. Any Failure, Cancelled or DbError
 * rolls the server back and ends up in the MigrationReport, whose text() is what the operator
 * reads.
 */
#include "maintenance/ServerMigration.h"

#include "schema/Schema.h"
#include "store/DataSource.h"
#include "store/DbError.h"
#include "store/ErrorLog.h"

#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace qelvo {

namespace {

// Tables every data file of this program has.
const char *const kFileMarks[] = {"xt_accountset", "aa_staff", "xt_tablekey", "ss_sale"};
// The receipts' amounts are compared as totals; half a cent apart is a difference.
const char *const kSummedTables[] = {"ss_sale", "ss_saledetail"};
// The test is an absolute difference. File 100.004 against server 100.000 differs by 0.004 and
// passes, while a gap of 0.005 or more is reported.
constexpr double kSumTolerance = 0.005;
// Bound values per insert statement: many rows per round trip, far below the server's limit.
constexpr int kValuesPerInsert = 8000;
// The batch is min(200, 8000 / columns), never below 1. With 10 columns that is 800, capped to 200
// rows. With 60 columns it is 133 rows, and with 9000 columns the division gives 0, raised to 1.
constexpr int kMaxRowsPerInsert = 200;

// Why the move stopped: the operator's text, the table it stopped at and the technical cause.
struct Failure
{
    QString message;
    QString table;
    // Technical cause; MigrateToServer logs it after the message, while the operator sees only
    // message.
    QString detail;
};

// Thrown by checkCancel from inside run's try block, so the server transaction is rolled back
// before MigrateToServer marks the report cancelled.
struct Cancelled
{
};

// Only the server types named in kindOf become Integer or Real; every other type is Text.
enum class ColumnKind { Integer, Real, Text };

struct ServerColumn
{
    QString name;
    ColumnKind kind = ColumnKind::Text;
};

// One per file table, in sqlite_master rowid order. columns and kinds are parallel lists, and
// kinds stays empty until matchServerSchema fills it.
struct FileTable
{
    QString name;
    QStringList columns; // as the file spells them
    QList<ColumnKind> kinds; // the server's type of each
    // Primary key columns in key order; empty when the table declares no primary key.
    QStringList keyColumns;
    // Counted inside the file snapshot; compare checks it against the server's count.
    qint64 rows = 0;
};

// Exact match on the lowercased information_schema data_type. For example, "numeric" gives Real,
// while "character varying" or "timestamp without time zone" gives Text.
ColumnKind kindOf(const QString &dataType)
{
    const QString t = dataType.toLower();
    if (t == QLatin1String("integer") || t == QLatin1String("bigint") || t == QLatin1String("smallint"))
        return ColumnKind::Integer;
    if (t == QLatin1String("double precision") || t == QLatin1String("real") || t == QLatin1String("numeric"))
        return ColumnKind::Real;
    return ColumnKind::Text;
}

QString quoted(const QString &name)
{
    // Embedded quotes are doubled, so a"b becomes "a""b". That lets keyword or odd names be used
    // as identifiers.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Throws DbError carrying the statement, so callers need no result checks. Inside Migration it is
// called as qelvo::run because the member run hides it.
QSqlQuery run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DbError(q.lastError(), sql);
    return q;
}

// A connection that is closed and unregistered when it goes.
class OwnConnection
{
public:
    explicit OwnConnection(const QString &name)
        : m_name(name)
    { }
    ~OwnConnection()
    {
        // The handle is reset before removeDatabase so that no QSqlDatabase still refers to the
        // connection when Qt removes it.
        if (m_db.isOpen())
            m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    OwnConnection(const OwnConnection &) = delete;
    OwnConnection &operator=(const OwnConnection &) = delete;

    QSqlDatabase &db() { return m_db; }
    // Adopts a connection that was registered under name().
    void set(const QSqlDatabase &db) { m_db = db; }
    const QString &name() const { return m_name; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Works only through references to the two open connections, the progress callback, the cancel
// flag and the report. readFileTables fills m_tables, matchServerSchema adds kinds, and copy and
// compare rely on both, so run's order is required.
class Migration
{
public:
    Migration(QSqlDatabase &file, QSqlDatabase &server, const MigrationProgress &progress,
              const std::atomic<bool> *cancel, MigrationReport &report)
        : m_file(file)
        , m_server(server)
        , m_progress(progress)
        , m_cancel(cancel)
        , m_report(report)
    { }

    void run()
    {
        // Checked before any transaction, so a refusal touches neither side.
        refuseUnlessEmpty();
        // One snapshot of the file for the copy and the comparison, whatever a desk writes meanwhile.
        qelvo::run(m_file, QStringLiteral("begin"));
        readFileTables();
        // The schema creation, every delete and every insert share this transaction; a rollback
        // leaves the server as it was.
        qelvo::run(m_server, QStringLiteral("begin"));
        try {
            Schema::createServerSchema(m_server, true);
            matchServerSchema();
            for (int i = 0; i < m_tables.size(); ++i) {
                try {
                    copy(m_tables[i], i);
                } catch (const DbError &e) {
                    // A DbError during a table's copy is wrapped to name that table. Failure and
                    // Cancelled pass through unchanged.
                    throw Failure{QStringLiteral("复制表 %1 失败。").arg(m_tables[i].name), m_tables[i].name,
                                  e.message()};
                }
            }
            compare();
            qelvo::run(m_server, QStringLiteral("commit"));
        } catch (...) {
            // Plain exec instead of run, so an error while rolling back cannot replace the
            // exception being rethrown.
            QSqlQuery(m_server).exec(QStringLiteral("rollback"));
            QSqlQuery(m_file).exec(QStringLiteral("rollback"));
            throw;
        }
        // Ends the file's read snapshot; nothing was written to the file.
        QSqlQuery(m_file).exec(QStringLiteral("rollback"));
    }

private:
    void refuseUnlessEmpty()
    {
        // Any table in the current schema, ours or not, makes the target count as not empty.
        QSqlQuery q = qelvo::run(m_server,
                                 QStringLiteral("select count(*) from information_schema.tables"
                                                " where table_schema=current_schema()"));
        if (q.next() && q.value(0).toLongLong() > 0)
            throw Failure{
                QStringLiteral("服务器上的数据库 %1 已有数据表，只能迁移到空的数据库中。").arg(m_server.databaseName()),
                {},
                {}};
    }

    void readFileTables()
    {
        QStringList names;
        // The escaped LIKE matches a literal "sqlite_" prefix, so SQLite's internal tables are
        // skipped.
        QSqlQuery q = qelvo::run(m_file,
                                 QStringLiteral("select name from sqlite_master where type='table'"
                                                " and name not like 'sqlite\\_%' escape '\\' order by rowid"));
        while (q.next())
            names << q.value(0).toString();
        // Every mark must exist, compared case-insensitively, before any table is read further.
        for (const char *mark : kFileMarks) {
            if (!names.contains(QLatin1String(mark), Qt::CaseInsensitive))
                throw Failure{QStringLiteral("不是有效的数据文件（缺少数据表 %1）。").arg(QLatin1String(mark)), {}, {}};
        }
        for (const QString &name : std::as_const(names)) {
            FileTable table;
            table.name = name;
            QSqlQuery info = qelvo::run(m_file, QStringLiteral("pragma table_info(%1)").arg(quoted(name)));
            QList<QPair<int, QString>> keys;
            while (info.next()) {
                const QString column = info.value(QStringLiteral("name")).toString();
                table.columns << column;
                // pk is the column's position in the primary key, or 0 when it is not part of it.
                const int pk = info.value(QStringLiteral("pk")).toInt();
                if (pk > 0)
                    keys << qMakePair(pk, column);
            }
            // Sorting by position restores the declared key order. For example, (2,b) and (1,a)
            // become a, b.
            std::sort(keys.begin(), keys.end());
            for (const auto &key : std::as_const(keys))
                table.keyColumns << key.second;
            QSqlQuery count = qelvo::run(m_file, QStringLiteral("select count(*) from %1").arg(quoted(name)));
            count.next();
            table.rows = count.value(0).toLongLong();
            m_tables << table;
        }
    }

    // Every table and column of the file must have its place in the new schema.
    void matchServerSchema()
    {
        // Server tables and columns are keyed in lowercase, so file names match whatever their
        // case. Server columns absent from the file are allowed; the inserts leave them to the
        // server.
        QHash<QString, QList<ServerColumn>> server;
        QSqlQuery q = qelvo::run(m_server,
                                 QStringLiteral("select table_name,column_name,data_type from"
                                                " information_schema.columns where table_schema=current_schema()"
                                                " order by table_name,ordinal_position"));
        while (q.next())
            server[q.value(0).toString().toLower()]
                << ServerColumn{q.value(1).toString().toLower(), kindOf(q.value(2).toString())};
        for (FileTable &table : m_tables) {
            const auto found = server.constFind(table.name.toLower());
            if (found == server.constEnd())
                throw Failure{QStringLiteral("数据文件中的表 %1 在服务器的数据结构中没有，无法迁移。").arg(table.name),
                              table.name,
                              {}};
            for (const QString &column : std::as_const(table.columns)) {
                const auto it = std::find_if(found->cbegin(), found->cend(),
                                             [&](const ServerColumn &c) { return c.name == column.toLower(); });
                if (it == found->cend())
                    throw Failure{QStringLiteral("数据文件中表 %1 的列 %2 在服务器的数据结构中没有，无法迁移。")
                                      .arg(table.name, column),
                                  table.name,
                                  {}};
                // Appended in file column order, so kinds[i] describes columns[i].
                table.kinds << it->kind;
            }
        }
    }

    void checkCancel()
    {
        // Called before each table and after each flushed batch, so a cancel takes effect at most
        // one batch late.
        if (m_cancel && m_cancel->load())
            throw Cancelled{};
    }

    void report(const FileTable &table, int index, qint64 copied)
    {
        if (m_progress)
            m_progress(MigrationProgressInfo{table.name, index, int(m_tables.size()), copied, table.rows});
    }

    // Which row of the file a value came from, for the operator.
    static QString rowName(const FileTable &table, const QSqlQuery &source, qint64 rowNumber)
    {
        // Without a key, the 1-based position in the select's order, for example "第 7 行". With a
        // key id, "主键 id=42".
        if (table.keyColumns.isEmpty())
            return QStringLiteral("第 %1 行").arg(rowNumber);
        QStringList parts;
        for (const QString &key : table.keyColumns)
            parts << key + QLatin1Char('=') + source.value(key).toString();
        return QStringLiteral("主键 ") + parts.join(QLatin1Char(','));
    }

    [[noreturn]] static void badValue(const FileTable &table, const QSqlQuery &source, qint64 rowNumber, int column,
                                      const QString &what)
    {
        // Longer values are cut to 40 characters plus an ellipsis in the message.
        QString shown = source.value(column).toString();
        if (shown.size() > 40)
            shown = shown.left(40) + QStringLiteral("…");
        throw Failure{QStringLiteral("数据文件中表 %1 %2 的行，列 %3 的值“%4”%5，无法迁移。")
                          .arg(table.name, rowName(table, source, rowNumber), table.columns[column], shown, what),
                      table.name,
                      {}};
    }

    // The file's value (any storage class) as the server's column takes it.
    static QVariant convert(const FileTable &table, const QSqlQuery &source, qint64 rowNumber, int column)
    {
        // SQLite may store any storage class in any column, so each case is checked here.
        const QVariant v = source.value(column);
        const ColumnKind kind = table.kinds[column];
        // A null still carries the column's type, so the bound parameter has a type even when
        // empty.
        const QMetaType nullType = kind == ColumnKind::Integer ? QMetaType::fromType<qlonglong>()
            : kind == ColumnKind::Real                         ? QMetaType::fromType<double>()
                                                               : QMetaType::fromType<QString>();
        if (v.isNull())
            return QVariant(nullType);
        const int type = v.typeId();
        if (kind == ColumnKind::Text) {
            // Blobs in text columns are decoded as UTF-8.
            if (type == QMetaType::QByteArray)
                return QString::fromUtf8(v.toByteArray());
            return v.toString();
        }
        if (type == QMetaType::QByteArray)
            badValue(table, source, rowNumber, column, QStringLiteral("不是数字"));
        double number = 0;
        // Integers are kept exact for Integer columns and widened to double for Real ones.
        if (type == QMetaType::LongLong || type == QMetaType::Int) {
            if (kind == ColumnKind::Integer)
                return v.toLongLong();
            return double(v.toLongLong());
        }
        if (type == QMetaType::Double) {
            number = v.toDouble();
        } else {
            const QString text = v.toString().trimmed();
            // Nothing typed: there is no number to keep, and zero would be one.
            if (text.isEmpty())
                return QVariant(nullType);
            bool ok = false;
            // The whole-number parse comes first, so "12" stays exactly 12 without passing through
            // a double.
            if (kind == ColumnKind::Integer) {
                const qlonglong whole = text.toLongLong(&ok);
                if (ok)
                    return whole;
            }
            // "12.0" parses to 12.0 and is accepted below as 12. "abc" or "inf" is refused here.
            number = text.toDouble(&ok);
            if (!ok || !std::isfinite(number))
                badValue(table, source, rowNumber, column, QStringLiteral("不是数字"));
        }
        if (kind == ColumnKind::Real)
            return number;
        // 9.0e15 lies just below 2^53, where doubles stop holding every whole number. "12.5" is
        // refused as not whole.
        if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 9.0e15)
            badValue(table, source, rowNumber, column, QStringLiteral("不是整数"));
        return qlonglong(number);
    }

    // Names are lowercased to match the server's. For table Foo with columns A and B and 2 rows,
    // the result is insert into "foo"("a","b")values(?,?),(?,?).
    QString insertStatement(const FileTable &table, int rows) const
    {
        QStringList columns;
        for (const QString &c : table.columns)
            columns << quoted(c.toLower());
        const QString one = QLatin1Char('(')
            + QStringList(table.columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
        return QStringLiteral("insert into %1(%2)values")
                   .arg(quoted(table.name.toLower()), columns.join(QLatin1Char(',')))
            + QStringList(rows, one).join(QLatin1Char(','));
    }

    void copy(const FileTable &table, int index)
    {
        checkCancel();
        report(table, index, 0);
        // The seed rows of the new schema give way to the file's own.
        qelvo::run(m_server, QStringLiteral("delete from %1").arg(quoted(table.name.toLower())));
        if (table.columns.isEmpty())
            return;

        QStringList columns;
        for (const QString &c : table.columns)
            columns << quoted(c);
        QSqlQuery source(m_file);
        source.setForwardOnly(true);
        // The select uses the file's own spelling of each name, while the inserts use lowercase.
        const QString select
            = QStringLiteral("select %1 from %2").arg(columns.join(QLatin1Char(',')), quoted(table.name));
        if (!source.exec(select))
            throw DbError(source.lastError(), select);

        const int width = int(table.columns.size());
        const int batch = std::max(1, std::min(kMaxRowsPerInsert, kValuesPerInsert / width));
        std::unique_ptr<QSqlQuery> full;
        QVariantList values;
        values.reserve(batch * width);
        int pending = 0;
        qint64 copied = 0;
        // Binds values positionally, row by row. A full batch reuses the statement prepared once
        // in full; a shorter last batch gets its own tail statement. For example, 250 rows of 10
        // columns give one 200-row insert and then a 50-row tail.
        auto flush = [&] {
            if (pending == 0)
                return;
            QSqlQuery *insert = nullptr;
            QSqlQuery tail(m_server);
            if (pending == batch) {
                if (!full) {
                    full = std::make_unique<QSqlQuery>(m_server);
                    if (!full->prepare(insertStatement(table, batch)))
                        throw DbError(full->lastError(), insertStatement(table, batch));
                }
                insert = full.get();
            } else {
                if (!tail.prepare(insertStatement(table, pending)))
                    throw DbError(tail.lastError(), insertStatement(table, pending));
                insert = &tail;
            }
            for (int i = 0; i < values.size(); ++i)
                insert->bindValue(i, values[i]);
            if (!insert->exec())
                throw Failure{QStringLiteral("写入服务器上的表 %1 失败。").arg(table.name), table.name,
                              insert->lastError().text()};
            copied += pending;
            pending = 0;
            values.clear();
            report(table, index, copied);
            checkCancel();
        };
        qint64 rowNumber = 0;
        while (source.next()) {
            ++rowNumber;
            for (int c = 0; c < width; ++c)
                values << convert(table, source, rowNumber, c);
            if (++pending == batch)
                flush();
        }
        // Separates a read error from the normal end of rows, which next() cannot tell apart.
        if (source.lastError().isValid())
            throw DbError(source.lastError(), select);
        flush();
    }

    // Every table's counts and each compared sum go into the report. Differences are gathered
    // first and thrown as one Failure, so the operator sees all of them.
    void compare()
    {
        QStringList differences;
        for (const FileTable &table : std::as_const(m_tables)) {
            QSqlQuery q
                = qelvo::run(m_server, QStringLiteral("select count(*) from %1").arg(quoted(table.name.toLower())));
            q.next();
            const MigrationTableCount count{table.name, table.rows, q.value(0).toLongLong()};
            m_report.counts << count;
            if (count.fileRows != count.serverRows)
                differences << QStringLiteral("表 %1：数据文件 %2 行，服务器 %3 行")
                                   .arg(table.name)
                                   .arg(count.fileRows)
                                   .arg(count.serverRows);
        }
        for (const char *name : kSummedTables) {
            const auto table = std::find_if(m_tables.cbegin(), m_tables.cend(), [&](const FileTable &t) {
                return t.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
            });
            if (table == m_tables.cend())
                continue;
            for (int c = 0; c < table->columns.size(); ++c) {
                if (table->kinds[c] != ColumnKind::Real)
                    continue;
                const QString column = table->columns[c];
                // total() gives 0.0 for no rows or all nulls, matching the server's
                // coalesce(sum,0).
                QSqlQuery f = qelvo::run(
                    m_file, QStringLiteral("select total(%1) from %2").arg(quoted(column), quoted(table->name)));
                f.next();
                QSqlQuery s = qelvo::run(m_server,
                                         QStringLiteral("select coalesce(sum(%1),0) from %2")
                                             .arg(quoted(column.toLower()), quoted(table->name.toLower())));
                s.next();
                const MigrationAmountSum sum{table->name, column, f.value(0).toDouble(), s.value(0).toDouble()};
                m_report.sums << sum;
                // Written as a negated comparison so that a NaN difference also counts.
                if (!(std::fabs(sum.fileSum - sum.serverSum) < kSumTolerance))
                    differences << QStringLiteral("%1.%2 合计：数据文件 %3，服务器 %4")
                                       .arg(sum.table, sum.column, QString::number(sum.fileSum, 'f', 2),
                                            QString::number(sum.serverSum, 'f', 2));
            }
        }
        if (!differences.isEmpty())
            throw Failure{QStringLiteral("复制后的数据与数据文件不一致：\n") + differences.join(QLatin1Char('\n')),
                          {},
                          differences.join(QStringLiteral("; "))};
    }

    // These fields are references to the caller's objects, so Migration must not outlive them.
    QSqlDatabase &m_file;
    QSqlDatabase &m_server;
    // May be empty; report only calls it when set.
    const MigrationProgress &m_progress;
    // May be null, which means no cancelling.
    const std::atomic<bool> *m_cancel;
    MigrationReport &m_report;
    QList<FileTable> m_tables;
};

} // namespace

QString MigrationReport::text() const
{
    // Checked before ok; a cancelled report never has ok set.
    if (cancelled)
        return QStringLiteral("迁移已取消，服务器上的数据库没有改动，本地数据文件保持原样！");
    if (!ok)
        return QStringLiteral("迁移失败！\n原因：") + error
            + QStringLiteral("\n服务器上的数据库没有改动，本地数据文件保持原样！");
    qint64 rows = 0;
    for (const MigrationTableCount &c : counts)
        rows += c.serverRows;
    QString text = QStringLiteral("迁移成功！\n共 %1 张表、%2 行数据已复制到服务器，行数与金额合计一致：")
                       .arg(counts.size())
                       .arg(rows);
    for (const MigrationTableCount &c : counts)
        text += QStringLiteral("\n%1：%2 行").arg(c.table).arg(c.serverRows);
    for (const MigrationAmountSum &s : sums)
        text += QStringLiteral("\n%1.%2 合计：%3").arg(s.table, s.column, QString::number(s.serverSum, 'f', 2));
    return text;
}

MigrationReport MigrateToServer(const QString &dataFile, const DatabaseConfig &server,
                                const MigrationProgress &progress, const std::atomic<bool> *cancel, bool switchDesk,
                                const QString &iniPath)
{
    MigrationReport report;
    QString detail;
    {
        // A fresh id per run keeps these connection names from clashing with any other connection.
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        OwnConnection file(QStringLiteral("migrate_file_") + id);
        OwnConnection target(QStringLiteral("migrate_server_") + id);
        // The inner block closes and removes both connections before the error log is written and
        // the settings are changed. target is destroyed first.
        try {
            if (!QFileInfo(dataFile).isFile())
                throw Failure{QStringLiteral("数据文件不存在：") + dataFile, {}, {}};
            // Read-only: the file stays exactly as it was, whatever happens here.
            file.set(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), file.name()));
            file.db().setDatabaseName(dataFile);
            // The busy timeout lets opening and reading wait up to ten seconds on a file another
            // program is writing.
            file.db().setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
            if (!file.db().open())
                throw Failure{QStringLiteral("无法打开数据文件：") + dataFile, {}, file.db().lastError().text()};
            try {
                target.set(OpenServerConnection(server, target.name()));
            } catch (const DbError &e) {
                throw Failure{
                    QStringLiteral("无法连接数据库服务器：") + DataSource::Server(server).describe(), {}, e.message()};
            }
            Migration(file.db(), target.db(), progress, cancel, report).run();
            report.ok = true;
        } catch (const Failure &f) {
            report.error = f.message;
            report.failedTable = f.table;
            detail = f.detail.isEmpty() ? f.message : f.message + QLatin1Char(' ') + f.detail;
        } catch (const Cancelled &) {
            report.cancelled = true;
        } catch (const DbError &e) {
            // An unexpected DbError shows the operator only a pointer to the log; its message is
            // logged.
            report.error = QStringLiteral("读写数据时出错（详见错误日志）。");
            detail = e.message();
        }
    }
    if (!detail.isEmpty())
        LogError(QStringLiteral("迁移到服务器"), detail);
    // Settings are changed only after a successful move and on request. A copy of the server
    // config with the PostgreSQL driver is written, and the result is recorded.
    if (report.ok && switchDesk) {
        DatabaseConfig config = server;
        config.driver = Backend::Postgresql;
        report.settingsWritten = WriteDatabaseConfig(config, iniPath);
    }
    return report;
}

} // namespace qelvo
