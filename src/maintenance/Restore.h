#pragma once

#include "store/DatabaseConfig.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace qelvo {

// One restorable file of a backup: a data copy (type 0) or a print style (type 1).
struct RestoreItem
{
    QString name; // file name inside the backup
    int type = 0;
    QString stagedPath; // the extracted copy in the staging folder
    bool checked = true;
    QString description() const; // "数据文件" or "打印样式"
};

struct RestoreInspection
{
    QList<RestoreItem> items;
    QString stagingFolder; // this inspection's own, under StagingFolder(); for ClearStaging
    QString error; // the text shown to the operator, empty when the backup can be restored
};

// Unpacked archives larger than this are refused.
inline constexpr qint64 kRestoreSizeLimit = qint64(16) << 30;

// Unpacks a .zip archive, or copies a bare .bak data copy, into a staging folder of its own.
// A data copy is told by its content: a server dump restores only onto a server (desk), a copy
// of a data file only onto a data file. On a file, every data copy must be a readable data file of this program
// (quick_check and the check of tables and columns follow in RestoreFiles, on the file that is swapped in). The bytes
// written are counted as they are inflated: an archive that declares less than it holds stops at maxBytes.
RestoreInspection InspectBackup(const QString &path, qint64 maxBytes = kRestoreSizeLimit,
                                Backend desk = Backend::Sqlite);

// Empty when path is a readable data file of this program (its schema; no full check).
QString CheckOwnDataFile(const QString &path);
// Every table with its columns, in lower case.
using SchemaColumns = QMap<QString, QSet<QString>>;
// The refusal naming what present lacks of wanted (the first few, then how many); empty when nothing.
QString MissingSchemaText(const SchemaColumns &wanted, const SchemaColumns &present);

// Runs the upgrade steps a login runs on path, then checks that every table and column of a new
// data file of this version is there. Empty, or the refusal text listing what is missing.
QString CheckUsableSchema(const QString &path);

// CheckOwnDataFile plus quick_check: every page, record and constraint is read, only the match of
// index entries to their rows is left out (a quarter of the time; the archive's checksums
// already vouch that the bytes are the ones backed up).
QString CheckDataFileCopy(const QString &path);

// What integrity_check (Full) or quick_check reports; empty for a sound file. error is set when
// the file cannot be opened.
enum class CheckDepth { Quick, Full };
QStringList IntegrityProblems(const QString &path, QString &error, CheckDepth depth = CheckDepth::Full);

// The previous data file kept beside the live one after a restore (until the next start).
QString BeforeRestorePath(const QString &dataFile);

// Replaces live with newFile in one rename, keeping the previous file as keepAs (a hard link, so
// the live name never goes missing). Every connection to live must be closed. Returns an error text.
QString SwapInDataFile(const QString &newFile, const QString &live, const QString &keepAs);

// Copies the ticked print styles into the print-style folder and the ticked data copy over
// dataFile: the staged copy is moved beside dataFile, checked with quick_check and swapped
// in (its tables and columns checked too); on a refusal it goes back to the staging folder. The
// caller's own connection to dataFile must be closed; the others are closed here (DataFileSwap)
// and stay closed after a swap, as the program restarts. A running backup is waited for.
// Returns an error message, empty on success.
QString RestoreFiles(const QList<RestoreItem> &items, const QString &dataFile);

// The same onto the server database live: the ticked dump is restored into a new database that
// replaces the live one (RestoreServerDump), then the print styles are copied. The caller's own
// connections to live must be closed; the others of this program are paused meanwhile.
QString RestoreServerFiles(const QList<RestoreItem> &items, const DatabaseConfig &live);

// Removes the "before restore" file and a new file that a killed restore left (at start-up).
void RemoveRestoreLeftovers(const QString &dataFile);

// Test seam: called with "moved", "checked", "kept" and "swapped" as a restore goes on.
void SetRestoreStepHook(std::function<void(const QString &step)> hook);

// Removes an inspection's staging folder (the dialog closes or inspects another backup).
void ClearStaging(const QString &stagingFolder);

} // namespace qelvo
