/*
 * Finds the read-only files that ship with the program, on disk where possible and otherwise in
 * the Qt resources built into the library. ShippedFolder first tries the installed share folder
 * and then the executable's own folder, and accepts either only when it holds the sample print
 * template. The path getters fall back to ":/qelvo/..." resource paths when neither folder
 * qualifies. The readers register the resources once before opening them.
 */
#include "store/ShippedFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// The core is a static library: its resources are registered by hand.
static void initPackagingResources()
{
    // Kept outside the namespace, because Q_INIT_RESOURCE cannot be used inside one.
    Q_INIT_RESOURCE(packaging);
}

namespace qelvo {

namespace {

// Every layout carries the sample template; a folder without it is not one of ours.
bool holdsShippedFiles(const QString &folder)
{
    return QFileInfo::exists(folder + QStringLiteral("/Print_bak/Sample.qrt"));
}

void ensureResources()
{
    // The initialiser of a static local runs once, on the first call, so the resources are
    // registered a single time.
    static const bool done = (initPackagingResources(), true);
    Q_UNUSED(done);
}

} // namespace

QString ShippedFolder(const QString &binDir)
{
    // For example, binDir /usr/bin gives /usr/share/qelvo-receipts.
    const QString installed = QDir::cleanPath(binDir + QStringLiteral("/../share/") + QLatin1String(kShareFolderName));
    if (holdsShippedFiles(installed))
        return installed;
    const QString beside = QDir::cleanPath(binDir);
    if (holdsShippedFiles(beside))
        return beside;
    // An empty result tells the callers to use the copies built into the program.
    return QString();
}

QString ShippedFolder()
{
    return ShippedFolder(QCoreApplication::applicationDirPath());
}

QString ShippedPrintFolder()
{
    const QString folder = ShippedFolder();
    return folder.isEmpty() ? QStringLiteral(":/qelvo/print") : folder;
}

QString ShippedReadme()
{
    const QString folder = ShippedFolder();
    const QString onDisk = folder + QStringLiteral("/自述文件.txt");
    return !folder.isEmpty() && QFileInfo::exists(onDisk) ? onDisk : QStringLiteral(":/qelvo/readme.txt");
}

QString ReleaseNotesText()
{
    ensureResources();
    QFile file(QStringLiteral(":/qelvo/release-notes.txt"));
    // When the resource cannot be opened, the text is empty.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QIcon ProgramIcon()
{
    ensureResources();
    return QIcon(QStringLiteral(":/qelvo/qelvo-receipts.svg"));
}

} // namespace qelvo
