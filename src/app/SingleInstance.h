#pragma once

#include <QLockFile>
#include <QObject>
#include <memory>

class QLocalServer;

namespace qelvo {

// One running program per data folder. A second start tells the first to come forward
// and ends silently. The MoreSoft mark in config.ini (written by restore before it restarts
// the program) makes the next start wait a few seconds for the old process to let go of the
// lock; it holds the lock afterwards like any start.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process may run. False when another one runs, or when the lock could
    // not be written (lockError() then says why).
    bool CheckSingleInstance();
    QString lockError() const { return m_lockError; }

Q_SIGNALS:
    void activationRequested();

private:
    QString serverName() const;

    QString m_folder;
    QString m_lockError;
    int m_restartWaitMs = 5000;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace qelvo
