/*
 * Compacts and repairs the program's data file, raises the key counters and clears the business
 * tables. Compaction vacuums the live SQLite file into temp.db beside it, checks the copy and
 * swaps it in under a DataFileSwap. Repair runs an integrity check first. A sound file is
 * reindexed and compacted; a damaged one is rebuilt row by row into temp.db and the original kept
 * beside it. The TShareDM1 variants close the module's connection, run the work through the
 * optional runner, then reopen. A server backend is handed to the server routines instead.
 */
#include "maintenance/DataFileTools.h"

#include "maintenance/Restore.h"
#include "maintenance/ServerMaintenance.h"
#include "operators/CurrentOperator.h"
#include "store/BackgroundWork.h"
#include "store/DataFileGate.h"
#include "store/ErrorLog.h"
#include "store/OpLog.h"
#include "store/ShareDM.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlQuery>

#include <cstring>
#include <limits>
#include <optional>
#include <sqlite3.h>

namespace qelvo {

namespace {

// Owns one sqlite3 handle for its lifetime. An open failure is kept in openError rather than
// thrown, and callers check it before using db().
class Sqlite
{
public:
    Sqlite(const QString &path, int flags)
    {
        // sqlite3_open_v2 usually hands back a handle even on failure, so error() can read its
        // message. The destructor closes it either way.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK)
            m_error = error();
        else
            sqlite3_busy_timeout(m_db, 10000);
    }
    ~Sqlite() { sqlite3_close_v2(m_db); }
    sqlite3 *db() const { return m_db; }
    QString openError() const { return m_error; }
    QString error() const { return QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory"); }
    bool exec(const QString &sql)
    {
        return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3 *m_db = nullptr;
    QString m_error;
};

QString quoteIdent(const QString &name)
{
    // Doubles each embedded quote, so my"t becomes "my""t".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString text(sqlite3_stmt *st, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, column)));
}

// The seek key below every rowid, so "rowid > kBeforeAll" reads from the first row.
constexpr qint64 kBeforeAll = std::numeric_limits<qint64>::min();
constexpr int kMaxReportLines = 200;

// x + d, held at the largest key.
qint64 forward(qint64 x, qint64 d)
{
    qint64 out;
    // forward(max - 1, 5) gives max instead of wrapping round to a negative key.
    return __builtin_add_overflow(x, d, &out) ? std::numeric_limits<qint64>::max() : out;
}

// Reads the rows of one table in key order, forward only. On a damaged page SQLite may report
// the damage, or it may hand out whatever the spoilt bytes say: a row counts only when its key
// lies past the previous one and a lookup by that key finds the same row again (a spoilt key
// that names a sound row elsewhere would otherwise carry the walk past readable rows).
class RowWalk
{
public:
    enum Step { Row, End, Bad };

    // Two statements: an ordered scan past a key, and a point lookup that confirms each row the
    // scan hands out.
    RowWalk(sqlite3 *db, const QString &table, const QStringList &columns)
    {
        const QByteArray select
            = (QStringLiteral("select rowid,") + columns.join(QLatin1Char(',')) + QStringLiteral(" from ")
               + quoteIdent(table) + QStringLiteral(" where rowid>? order by rowid"))
                  .toUtf8();
        const QByteArray find = (QStringLiteral("select rowid,") + columns.join(QLatin1Char(','))
                                 + QStringLiteral(" from ") + quoteIdent(table) + QStringLiteral(" where rowid=?"))
                                    .toUtf8();
        if (sqlite3_prepare_v2(db, select.constData(), -1, &m_select, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(db, find.constData(), -1, &m_find, nullptr) != SQLITE_OK)
            m_error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    ~RowWalk()
    {
        sqlite3_finalize(m_select);
        sqlite3_finalize(m_find);
    }
    QString error() const { return m_error; }
    sqlite3_stmt *row() const { return m_select; } // column 0 the key, then the table's columns

    // Reads from the first row whose key is greater than after.
    void seek(qint64 after)
    {
        // The scan is reset before the new key is bound. m_after is set too, so next refuses any
        // key not above after.
        sqlite3_reset(m_select);
        sqlite3_bind_int64(m_select, 1, after);
        m_after = after;
    }
    Step next()
    {
        const int rc = sqlite3_step(m_select);
        if (rc == SQLITE_DONE)
            return End;
        // Any result besides a row or the end, such as SQLITE_CORRUPT, counts as damage.
        if (rc != SQLITE_ROW)
            return Bad;
        const qint64 key = sqlite3_column_int64(m_select, 0);
        // A key that doesn't rise is damage: after key 10, a row claiming 7 or 10 is Bad even if
        // it can be found.
        if (key <= m_after || !findable(key))
            return Bad;
        m_after = key;
        return Row;
    }
    qint64 key() const { return m_after; }
    // Whether a read that starts past after works (its first row counts, or there is none).
    bool readableAfter(qint64 after)
    {
        // Leaves the scan positioned and one row used up, so callers seek again before reading for
        // real.
        seek(after);
        return next() != Bad;
    }

private:
    bool findable(qint64 key)
    {
        sqlite3_reset(m_find);
        sqlite3_bind_int64(m_find, 1, key);
        // Both statements list the same columns, so unequal column counts also count as a
        // mismatch.
        if (sqlite3_step(m_find) != SQLITE_ROW || sqlite3_column_count(m_find) != sqlite3_column_count(m_select))
            return false;
        for (int i = 0; i < sqlite3_column_count(m_find); ++i) {
            if (!sameValue(sqlite3_column_value(m_find, i), sqlite3_column_value(m_select, i)))
                return false;
        }
        return true;
    }
    static bool sameValue(sqlite3_value *a, sqlite3_value *b)
    {
        const int type = sqlite3_value_type(a);
        if (type != sqlite3_value_type(b))
            return false;
        switch (type) {
        case SQLITE_NULL: return true;
        case SQLITE_INTEGER: return sqlite3_value_int64(a) == sqlite3_value_int64(b);
        case SQLITE_FLOAT: {
            const double x = sqlite3_value_double(a), y = sqlite3_value_double(b);
            // Compares bit patterns: identical NaNs are equal, and 0.0 differs from -0.0.
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        default: {
            const void *x
                = type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
            const void *y
                = type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
            const int n = sqlite3_value_bytes(a);
            // Texts and blobs compare by byte count, then by bytes. Empty values skip memcmp
            // because their pointers may be null.
            return n == sqlite3_value_bytes(b) && (n == 0 || std::memcmp(x, y, size_t(n)) == 0);
        }
        }
    }

    sqlite3_stmt *m_select = nullptr;
    sqlite3_stmt *m_find = nullptr;
    qint64 m_after = kBeforeAll;
    QString m_error;
};

// The smallest seek point at or after bad from which a read works, found by doubling the
// step and then halving it; none when nothing past bad can be read.
std::optional<qint64> resumePoint(RowWalk &walk, qint64 bad)
{
    // With bad 100 unreadable, the probes go to 101, 103, 107, 115, and so on, each gap double the
    // last. If 115 reads, low is 107, and halving narrows (107, 115] to a pair one apart.
    if (walk.readableAfter(bad))
        return bad;
    qint64 low = bad; // unreadable
    qint64 high = bad;
    for (qint64 gap = 1;;
         gap = gap > std::numeric_limits<qint64>::max() / 2 ? std::numeric_limits<qint64>::max() : gap * 2) {
        high = forward(low, gap);
        if (walk.readableAfter(high))
            break;
        // Gives up only once a seek from the largest key itself fails.
        if (high == std::numeric_limits<qint64>::max())
            return std::nullopt;
        low = high;
    }
    while (high - low > 1) {
        const qint64 mid = low + (high - low) / 2;
        if (walk.readableAfter(mid))
            high = mid;
        else
            low = mid;
    }
    return high;
}

void note(QStringList &unreadable, const QString &line)
{
    // Keeps the first 200 lines and then a single "more omitted" line, and drops the rest. Every
    // line still goes to the error log.
    if (unreadable.size() < kMaxReportLines)
        unreadable << line;
    else if (unreadable.size() == kMaxReportLines)
        unreadable << QStringLiteral("……（其余从略，详见错误日志）");
    LogError(QStringLiteral("10001"), QStringLiteral("修复数据：") + line);
}

// Copies every readable row of table. A damaged stretch is stepped over by seeking past it,
// never by following a key that a damaged read gave; each stretch skipped is reported with the
// keys on either side, so what is missing lies exactly between them.
void copyTable(sqlite3 *from, sqlite3 *to, const QString &table, QStringList &unreadable, qint64 &copied,
               const RepairProgress &progress)
{
    // Column 1 of table_info is the column name. No columns means the schema could not be read,
    // and the table is reported and skipped.
    QStringList columns;
    {
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = (QStringLiteral("pragma table_info(") + quoteIdent(table) + QLatin1Char(')')).toUtf8();
        if (sqlite3_prepare_v2(from, sql.constData(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                columns << quoteIdent(text(st, 1));
        sqlite3_finalize(st);
    }
    if (columns.isEmpty()) {
        note(unreadable, QStringLiteral("表 %1：无法读取表结构").arg(table));
        return;
    }
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    // The insert lists the table's columns by name, and rowid is not among them.
    const QByteArray insertSql
        = (QStringLiteral("insert into ") + quoteIdent(table) + QLatin1Char('(') + columns.join(QLatin1Char(','))
           + QStringLiteral(")values(") + marks.join(QLatin1Char(',')) + QLatin1Char(')'))
              .toUtf8();
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(to, insertSql.constData(), -1, &insert, nullptr) != SQLITE_OK) {
        note(unreadable, QStringLiteral("表 %1：%2").arg(table, QString::fromUtf8(sqlite3_errmsg(to))));
        sqlite3_finalize(insert);
        return;
    }
    RowWalk walk(from, table, columns);
    if (!walk.error().isEmpty()) {
        note(unreadable, QStringLiteral("表 %1：%2").arg(table, walk.error()));
        sqlite3_finalize(insert);
        return;
    }
    // Every failed insert is counted, but only the first one's message is kept for the report.
    qint64 unwritten = 0;
    QString firstWriteError;
    qint64 last = kBeforeAll; // the key of the last row copied
    walk.seek(last);
    for (;;) {
        const RowWalk::Step step = walk.next();
        if (step == RowWalk::End)
            break;
        if (step == RowWalk::Row) {
            last = walk.key();
            sqlite3_stmt *row = walk.row();
            for (int i = 0; i < columns.size(); ++i)
                sqlite3_bind_value(insert, i + 1, sqlite3_column_value(row, i + 1));
            if (sqlite3_step(insert) == SQLITE_DONE) {
                ++copied;
                // copied starts at zero for each table, so progress fires at every 5000 rows
                // within a table.
                if (progress && copied % 5000 == 0)
                    progress(table, copied);
            } else if (++unwritten == 1) {
                firstWriteError = QStringLiteral("行号 %1：%2").arg(last).arg(QString::fromUtf8(sqlite3_errmsg(to)));
            }
            sqlite3_reset(insert);
            // Reset and unbound before the next row, so no value carries over.
            sqlite3_clear_bindings(insert);
            continue;
        }
        // Damaged past last: find where reading works again.
        std::optional<qint64> resume;
        qint64 firstKey = 0;
        // resumePoint may name a point whose read then fails on the second try. In that case the
        // search restarts one key further on until a row, the end or the largest key is reached.
        for (qint64 searchFrom = last;;) {
            resume = resumePoint(walk, searchFrom);
            if (!resume)
                break;
            walk.seek(*resume);
            const RowWalk::Step first = walk.next();
            if (first == RowWalk::End) {
                resume.reset();
                break;
            }
            if (first == RowWalk::Row) {
                firstKey = walk.key();
                break;
            }
            // A read that failed when tried again: look past it.
            if (*resume == std::numeric_limits<qint64>::max()) {
                resume.reset();
                break;
            }
            searchFrom = forward(*resume, 1);
        }
        // With nothing readable past last, the rest of the table is reported lost and the walk
        // ends.
        if (!resume) {
            note(unreadable,
                 last == kBeforeAll ? QStringLiteral("表 %1：数据无法读取").arg(table)
                                    : QStringLiteral("表 %1：行号 %2 之后的数据无法读取").arg(table).arg(last));
            break;
        }
        // When firstKey is last + 1 nothing lies between them and no line is written. Last 10 and
        // firstKey 15 report the stretch between 10 and 15.
        if (last == kBeforeAll)
            note(unreadable, QStringLiteral("表 %1：行号 %2 之前的数据无法读取").arg(table).arg(firstKey));
        else if (firstKey > forward(last, 1))
            note(unreadable,
                 QStringLiteral("表 %1：行号 %2 与行号 %3 之间的数据无法读取").arg(table).arg(last).arg(firstKey));
        // Start that read again, so that the loop copies its first row.
        walk.seek(*resume);
    }
    // Failed inserts get one summary line per table, carrying the first error.
    if (unwritten > 0)
        note(unreadable, QStringLiteral("表 %1：%2 行无法写入（%3）").arg(table).arg(unwritten).arg(firstWriteError));
    sqlite3_finalize(insert);
}

// Builds target from every readable object and row of source.
QString rebuild(const QString &source, const QString &target, QStringList &unreadable, const RepairProgress &progress)
{
    QFile::remove(target);
    // The damaged file is only read. Every write goes to target, which starts empty.
    Sqlite from(source, SQLITE_OPEN_READONLY);
    if (!from.openError().isEmpty())
        return from.openError();
    Sqlite to(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!to.openError().isEmpty())
        return to.openError();

    struct Object
    {
        QString type, name, sql;
    };
    QList<Object> objects;
    sqlite3_stmt *st = nullptr;
    // sql is null for automatic indexes. Names starting with sqlite_ are SQLite's own tables,
    // which it creates itself.
    if (sqlite3_prepare_v2(from.db(),
                           "select type,name,sql from sqlite_master where sql is not null and name not like 'sqlite_%'",
                           -1, &st, nullptr)
        != SQLITE_OK)
        return from.error();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        objects.append({text(st, 0), text(st, 1), text(st, 2)});
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return QStringLiteral("无法读取数据表目录：") + from.error();

    // The whole rebuild is one transaction. An early return leaves it uncommitted, and closing the
    // handle rolls it back.
    if (!to.exec(QStringLiteral("begin")))
        return to.error();
    // All tables are created before any rows are copied. A table that can't be created ends the
    // rebuild.
    for (const Object &o : objects) {
        if (o.type == QLatin1String("table") && !to.exec(o.sql))
            return to.error();
    }
    for (const Object &o : objects) {
        if (o.type != QLatin1String("table"))
            continue;
        qint64 copied = 0;
        copyTable(from.db(), to.db(), o.name, unreadable, copied, progress);
    }
    // Indexes, views and triggers once the rows are in.
    for (const Object &o : objects) {
        // A failed index, view or trigger is reported but does not stop the rebuild.
        if (o.type != QLatin1String("table") && !to.exec(o.sql))
            unreadable << QStringLiteral("%1 %2：%3").arg(o.type, o.name, to.error());
    }
    if (!to.exec(QStringLiteral("commit")))
        return to.error();
    return {};
}

void reopen(TShareDM1 &dm, const QString &path)
{
    try {
        // Errors are logged, not thrown, so the caller can still return its result after
        // reopening.
        dm.connectDatabase(path);
    } catch (const DbError &e) {
        LogError(QStringLiteral("10001"), e.message());
    }
}

// Empty, or the text of what the work threw (logged): the caller reports a failure.
QString runWork(const WorkRunner &run, const std::function<void()> &work)
{
    try {
        // run may carry the work elsewhere. Anything thrown on either path is caught, logged and
        // returned as text.
        if (run)
            run(work);
        else
            work();
        return {};
    } catch (...) {
        return LogException(std::current_exception());
    }
}

QString compactInto(const QString &live, const QString &temp)
{
    Sqlite db(live, SQLITE_OPEN_READWRITE);
    if (!db.openError().isEmpty())
        return db.openError();
    sqlite3_stmt *st = nullptr;
    // VACUUM INTO writes a compacted copy to the bound file name and leaves the live file as it
    // was.
    if (sqlite3_prepare_v2(db.db(), "VACUUM INTO ?", -1, &st, nullptr) != SQLITE_OK)
        return db.error();
    const QByteArray target = QFile::encodeName(temp);
    // SQLITE_TRANSIENT makes SQLite copy the name bytes.
    sqlite3_bind_text(st, 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? QString() : db.error();
}

QString tempPath(const QString &live)
{
    // A fixed name beside the live file. removeTemp and RemoveCompactLeftovers clear this same
    // name.
    return QFileInfo(live).absolutePath() + QStringLiteral("/temp.db");
}

void removeTemp(const QString &live)
{
    const QString temp = tempPath(live);
    QFile::remove(temp);
    // The journal, WAL and shared-memory files of temp.db go too.
    QFile::remove(temp + QStringLiteral("-journal"));
    QFile::remove(temp + QStringLiteral("-wal"));
    QFile::remove(temp + QStringLiteral("-shm"));
}

// Compacts live; the caller holds the swap.
QString compactSwapped(const QString &live)
{
    const QString temp = tempPath(live);
    const QString bak = QFileInfo(live).absolutePath() + QStringLiteral("/bak");
    // Leftovers are cleared first, then the copy is made, checked and swapped in. temp.db and bak
    // are removed afterwards, whether the steps succeeded or not.
    removeTemp(live);
    QFile::remove(bak);
    QString error = compactInto(live, temp);
    if (error.isEmpty())
        error = CheckDataFileCopy(temp);
    if (error.isEmpty())
        error = SwapInDataFile(temp, live, bak);
    if (!error.isEmpty())
        LogError(QStringLiteral("10001"), QStringLiteral("压缩失败：") + error);
    removeTemp(live);
    QFile::remove(bak);
    return error;
}

} // namespace

QString CompactDataFileAt(const QString &live)
{
    // The swap guard is held until compaction returns.
    DataFileSwap swap;
    return compactSwapped(live);
}

QString CompactDataFile(TShareDM1 &dm, const WorkRunner &run)
{
    // The server keeps its own files, so no file is closed or swapped here.
    if (dm.backend() == Backend::Postgresql) {
        // The server keeps its own files: vacuum and fresh statistics, with the desks working on.
        const DatabaseConfig server = dm.source().server;
        QString error;
        if (const QString thrown = runWork(run, [&] { error = CompactServerDatabase(server); }); !thrown.isEmpty())
            error = thrown;
        return error.isEmpty() ? QStringLiteral("压缩成功！") : QStringLiteral("压缩失败！");
    }
    const QString live = dm.databasePath();
    // Closed so the module's connection doesn't hold the file during the swap. It is reopened
    // afterwards in every case.
    dm.close();
    QString error;
    // Either the routine's error or the text of what it threw marks a failure.
    if (const QString thrown = runWork(run, [&] { error = CompactDataFileAt(live); }); !thrown.isEmpty())
        error = thrown;
    reopen(dm, live);
    return error.isEmpty() ? QStringLiteral("压缩成功！") : QStringLiteral("压缩失败！");
}

RepairReport RepairDataFileAt(const QString &live, const RepairProgress &progress)
{
    RepairReport report;
    // The report starts as a failure. Only the two success paths below change it.
    report.text = QStringLiteral("修复失败！");
    DataFileSwap swap;
    QString error;
    const QStringList problems = IntegrityProblems(live, error);
    if (!error.isEmpty()) {
        LogError(QStringLiteral("10001"), error);
        return report;
    }
    // A sound file is reindexed, then compacted. Compaction's result is ignored, so the repair
    // counts as a success even if it fails.
    if (problems.isEmpty()) {
        Sqlite db(live, SQLITE_OPEN_READWRITE);
        error = db.openError();
        if (error.isEmpty() && !db.exec(QStringLiteral("reindex")))
            error = db.error();
        if (!error.isEmpty()) {
            LogError(QStringLiteral("10001"), error);
            return report;
        }
        compactSwapped(live);
        report.ok = true;
        report.text = QStringLiteral("修复成功！");
        return report;
    }

    report.damaged = true;
    const QString rebuilt = tempPath(live);
    removeTemp(live);
    error = rebuild(live, rebuilt, report.unreadable, progress);
    if (error.isEmpty())
        error = CheckDataFileCopy(rebuilt);
    if (error.isEmpty()) {
        // The damaged original is kept under its own name plus ".damaged-" and 14 digits of the
        // current time.
        report.damagedCopy = live + QStringLiteral(".damaged-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
        error = SwapInDataFile(rebuilt, live, report.damagedCopy);
    }
    removeTemp(live);
    if (!error.isEmpty()) {
        // Cleared on failure, so the report never names a copy that may not exist.
        report.damagedCopy.clear();
        LogError(QStringLiteral("10001"), error);
        return report;
    }
    report.ok = true;
    report.text = QStringLiteral("修复成功！\n损坏的原数据文件已保存为：") + report.damagedCopy;
    if (!report.unreadable.isEmpty())
        report.text += QStringLiteral("\n以下数据无法读取：\n") + report.unreadable.join(QLatin1Char('\n'));
    return report;
}

RepairReport RepairDataFile(TShareDM1 &dm, const WorkRunner &run, const RepairProgress &progress)
{
    if (dm.backend() == Backend::Postgresql) {
        // The server checks its own pages; what is left to us is the indexes and the counters.
        const DatabaseConfig server = dm.source().server;
        QString error;
        if (const QString thrown = runWork(run, [&] { error = ReindexServerDatabase(server); }); !thrown.isEmpty())
            error = thrown;
        if (error.isEmpty()) {
            try {
                RaiseKeyCounters(dm);
            } catch (const DbError &e) {
                LogError(QStringLiteral("10001"), e.message());
                error = e.message();
            }
        }
        RepairReport report;
        report.ok = error.isEmpty();
        report.text = report.ok ? QStringLiteral("修复成功！") : QStringLiteral("修复失败！");
        return report;
    }
    const QString live = dm.databasePath();
    dm.close();
    RepairReport report;
    // If the work throws, any partial report is replaced by a plain failure.
    if (!runWork(run, [&] { report = RepairDataFileAt(live, progress); }).isEmpty()) {
        report = {};
        report.text = QStringLiteral("修复失败！");
    }
    reopen(dm, live);
    // Counters are raised only after a rebuild, and only once the connection is open again.
    if (report.ok && report.damaged) {
        // A spoilt page may have given rows with keys past their counters.
        try {
            RaiseKeyCounters(dm);
        } catch (const DbError &e) {
            LogError(QStringLiteral("10001"), e.message());
        }
    }
    return report;
}

void RemoveCompactLeftovers(const QString &dataFile)
{
    removeTemp(dataFile);
    QFile::remove(QFileInfo(dataFile).absolutePath() + QStringLiteral("/bak"));
}

QStringList ClearedTables()
{
    // Eleven tables. ClearData deletes their rows in this order, then resets their counters.
    return {QStringLiteral("aa_chargetype"), QStringLiteral("aa_company"),   QStringLiteral("aa_companytype"),
            QStringLiteral("aa_goods"),      QStringLiteral("aa_goodstype"), QStringLiteral("aa_remark"),
            QStringLiteral("aa_unit"),       QStringLiteral("ss_sale"),      QStringLiteral("ss_saledetail"),
            QStringLiteral("sm_sms"),        QStringLiteral("xt_log")};
}

namespace {

// Table -> its primary key columns as "name type", in the module's own catalogue.
QMap<QString, QStringList> primaryKeys(TShareDM1 &dm)
{
    QMap<QString, QStringList> keys;
    if (dm.backend() == Backend::Postgresql) {
        QSqlQuery &q = dm.readOrThrow(QStringLiteral(
            "select k.table_name,k.column_name,c.data_type from information_schema.table_constraints t"
            " join information_schema.key_column_usage k on k.constraint_schema=t.constraint_schema"
            " and k.constraint_name=t.constraint_name and k.table_name=t.table_name"
            " join information_schema.columns c on c.table_schema=k.table_schema and c.table_name=k.table_name"
            " and c.column_name=k.column_name"
            " where t.constraint_type='PRIMARY KEY' and t.table_schema=current_schema()"));
        while (q.next()) {
            // Every integer width counts as the file's integer key.
            const QString type = q.value(2).toString();
            // Integer, bigint and smallint keys are all recorded as "integer", so RaiseKeyCounters
            // treats them the same as SQLite integer keys.
            const bool integer = type == QLatin1String("integer") || type == QLatin1String("bigint")
                || type == QLatin1String("smallint");
            keys[q.value(0).toString()] << q.value(1).toString() + QLatin1Char(' ')
                    + (integer ? QStringLiteral("integer") : type);
        }
        q.finish();
        return keys;
    }
    QStringList tables;
    QSqlQuery &q = dm.readOrThrow(
        QStringLiteral("select name from sqlite_master where type='table' and name not like 'sqlite_%'"));
    while (q.next())
        tables << q.value(0).toString();
    q.finish();
    for (const QString &table : std::as_const(tables)) {
        // Creates an entry even for a table with no primary key, which then holds an empty list.
        QStringList &tableKeys = keys[table];
        QSqlQuery &info = dm.readOrThrow(QStringLiteral("pragma table_info(") + quoteIdent(table) + QLatin1Char(')'));
        while (info.next()) {
            // A table_info pk value above zero marks a key column. Column 2 is its declared type.
            if (info.value(5).toInt() > 0)
                tableKeys << info.value(1).toString() + QLatin1Char(' ') + info.value(2).toString();
        }
        info.finish();
    }
    return keys;
}

} // namespace

void RaiseKeyCounters(TShareDM1 &dm)
{
    const QMap<QString, QStringList> primary = primaryKeys(dm);
    for (auto it = primary.cbegin(); it != primary.cend(); ++it) {
        const QString &table = it.key();
        const QStringList &keys = it.value();
        // Only tables with a single integer key column are handled; composite and non-integer keys
        // are skipped. The type test ignores case, so "INTEGER" also counts.
        if (keys.size() != 1 || !keys.first().endsWith(QLatin1String(" integer"), Qt::CaseInsensitive))
            continue;
        // The first word of "name type" is the column name.
        const QString column = keys.first().section(QLatin1Char(' '), 0, 0);
        const QVariant largest = dm.scalarOrThrow(QStringLiteral("select max(") + quoteIdent(column)
                                                  + QStringLiteral(") from ") + quoteIdent(table));
        // An empty table has a null maximum and is left alone.
        if (largest.isNull() || !largest.isValid())
            continue;
        const QVariant counter
            = dm.scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename=?"), {table});
        // An invalid result is treated as no counter row, and a null one as a row without a value.
        // Counters are only ever raised: with a maximum of 120, a counter of 100 becomes 120 and
        // one of 150 stays.
        if (!counter.isValid())
            dm.writeOrThrow(QStringLiteral("insert into xt_tablekey(tablename,maxkey)values(?,?)"), {table, largest});
        else if (counter.isNull() || counter.toLongLong() < largest.toLongLong())
            dm.writeOrThrow(QStringLiteral("update xt_tablekey set maxkey=? where tablename=?"), {largest, table});
    }
}

bool ClearData(TShareDM1 &dm)
{
    try {
        // Every step shares one transaction. A database error skips the commit, is logged, and
        // returns false.
        Transaction transaction(dm);
        for (const QString &table : ClearedTables())
            dm.writeOrThrow(QStringLiteral("delete from ") + table);
        // Column widths, captions and order go back to their defaults.
        dm.writeOrThrow(
            QStringLiteral("update g_config set colwidth=defaultwidth,colcaption=defaultcaption,colno=defaultcolno"));
        // Only the emptied tables count from 1 again: a counter behind the rows kept (the backup
        // log, print styles) would hand out keys in use, and every insert there would fail.
        for (const QString &table : ClearedTables())
            dm.writeOrThrow(QStringLiteral("delete from xt_tablekey where tablename=?"), {table});
        // The cleared tables are empty now, so their null maximum gives them no counter row. Kept
        // tables get counters at least as high as their largest key.
        RaiseKeyCounters(dm);
        // The log entry is written inside the transaction, so it commits only together with the
        // clearing.
        WriteOpLog(dm, CurrentOperator().name, QStringLiteral("清空数据"), QString(), -1, 0);
        transaction.commit();
        return true;
    } catch (const DbError &e) {
        LogError(QStringLiteral("10001"), e.message());
        return false;
    }
}

} // namespace qelvo
