/*
 * Tests the maintenance operations against a shared PostgreSQL test server, and against a SQLite
 * data file where the two are compared: backup into a zip holding a dump and the print styles, the
 * dump and restore tool calls, finding the tool, inspecting and restoring archives, compacting,
 * repairing, clearing data and purging old backups. Each test builds a fresh fixture through
 * DeskOn and keeps it in m_fx. cleanup resets that fixture and then drops databases kept under the
 * before-restore names. Server restores always go in the same order: inspect the archive, close
 * the data module, call RestoreServerFiles, clear the staging folder, reconnect, then check the
 * rows and the leftover databases.
 */
#include "MaintenanceTestHelpers.h"
#include "PgTestServer.h"
#include "TestSupport.h"

#include "maintenance/Archive.h"
#include "maintenance/Backup.h"
#include "maintenance/DataFileTools.h"
#include "maintenance/Restore.h"
#include "maintenance/ServerMaintenance.h"
#include "maintenance/ui/MaintenanceCommands.h"
#include "maintenance/ui/RestoreDialog.h"
#include "schema/Schema.h"
#include "store/ProgramFolder.h"

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QtTest>

using namespace qelvo;
using namespace qelvo::test;

namespace {

// The tests look for this value to catch leaks: it must show up in the tool environment only,
// never in the arguments or the error log.
const QString kPassword = QStringLiteral("Pw-never-shown-7731");

// A data folder whose data module works on a fresh server database, or on a new data file.
std::unique_ptr<DataFolderFixture> DeskOn(Backend backend)
{
    // qputenv persists for the process, so the backend chosen here stays set for later fixtures
    // until DeskOn is called again.
    qputenv("QELVO_TEST_BACKEND", backend == Backend::Postgresql ? "postgresql" : "sqlite");
    auto fx = std::make_unique<DataFolderFixture>();
    fx->loginAdministrator();
    // Resets the backup settings so that B_path and B_print0 set by an earlier test do not carry
    // over.
    BackupConfig() = BackupSettings();
    return fx;
}

// Runs one statement on the server's maintenance database and returns the first column.
QStringList OnServer(const QString &sql)
{
    // The inner block destroys db and q before removeDatabase. Qt warns if a connection is removed
    // while objects still use it.
    const QString name = QStringLiteral("tst_server_probe");
    QStringList values;
    {
        // Connects to the postgres database rather than the desk's own, so the probe works while
        // that database is closed, renamed or being restored.
        QSqlDatabase db = OpenServerConnection(PgTestServer::shared().config(QStringLiteral("postgres")), name);
        QSqlQuery q(db);
        // A statement that fails returns an empty list, the same as one that matches no rows.
        if (q.exec(sql))
            while (q.next())
                values << q.value(0).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return values;
}

// The pattern goes straight into LIKE, where _ and % are wildcards. Callers escape _ with a
// backslash, the default LIKE escape, so "qelvo\_restore\_%" matches only names that start with a
// literal qelvo_restore_. The pattern must contain no quote.
QStringList DatabasesLike(const QString &pattern)
{
    return OnServer(
        QStringLiteral("select datname from pg_database where datname like '%1' order by datname").arg(pattern));
}

// readOrThrow returns a query owned by dm; finish() ends its result set before the module's next
// read. Ordering by saleid gives R1, R2, … for rows added by AddReceipts.
QStringList BillCodes(TShareDM1 &dm)
{
    QStringList codes;
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select billcode from ss_sale order by saleid"));
    while (q.next())
        codes << q.value(0).toString();
    q.finish();
    return codes;
}

// Writes a minimal style so a backup with print styles has a Print/Style1.qrt entry. A failing
// QVERIFY here returns from this helper only, not from the calling test.
void WriteStyle()
{
    QDir().mkpath(ProgramPath(QStringLiteral("Print")));
    QFile style(ProgramPath(QStringLiteral("Print/Style1.qrt")));
    QVERIFY(style.open(QIODevice::WriteOnly));
    style.write("<report/>");
}

} // namespace

// Qt Test runs each private slot as a test case, with cleanup after each one; each _data slot
// supplies rows for the test of the same name.
class TestServerMaintenance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void serverBackupIsADumpUnderTheUsualNames();
    void passwordStaysOffTheCommandLineAndTheLog();
    void serverToolFoundUnderVersionFolders();
    void restoreBringsBackDeletedRows();
    void corruptDumpLeavesTheLiveDatabase();
    void restoreRefusedWhileAnotherSessionIsOn();
    void dumpLackingAColumnRefused();
    void restoreDialogOnServer();
    void wrongKindRefused_data();
    void wrongKindRefused();
    void compactAndRepairOnServer();
    void clearDataOnServer();
    void purge_data();
    void purge();

private:
    // Backs the desk up into a folder of its own with the print styles; returns the archive.
    QString backUp(const QDateTime &start = QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7)));

    // The current test's desk. It is reset in cleanup so its connection closes before any
    // databases are dropped.
    std::unique_ptr<DataFolderFixture> m_fx;
    // Backup target shared by every test in the run; files written here stay until the test object
    // is destroyed.
    QTemporaryDir m_target;
};

void TestServerMaintenance::cleanup()
{
    // Closes the desk first; a database cannot be dropped while this connection is on it.
    m_fx.reset();
    // A successful restore keeps the previous database under a _before_restore_ name; dropping
    // those here keeps one test from seeing another's.
    for (const QString &name : DatabasesLike(QStringLiteral("%\\_before\\_restore\\_%")))
        PgTestServer::shared().dropDatabase(name);
}

QString TestServerMaintenance::backUp(const QDateTime &start)
{
    WriteStyle();
    // Setting B_print0 puts the Print folder into the archive, as
    // serverBackupIsADumpUnderTheUsualNames checks.
    BackupConfig().B_print0 = 1;
    BackupConfig().B_path = m_target.path();
    // The name is built from user, backup kind and start time; the default start gives
    // 24.0_admin_手动备份_20261213090507.zip.
    const QString archive
        = m_target.filePath(BackupBaseName(QStringLiteral("admin"), kManualBackup, start) + QStringLiteral(".zip"));
    BackupJob job = MakeBackupJob(kManualBackup, start, archive, m_fx->dm().source());
    // QCOMPARE returns from the enclosing function when it fails, which backUp cannot do without a
    // value; the immediately called lambda takes that return instead.
    [&] { QCOMPARE(RunBackup(job), QStringLiteral("备份成功！")); }();
    return archive;
}

void TestServerMaintenance::serverBackupIsADumpUnderTheUsualNames()
{
    m_fx = DeskOn(Backend::Postgresql);
    AddReceipts(m_fx->dm(), 5);
    const QString archive = backUp();
    // Start 2026-12-13 09:05:07 becomes 20261213090507 in the name, after the 24.0 prefix, the
    // user and the backup kind.
    const QString base = QStringLiteral("24.0_admin_手动备份_20261213090507");
    QStringList names = ArchiveNames(archive);
    names.sort();
    QCOMPARE(names,
             (QStringList{base + QStringLiteral("_data.bak"), QStringLiteral("Print/"),
                          QStringLiteral("Print/Style1.qrt")}));
    QTemporaryDir out;
    // The limit is 1 GiB (1 << 30 bytes); an empty string means the extraction succeeded.
    QCOMPARE(ExtractArchive(archive, out.path(), qint64(1) << 30), QString());
    const QString entry = out.filePath(base + QStringLiteral("_data.bak"));
    QCOMPARE(ContentOf(entry), BackupContent::ServerDump);
    QFile dump(entry);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    // pg_dump's custom format begins with the "PGDMP" signature.
    QVERIFY(dump.read(5) == "PGDMP");

    // Exactly one log row is expected: the kind, the start time as yyyy-MM-dd hh:mm:ss, and the
    // archive's absolute path.
    QSqlQuery &q = m_fx->dm().readOrThrow(QStringLiteral("select accountname,bakdate,bakfile from xt_baklog"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("手动备份"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("2026-12-13 09:05:07"));
    QCOMPARE(q.value(2).toString(), QFileInfo(archive).absoluteFilePath());
    QVERIFY(!q.next());
    q.finish();
}

void TestServerMaintenance::passwordStaysOffTheCommandLineAndTheLog()
{
    m_fx = DeskOn(Backend::Postgresql);
    // A copy, so changing the password and TLS mode leaves the open connection alone.
    DatabaseConfig config = m_fx->dm().source().server;
    config.password = kPassword;
    config.tlsMode = QStringLiteral("disable");
    for (const ServerToolCall &call :
         {DumpCall(config, QStringLiteral("/tmp/x.bak")), RestoreCall(config, QStringLiteral("newdb"), "/tmp/x.bak")}) {
        QVERIFY(!call.program.isEmpty());
        QVERIFY(!call.arguments.join(QLatin1Char(' ')).contains(kPassword));
        QCOMPARE(call.environment.value(QStringLiteral("PGPASSWORD")), kPassword);
        QCOMPARE(call.environment.value(QStringLiteral("PGSSLMODE")), QStringLiteral("disable"));
        QVERIFY(call.arguments.contains(QStringLiteral("--host=") + config.host));
        QVERIFY(call.arguments.contains(QStringLiteral("--port=%1").arg(config.port)));
        QVERIFY(call.arguments.contains(QStringLiteral("--username=") + config.user));
        QVERIFY(call.arguments.contains(QStringLiteral("--no-password")));
    }
    // Only the dump is checked for the custom format, the format pg_restore reads back.
    QVERIFY(DumpCall(config, QStringLiteral("/tmp/x.bak")).arguments.contains(QStringLiteral("--format=custom")));

    // A backup that works with the password set, and one that fails: its reason is logged, the
    // password is not.
    BackupConfig().B_path = m_target.path();
    BackupJob job = MakeBackupJob(kManualBackup, QDateTime::currentDateTime(),
                                  m_target.filePath(QStringLiteral("ok.zip")), DataSource::Server(config));
    QCOMPARE(RunBackup(job), QStringLiteral("备份成功！"));
    // A database that does not exist makes pg_dump fail; the test then checks that no archive is
    // left and that the log names the database and the tool but not the password.
    config.database = QStringLiteral("no_such_database_here");
    job.source = DataSource::Server(config);
    job.archivePath = m_target.filePath(QStringLiteral("failed.zip"));
    QCOMPARE(RunBackup(job), QStringLiteral("备份失败！"));
    QVERIFY(!QFileInfo::exists(job.archivePath));
    const QString log = ErrorLogText();
    QVERIFY2(log.contains(QStringLiteral("no_such_database_here")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("pg_dump")), qPrintable(log));
    QVERIFY(!log.contains(kPassword));
}

void TestServerMaintenance::serverToolFoundUnderVersionFolders()
{
    QTemporaryDir root;
    const QString tool = QStringLiteral("qelvo-test-tool-nowhere");
    // An empty root finds nothing and gives an empty string.
    QCOMPARE(FindServerTool(tool, root.path()), QString());
    // As text, "9.6" sorts above "16". Expecting 16/bin shows that version folders are compared as
    // numbers and the highest one wins.
    for (const char *version : {"9.6", "16", "15"}) {
        const QString bin = root.filePath(QLatin1String(version) + QStringLiteral("/bin"));
        QVERIFY(QDir().mkpath(bin));
        QFile f(bin + QLatin1Char('/') + tool);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QCOMPARE(FindServerTool(tool, root.path()), root.filePath(QStringLiteral("16/bin/")) + tool);
    // Found nowhere: said so, nothing run.
    const QString error = RunServerTool({}, QStringLiteral("10001"), 1000);
    QVERIFY2(error.contains(QStringLiteral("找不到")), qPrintable(error));
}

void TestServerMaintenance::restoreBringsBackDeletedRows()
{
    m_fx = DeskOn(Backend::Postgresql);
    AddReceipts(m_fx->dm(), 5);
    const QString archive = backUp();
    // Deletes R2 and R4 and the style file, so the restore has to bring back both data and styles.
    m_fx->dm().writeOrThrow(QStringLiteral("delete from ss_sale where billcode in ('R2','R4')"));
    QFile::remove(ProgramPath(QStringLiteral("Print/Style1.qrt")));

    const RestoreInspection inspection = InspectBackup(archive, kRestoreSizeLimit, Backend::Postgresql);
    QCOMPARE(inspection.error, QString());
    // Two items for an archive holding the data entry and one style file.
    QCOMPARE(inspection.items.size(), 2);
    const DataSource source = m_fx->dm().source();
    // The desk's own connection has to close first; restoreRefusedWhileAnotherSessionIsOn shows
    // that any other session blocks the restore.
    m_fx->dm().close();
    QCOMPARE(RestoreServerFiles(inspection.items, source.server), QString());
    ClearStaging(inspection.stagingFolder);
    m_fx->dm().connect(source);
    QCOMPARE(BillCodes(m_fx->dm()), (QStringList{"R1", "R2", "R3", "R4", "R5"}));
    QVERIFY(QFileInfo::exists(ProgramPath(QStringLiteral("Print/Style1.qrt"))));
    // The previous database is kept under a name of its own; no restore database is left.
    const QStringList kept = DatabasesLike(source.server.database + QStringLiteral("\\_before\\_restore\\_%"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(DatabasesLike(QStringLiteral("qelvo\\_restore\\_%")), QStringList());
    // A new backup after the restore works on the restored database.
    AddReceipts(m_fx->dm(), 1, QStringLiteral("AFTER"));
    // A second backup after the restore proves the dump tool still reaches the restored database
    // under the live name.
    backUp(QDateTime(QDate(2026, 12, 14), QTime(8, 0)));
}

void TestServerMaintenance::corruptDumpLeavesTheLiveDatabase()
{
    m_fx = DeskOn(Backend::Postgresql);
    AddReceipts(m_fx->dm(), 200);
    const QString archive = backUp();
    // A row added after the backup: if the broken restore went through, this row would be gone.
    AddReceipts(m_fx->dm(), 1, QStringLiteral("LATE"));
    const QStringList before = BillCodes(m_fx->dm());

    const RestoreInspection inspection = InspectBackup(archive, kRestoreSizeLimit, Backend::Postgresql);
    QCOMPARE(inspection.error, QString());
    const RestoreItem data = inspection.items.first();
    QCOMPARE(data.type, 0);
    QFile dump(data.stagedPath);
    // Cutting the staged dump in half makes pg_restore fail partway; the error must name that
    // tool.
    QVERIFY(dump.resize(dump.size() / 2));

    const DataSource source = m_fx->dm().source();
    m_fx->dm().close();
    const QString error = RestoreServerFiles(inspection.items, source.server);
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(QStringLiteral("pg_restore")), qPrintable(error));
    ClearStaging(inspection.stagingFolder);
    m_fx->dm().connect(source);
    // The live database is untouched, and neither a restore database nor a kept one is left
    // behind.
    QCOMPARE(BillCodes(m_fx->dm()), before);
    QCOMPARE(DatabasesLike(QStringLiteral("qelvo\\_restore\\_%")), QStringList());
    QCOMPARE(DatabasesLike(QStringLiteral("%\\_before\\_restore\\_%")), QStringList());
}

void TestServerMaintenance::restoreRefusedWhileAnotherSessionIsOn()
{
    m_fx = DeskOn(Backend::Postgresql);
    AddReceipts(m_fx->dm(), 3);
    const QString archive = backUp();
    m_fx->dm().writeOrThrow(QStringLiteral("delete from ss_sale where billcode='R1'"));
    const DataSource source = m_fx->dm().source();
    const RestoreInspection inspection = InspectBackup(archive, kRestoreSizeLimit, Backend::Postgresql);
    QCOMPARE(inspection.error, QString());

    const QString other = QStringLiteral("another_desk");
    QString error;
    {
        // A second session on the same database, opened before the desk closes, stands in for
        // another computer still using it.
        QSqlDatabase desk = OpenServerConnection(source.server, other);
        m_fx->dm().close();
        error = RestoreServerFiles(inspection.items, source.server);
        desk.close();
    }
    QSqlDatabase::removeDatabase(other);
    QVERIFY2(error.contains(QStringLiteral("其他电脑或程序正在使用数据库")), qPrintable(error));
    // The error names the other session; on this server its text includes "postgres@".
    QVERIFY2(error.contains(QStringLiteral("postgres@")), qPrintable(error));
    m_fx->dm().connect(source);
    QCOMPARE(BillCodes(m_fx->dm()), (QStringList{"R2", "R3"}));
    QCOMPARE(DatabasesLike(QStringLiteral("qelvo\\_restore\\_%")), QStringList());
    QCOMPARE(DatabasesLike(QStringLiteral("%\\_before\\_restore\\_%")), QStringList());

    // Once the other desk has gone, the same inspection restores.
    m_fx->dm().close();
    // The same inspection is used again: its staging folder lasts until ClearStaging.
    QCOMPARE(RestoreServerFiles(inspection.items, source.server), QString());
    ClearStaging(inspection.stagingFolder);
    m_fx->dm().connect(source);
    QCOMPARE(BillCodes(m_fx->dm()), (QStringList{"R1", "R2", "R3"}));
}

// The restored database must hold every table and column the live one has.
void TestServerMaintenance::dumpLackingAColumnRefused()
{
    m_fx = DeskOn(Backend::Postgresql);
    AddReceipts(m_fx->dm(), 2);
    const QString archive = backUp();
    // The column is added after the backup, so the dump lacks it; the refusal names it as
    // table.column.
    m_fx->dm().writeOrThrow(QStringLiteral("alter table ss_sale add column newcol text"));
    const RestoreInspection inspection = InspectBackup(archive, kRestoreSizeLimit, Backend::Postgresql);
    QCOMPARE(inspection.error, QString());
    const DataSource source = m_fx->dm().source();
    m_fx->dm().close();
    const QString error = RestoreServerFiles(inspection.items, source.server);
    QVERIFY2(error.contains(QStringLiteral("ss_sale.newcol")), qPrintable(error));
    ClearStaging(inspection.stagingFolder);
    m_fx->dm().connect(source);
    // The count query runs only because newcol still exists, which shows the live database was
    // kept.
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(newcol) from ss_sale")).toInt(), 0);
    QCOMPARE(DatabasesLike(QStringLiteral("qelvo\\_restore\\_%")), QStringList());
    QCOMPARE(DatabasesLike(QStringLiteral("%\\_before\\_restore\\_%")), QStringList());
}

// The dialog restores onto the server and leaves the data module connected to the restored data.
void TestServerMaintenance::restoreDialogOnServer()
{
    m_fx = DeskOn(Backend::Postgresql);
    AddReceipts(m_fx->dm(), 3);
    const QString archive = backUp();
    m_fx->dm().writeOrThrow(QStringLiteral("delete from ss_sale where billcode='R1'"));
    bool restarted = false;
    // The restart is caught in a flag; the scope guard clears the handler so later code cannot
    // call a lambda holding this test's locals.
    SetRestartHandler([&] { restarted = true; });
    const auto noRestart = qScopeGuard([] { SetRestartHandler({}); });

    // Answers every message box with Ok and records its text.
    MessageBoxAnswerer answers(QMessageBox::Ok);
    RestoreDialog dialog(m_fx->dm());
    {
        // Scoped so that only chooseBackup receives the archive name.
        FileNameAnswerer names({archive});
        dialog.chooseBackup();
    }
    QCOMPARE(answers.texts, QStringList());
    QCOMPARE(dialog.list()->topLevelItemCount(), 2);
    dialog.restore();
    // Choosing showed no message; restoring shows two, and the second reports success and a
    // restart.
    QCOMPARE(answers.texts.size(), 2);
    QCOMPARE(answers.texts[1], QStringLiteral("恢复成功！系统将重启！"));
    QVERIFY(dialog.restored());
    QVERIFY(m_fx->dm().isOpen());
    QCOMPARE(BillCodes(m_fx->dm()), (QStringList{"R1", "R2", "R3"}));
}

void TestServerMaintenance::wrongKindRefused_data()
{
    QTest::addColumn<bool>("bareFile");
    QTest::newRow("archive") << false;
    QTest::newRow("bare .bak data copy") << true;
}

// The content decides, whatever the entry's name says.
void TestServerMaintenance::wrongKindRefused()
{
    QFETCH(bool, bareFile);
    QTemporaryDir keep;
    // Extracts the archive and copies its single _data.bak entry into keep under a new name, so
    // the bare-file rows test the same content. A failing QCOMPARE here returns from the lambda
    // only.
    const auto dataEntryOf = [&](const QString &archive, const QString &as) {
        QTemporaryDir out;
        QCOMPARE(ExtractArchive(archive, out.path(), qint64(1) << 30), QString());
        const QStringList names = ArchiveNames(archive).filter(QStringLiteral("_data.bak"));
        QCOMPARE(names.size(), 1);
        QVERIFY(QFile::copy(out.filePath(names.first()), keep.filePath(as)));
    };

    m_fx = DeskOn(Backend::Postgresql);
    AddReceipts(m_fx->dm(), 2);
    QString serverArchive = keep.filePath(QStringLiteral("server.zip"));
    QVERIFY(QFile::copy(backUp(), serverArchive));
    dataEntryOf(serverArchive, QStringLiteral("server_data.bak"));
    // Closes the server desk before DeskOn switches the backend variable.
    m_fx.reset();

    m_fx = DeskOn(Backend::Sqlite);
    AddReceipts(m_fx->dm(), 4);
    QString fileArchive = keep.filePath(QStringLiteral("file.zip"));
    QVERIFY(QFile::copy(backUp(), fileArchive));
    dataEntryOf(fileArchive, QStringLiteral("file_data.bak"));
    if (bareFile) {
        serverArchive = keep.filePath(QStringLiteral("server_data.bak"));
        fileArchive = keep.filePath(QStringLiteral("file_data.bak"));
    }

    // A server dump onto the data file: refused on inspection and by the restore itself.
    RestoreInspection inspection = InspectBackup(serverArchive);
    QCOMPARE(inspection.error, ServerDumpOnFileText());
    QVERIFY(inspection.items.isEmpty());
    // Inspected for the server, the dump passes, so RestoreFiles receives it and has to refuse it
    // by its own check.
    inspection = InspectBackup(serverArchive, kRestoreSizeLimit, Backend::Postgresql);
    QCOMPARE(inspection.error, QString());
    const QString dataFile = m_fx->dataFile();
    m_fx->dm().close();
    QCOMPARE(RestoreFiles(inspection.items, dataFile), ServerDumpOnFileText());
    ClearStaging(inspection.stagingFolder);
    // The data file still holds the SQLite desk's 4 receipts.
    QCOMPARE(BillCodesIn(dataFile).size(), 4);
    m_fx.reset();

    // A data file copy onto the server.
    m_fx = DeskOn(Backend::Postgresql);
    AddReceipts(m_fx->dm(), 1);
    // The reverse case: a data file copy is refused by inspection for the server, but passes
    // inspection for a data file and reaches RestoreServerFiles.
    QCOMPARE(InspectBackup(fileArchive, kRestoreSizeLimit, Backend::Postgresql).error, DataFileOnServerText());
    inspection = InspectBackup(fileArchive);
    QCOMPARE(inspection.error, QString());
    const DataSource source = m_fx->dm().source();
    m_fx->dm().close();
    QCOMPARE(RestoreServerFiles(inspection.items, source.server), DataFileOnServerText());
    ClearStaging(inspection.stagingFolder);
    m_fx->dm().connect(source);
    // The server still holds only the single receipt added to it.
    QCOMPARE(BillCodes(m_fx->dm()), QStringList{"R1"});
    QCOMPARE(DatabasesLike(QStringLiteral("qelvo\\_restore\\_%")), QStringList());
}

void TestServerMaintenance::compactAndRepairOnServer()
{
    m_fx = DeskOn(Backend::Postgresql);
    AddReceipts(m_fx->dm(), 20);
    // Removes nine of the twenty rows, leaving 11; compacting must keep them and leave the module
    // open.
    m_fx->dm().writeOrThrow(QStringLiteral("delete from ss_sale where saleid<10"));
    QCOMPARE(CompactDataFile(m_fx->dm()), QStringLiteral("压缩成功！"));
    QVERIFY(m_fx->dm().isOpen());
    QCOMPARE(BillCodes(m_fx->dm()).size(), 11);

    // A counter behind its table (and one missing) is raised by the repair.
    m_fx->dm().writeOrThrow(QStringLiteral("update xt_tablekey set maxkey=3 where tablename='ss_sale'"));
    m_fx->dm().writeOrThrow(QStringLiteral("delete from xt_tablekey where tablename='aa_staff'"));
    int runs = 0;
    // The repair hands its work to the supplied runner, which counts the call and runs it; exactly
    // one call is expected.
    const RepairReport report = RepairDataFile(m_fx->dm(), [&runs](const std::function<void()> &work) {
        ++runs;
        work();
    });
    QCOMPARE(report.text, QStringLiteral("修复成功！"));
    QVERIFY(report.ok);
    QCOMPARE(runs, 1);
    // The counter set to 3 is raised to 20, the highest ss_sale key, even though lower keys were
    // deleted.
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename='ss_sale'")).toInt(),
             20);
    // The deleted aa_staff counter is recreated at the table's highest staffid.
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename='aa_staff'")).toInt(),
             m_fx->scalarOrThrow(QStringLiteral("select max(staffid) from aa_staff")).toInt());
    QCOMPARE(BillCodes(m_fx->dm()).size(), 11);
}

void TestServerMaintenance::clearDataOnServer()
{
    m_fx = DeskOn(Backend::Postgresql);
    AddReceipts(m_fx->dm(), 4);
    // Clearing empties the sales and writes one 清空数据 entry to xt_log.
    QVERIFY(ClearData(m_fx->dm()));
    QCOMPARE(BillCodes(m_fx->dm()), QStringList());
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from xt_log where opcontent='清空数据'")).toInt(), 1);
    // After clearing, ss_sale's counter starts over, so the next key taken inside a Transaction is
    // 1.
    Transaction t(m_fx->dm());
    QCOMPARE(m_fx->dm().NextTableKey(QStringLiteral("ss_sale")), 1);
}

void TestServerMaintenance::purge_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("data file") << false;
    QTest::newRow("server") << true;
}

void TestServerMaintenance::purge()
{
    QFETCH(bool, server);
    // The same purge is checked on both backends.
    m_fx = DeskOn(server ? Backend::Postgresql : Backend::Sqlite);
    const QDate today(2026, 12, 13);
    const QString fmt = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const QString oldArchive = m_target.filePath(QStringLiteral("24.0_admin_退出备份_20261110235959.zip"));
    const QString edgeArchive = m_target.filePath(QStringLiteral("24.0_admin_退出备份_20261113000000.zip"));
    for (const QString &file : {oldArchive, edgeArchive})
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    // 31 days before (late in the day), exactly 30 days (early), 29 days, and a row without a date.
    m_fx->dm().writeOrThrow(
        QStringLiteral("insert into xt_baklog(baklogid,accountname,bakdate,bakfile,operator) values"
                       "(1,'退出备份',?,?,'admin'),(2,'退出备份',?,?,'admin'),(3,'退出备份',?,'','admin'),"
                       "(4,'退出备份','','','admin')"),
        {QDateTime(today.addDays(-31), QTime(23, 59, 59)).toString(fmt), oldArchive,
         QDateTime(today.addDays(-30), QTime(0, 0)).toString(fmt), edgeArchive,
         QDateTime(today.addDays(-29), QTime(12, 0)).toString(fmt)});
    // Keeping 30 days from 2026-12-13 puts the cutoff at 2026-11-13 00:00:00. Row 1 (2026-11-12
    // 23:59:59) is removed along with its archive. Row 2, exactly at the cutoff, is kept with its
    // file. Row 3 has no file, and row 4 has no date; both stay.
    PurgeOldBackups(m_fx->dm().source(), 30, m_target.path(), today);
    QStringList kept;
    QSqlQuery &q = m_fx->dm().readOrThrow(QStringLiteral("select baklogid from xt_baklog order by baklogid"));
    while (q.next())
        kept << q.value(0).toString();
    q.finish();
    QCOMPARE(kept, (QStringList{"2", "3", "4"}));
    QVERIFY(!QFileInfo::exists(oldArchive));
    QVERIFY(QFileInfo::exists(edgeArchive));
    // Checks that the purge wrote no L_10000 text to the error log.
    QVERIFY(!ErrorLogText().contains(QStringLiteral("L_10000")));
}

// Creates the application object and runs the slots. The moc include is needed because Q_OBJECT is
// declared in this .cpp.
QTEST_MAIN(TestServerMaintenance)
#include "tst_ServerMaintenance.moc"
