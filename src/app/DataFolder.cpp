/*
 * Finds the data folder from the command line, the environment or a default, then checks that the
 * folder and the data file can be written, limiting permissions to the owner along the way.
 * ResolveDataFolder only computes a path. PrepareDataFolder creates the folder, so it runs before
 * CheckDataFileWritable. Both write error only when they return false.
 */
#include "app/DataFolder.h"

#include "store/ShippedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace qelvo {

namespace {

// Used by readOnly, so a file with no write bit counts as read-only even when isWritable says yes.
constexpr QFileDevice::Permissions kAnyWrite
    = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
constexpr QFileDevice::Permissions kOthersAccess = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Not writable for this user, or without any write permission at all: made read-only on
// purpose, which root would otherwise write anyway.
bool readOnly(const QFileInfo &info)
{
    return !info.isWritable() || !(info.permissions() & kAnyWrite);
}

} // namespace

QString ResolveDataFolder(const QStringList &arguments, const QProcessEnvironment &env)
{
    // Index 0 is the program itself; the flag wins over every environment variable.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // A trailing "--data-dir" with no value after it is skipped and the search goes on.
        if (arg == QLatin1String("--data-dir") && i + 1 < arguments.size())
            return QDir::cleanPath(QDir::current().absoluteFilePath(arguments.at(i + 1)));
        // mid(11) drops the 11 characters of "--data-dir=", so "--data-dir=d" gives "d", taken
        // relative to the current folder.
        if (arg.startsWith(QLatin1String("--data-dir=")))
            return QDir::cleanPath(QDir::current().absoluteFilePath(arg.mid(11)));
    }
    const QString home = env.value(QStringLiteral("QELVO_HOME"));
    if (!home.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(home));
    QString dataHome = env.value(QStringLiteral("XDG_DATA_HOME"));
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/qelvo-receipts"));
}

bool PrepareDataFolder(const QString &folder, QString *error)
{
    QDir dir(folder);
    if (!dir.exists()) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("无法创建数据目录：") + folder;
            return false;
        }
        // Only a folder created here is limited to its owner; an existing folder keeps its
        // permissions.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (readOnly(QFileInfo(folder))) {
        *error = QStringLiteral("数据目录只读，无法保存数据：") + folder;
        return false;
    }
    {
        // Catches folders whose permission bits look writable but that refuse new files; the probe
        // is removed on leaving the block.
        QTemporaryFile probe(folder + QStringLiteral("/.write-test-XXXXXX"));
        if (!probe.open()) {
            *error = QStringLiteral("数据目录不可写：") + folder;
            return false;
        }
    }
    const QString readme = folder + QStringLiteral("/自述文件.txt");
    // A failed readme copy does not fail preparation.
    if (!QFile::exists(readme) && QFile::copy(ShippedReadme(), readme))
        QFile::setPermissions(readme, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool CheckDataFileWritable(const QString &dataFile, QString *error)
{
    // Companion files that do not exist yet are skipped.
    for (const QString &path : {dataFile, dataFile + QStringLiteral("-wal"), dataFile + QStringLiteral("-shm")}) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        if (readOnly(info)) {
            *error = QStringLiteral("数据文件只读，无法保存数据：") + path;
            return false;
        }
        // Group and others lose all access; the owner bits stay.
        if (info.permissions() & kOthersAccess)
            QFile::setPermissions(path, info.permissions() & ~kOthersAccess);
    }
    return true;
}

} // namespace qelvo
