/*
 * Keeps the data folder in one string guarded by a mutex, so any thread can read it.
 * SetProgramFolder stores an absolute, cleaned path.
 */
#include "store/ProgramFolder.h"

#include <QDir>
#include <QMutex>

namespace qelvo {

namespace {
QMutex folderMutex;
QString folderValue;
} // namespace

QString ProgramFolder()
{
    QMutexLocker lock(&folderMutex);
    return folderValue;
}

void SetProgramFolder(const QString &folder)
{
    QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    QMutexLocker lock(&folderMutex);
    folderValue = clean;
}

QString ProgramPath(const QString &relative)
{
    QString rel = relative;
    // Leading slashes are stripped so that "/config.ini" does not produce a double slash.
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return ProgramFolder() + QLatin1Char('/') + rel;
}

} // namespace qelvo
