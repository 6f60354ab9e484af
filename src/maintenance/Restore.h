#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qelvo {

// One restorable file of a backup: a data copy (type 0) or a print style (type 1).
struct RestoreItem
{
    QString name;       // file name inside the backup
    int type = 0;
    QString stagedPath; // the extracted copy in the staging folder
    bool checked = true;
    QString description() const; // "数据文件" or "打印样式"
};

struct RestoreInspection
{
    QList<RestoreItem> items;
    QString error; // the text shown to the operator, empty when the backup can be restored
};

// Unpacked archives larger than this are refused.
inline constexpr qint64 kRestoreSizeLimit = qint64(16) << 30;

// Empties the staging folder and unpacks a .zip archive or copies a bare .bak data copy into it.
// Every data copy must be a data file of this program passing integrity_check.
RestoreInspection InspectBackup(const QString &path, qint64 maxBytes = kRestoreSizeLimit);

// Empty when path is a readable data file of this program that passes integrity_check.
QString CheckDataFileCopy(const QString &path);

// What integrity_check reports; empty for a sound file. error is set when the file cannot be opened.
QStringList IntegrityProblems(const QString &path, QString &error);

// The previous data file kept beside the live one after a restore (until the next start).
QString BeforeRestorePath(const QString &dataFile);

// Replaces live with newFile in one rename, keeping the previous file as keepAs (a hard link, so
// the live name never goes missing). Every connection to live must be closed. Returns an error text.
QString SwapInDataFile(const QString &newFile, const QString &live, const QString &keepAs);

// Copies the ticked print styles into the print-style folder and the ticked data copy over
// dataFile (a new file first, swapped in when complete). Every connection to dataFile must be
// closed. Returns an error message, empty on success.
QString RestoreFiles(const QList<RestoreItem> &items, const QString &dataFile);

// Empties the staging folder (the dialog closes).
void ClearStaging();

} // namespace qelvo
