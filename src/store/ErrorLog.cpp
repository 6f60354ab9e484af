/*
 * Formats error lines and appends them to a per-day file in the ErrorLog folder under the program
 * folder, encoding UTF-16LE by hand with a byte-order mark only at a file's start. LogError skips
 * any message equal to kAlreadyLogged, the text AlreadyLoggedError carries, so an error is logged
 * once.
 */
#include "store/ErrorLog.h"

#include "store/ProgramFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

namespace qelvo {

namespace {
// One lock for the whole process: an entry is written whole before the next starts.
QMutex appendMutex;
} // namespace

AlreadyLoggedError::AlreadyLoggedError()
    : AppError(QString::fromUtf8(kAlreadyLogged))
{ }

QString ErrorLogLine(const QString &code, const QString &message)
{
    return QLatin1Char('[') + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + QStringLiteral("]\t错误代码：") + code + QStringLiteral("\t错误信息：") + message + QStringLiteral("\r\n");
}

void AppendErrorLog(const QString &text)
{
    const QString folder = ProgramPath(QStringLiteral("ErrorLog"));
    // Nothing is written when the program folder is unknown or the log folder cannot be made.
    if (ProgramFolder().isEmpty() || !QDir().mkpath(folder))
        return;
    const QString name = folder + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".txt");

    QByteArray bytes;
    bytes.reserve(text.size() * 2 + 2);
    // Locked before the file's size is checked, so two threads cannot both see a new file and both
    // write a byte-order mark.
    QMutexLocker lock(&appendMutex);
    QFile file(name);
    const bool isNew = !file.exists() || file.size() == 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (isNew)
        bytes.append("\xFF\xFE", 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Low byte first: 'A' (U+0041) becomes 41 00.
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    }
    file.write(bytes);
    file.close();
}

void LogError(const QString &code, const QString &message)
{
    if (message == QString::fromUtf8(kAlreadyLogged))
        return;
    AppendErrorLog(ErrorLogLine(code, message));
}

} // namespace qelvo
