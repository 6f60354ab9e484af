#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QDateTime;
class QMenu;
class QTimer;
class QWidget;

namespace qelvo {

class TShareDM1;

// Runs work on a thread of its own behind the wait window over owner; the GUI thread keeps
// painting meanwhile. Returns when the work is done; what the work threw is thrown again here.
void RunBehindWaitWindow(QWidget *owner, const QString &text, const std::function<void()> &work);
// The same for callers that report a failure as text: empty when the work ended normally,
// else the text of what it threw (written to the error log).
QString TryBehindWaitWindow(QWidget *owner, const QString &text, const std::function<void()> &work);

// The commands of the system menu.
void ManualBackup(QWidget *owner); // "备份数据"
void OpenBackupConfig(QWidget *owner); // "备份配置"
void OpenRestore(QWidget *owner, TShareDM1 &dm); // "恢复数据"
void CompactCommand(QWidget *owner, TShareDM1 &dm); // "压缩数据"
void RepairCommand(QWidget *owner, TShareDM1 &dm); // "修复数据"
void ClearDataCommand(QWidget *owner, TShareDM1 &dm); // "清空数据"

// What a finished restore does: by default writes the single-instance pass and starts the
// program again; tests put their own in place.
void SetRestartHandler(std::function<void()> handler);
void RestartProgram();

// Starts the timed backups when they are due: the timer runs on the GUI thread, the backup
// itself on a thread of its own.
class BackupScheduler : public QObject
{
    Q_OBJECT
public:
    explicit BackupScheduler(QObject *parent = nullptr);
    // Runs a due backup now (the timer calls it); true when one was started.
    bool checkDue(const QDateTime &now);
    bool running() const { return m_running; }

Q_SIGNALS:
    // Empty, or why the backup failed (its error, or the text of what it threw).
    void backupFinished(const QString &result);

private:
    void finishBackup(const QString &result);

    QTimer *m_timer = nullptr;
    bool m_running = false;
};

// Loads the backup settings, removes the copy kept by the last restore, adds the maintenance
// commands to the system menu, registers the exit backup and starts the scheduler.
void InstallMaintenance(QWidget *mainWindow, QMenu *systemMenu, TShareDM1 &dm);

} // namespace qelvo
