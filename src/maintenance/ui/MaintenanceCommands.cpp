/*
 * Provides the maintenance menu commands: backup, backup settings, restore, compaction, repair,
 * clearing data and migration to the server. InstallMaintenance adds each command to the system
 * menu and puts most of them behind an administrator check. Long work runs on a background thread
 * behind the wait window through RunBehindWaitWindow, and TryBehindWaitWindow turns any exception
 * into logged text. BackupScheduler polls for due timed backups, and an exit step makes the exit
 * backup. RestartProgram is called after a successful restore and can be replaced through
 * SetRestartHandler.
 */
#include "maintenance/ui/MaintenanceCommands.h"

#include "maintenance/Backup.h"
#include "maintenance/DataFileTools.h"
#include "maintenance/Restore.h"
#include "maintenance/ui/BackupConfigDialog.h"
#include "maintenance/ui/RestoreDialog.h"
#include "maintenance/ui/ServerMigrationCommand.h"
#include "operators/CurrentOperator.h"
#include "operators/ui/RequireAdministrator.h"
#include "shell/ExitSequence.h"
#include "store/BackgroundWork.h"
#include "store/ErrorLog.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/BusyHint.h"
#include "widgets/GuiThread.h"
#include "widgets/Messages.h"
#include "widgets/WaitWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <atomic>

namespace qelvo {

namespace {

std::function<void()> &restartHandler()
{
    // The handler stays empty until SetRestartHandler gives it one. RestartProgram then falls back
    // to starting a new process.
    static std::function<void()> handler;
    return handler;
}

} // namespace

void RunBehindWaitWindow(QWidget *owner, const QString &text, const std::function<void()> &work)
{
    ShowWaitWindow(owner, text);
    // The guard hides the wait window even when work throws; the exception still reaches the
    // caller.
    const auto hide = qScopeGuard([owner] { HideWaitWindow(owner); });
    RunInBackgroundAndWait(work);
}

// Returns empty on success, otherwise the text that LogException gives for the caught exception.
QString TryBehindWaitWindow(QWidget *owner, const QString &text, const std::function<void()> &work)
{
    try {
        RunBehindWaitWindow(owner, text, work);
        return {};
    } catch (...) {
        return LogException(std::current_exception());
    }
}

void ManualBackup(QWidget *owner)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString proposal = BackupBaseName(CurrentOperator().name, kManualBackup, now) + QStringLiteral(".zip");
    const QString path = GetSaveFileName(owner, QStringLiteral("备份文件"),
                                         BackupFolderFor(BackupConfig()) + QLatin1Char('/') + proposal,
                                         QStringLiteral("备份文件 (*.zip *.ZIP)"));
    // If the user cancels the file dialog, nothing is backed up.
    if (path.isEmpty())
        return;
    const BackupJob job = MakeBackupJob(kManualBackup, now, path);
    QString result;
    const QString failure
        = TryBehindWaitWindow(owner, QStringLiteral("正在备份数据，请稍候......"), [&] { result = RunBackup(job); });
    // A thrown failure shows only a generic message; its details are left to LogException.
    ShowInfo(failure.isEmpty() ? result : QStringLiteral("备份失败！"), owner);
}

void OpenBackupConfig(QWidget *owner)
{
    BackupConfigDialog dialog(owner);
    dialog.exec();
    // Settings are reloaded only after a successful save.
    if (dialog.saved())
        LoadBackupSettings();
}

void OpenRestore(QWidget *owner, TShareDM1 &dm)
{
    RestoreDialog dialog(dm, owner);
    dialog.exec();
    // The program restarts only when the restore succeeded.
    if (dialog.restored())
        RestartProgram();
}

void SetRestartHandler(std::function<void()> handler)
{
    restartHandler() = std::move(handler);
}

// MoreSoft is written before either restart path runs, so the new instance starts with it set.
void RestartProgram()
{
    // The new instance must not be refused as a second one.
    IniFile(ConfigIniPath()).writeInt(QStringLiteral("Other"), QStringLiteral("MoreSoft"), 1);
    if (restartHandler()) {
        restartHandler()();
        return;
    }
    // The new process gets this one's arguments without the program path. exit(0) then ends this
    // instance's event loop.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    QCoreApplication::exit(0);
}

void CompactCommand(QWidget *owner, TShareDM1 &dm)
{
    const QString result = CompactDataFile(dm, [owner](const std::function<void()> &work) {
        RunBehindWaitWindow(owner, QStringLiteral("正在压缩数据，请稍候......"), work);
    });
    ShowInfo(result, owner);
}

void RepairCommand(QWidget *owner, TShareDM1 &dm)
{
    if (Ask(QStringLiteral("确定要修复数据库吗？"), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, owner,
            QStringLiteral("提示"))
        != QMessageBox::Ok)
        return;
    // The progress callback runs on the worker thread and can outlive owner. The QPointer lets the
    // queued update see that owner is gone.
    const QPointer<QWidget> guard(owner);
    // The wait window's text follows the copy; the update never waits for the GUI thread.
    const RepairProgress progress = [guard](const QString &table, qint64 rows) {
        const QString text = QStringLiteral("正在修复数据（表 %1：已复制 %2 行），请稍候......").arg(table).arg(rows);
        // The update is queued to qApp so that the wait window is changed only on the GUI thread.
        QMetaObject::invokeMethod(
            qApp,
            [guard, text] {
                if (WaitWindow *window = guard ? CurrentWaitWindow(guard) : nullptr)
                    window->setText(text);
            },
            Qt::QueuedConnection);
    };
    const RepairReport report = RepairDataFile(
        dm,
        [owner](const std::function<void()> &work) {
            RunBehindWaitWindow(owner, QStringLiteral("正在修复数据，请稍候......"), work);
        },
        progress);
    ShowInfo(report.text, owner);
}

void ClearDataCommand(QWidget *owner, TShareDM1 &dm)
{
    if (Ask(QStringLiteral("清空数据后将不能恢复，请谨慎操作，确定继续吗？"), QMessageBox::Ok | QMessageBox::Cancel,
            QMessageBox::Cancel, owner, QStringLiteral("提示"))
        != QMessageBox::Ok)
        return;
    // An archive of everything first, so that a mistaken clear can be undone by a restore.
    const QDateTime now = QDateTime::currentDateTime();
    // The archive holds this data module's source and is saved under the backup folder, named like
    // a manual backup.
    BackupJob job = MakeBackupJob(kManualBackup, now, {}, dm.source());
    job.archivePath = BackupFolderFor(job.settings) + QLatin1Char('/')
        + BackupBaseName(job.operatorName, kManualBackup, now) + QStringLiteral(".zip");
    BackupOutcome backup;
    const QString failure
        = TryBehindWaitWindow(owner, QStringLiteral("正在备份数据，请稍候......"), [&] { backup = RunBackupJob(job); });
    // An exception counts as a failed backup, and the clear is not run without a good archive.
    if (!failure.isEmpty()) {
        backup.ok = false;
        backup.error = failure;
    }
    if (!backup.ok) {
        ShowInfo(QStringLiteral("清空数据失败！\n详细信息：清空前的备份失败：") + backup.error, owner);
        return;
    }
    ShowBusyHint(QStringLiteral("正在清空数据，请稍候......"));
    // The clear runs on this thread under a busy hint, not behind the wait window.
    const bool ok = ClearData(dm);
    HideBusyHint();
    ShowInfo((ok ? QStringLiteral("清空数据成功！") : QStringLiteral("清空数据失败！"))
                 + QStringLiteral("\n清空前的数据已备份到：") + QDir::toNativeSeparators(backup.archivePath),
             owner);
}

BackupScheduler::BackupScheduler(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    // The scheduler polls every 30 seconds, so a backup starts up to half a minute after its due
    // time.
    m_timer->setInterval(30 * 1000);
    connect(m_timer, &QTimer::timeout, this, [this] { checkDue(QDateTime::currentDateTime()); });
    m_timer->start();
}

// Returns true only when it starts a backup. It returns false while one is running, when neither
// timed kind is on, or when the next time is missing, unparsable or still ahead. For example, a
// job due at 08:00:00 is skipped at 07:59:40 and started at 08:00:10.
bool BackupScheduler::checkDue(const QDateTime &now)
{
    const BackupSettings &s = BackupConfig();
    if (m_running || (s.B_flag1 != 1 && s.B_flag2 != 1) || s.B_nextdate1.isEmpty())
        return false;
    const QDateTime due = QDateTime::fromString(s.B_nextdate1, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!due.isValid() || now < due)
        return false;
    // m_running stays set until finishBackup, so only one timed backup runs at a time.
    m_running = true;
    // When both timed kinds are on, the software-timed kind is used.
    const int kind = s.B_flag1 == 1 ? kSoftTimedBackup : kDbTimedBackup;
    const BackupJob job = MakeBackupJob(kind, now);
    RunInBackground(
        this,
        [job] {
            // The next time is booked even when the backup threw, so that it is not retried
            // every half minute.
            const auto bookNext = qScopeGuard([&job] {
                // For this kind, the next date is the job's start date plus B_intervaldays, at the
                // time stored in B_cfgdate. For example, a start on day D with an interval of 3
                // books day D+3.
                if (job.kind != kDbTimedBackup)
                    return;
                // Kind 1 books its next time itself; this kind moves on the same way.
                const QString time
                    = QDateTime::fromString(job.settings.B_cfgdate, QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                          .time()
                          .toString(QStringLiteral("hh:mm:ss"));
                IniFile(ConfigIniPath())
                    .writeString(
                        QStringLiteral("Bak_Cfg"), QStringLiteral("B_nextdate1"),
                        job.start.date().addDays(job.settings.B_intervaldays).toString(QStringLiteral("yyyy-MM-dd"))
                            + QLatin1Char(' ') + time);
            });
            return RunBackup(job);
        },
        [this](const QString &result) { finishBackup(result); },
        [this](const std::exception_ptr &error) { finishBackup(LogException(error)); });
    return true;
}

void BackupScheduler::finishBackup(const QString &result)
{
    // The reload lets the next check see the B_nextdate1 written during the job.
    LoadBackupSettings();
    m_running = false;
    Q_EMIT backupFinished(result);
}

void InstallMaintenance(QWidget *mainWindow, QMenu *system, TShareDM1 &dm)
{
    LoadBackupSettings();
    // Leftovers and counters are handled only when the data module has a database path.
    if (!dm.databasePath().isEmpty()) {
        RemoveRestoreLeftovers(dm.databasePath());
        RemoveCompactLeftovers(dm.databasePath());
        RemoveStagingLeftovers();
        // A clear by an earlier version left counters behind their tables.
        RunOrLogDbError(QStringLiteral("10001"), [&] { RaiseKeyCounters(dm); });
    }

    auto add = [&](const QString &text, bool admin, bool askAdmin, std::function<void()> command) {
        QAction *action = system->addAction(text);
        QObject::connect(action, &QAction::triggered, mainWindow, [mainWindow, admin, askAdmin, command] {
            // Only commands marked admin go through RequireAdministrator. Only repair passes
            // askAdmin as true.
            if (admin && !RequireAdministrator(mainWindow, askAdmin))
                return;
            command();
        });
    };
    system->addSeparator();
    add(QStringLiteral("清空数据"), true, false, [mainWindow, &dm] { ClearDataCommand(mainWindow, dm); });
    add(QStringLiteral("备份配置"), true, false, [mainWindow] { OpenBackupConfig(mainWindow); });
    add(QStringLiteral("备份数据"), true, false, [mainWindow] { ManualBackup(mainWindow); });
    add(QStringLiteral("恢复数据"), true, false, [mainWindow, &dm] { OpenRestore(mainWindow, dm); });
    // Compaction is the one command open to every operator.
    add(QStringLiteral("压缩数据"), false, false, [mainWindow, &dm] { CompactCommand(mainWindow, dm); });
    add(QStringLiteral("修复数据"), true, true, [mainWindow, &dm] { RepairCommand(mainWindow, dm); });
    add(QStringLiteral("迁移到服务器"), true, false, [mainWindow, &dm] { MigrateToServerCommand(mainWindow, dm); });

    // The exit backup of this window's data module; the module is looked at only while the
    // window still exists (it outlives its window), so a step of a closed window does nothing.
    AddExitStep([window = QPointer<QWidget>(mainWindow), &dm] {
        BackupJob job;
        bool on = false;
        // The window, the settings and the module are looked at on the GUI thread. The backup
        // itself then runs on the thread that runs the exit step.
        RunOnGuiThread([&] {
            on = window && BackupConfig().B_flag0 == 1 && dm.isOpen();
            if (on)
                job = MakeBackupJob(kExitBackup, QDateTime::currentDateTime(), {}, dm.source());
        });
        if (on)
            RunBackup(job);
    });
    // The scheduler is a child of the main window and is deleted with it.
    new BackupScheduler(mainWindow);
}

} // namespace qelvo
