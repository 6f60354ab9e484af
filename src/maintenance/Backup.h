#pragma once

#include "store/DataSource.h"
#include "store/Settings.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>

namespace qelvo {

// The four kinds of backup; the number is what RunBackup takes.
enum BackupKind { kExitBackup = 0, kSoftTimedBackup = 1, kDbTimedBackup = 2, kManualBackup = 3 };

// "退出备份", "软件定时备份", "数据库定时备份", "手动备份".
QString BackupKindText(int kind);

// The backup settings held in memory after LoadBackupSettings (GUI thread; workers take a copy).
BackupSettings &BackupConfig();

// Reads config.ini into BackupConfig() and moves the next timed backup past now (written back).
void LoadBackupSettings(const QDateTime &now = QDateTime::currentDateTime());

// The next timed backup for a time of day ("hh:mm:ss"): the stored value when it lies ahead of
// now with keepAhead set, else today at that time, or today + interval when that time has passed.
QString NextTimedBackup(const QString &stored, const QString &timeOfDay, int intervalDays, const QDateTime &now,
                        bool keepAhead);

// The folder under which each backup and each restore stages its files in a folder of its own.
QString StagingFolder();
// A new, empty folder of its own for one job under StagingFolder(); empty when none can be made.
QString NewStagingFolder(const QString &job);
// Removes what killed jobs left under StagingFolder() (at start-up, when no job runs).
void RemoveStagingLeftovers();
// Waits for a running backup and keeps others out while held (a restore).
std::unique_lock<std::mutex> LockBackups();
// B_path when that folder exists, else the program's "自动备份数据" folder (created).
QString BackupFolderFor(const BackupSettings &settings);
// "24.0_" + operator + "_" + kind text + "_" + yyyymmddhhmmss (+ suffix).
QString BackupBaseName(const QString &operatorName, int kind, const QDateTime &start);

// Everything a backup needs, copied on the GUI thread so the work can run anywhere.
struct BackupJob
{
    int kind = kManualBackup;
    QDateTime start;
    QString archivePath; // kind 3 only
    QString operatorName;
    QString companyName;
    QString dataFile;
    // Where the data lives; when not set, the data file above.
    DataSource source;
    BackupSettings settings;
    // The exit backup waits for a running backup; the others are refused meanwhile.
    bool waitForRunning = false;

    DataSource dataSource() const { return source.isValid() ? source : DataSource::LocalFile(dataFile); }
};

// A job with the current operator, company, data file and BackupConfig() (call on the GUI thread).
// The data is source when given (the data module's), else what config.ini names.
BackupJob MakeBackupJob(int kind, const QDateTime &start, const QString &archivePath = {},
                        const DataSource &source = {});

struct BackupOutcome
{
    bool ok = false;
    QString archivePath; // the new archive
    QString error; // why it failed
    QString mailResult; // empty, skipped or the delivery's error text
    QString ftpResult;
    bool mailSent = false;
    bool ftpSent = false;
};

// Text of a backup refused because another one runs.
QString BackupBusyText();

// Snapshot of the data file (SQLite online backup, never a byte copy), or on a server a dump of
// its database (pg_dump, custom format) under the same entry name, plus the print styles when
// asked, zipped with deflate beside the target and renamed into place only when complete; then
// the xt_baklog row, delivery, retention and the config.ini bookkeeping. Any thread.
BackupOutcome RunBackupJob(const BackupJob &job);

// The routine as the menu and the exit use it: empty on success or an error text; kind 3
// answers "备份成功！" or "备份失败！".
QString RunBackup(const BackupJob &job);

// Whether a file name is one this program gives its archives (BackupBaseName + ".zip").
bool IsOwnArchiveName(const QString &fileName);

// Applies the retention period on a connection of its own: the old rows of xt_baklog go, and
// with them their archives when they lie in backupFolder and carry this program's archive
// names (a row may name any path). Errors go to the error log.
void PurgeOldBackups(const DataSource &source, int retentionDays, const QString &backupFolder,
                     const QDate &today = QDate::currentDate());
void PurgeOldBackups(const QString &dataFile, int retentionDays, const QString &backupFolder);

// Consistent copy of a live SQLite file into target (a single file, rollback journal mode).
// Returns an error text, empty on success.
QString SnapshotDataFile(const QString &source, const QString &target);

// Test seam: runs inside a backup after the files are staged, before zipping.
void SetBackupStagedHook(std::function<void()> hook);

} // namespace qelvo
