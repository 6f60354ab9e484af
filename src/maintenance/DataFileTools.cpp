#include "maintenance/DataFileTools.h"

#include "maintenance/Restore.h"
#include "store/ErrorLog.h"
#include "store/OpLog.h"
#include "store/ShareDM.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace qelvo {

namespace {

class Sqlite
{
public:
    Sqlite(const QString &path, int flags)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK)
            m_error = error();
        else
            sqlite3_busy_timeout(m_db, 10000);
    }
    ~Sqlite() { sqlite3_close_v2(m_db); }
    sqlite3 *db() const { return m_db; }
    QString openError() const { return m_error; }
    QString error() const { return QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory"); }
    bool exec(const QString &sql) { return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3 *m_db = nullptr;
    QString m_error;
};

QString quoteIdent(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString text(sqlite3_stmt *st, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, column)));
}

// Whether "rowid > from" can be sought and its first row read.
bool readableFrom(sqlite3 *db, const QString &table, qint64 from)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = (QStringLiteral("select * from ") + quoteIdent(table)
                            + QStringLiteral(" where rowid>? order by rowid limit 1"))
                               .toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(st, 1, from);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Copies every readable row of table; a damaged stretch is stepped over by seeking past it.
void copyTable(sqlite3 *from, sqlite3 *to, const QString &table, QStringList &unreadable, qint64 &copied)
{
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
        unreadable << QStringLiteral("表 %1：无法读取表结构").arg(table);
        return;
    }
    const QByteArray selectSql = (QStringLiteral("select rowid,") + columns.join(QLatin1Char(',')) + QStringLiteral(" from ")
                                  + quoteIdent(table) + QStringLiteral(" where rowid>? order by rowid"))
                                     .toUtf8();
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    const QByteArray insertSql = (QStringLiteral("insert into ") + quoteIdent(table) + QLatin1Char('(')
                                  + columns.join(QLatin1Char(',')) + QStringLiteral(")values(") + marks.join(QLatin1Char(','))
                                  + QLatin1Char(')'))
                                     .toUtf8();
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(to, insertSql.constData(), -1, &insert, nullptr) != SQLITE_OK) {
        unreadable << QStringLiteral("表 %1：%2").arg(table, QString::fromUtf8(sqlite3_errmsg(to)));
        return;
    }
    qint64 last = std::numeric_limits<qint64>::min();
    for (;;) {
        sqlite3_stmt *select = nullptr;
        if (sqlite3_prepare_v2(from, selectSql.constData(), -1, &select, nullptr) != SQLITE_OK) {
            unreadable << QStringLiteral("表 %1：%2").arg(table, QString::fromUtf8(sqlite3_errmsg(from)));
            break;
        }
        sqlite3_bind_int64(select, 1, last);
        int rc;
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            last = sqlite3_column_int64(select, 0);
            for (int i = 0; i < columns.size(); ++i)
                sqlite3_bind_value(insert, i + 1, sqlite3_column_value(select, i + 1));
            if (sqlite3_step(insert) == SQLITE_DONE)
                ++copied;
            else
                unreadable << QStringLiteral("表 %1：行 %2 无法写入（%3）").arg(table).arg(last).arg(QString::fromUtf8(sqlite3_errmsg(to)));
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
        }
        sqlite3_finalize(select);
        if (rc == SQLITE_DONE)
            break;
        // Damaged: find the first key past the bad stretch that can be sought again.
        const qint64 start = last == std::numeric_limits<qint64>::min() ? 0 : last;
        qint64 gap = 1;
        while (gap < (qint64(1) << 60) && !readableFrom(from, table, start + gap))
            gap *= 2;
        if (gap >= (qint64(1) << 60)) {
            unreadable << QStringLiteral("表 %1：行号 %2 之后的数据无法读取").arg(table).arg(start);
            break;
        }
        qint64 low = start + gap / 2, high = start + gap; // readable at high
        while (high - low > 1) {
            const qint64 mid = low + (high - low) / 2;
            if (readableFrom(from, table, mid))
                high = mid;
            else
                low = mid;
        }
        unreadable << QStringLiteral("表 %1：行号 %2 到 %3 之间的数据无法读取").arg(table).arg(start + 1).arg(high);
        last = high;
    }
    sqlite3_finalize(insert);
}

// Builds target from every readable object and row of source.
QString rebuild(const QString &source, const QString &target, QStringList &unreadable)
{
    QFile::remove(target);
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

    if (!to.exec(QStringLiteral("begin")))
        return to.error();
    for (const Object &o : objects) {
        if (o.type == QLatin1String("table") && !to.exec(o.sql))
            return to.error();
    }
    for (const Object &o : objects) {
        if (o.type != QLatin1String("table"))
            continue;
        qint64 copied = 0;
        copyTable(from.db(), to.db(), o.name, unreadable, copied);
    }
    // Indexes, views and triggers once the rows are in.
    for (const Object &o : objects) {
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
        dm.connectDatabase(path);
    } catch (const DbError &e) {
        LogError(QStringLiteral("10001"), e.message());
    }
}

QString compactInto(const QString &live, const QString &temp)
{
    Sqlite db(live, SQLITE_OPEN_READWRITE);
    if (!db.openError().isEmpty())
        return db.openError();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db.db(), "VACUUM INTO ?", -1, &st, nullptr) != SQLITE_OK)
        return db.error();
    const QByteArray target = QFile::encodeName(temp);
    sqlite3_bind_text(st, 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? QString() : db.error();
}

} // namespace

QString CompactDataFile(TShareDM1 &dm)
{
    const QString live = dm.databasePath();
    const QString folder = QFileInfo(live).absolutePath();
    const QString temp = folder + QStringLiteral("/temp.db");
    const QString bak = folder + QStringLiteral("/bak");
    QFile::remove(temp);
    QFile::remove(bak);
    dm.close();
    QString error = compactInto(live, temp);
    if (error.isEmpty())
        error = CheckDataFileCopy(temp);
    if (error.isEmpty())
        error = SwapInDataFile(temp, live, bak);
    if (!error.isEmpty())
        LogError(QStringLiteral("10001"), QStringLiteral("压缩失败：") + error);
    QFile::remove(temp);
    QFile::remove(bak);
    reopen(dm, live);
    return error.isEmpty() ? QStringLiteral("压缩成功！") : QStringLiteral("压缩失败！");
}

RepairReport RepairDataFile(TShareDM1 &dm)
{
    RepairReport report;
    report.text = QStringLiteral("修复失败！");
    const QString live = dm.databasePath();
    QString error;
    const QStringList problems = IntegrityProblems(live, error);
    if (!error.isEmpty()) {
        LogError(QStringLiteral("10001"), error);
        return report;
    }
    if (problems.isEmpty()) {
        try {
            dm.writeOrThrow(QStringLiteral("reindex"));
        } catch (const DbError &e) {
            LogError(QStringLiteral("10001"), e.message());
            return report;
        }
        CompactDataFile(dm);
        report.ok = true;
        report.text = QStringLiteral("修复成功！");
        return report;
    }

    report.damaged = true;
    const QString folder = QFileInfo(live).absolutePath();
    const QString rebuilt = folder + QStringLiteral("/temp.db");
    dm.close();
    error = rebuild(live, rebuilt, report.unreadable);
    if (error.isEmpty())
        error = CheckDataFileCopy(rebuilt);
    if (error.isEmpty()) {
        report.damagedCopy = live + QStringLiteral(".damaged-")
                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
        error = SwapInDataFile(rebuilt, live, report.damagedCopy);
    }
    QFile::remove(rebuilt);
    reopen(dm, live);
    if (!error.isEmpty()) {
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

QStringList ClearedTables()
{
    return {QStringLiteral("aa_chargetype"), QStringLiteral("aa_company"), QStringLiteral("aa_companytype"),
            QStringLiteral("aa_goods"),      QStringLiteral("aa_goodstype"), QStringLiteral("aa_remark"),
            QStringLiteral("aa_unit"),       QStringLiteral("ss_sale"),      QStringLiteral("ss_saledetail"),
            QStringLiteral("sm_sms"),        QStringLiteral("xt_log")};
}

bool ClearData(TShareDM1 &dm)
{
    try {
        Transaction transaction(dm);
        for (const QString &table : ClearedTables())
            dm.writeOrThrow(QStringLiteral("delete from ") + table);
        dm.writeOrThrow(QStringLiteral("update g_config set colwidth=defaultwidth,colcaption=defaultcaption,colno=defaultcolno"));
        dm.writeOrThrow(QStringLiteral("delete from xt_tablekey where tablename<>'aa_staff'"));
        WriteOpLog(dm, QStringLiteral("清空数据"), QString(), -1, 0);
        transaction.commit();
        return true;
    } catch (const DbError &e) {
        LogError(QStringLiteral("10001"), e.message());
        return false;
    }
}

} // namespace qelvo
