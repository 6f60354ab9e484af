/*
 * Runs backups of the program's data and keeps their records. MakeBackupJob copies the operator,
 * the company and BackupConfig() on the GUI thread. RunBackupJob then takes the shared mutex,
 * stages a snapshot of the data (SQLite online backup or a server dump) in a staging folder of its
 * own, and optionally the print styles. It zips them, adds an xt_baklog row, passes the archive to
 * mail and FTP delivery when configured, purges old archives and updates config.ini. The mutex,
 * staged hook and connection counter are shared by every job in the process. The schedule helpers
 * compute the next timed backup and write it back.
 */
#include "maintenance/Backup.h"

#include "maintenance/Archive.h"
#include "maintenance/Delivery.h"
#include "maintenance/ServerMaintenance.h"
#include "operators/CurrentOperator.h"
#include "store/CompanyInfo.h"
#include "store/DataFileGate.h"
#include "store/ErrorLog.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>
#include <sqlite3.h>

namespace qelvo {

namespace {

std::mutex backupMutex; // one backup at a time; a restore waits for it too
// Set through SetBackupStagedHook and called inside RunBackupJob while the mutex and the data-file
// use are held.
std::function<void()> stagedHook;
// Atomic, so jobs on different threads get distinct names. The counter is incremented before use,
// so the first suffix is "_1".
std::atomic<int> connectionCounter{0};

QString uniqueConnectionName(const QString &prefix)
{
    return prefix + QStringLiteral("_%1").arg(++connectionCounter);
}

// File names must not gain folders from an operator name.
QString fileSafe(QString text)
{
    // Replaces each slash, backslash and NUL with an underscore, so "a/b" becomes "a_b".
    for (QChar &c : text) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('_');
    }
    return text;
}

bool copyFolder(const QString &from, const QString &to)
{
    // A missing source counts as success, so a backup without a print folder still goes ahead.
    // Hidden files are not listed, and the first failed mkpath or copy ends the walk with false.
    QDir source(from);
    if (!source.exists())
        return true;
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(path);
        if (it.fileInfo().isSymLink())
            continue;
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// A backup killed while zipping leaves the zip library's temporary file (the archive's name
// plus six characters) beside the archive; only names this program gives are touched.
void removeUnfinishedArchives(const QString &folder)
{
    // The glob narrows the listing. The expression then demands the program's prefix, ".zip", a
    // dot and exactly six letters or digits, so a finished archive is never matched.
    static const QRegularExpression unfinished(QStringLiteral("^24\\.0_.+\\.zip\\.[A-Za-z0-9]{6}$"));
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("24.0_*.zip.*")}, QDir::Files | QDir::Hidden)) {
        if (unfinished.match(name).hasMatch())
            QFile::remove(dir.filePath(name));
    }
}

void writeBookkeeping(const BackupJob &job)
{
    IniFile ini(ConfigIniPath());
    const QDateTime now = QDateTime::currentDateTime();
    // An exit backup stamps B_lastdate0 with the current time. A soft timed backup keeps the time
    // of day from B_cfgdate. With time 21:30:00 and an interval of 7, it writes today 21:30:00 as
    // the last run and the date seven days on, at 21:30:00, as the next. Other kinds write
    // nothing.
    if (job.kind == kExitBackup) {
        ini.writeString(QStringLiteral("Bak_Cfg"), QStringLiteral("B_lastdate0"),
                        now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    } else if (job.kind == kSoftTimedBackup && !job.settings.B_cfgdate.isEmpty()) {
        const QString time = QDateTime::fromString(job.settings.B_cfgdate, QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                 .time()
                                 .toString(QStringLiteral("hh:mm:ss"));
        const QDate today = now.date();
        ini.writeString(QStringLiteral("Bak_Cfg"), QStringLiteral("B_lastdate1"),
                        today.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time);
        ini.writeString(QStringLiteral("Bak_Cfg"), QStringLiteral("B_nextdate1"),
                        today.addDays(job.settings.B_intervaldays).toString(QStringLiteral("yyyy-MM-dd"))
                            + QLatin1Char(' ') + time);
    }
}

} // namespace

QString BackupKindText(int kind)
{
    // Any number other than 0 to 2, including 3, gets the manual text.
    switch (kind) {
    case kExitBackup: return QStringLiteral("退出备份");
    case kSoftTimedBackup: return QStringLiteral("软件定时备份");
    case kDbTimedBackup: return QStringLiteral("数据库定时备份");
    default: return QStringLiteral("手动备份");
    }
}

BackupSettings &BackupConfig()
{
    // A function-local static, built on first use; every caller shares this one instance.
    static BackupSettings settings;
    return settings;
}

QString NextTimedBackup(const QString &stored, const QString &timeOfDay, int intervalDays, const QDateTime &now,
                        bool keepAhead)
{
    // With nothing stored and timeOfDay 09:00:00, a now of 10:00 gives today plus intervalDays at
    // 09:00:00, and a now of 08:00 gives today at 09:00:00. A stored value that fails to parse, or
    // lies before now, is replaced by today plus the interval. Otherwise keepAhead returns it
    // unchanged, and without keepAhead its date is kept with timeOfDay as the time.
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const QString today = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString later = now.date().addDays(intervalDays).toString(QStringLiteral("yyyy-MM-dd"));
    if (stored.isEmpty()) {
        const QString candidate = today + QLatin1Char(' ') + timeOfDay;
        return QDateTime::fromString(candidate, format) < now ? later + QLatin1Char(' ') + timeOfDay : candidate;
    }
    const QDateTime storedTime = QDateTime::fromString(stored, format);
    if (!storedTime.isValid() || storedTime < now)
        return later + QLatin1Char(' ') + timeOfDay;
    if (keepAhead)
        return stored;
    return storedTime.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + timeOfDay;
}

void LoadBackupSettings(const QDateTime &now)
{
    BackupSettings settings = ReadBackupSettings();
    // The next run is recomputed only when B_cfgdate holds a valid time. config.ini is written
    // only when the value changes. The whole struct then replaces BackupConfig().
    if (!settings.B_cfgdate.isEmpty()) {
        const QTime time = QDateTime::fromString(settings.B_cfgdate, QStringLiteral("yyyy-MM-dd hh:mm:ss")).time();
        if (time.isValid()) {
            const QString next = NextTimedBackup(settings.B_nextdate1, time.toString(QStringLiteral("hh:mm:ss")),
                                                 settings.B_intervaldays, now, true);
            if (next != settings.B_nextdate1) {
                settings.B_nextdate1 = next;
                IniFile(ConfigIniPath()).writeString(QStringLiteral("Bak_Cfg"), QStringLiteral("B_nextdate1"), next);
            }
        }
    }
    BackupConfig() = settings;
}

QString StagingFolder()
{
    return ProgramPath(QStringLiteral("T_Zip"));
}

QString NewStagingFolder(const QString &job)
{
    const QString root = StagingFolder();
    if (!QDir().mkpath(root))
        return {};
    // Up to 100 tries with a random base-36 suffix. mkdir fails on a folder that already exists,
    // so a name another job holds is never reused. The result is empty when the root can't be made
    // or every try collides.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString folder = root + QLatin1Char('/') + job + QLatin1Char('_')
            + QString::number(QRandomGenerator::global()->generate64(), 36);
        if (QDir().mkdir(folder))
            return folder;
    }
    return {};
}

void RemoveStagingLeftovers()
{
    // Empties the staging root but keeps the root itself. A job running at that moment would lose
    // its staged files.
    EmptyFolder(StagingFolder());
}

std::unique_lock<std::mutex> LockBackups()
{
    // A blocking lock on the same mutex RunBackupJob takes. It is released when the returned lock
    // is destroyed.
    return std::unique_lock<std::mutex>(backupMutex);
}

QString BackupFolderFor(const BackupSettings &settings)
{
    // A configured path that doesn't exist falls back to the program folder. The mkpath result is
    // not checked.
    if (!settings.B_path.isEmpty() && QDir(settings.B_path).exists())
        return QDir::cleanPath(settings.B_path);
    const QString folder = ProgramPath(QStringLiteral("自动备份数据"));
    QDir().mkpath(folder);
    return folder;
}

QString BackupBaseName(const QString &operatorName, int kind, const QDateTime &start)
{
    // Operator "a/b" with kind 1 gives "24.0_a_b_", then the kind text, "_" and 14 digits of the
    // start time. Adding ".zip" gives a name IsOwnArchiveName accepts.
    return QStringLiteral("24.0_") + fileSafe(operatorName) + QLatin1Char('_') + BackupKindText(kind) + QLatin1Char('_')
        + start.toString(QStringLiteral("yyyyMMddhhmmss"));
}

BackupJob MakeBackupJob(int kind, const QDateTime &start, const QString &archivePath, const DataSource &source)
{
    BackupJob job;
    job.kind = kind;
    job.start = start;
    job.archivePath = archivePath;
    job.operatorName = CurrentOperator().name;
    job.companyName = CompanyName();
    job.settings = BackupConfig();
    // The file the data module opens at start-up and after a restore.
    job.dataFile = ProgramPath(QString::fromUtf8(kDataFileName));
    // An invalid source falls back to what config.ini configures for the data file. dataSource()
    // later falls back to the local file instead.
    job.source = source.isValid() ? source : DataSource::Configured(job.dataFile);
    // Only the exit backup waits for a running one; every other kind is refused while one runs.
    job.waitForRunning = kind == kExitBackup;
    return job;
}

QString BackupBusyText()
{
    return QStringLiteral("另一个备份正在进行，请稍后再试！");
}

void SetBackupStagedHook(std::function<void()> hook)
{
    stagedHook = std::move(hook);
}

QString SnapshotDataFile(const QString &source, const QString &target)
{
    // The target is removed first, and again on any failure, so a failed snapshot leaves nothing
    // at target.
    QFile::remove(target);
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    QString error;
    // A null handle means sqlite3_open_v2 could not even allocate one, so there is no message to
    // read.
    auto fail = [&](sqlite3 *db, const QString &what) {
        error = what + QStringLiteral("：") + QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    };
    // Opened without CREATE: a missing data file is an error, not a new empty file.
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        fail(from, QStringLiteral("无法打开数据文件"));
    } else if (sqlite3_open_v2(QFile::encodeName(target).constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               nullptr)
               != SQLITE_OK) {
        fail(to, QStringLiteral("无法创建备份文件"));
    } else {
        // Waits up to ten seconds on a busy source before a step reports SQLITE_BUSY.
        sqlite3_busy_timeout(from, 10000);
        sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup) {
            fail(to, QStringLiteral("备份失败"));
        } else {
            // One step over all pages: a single read transaction, so the copy is one moment's state.
            int rc = sqlite3_backup_step(backup, -1);
            // The whole copy is retried every 50 ms for as long as another connection keeps the
            // source busy or locked, with no limit on the retries.
            while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                sqlite3_sleep(50);
                rc = sqlite3_backup_step(backup, -1);
            }
            // finish is called in every case to release the backup object. rc alone decides
            // success.
            sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE)
                fail(to, QStringLiteral("备份失败"));
            // The copy travels alone: no WAL file beside it.
            else if (sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
                fail(to, QStringLiteral("备份失败"));
        }
    }
    // sqlite3_close_v2 accepts a null handle, so both are closed whichever branch ran.
    sqlite3_close_v2(from);
    sqlite3_close_v2(to);
    if (!error.isEmpty())
        QFile::remove(target);
    return error;
}

bool IsOwnArchiveName(const QString &fileName)
{
    // Anchored at both ends. Only a BackupBaseName result plus ".zip" matches: one of the four
    // kind texts and exactly 14 digits.
    static const QRegularExpression name(
        QStringLiteral("^24\\.0_.+_(退出备份|软件定时备份|数据库定时备份|手动备份)_\\d{14}\\.zip$"));
    return name.match(fileName).hasMatch();
}

void PurgeOldBackups(const QString &dataFile, int retentionDays, const QString &backupFolder)
{
    // The date defaults to today.
    PurgeOldBackups(DataSource::LocalFile(dataFile), retentionDays, backupFolder);
}

void PurgeOldBackups(const DataSource &source, int retentionDays, const QString &backupFolder, const QDate &today)
{
    // A retention of zero keeps every archive and row.
    if (retentionDays == 0)
        return;
    // Empty when the folder doesn't exist. No file is then deleted, but the old rows still go.
    const QString folder = QFileInfo(backupFolder).canonicalFilePath();
    // A connection name of its own, so this pool never shares a connection with the data module or
    // another job.
    const QString name = uniqueConnectionName(QStringLiteral("Pool_Clt_DBName_24.0"));
    try {
        TShareDM1 pool(name);
        pool.connect(source);
        Transaction transaction(pool);
        QList<QPair<qint64, QString>> rows;
        // Older than retentionDays whole days by the day of bakdate ("yyyy-MM-dd hh:mm:ss"): the
        // day, compared as text, lies before today - retentionDays.
        const QString cutOff = today.addDays(-retentionDays).toString(QStringLiteral("yyyy-MM-dd"));
        QSqlQuery &q = pool.readOrThrow(QStringLiteral("select baklogid,bakfile from xt_baklog where bakdate like "
                                                       "'____-__-__%' and substr(bakdate,1,10)<? order by bakdate"),
                                        {cutOff});
        while (q.next())
            rows.append({q.value(0).toLongLong(), q.value(1).toString()});
        // Rows are gathered and the query finished before any delete runs on the same connection.
        q.finish();
        for (const auto &row : rows) {
            // The log row may name any path (a restored file brings its own rows): only an
            // archive of this program in the backup folder goes.
            const QFileInfo file(QDir::fromNativeSeparators(row.second));
            if (!row.second.isEmpty() && !folder.isEmpty() && file.isFile() && !file.isSymLink()
                && QFileInfo(file.absolutePath()).canonicalFilePath() == folder && IsOwnArchiveName(file.fileName()))
                QFile::remove(file.absoluteFilePath());
            // The row is deleted whether or not its file qualified for removal.
            pool.writeOrThrow(QStringLiteral("delete from xt_baklog where baklogid=?"), {row.first});
        }
        transaction.commit();
    } catch (const DbError &e) {
        LogError(QStringLiteral("L_10000"), e.message());
    }
}

BackupOutcome RunBackupJob(const BackupJob &job)
{
    BackupOutcome outcome;
    // Deferred, so waitForRunning can choose between a blocking lock and a refusal.
    std::unique_lock<std::mutex> lock(backupMutex, std::defer_lock);
    if (job.waitForRunning)
        lock.lock();
    else if (!lock.try_lock()) {
        outcome.error = BackupBusyText();
        return outcome;
    }

    const DataSource source = job.dataSource();
    // The data file stays put while it is read and the log row written (a compact or restore waits).
    std::optional<DataFileUse> use;
    // Kept in an optional so it can be released once the log row is in. A fresh DataFileUse covers
    // only the purge.
    use.emplace();
    const QString staging = NewStagingFolder(QStringLiteral("backup"));
    const QString baseName = BackupBaseName(job.operatorName, job.kind, job.start);
    QString archive = job.archivePath;
    // Only a manual job uses archivePath as given. The other kinds always build the name from the
    // backup folder and BackupBaseName.
    if (job.kind != kManualBackup)
        archive = BackupFolderFor(job.settings) + QLatin1Char('/') + baseName + QStringLiteral(".zip");

    if (archive.isEmpty()) {
        outcome.error = QStringLiteral("没有指定备份文件");
    } else if (staging.isEmpty()) {
        outcome.error = QStringLiteral("无法创建目录：") + StagingFolder();
    } else {
        // Clears temporary files that killed zips left in the target folder before a new one is
        // written there.
        removeUnfinishedArchives(QFileInfo(archive).absolutePath());
        // The entry keeps its name on a server; its first bytes tell what it holds.
        const QString dataEntry = staging + QLatin1Char('/') + baseName + QStringLiteral("_data.bak");
        // A server backend is dumped, anything else is snapshotted. Both write to the same entry
        // name.
        outcome.error = source.backend == Backend::Postgresql ? DumpServerDatabase(source.server, dataEntry)
                                                              : SnapshotDataFile(source.file, dataEntry);
        if (outcome.error.isEmpty() && job.settings.B_print0 == 1
            && !copyFolder(ProgramPath(QStringLiteral("Print")), staging + QStringLiteral("/Print")))
            outcome.error = QStringLiteral("复制打印样式失败");
        if (outcome.error.isEmpty() && stagedHook)
            stagedHook();
        if (outcome.error.isEmpty())
            outcome.error = ZipFolder(staging, archive);
        if (outcome.error.isEmpty()) {
            try {
                TShareDM1 dm(uniqueConnectionName(QStringLiteral("BackupLog")));
                dm.connect(source);
                // The row goes in through a connection of its own. A key of 0 reports the insert
                // as failed with the module's last error.
                const qint64 key = dm.InsertWithNewKey(
                    QStringLiteral("xt_baklog"), QStringLiteral("accountname,bakdate,bakfile,operator,baklogid"),
                    QStringLiteral("?,?,?,?"),
                    {BackupKindText(job.kind), job.start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                     QDir::toNativeSeparators(QFileInfo(archive).absoluteFilePath()), job.operatorName});
                if (key == 0)
                    outcome.error = dm.lastError();
            } catch (const DbError &e) {
                outcome.error = e.message();
            }
        }
        // The staging folder is removed whether or not the steps above succeeded.
        QDir(staging).removeRecursively();
    }
    use.reset();

    // Success also needs the archive to exist on disk, so a clean error but a missing file gets
    // the file-missing text below.
    outcome.ok = outcome.error.isEmpty() && QFileInfo::exists(archive);
    if (outcome.ok) {
        outcome.archivePath = QFileInfo(archive).absoluteFilePath();
        // Delivery failures are logged by the delivery and do not fail the backup.
        DeliveryRequest request;
        request.archivePath = outcome.archivePath;
        request.companyName = job.companyName;
        if (MailConfigured(job.settings)) {
            outcome.mailResult = SendBackupMail(job.settings, request);
            outcome.mailSent = outcome.mailResult.isEmpty();
        }
        if (FtpConfigured(job.settings)) {
            outcome.ftpResult = UploadBackupFtp(job.settings, request);
            outcome.ftpSent = outcome.ftpResult.isEmpty();
        }
        // Holds the data file only while the purge reads and deletes rows.
        const DataFileUse again;
        PurgeOldBackups(source, job.settings.B_retentiondays, BackupFolderFor(job.settings));
    } else if (outcome.error.isEmpty()) {
        outcome.error = QStringLiteral("备份文件不存在");
    }
    if (!outcome.ok)
        LogError(QStringLiteral("B_10000"), QStringLiteral("备份失败：") + outcome.error);
    // The bookkeeping is written after failures too, so a failed timed run still moves its next
    // date on.
    writeBookkeeping(job);
    return outcome;
}

QString RunBackup(const BackupJob &job)
{
    const BackupOutcome outcome = RunBackupJob(job);
    // A manual job passes the busy text through and turns every other result into a plain success
    // or failure text. Other kinds return the error itself.
    if (job.kind == kManualBackup) {
        if (!outcome.ok && outcome.error == BackupBusyText())
            return outcome.error;
        return outcome.ok ? QStringLiteral("备份成功！") : QStringLiteral("备份失败！");
    }
    return outcome.ok ? QString() : outcome.error;
}

} // namespace qelvo
