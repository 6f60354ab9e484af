#pragma once

#include <QString>
#include <QStringList>

namespace qelvo {

// Zips every file and folder below folder into archivePath (deflate, level 1 for speed).
// The archive is written to a temporary file beside the target and renamed into place only
// when complete, so a failure leaves no half-written archive. Returns an error text.
QString ZipFolder(const QString &folder, const QString &archivePath);

struct ArchiveEntry
{
    QString name;
    bool isDir = false;
    qint64 size = 0;
};

// Lists the entries of an archive; false with error set when it is not a readable ZIP file.
bool ListArchive(const QString &archivePath, QList<ArchiveEntry> &entries, QString &error);

// Extracts an archive into folder. Refuses (before writing anything) entries whose names leave
// the folder (absolute paths, "..", backslashes, drive letters), links and other special
// entries, and archives whose total unpacked size exceeds maxBytes. Returns an error text.
QString ExtractArchive(const QString &archivePath, const QString &folder, qint64 maxBytes, bool *notZip = nullptr);

// Removes everything inside folder, keeping the folder itself.
void EmptyFolder(const QString &folder);

} // namespace qelvo
