/*
 * Packs a folder tree into a ZIP file with libzip, lists an archive's entries, extracts an archive
 * under checks, and empties a folder. ZipFolder walks the tree and adds folders and regular files
 * under names relative to the folder, skipping symbolic links. The archive is only completed at
 * zip_close. ExtractArchive makes two passes. The first checks every entry's name, Unix file type
 * and declared size before anything is written. The second inflates in 1 MiB chunks, counts the
 * bytes against a cap, and on failure removes what it created, newest first.
 */
#include "maintenance/Archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

#include <sys/stat.h>
#include <zip.h>

namespace qelvo {

namespace {

// Builds a zip_error_t from the code that zip_open reports through its out parameter, since no
// archive exists yet to ask. The struct is finalised only after its text has been copied into the
// QString.
QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Reads the archive's last error. Every caller takes this text before zip_discard, because
// discarding frees the archive and the error with it.
QString archiveError(zip_t *archive)
{
    return QString::fromUtf8(zip_error_strerror(zip_get_error(archive)));
}

// An entry name that stays inside the target folder: relative, no "..", no backslash.
bool isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    // Refuses a drive-letter prefix such as "C:x" by testing the second character alone, whatever
    // the first one is.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    // Empty parts are skipped, so "a//b/" yields "a" and "b". The loop then refuses any "." or
    // ".." part, wherever it sits in the name.
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return !parts.isEmpty();
}

} // namespace

// Lists every entry, including hidden and system ones. A real folder goes with all its contents. A
// file or a symbolic link, even one pointing to a folder, goes as a single entry, so a link's
// target is left in place. Failures are ignored.
void EmptyFolder(const QString &folder)
{
    QDir dir(folder);
    for (const QFileInfo &info :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (info.isDir() && !info.isSymLink())
            QDir(info.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(info.absoluteFilePath());
    }
}

QString ZipFolder(const QString &folder, const QString &archivePath)
{
    int code = 0;
    // ZIP_TRUNCATE starts the archive empty even if a file already exists at archivePath. On
    // failure the code from the out parameter becomes the message text.
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return QStringLiteral("无法创建压缩文件 %1：%2").arg(archivePath, zipErrorText(code));

    const QDir base(folder);
    // Hidden entries are included. relativeFilePath gives names with forward slashes, such as
    // "Print/a.txt".
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = base.relativeFilePath(path);
        // Links are tested before isDir, because isDir follows a link that points to a folder.
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            // Folders get entries of their own, so empty folders survive a round trip through
            // ExtractArchive.
            if (zip_dir_add(archive, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0) {
                const QString text = archiveError(archive);
                zip_discard(archive);
                return text;
            }
            continue;
        }
        // Start 0 and length -1 take the whole file. The file's bytes are read when the archive is
        // closed, so the file must still be there at zip_close.
        zip_source_t *source = zip_source_file(archive, QFile::encodeName(path).constData(), 0, -1);
        if (!source) {
            const QString text = archiveError(archive);
            zip_discard(archive);
            return text;
        }
        const zip_int64_t index
            = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // After a failed add the source still belongs to the caller and is freed here. After a
            // successful add the archive owns it.
            zip_source_free(source);
            const QString text = archiveError(archive);
            zip_discard(archive);
            return text;
        }
        // Level 1 favours speed over size. The call's result is not checked.
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    // libzip writes a temporary file beside the target and renames it on success.
    if (zip_close(archive) < 0) {
        // The error text is read before zip_discard frees the archive. Removing archivePath clears
        // anything left at the target after a failed close.
        const QString text = archiveError(archive);
        zip_discard(archive);
        QFile::remove(archivePath);
        return QStringLiteral("写入压缩文件失败：") + text;
    }
    // An empty string means success, matching every error return above.
    return {};
}

bool ListArchive(const QString &archivePath, QList<ArchiveEntry> &entries, QString &error)
{
    // Cleared first. If a stat fails part-way, entries keeps the rows read before the failure.
    // ZIP_CHECKCONS makes the open check the archive's consistency.
    entries.clear();
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        error = zipErrorText(code);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) < 0) {
            error = archiveError(archive);
            zip_discard(archive);
            return false;
        }
        ArchiveEntry entry;
        entry.name = QString::fromUtf8(st.name);
        // A folder is recognised only by the trailing slash of its name. The size is the
        // uncompressed size from the stat.
        entry.isDir = entry.name.endsWith(QLatin1Char('/'));
        entry.size = qint64(st.size);
        entries << entry;
    }
    zip_discard(archive);
    return true;
}

QString ExtractArchive(const QString &archivePath, const QString &folder, qint64 maxBytes, bool *notZip)
{
    // notZip turns true only when zip_open fails. A missing file, an unreadable file and a non-ZIP
    // file all report the same way there.
    if (notZip)
        *notZip = false;
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        if (notZip)
            *notZip = true;
        return zipErrorText(code);
    }
    // Closer discards the archive on every return path, including each early return in both loops.
    struct Closer
    {
        zip_t *a;
        ~Closer() { zip_discard(a); }
    } closer{archive};

    // Check every entry before anything is written.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) < 0)
            return archiveError(archive);
        const QString name = QString::fromUtf8(st.name);
        if (!isSafeEntryName(name))
            return QStringLiteral("压缩文件中的文件名不安全：") + name;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX) {
            // Many zip writers store permission bits alone, without a file type: a regular file.
            const mode_t mode = mode_t(attributes >> 16);
            if ((mode & S_IFMT) != 0 && !S_ISREG(mode) && !S_ISDIR(mode))
                return QStringLiteral("压缩文件中含有链接或特殊文件：") + name;
        }
        total += qint64(st.size);
        // Declared sizes are summed as they go. With maxBytes 100 and two 60-byte entries, the
        // second brings total to 120 and the archive is refused. A size that turns negative as
        // qint64 is refused too.
        if (total > maxBytes || qint64(st.size) < 0)
            return QStringLiteral("压缩文件解压后过大（超过 %1 字节）").arg(maxBytes);
    }

    // The sizes above are what the archive declares; what is written is counted as it is
    // inflated, for the whole archive, against the limit and the free space.
    const QStorageInfo storage(folder);
    // 64 MiB is kept free on the target volume. If the storage info is invalid or free space is
    // unknown, the disk checks are skipped.
    const qint64 reserve = qint64(64) << 20;
    if (storage.isValid() && storage.bytesAvailable() >= 0 && total > storage.bytesAvailable() - reserve)
        return QStringLiteral("磁盘空间不足，无法解压备份文件（需要 %1 字节）").arg(total);
    // cap is the lower of maxBytes and the free space less the reserve, never below zero. With 100
    // MiB free and maxBytes of 1 GiB, cap is 36 MiB.
    qint64 cap = maxBytes;
    if (storage.isValid() && storage.bytesAvailable() >= 0)
        cap = std::min(cap, std::max<qint64>(0, storage.bytesAvailable() - reserve));

    const QDir base(folder);
    QStringList created; // removed again when the extraction stops
    // Undoes the work in reverse creation order, so files go before their folders and each rmdir
    // finds its folder empty. rmdir leaves in place any folder that still holds something not
    // created here.
    const auto fail = [&created](const QString &text) {
        for (auto it = created.crbegin(); it != created.crend(); ++it) {
            if (QFileInfo(*it).isDir())
                QDir().rmdir(*it);
            else
                QFile::remove(*it);
        }
        return text;
    };
    // Collects, outermost first, each folder missing between base and the target, then creates
    // them. For "a/b/" with only base present, missing becomes base/a, base/a/b. The list is added
    // to created even when mkpath fails.
    const auto makePath = [&](const QString &relative) {
        QStringList missing;
        for (QString path = QDir::cleanPath(base.filePath(relative)); !QFileInfo::exists(path) && path != base.path();
             path = QFileInfo(path).path())
            missing.prepend(path);
        const bool ok = base.mkpath(relative);
        created << missing;
        return ok;
    };
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 written = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        // Names passed isSafeEntryName in the first pass. Here each is fetched again by index.
        const QString name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
        const QString target = base.filePath(name);
        if (name.endsWith(QLatin1Char('/'))) {
            if (!makePath(name))
                return fail(QStringLiteral("无法创建目录：") + target);
            continue;
        }
        // Parent folders are made even when the archive has no entry for them. The result is not
        // checked; a failure shows up when the open below fails.
        makePath(QFileInfo(name).path());
        zip_file_t *entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!entry)
            return fail(archiveError(archive));
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            zip_fclose(entry);
            return fail(QStringLiteral("无法写入文件：") + target);
        }
        // The target is recorded only after its open succeeds, so fail removes it along with
        // everything made before.
        created << target;
        for (;;) {
            const zip_int64_t n = zip_fread(entry, buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0) {
                const QString text = QString::fromUtf8(zip_error_strerror(zip_file_get_error(entry)));
                zip_fclose(entry);
                out.close();
                return fail(QStringLiteral("解压 %1 失败：%2").arg(name, text));
            }
            if (n == 0)
                break;
            written += n;
            // written counts across all entries and is checked before each chunk is written.
            // Output therefore never goes past cap. The message depends on whether free space or
            // maxBytes set cap.
            if (written > cap) {
                zip_fclose(entry);
                out.close();
                return fail(cap < maxBytes ? QStringLiteral("磁盘空间不足，无法解压备份文件")
                                           : QStringLiteral("压缩文件解压后过大（超过 %1 字节）").arg(maxBytes));
            }
            if (out.write(buffer.constData(), n) != n) {
                zip_fclose(entry);
                out.close();
                return fail(QStringLiteral("无法写入文件：") + target);
            }
        }
        zip_fclose(entry);
        // flush reports buffered write errors. QFile closes the file in its destructor.
        if (!out.flush())
            return fail(QStringLiteral("无法写入文件：") + target);
    }
    return {};
}

} // namespace qelvo
