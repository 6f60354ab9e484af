#include "app/Startup.h"

#include "app/DataFolder.h"
#include "app/SingleInstance.h"
#include "app/StandardDialogs.h"
#include "operators/CurrentOperator.h"
#include "operators/LoginService.h"
#include "operators/ui/LoginDialog.h"
#include "printing/PrintStyles.h"
#include "printing/ReceiptPrintData.h"
#include "schema/ConnectConfigured.h"
#include "shell/ui/CompanyDialog.h"
#include "shell/ui/MainWindow.h"
#include "store/CompanyInfo.h"
#include "store/ErrorLog.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"
#include "store/ShippedFiles.h"
#include "store/ui/ConnectionSettingsDialog.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QLocale>
#include <QProcessEnvironment>

#include <cstdio>

// Resources live in the core library, a static library: register them by hand.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(print);
}

namespace qelvo {

namespace {

// Also on stderr: a start from a terminal or a script learns why it ended.
void fatal(const QString &text)
{
    fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    fflush(stderr);
    ShowError(text, nullptr, QString::fromUtf8(kAppTitle));
}

// A data file never filled in still carries the factory company name; an administrator
// is asked for the company data at every start until it is replaced.
void promptForCompany(TShareDM1 &dm)
{
    if (!IsAdministrator())
        return;
    const QVariant name = dm.scalarOrThrow(QStringLiteral("select username from xt_userinfo order by userinfoid desc"));
    if (!name.isValid() || !IsFactoryCompanyName(name.toString()))
        return;
    CompanyDialog dialog(dm, CompanyDialog::Mode::FirstRun);
    dialog.exec();
}

} // namespace

int RunProgram(QApplication &app)
{
    // Dates are always written yyyy-MM-dd and times HH:mm:ss, whatever the desktop's region.
    initResources();
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    app.setApplicationName(QStringLiteral("qelvo-receipts"));
    app.setApplicationDisplayName(QString::fromUtf8(kAppTitle));
    app.setApplicationVersion(QString::fromUtf8(kVersionText));
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(ProgramIcon());
    app.setDesktopFileName(QStringLiteral("qelvo-receipts"));
    SetUpStandardDialogs(app);

    const QString folder = ResolveDataFolder(app.arguments(), QProcessEnvironment::systemEnvironment());
    QString error;
    if (!PrepareDataFolder(folder, &error)) {
        fatal(error);
        return 1;
    }
    SetProgramFolder(folder);

    SingleInstance instance(folder);
    if (!instance.CheckSingleInstance()) {
        if (instance.lockError().isEmpty())
            return 0; // another instance runs and was brought forward
        fatal(instance.lockError());
        return 3;
    }

    // Shipped print styles are copied in where missing; the user's own are never replaced.
    EnsurePrintFolders(ShippedPrintFolder());
    RegisterReceiptReportFunctions();

    // The one data module: everything that reads or writes the data is handed this one.
    TShareDM1 dm;
    const QString dataFile = ProgramPath(QString::fromUtf8(kDataFileName));
    for (;;) {
        const DataSource source = DataSource::Configured(dataFile);
        if (source.backend == Backend::Sqlite && !CheckDataFileWritable(dataFile, &error)) {
            fatal(error);
            return 2;
        }
        try {
            Schema::ConnectConfigured(dm, source);
            break;
        } catch (const DbError &e) {
            if (source.backend == Backend::Sqlite) {
                AppendErrorLog(ErrorLogLine(QStringLiteral("DB"), e.message()));
                fatal(e.message());
                return 2;
            }
            // A server out of reach or a database of something else: the settings get fixed here.
            ShowDbError(e, nullptr, DbErrorReport().withLogCode(QStringLiteral("DB")));
        }
        ConnectionSettingsDialog settings(ReadDatabaseConfig());
        if (settings.exec() != QDialog::Accepted)
            return 0;
    }

    {
        LoginDialog login(dm, LoginMode::Startup);
        if (login.exec() != QDialog::Accepted)
            return 0;
    }

    try {
        promptForCompany(dm);
    } catch (const DbError &e) {
        ShowDbError(e);
    }

    MainWindow window(dm);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        window.showMaximized();
        window.raise();
        window.activateWindow();
    });
    if (window.restoreOperatorGeometry())
        window.show();
    else
        window.showMaximized();
    return app.exec();
}

} // namespace qelvo
