#include "app/SingleInstance.h"

#include "store/IniFile.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

namespace qelvo {

SingleInstance::SingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent)
    , m_folder(dataFolder)
{ }

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::serverName() const
{
    const QByteArray digest = QCryptographicHash::hash(m_folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("qelvo-receipts-") + QString::fromLatin1(digest);
}

bool SingleInstance::CheckSingleInstance()
{
    // A restart after a restore: the old process is still ending and lets go of the lock soon.
    // The new one waits for it, and then holds the lock like any start.
    IniFile ini(m_folder + QStringLiteral("/config.ini"));
    int wait = 0;
    if (ini.readInt(QStringLiteral("Other"), QStringLiteral("MoreSoft"), 0) != 0) {
        ini.writeInt(QStringLiteral("Other"), QStringLiteral("MoreSoft"), 0);
        wait = m_restartWaitMs;
    }

    const QString lockPath = m_folder + QStringLiteral("/qelvo-receipts.lock");
    m_lock = std::make_unique<QLockFile>(lockPath);
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(wait)) {
        // Only a lock held by another process means another instance; a lock file that
        // cannot be written (disk full, no permission) must not end the start silently.
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_lockError = QStringLiteral("无法写入锁文件：") + lockPath
                + (m_lock->error() == QLockFile::PermissionError ? QStringLiteral("（没有写入权限）")
                                                                 : QStringLiteral("（磁盘已满或无法写入）"));
            m_lock.reset();
            return false;
        }
        QLocalSocket socket;
        socket.connectToServer(serverName());
        if (socket.waitForConnected(500)) {
            socket.write("activate\n");
            socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
        }
        m_lock.reset();
        return false;
    }

    m_server = new QLocalServer(this);
    QLocalServer::removeServer(serverName());
    if (m_server->listen(serverName())) {
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *s = m_server->nextPendingConnection()) {
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                Q_EMIT activationRequested();
            }
        });
    }
    return true;
}

} // namespace qelvo
