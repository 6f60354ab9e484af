#include "maintenance/Restore.h"

#include "maintenance/Archive.h"
#include "maintenance/Backup.h"
#include "maintenance/ServerMaintenance.h"
#include "schema/Schema.h"
#include "store/DataFileGate.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace qelvo {

namespace {

const char *const kOwnTables[] = {"xt_accountset", "aa_staff", "xt_tablekey", "ss_sale"};
std::function<void(const QString &)> stepHook;

void step(const char *name)
{
    if (stepHook)
        stepHook(QLatin1String(name));
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool syncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Folds the write-ahead log into the file so the file alone is the whole data.
QString checkpoint(const QString &live)
{
    const QString wal = live + QStringLiteral("-wal");
    if (!QFileInfo::exists(wal) || QFileInfo(wal).size() == 0)
        return {};
    sqlite3 *db = nullptr;
    QString error;
    if (sqlite3_open_v2(QFile::encodeName(live).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    else if (sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    if (error.isEmpty() && QFileInfo(wal).size() > 0)
        error = QStringLiteral("数据文件仍在使用中");
    return error;
}

} // namespace

QString RestoreItem::description() const
{
    return type == 0 ? QStringLiteral("数据文件") : QStringLiteral("打印样式");
}

namespace {

// The first column of every row of sql; false with error set when the statement fails.
bool firstColumn(sqlite3 *db, const char *sql, QStringList &values, QString &error)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    if (rc != SQLITE_DONE)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

} // namespace

QStringList IntegrityProblems(const QString &path, QString &error, CheckDepth depth)
{
    sqlite3 *db = nullptr;
    QStringList problems;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        // A larger cache and mapped reads save re-reading pages (the full check visits every index entry).
        sqlite3_exec(db, "PRAGMA cache_size=-65536; PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
        const char *check = depth == CheckDepth::Full ? "PRAGMA integrity_check(100)" : "PRAGMA quick_check(100)";
        if (QString failure; !firstColumn(db, check, problems, failure))
            problems << failure; // a file too damaged to check is damaged
    }
    sqlite3_close_v2(db);
    if (problems == QStringList{QStringLiteral("ok")})
        problems.clear();
    return problems;
}

QString CheckOwnDataFile(const QString &path)
{
    sqlite3 *db = nullptr;
    QString error;
    QStringList tables;
    // Reading the schema also refuses a copy cut short (fewer pages than its header says).
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errmsg(db));
    else
        firstColumn(db, "select lower(name) from sqlite_master where type='table'", tables, error);
    sqlite3_close_v2(db);
    for (const char *t : kOwnTables) {
        if (error.isEmpty() && !tables.contains(QLatin1String(t)))
            error = QStringLiteral("不是本软件的数据文件（缺少数据表 %1）").arg(QLatin1String(t));
    }
    return error;
}

namespace {

using TableColumns = SchemaColumns;

TableColumns tablesAndColumns(const QString &path, QString &error)
{
    TableColumns out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        QStringList tables;
        if (firstColumn(db, "select lower(name) from sqlite_master where type='table' and name not like 'sqlite_%'",
                        tables, error)) {
            for (const QString &table : std::as_const(tables)) {
                const QByteArray sql
                    = "select lower(name) from pragma_table_info('" + table.toUtf8().replace('\'', "''") + "')";
                QStringList columns;
                if (!firstColumn(db, sql.constData(), columns, error))
                    break;
                out[table] = QSet<QString>(columns.cbegin(), columns.cend());
            }
        }
    }
    sqlite3_close_v2(db);
    return out;
}

// The tables and columns of a new data file of this version, read once.
const TableColumns &currentSchema(QString &error)
{
    static std::mutex mutex;
    static TableColumns schema;
    static QString failure;
    std::lock_guard<std::mutex> lock(mutex);
    if (schema.isEmpty() && failure.isEmpty()) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("reference.db"));
        try {
            Schema::createDataFile(path);
            schema = tablesAndColumns(path, failure);
        } catch (const DbError &e) {
            failure = e.message();
        }
    }
    error = failure;
    return schema;
}

} // namespace

QString MissingSchemaText(const SchemaColumns &wanted, const SchemaColumns &present)
{
    QStringList missing;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (!present.contains(it.key())) {
            missing << QStringLiteral("数据表 %1").arg(it.key());
            continue;
        }
        QStringList columns = (it.value() - present.value(it.key())).values();
        columns.sort();
        for (const QString &column : std::as_const(columns))
            missing << QStringLiteral("%1.%2").arg(it.key(), column);
    }
    if (missing.isEmpty())
        return {};
    const int shown = 5;
    return QStringLiteral("不是本版本可以使用的数据文件，缺少：%1%2")
        .arg(QStringList(missing.mid(0, shown)).join(QStringLiteral("、")),
             missing.size() > shown ? QStringLiteral(" 等 %1 项").arg(missing.size()) : QString());
}

QString CheckUsableSchema(const QString &path)
{
    // What a login would do to an older file first; a file it cannot bring up to date is refused.
    try {
        static std::atomic<int> counter{0};
        TShareDM1 dm(QStringLiteral("RestoreUpgrade_%1").arg(++counter));
        dm.connectDatabase(path);
        Schema::RunUpgradeSteps(dm);
    } catch (const DbError &e) {
        return QStringLiteral("数据文件无法升级到本版本（%1）").arg(e.message());
    }
    QString error;
    const TableColumns &wanted = currentSchema(error);
    if (!error.isEmpty())
        return error;
    const TableColumns present = tablesAndColumns(path, error);
    if (!error.isEmpty())
        return error;
    return MissingSchemaText(wanted, present);
}

QString CheckDataFileCopy(const QString &path)
{
    QString error = CheckOwnDataFile(path);
    if (!error.isEmpty())
        return error;
    const QStringList problems = IntegrityProblems(path, error, CheckDepth::Quick);
    if (error.isEmpty() && !problems.isEmpty())
        error = QStringLiteral("数据文件已损坏：") + problems.join(QLatin1Char(' '));
    return error;
}

RestoreInspection InspectBackup(const QString &path, qint64 maxBytes, Backend desk)
{
    RestoreInspection result;
    const QString staging = NewStagingFolder(QStringLiteral("restore"));
    if (staging.isEmpty()) {
        result.error = QStringLiteral("无法创建目录：") + StagingFolder();
        return result;
    }
    result.stagingFolder = staging;
    // A refused backup leaves nothing staged.
    const auto refuse = [&result, &staging](const QString &error) {
        QDir(staging).removeRecursively();
        result.stagingFolder.clear();
        result.items.clear();
        result.error = error;
        return result;
    };
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString failed = QStringLiteral("验证备份文件失败！详细信息：");
    if (suffix == QLatin1String("bak")) {
        const QString staged = staging + QLatin1Char('/') + QFileInfo(path).fileName();
        if (!QFile::copy(path, staged))
            return refuse(failed + QStringLiteral("无法复制 ") + path);
        result.items.append({QFileInfo(path).fileName(), 0, staged, true});
    } else if (suffix == QLatin1String("zip")) {
        bool notZip = false;
        const QString error = ExtractArchive(path, staging, maxBytes, &notZip);
        if (notZip)
            return refuse(QStringLiteral("备份文件不是有效的zip压缩文件！"));
        if (!error.isEmpty())
            return refuse(failed + error);
        QDirIterator it(staging, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString &file : files) {
            const QString ext = QFileInfo(file).suffix().toLower();
            if (ext == QLatin1String("bak"))
                result.items.append({QDir(staging).relativeFilePath(file), 0, file, true});
            else if (ext == QLatin1String("qrt"))
                result.items.append({QFileInfo(file).fileName(), 1, file, true});
        }
        if (files.isEmpty())
            return refuse(QStringLiteral("备份文件是空的，其中没有任何文件！"));
        if (result.items.isEmpty())
            return refuse(QStringLiteral("备份文件中没有数据文件（.bak）或打印样式（.qrt），没有可恢复的内容！"));
    } else {
        return refuse(QStringLiteral("无效的备份文件！"));
    }
    for (const RestoreItem &item : std::as_const(result.items)) {
        if (item.type != 0)
            continue;
        const BackupContent content = ContentOf(item.stagedPath);
        if (desk == Backend::Postgresql && content != BackupContent::ServerDump)
            return refuse(content == BackupContent::DataFile
                              ? DataFileOnServerText()
                              : failed + item.name + QStringLiteral("：不是数据库服务器的备份"));
        if (desk == Backend::Sqlite && content == BackupContent::ServerDump)
            return refuse(ServerDumpOnFileText());
        if (desk == Backend::Postgresql)
            continue; // the restore into a new database checks the dump
        // The page check runs once, on the file that is swapped in (RestoreFiles).
        const QString problem = CheckOwnDataFile(item.stagedPath);
        // The text is made before refuse clears the list that item lives in.
        if (!problem.isEmpty())
            return refuse(failed + item.name + QStringLiteral("：") + problem);
    }
    return result;
}

QString BeforeRestorePath(const QString &dataFile)
{
    return dataFile + QStringLiteral(".before-restore");
}

QString SwapInDataFile(const QString &newFile, const QString &live, const QString &keepAs)
{
    if (!syncPath(newFile))
        return QStringLiteral("无法写入 ") + newFile;
    if (QFileInfo::exists(live)) {
        const QString problem = checkpoint(live);
        if (!problem.isEmpty())
            return problem;
        QFile::remove(keepAs);
        if (::link(QFile::encodeName(live).constData(), QFile::encodeName(keepAs).constData()) != 0)
            return QStringLiteral("无法保留原数据文件：") + errnoText();
        step("kept");
    }
    // One rename: a crash leaves either the old file or the new one under the live name.
    if (::rename(QFile::encodeName(newFile).constData(), QFile::encodeName(live).constData()) != 0)
        return QStringLiteral("无法替换数据文件：") + errnoText();
    step("swapped");
    QFile::remove(live + QStringLiteral("-wal"));
    QFile::remove(live + QStringLiteral("-shm"));
    syncPath(QFileInfo(live).absolutePath());
    return {};
}

namespace {

// A refused data copy goes back to the staging folder, so the dialog's list stays usable.
void putBack(const QString &fresh, const QString &staged)
{
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(staged).constData()) != 0)
        QFile::remove(fresh);
}

// Moves (or, across file systems, copies) a staged data copy to fresh and runs the full check
// there, on the very file that will be swapped in. On a refusal the copy goes back.
void removeWithCompanions(const QString &file)
{
    // A log left beside a killed run's file would be read into the next file of that name.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

QString prepareDataFile(const QString &staged, const QString &fresh)
{
    if (ContentOf(staged) == BackupContent::ServerDump)
        return ServerDumpOnFileText();
    removeWithCompanions(fresh);
    const bool moved = ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(fresh).constData()) == 0;
    if (!moved && !QFile::copy(staged, fresh)) {
        QFile::remove(fresh);
        return QStringLiteral("无法复制数据文件（磁盘已满？）");
    }
    step("moved");
    QString error = CheckDataFileCopy(fresh);
    if (error.isEmpty())
        error = CheckUsableSchema(fresh);
    if (!error.isEmpty()) {
        putBack(fresh, staged);
        return error;
    }
    step("checked");
    return {};
}

// Copies the ticked print styles into printFolder; empty or the error text.
QString restorePrintStyles(const QList<RestoreItem> &items, const QString &printFolder)
{
    for (const RestoreItem &item : items) {
        if (!item.checked || item.type == 0)
            continue;
        QFile source(item.stagedPath);
        QSaveFile target(printFolder + QLatin1Char('/') + QFileInfo(item.name).fileName());
        if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly)
            || target.write(source.readAll()) != source.size() || !target.commit())
            return QStringLiteral("无法恢复打印样式 ") + item.name;
    }
    return {};
}

} // namespace

QString RestoreFiles(const QList<RestoreItem> &items, const QString &dataFile)
{
    // No backup reads the file meanwhile (nor stages beside it), and no connection stays on it.
    const std::unique_lock<std::mutex> backups = LockBackups();
    std::optional<DataFileSwap> swap;
    const QString printFolder = ProgramPath(QStringLiteral("Print"));
    if (!QDir().mkpath(printFolder))
        return QStringLiteral("无法创建目录：") + printFolder;
    const QString fresh = dataFile + QStringLiteral(".restoring");
    const RestoreItem *data = nullptr;
    for (const RestoreItem &item : items) {
        if (item.checked && item.type == 0)
            data = &item;
    }
    // The data copy is checked before anything is replaced, so a refused one changes nothing.
    if (data) {
        swap.emplace();
        const QString error = prepareDataFile(data->stagedPath, fresh);
        if (!error.isEmpty())
            return error;
    }
    if (const QString error = restorePrintStyles(items, printFolder); !error.isEmpty()) {
        if (data)
            putBack(fresh, data->stagedPath);
        return error;
    }
    if (!data)
        return {};
    const QString error = SwapInDataFile(fresh, dataFile, BeforeRestorePath(dataFile));
    if (!error.isEmpty())
        putBack(fresh, data->stagedPath);
    else
        swap->keepPaused(); // the program restarts on the new file
    return error;
}

QString RestoreServerFiles(const QList<RestoreItem> &items, const DatabaseConfig &live)
{
    const std::unique_lock<std::mutex> backups = LockBackups();
    const QString printFolder = ProgramPath(QStringLiteral("Print"));
    if (!QDir().mkpath(printFolder))
        return QStringLiteral("无法创建目录：") + printFolder;
    const RestoreItem *data = nullptr;
    for (const RestoreItem &item : items) {
        if (item.checked && item.type == 0)
            data = &item;
    }
    if (data) {
        // The program's other connections (background reads, the SMS sender) leave the database
        // meanwhile and come back on the restored one.
        const DataFileSwap swap;
        const QString error = RestoreServerDump(data->stagedPath, live);
        if (!error.isEmpty())
            return error;
    }
    return restorePrintStyles(items, printFolder);
}

void RemoveRestoreLeftovers(const QString &dataFile)
{
    QFile::remove(BeforeRestorePath(dataFile));
    removeWithCompanions(dataFile + QStringLiteral(".restoring"));
}

void SetRestoreStepHook(std::function<void(const QString &)> hook)
{
    stepHook = std::move(hook);
}

void ClearStaging(const QString &stagingFolder)
{
    if (!stagingFolder.isEmpty())
        QDir(stagingFolder).removeRecursively();
}

} // namespace qelvo
