/*
 * Copies this desk's local data file into an empty server database. The command refuses when the
 * module already uses a server. It takes the server settings from the connection dialog without
 * saving them and asks for confirmation. It then runs MigrateToServer on a background worker while
 * a progress window follows the copy table by table. At the end it shows the report's text, plus a
 * note on whether this desk's settings were switched.
 */
#include "maintenance/ui/ServerMigrationCommand.h"

#include "maintenance/ServerMigration.h"
#include "store/BackgroundWork.h"
#include "store/DataSource.h"
#include "store/DatabaseConfig.h"
#include "store/ShareDM.h"
#include "store/ui/ConnectionSettingsDialog.h"
#include "widgets/Messages.h"
#include "widgets/ProgressWindow.h"

#include <QApplication>
#include <QPointer>
#include <QProgressBar>

namespace qelvo {

void MigrateToServerCommand(QWidget *owner, TShareDM1 &dm)
{
    if (dm.backend() == Backend::Postgresql) {
        ShowInfo(QStringLiteral("本机已在使用数据库服务器，无需迁移！"), owner);
        return;
    }
    ConnectionSettingsDialog dialog(ReadDatabaseConfig(), owner);
    dialog.setServerOnly(true);
    // The dialog writes nothing itself; report.settingsWritten below tells whether the switch
    // happened.
    dialog.setSaveOnAccept(false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    DatabaseConfig server = dialog.config();
    // The driver is forced to the server backend, whatever the dialog returned.
    server.driver = Backend::Postgresql;
    if (!AskYesNo(QStringLiteral("将把本机的数据复制到服务器上的空数据库 %1 中，本地数据文件保持不变。确定继续吗？")
                      .arg(DataSource::Server(server).describe()),
                  owner))
        return;

    const QString dataFile = dm.databasePath();
    MigrationReport report;
    {
        ProgressScope scope(1, QStringLiteral("正在迁移数据，请稍候......"));
        // QPointer becomes null once the window is destroyed, so queued updates that arrive late
        // find it gone.
        const QPointer<ProgressWindow> window = scope.window();
        // The window follows the copy; the worker never waits for the GUI thread.
        const MigrationProgress progress = [window](const MigrationProgressInfo &p) {
            // Each update is queued to qApp so the widgets change only on the GUI thread; p is
            // captured by value.
            QMetaObject::invokeMethod(
                qApp,
                [window, p] {
                    // A late report after the copy ended finds the window finished.
                    if (!window || !window->isRunning())
                        return;
                    // For example, a report on table 3 of 12 sets the bar's maximum to 12 and its
                    // value to 3.
                    window->progressBar()->setMaximum(p.tableCount);
                    window->setText(QStringLiteral("正在迁移数据（表 %1：已复制 %2/%3 行），请稍候......")
                                        .arg(p.table)
                                        .arg(p.rowsCopied)
                                        .arg(p.rowsInTable));
                    window->setValue(p.tableIndex);
                },
                Qt::QueuedConnection);
        };
        try {
            RunInBackgroundAndWait([&] { report = MigrateToServer(dataFile, server, progress, nullptr, true); });
        } catch (...) {
            report.ok = false;
            report.error = LogException(std::current_exception());
        }
    }
    QString text = report.text();
    if (report.ok) {
        text += report.settingsWritten
            ? QStringLiteral("\n\n本机已改用数据库服务器，请重新启动程序！本地数据文件保持原样。")
            : QStringLiteral("\n\n无法写入本机的连接设置（config.ini），本机仍使用本地数据文件！");
    }
    ShowInfo(text, owner);
}

} // namespace qelvo
