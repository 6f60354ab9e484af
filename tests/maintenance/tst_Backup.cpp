/*
 * Exercises the local data file's backup through Qt Test: settings persistence with sealed
 * passwords, when the next timed backup falls, what an archive holds and what it is named, the
 * backup log, retention purging, and how a backup behaves alongside a restore or a second backup.
 * Each case starts in init with a fresh DataFolderFixture, the administrator logged in and the
 * shared BackupConfig() reset to default BackupSettings. Concurrency cases park a backup thread
 * inside the staged hook using atomic flags. They act while it is held, then release and join it.
 * cleanup clears that hook so a blocking hook cannot carry into the next case.
 */
#include "MaintenanceTestHelpers.h"
#include "TestSupport.h"

#include "maintenance/Backup.h"
#include "maintenance/DataFileTools.h"
#include "maintenance/Restore.h"
#include "operators/CurrentOperator.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/Secrets.h"
#include "store/Settings.h"

#include <QtTest>

#include <thread>

using namespace qelvo;
using namespace qelvo::test;

class TestBackup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void settingsDefaultsAndSealedPasswords();
    void nextTimedBackup_data();
    void nextTimedBackup();
    void backupHoldsTheReceipts_data();
    void backupHoldsTheReceipts();
    void retention_data();
    void retention();
    void backupAfterClear_data();
    void backupAfterClear();
    void backupWhileARestoreIsInspected();
    void restoreWaitsForARunningBackup();
    void secondBackupWhileOneRuns();
    void unwritableTargetLeavesNothing();
    void unfinishedArchiveOfAKilledBackupGoes();

private:
    // Rebuilt in init and destroyed in cleanup, so every case works on its own data folder and
    // database connection.
    std::unique_ptr<DataFolderFixture> m_fx;
};

void TestBackup::initTestCase()
{
    // Every case here needs the local file, so the whole class is skipped when the tests target
    // the server.
    if (test::TestsRunOnServer())
        QSKIP("local data file only; the server's maintenance is tested in tst_ServerMaintenance");
}

void TestBackup::init()
{
    m_fx = std::make_unique<DataFolderFixture>();
    m_fx->loginAdministrator();
    Secrets::SetKeyFilePath({});
    // BackupConfig() yields an assignable shared object, so fields set by an earlier case (B_path,
    // B_print0, B_retentiondays) must be put back to defaults here.
    BackupConfig() = BackupSettings();
}

void TestBackup::cleanup()
{
    // Cleared before the fixture goes, because a hook installed by a concurrency case captures
    // that case's local atomics by reference.
    SetBackupStagedHook({});
    m_fx.reset();
}

void TestBackup::settingsDefaultsAndSealedPasswords()
{
    // No config.ini: the defaults.
    BackupSettings s = ReadBackupSettings();
    // With no config.ini present, every value read back comes from the defaults.
    QCOMPARE(s.B_flag0, 1);
    QCOMPARE(s.B_print0, 1);
    QCOMPARE(s.B_intervaldays, 1);
    QCOMPARE(s.B_retentiondays, 30);
    QCOMPARE(s.E_port, 25);
    QCOMPARE(s.F_port, 21);
    // The four optional flags are checked together, as a sum of zero.
    QCOMPARE(s.B_flag1 + s.B_flag2 + s.E_flag + s.F_flag, 0);

    // An apostrophe and a space in the passwords check that awkward characters survive the write
    // and the read back.
    s.E_password = QStringLiteral("mail'secret");
    s.F_password = QStringLiteral("ftp secret");
    s.B_retentiondays = 7;
    s.E_host = QStringLiteral("smtp.example.org");
    QVERIFY(WriteBackupSettings(s));
    QFile ini(ConfigIniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    QVERIFY(text.contains(QStringLiteral("[Bak_Cfg]")));
    QVERIFY(text.contains(QStringLiteral("B_retentiondays=7")));
    // Neither password may appear as plain text in the ini, while the read back below must still
    // return both unchanged.
    QVERIFY(!text.contains(QStringLiteral("mail'secret")));
    QVERIFY(!text.contains(QStringLiteral("ftp secret")));
    const BackupSettings back = ReadBackupSettings();
    QCOMPARE(back.E_password, s.E_password);
    QCOMPARE(back.F_password, s.F_password);
    QCOMPARE(back.E_host, s.E_host);
    QCOMPARE(back.B_retentiondays, 7);
}

void TestBackup::nextTimedBackup_data()
{
    // stored is the B_nextdate1 value already saved, and expected is the next timed backup that
    // NextTimedBackup should give for it.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // now: 2026-12-13 10:00:00, time 08:30:00, every 2 days
    QTest::newRow("empty, time passed") << QString() << QStringLiteral("2026-12-15 08:30:00");
    // A stored time in the past moves forward in whole intervals until it passes now: twelve days
    // back at 08:30 steps six times by two days, landing two days after today.
    QTest::newRow("stored past") << QStringLiteral("2026-12-01 08:30:00") << QStringLiteral("2026-12-15 08:30:00");
    // A stored time still ahead of now is returned unchanged.
    QTest::newRow("stored ahead") << QStringLiteral("2026-12-14 08:30:00") << QStringLiteral("2026-12-14 08:30:00");
}

void TestBackup::nextTimedBackup()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 0));
    // The same call also runs with an 18:00 time below, to show that an empty stored value with
    // the time still to come today gives today.
    QCOMPARE(NextTimedBackup(stored, QStringLiteral("08:30:00"), 2, now, true), expected);
    // A time still ahead today is today.
    QCOMPARE(NextTimedBackup(QString(), QStringLiteral("18:00:00"), 2, now, true),
             QStringLiteral("2026-12-13 18:00:00"));

    // LoadBackupSettings writes the moved date back.
    IniFile ini(ConfigIniPath());
    // Writes B_cfgdate, the interval and the stored next date straight into the ini, so
    // LoadBackupSettings starts from exactly these values.
    ini.writeString(QStringLiteral("Bak_Cfg"), QStringLiteral("B_cfgdate"), QStringLiteral("2026-01-01 08:30:00"));
    ini.writeInt(QStringLiteral("Bak_Cfg"), QStringLiteral("B_intervaldays"), 2);
    ini.writeString(QStringLiteral("Bak_Cfg"), QStringLiteral("B_nextdate1"), stored);
    LoadBackupSettings(now);
    // The moved date must land both in the shared config and, read back from the ini on the next
    // line, on disk.
    QCOMPARE(BackupConfig().B_nextdate1, expected);
    QCOMPARE(IniFile(ConfigIniPath()).readString(QStringLiteral("Bak_Cfg"), QStringLiteral("B_nextdate1")), expected);
}

void TestBackup::backupHoldsTheReceipts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("printStyles");
    QTest::addColumn<bool>("pathExists");
    QTest::newRow("manual with styles") << int(kManualBackup) << true << true;
    QTest::newRow("exit, no styles") << int(kExitBackup) << false << true;
    // When the backup folder is missing, the archive goes to a fixed folder under the program
    // folder instead (see the folder chosen below).
    QTest::newRow("exit, folder missing") << int(kExitBackup) << true << false;
}

void TestBackup::backupHoldsTheReceipts()
{
    QFETCH(int, kind);
    QFETCH(bool, printStyles);
    QFETCH(bool, pathExists);
    // 25 receipts, so the archived data file can be checked by count and by its last bill code.
    AddReceipts(m_fx->dm(), 25);
    QDir().mkpath(ProgramPath(QStringLiteral("Print")));
    QFile style(ProgramPath(QStringLiteral("Print/Style1.qrt")));
    QVERIFY(style.open(QIODevice::WriteOnly));
    style.write("<report/>");
    style.close();
    // An empty key file is placed in the program folder; the expected archive listing below leaves
    // it out.
    QFile(ProgramPath(Secrets::kKeyFileName)).open(QIODevice::WriteOnly); // must never travel

    QTemporaryDir target;
    // With pathExists false, B_path names a subfolder that was never created.
    const QString backupFolder = pathExists ? target.path() : target.filePath(QStringLiteral("missing"));
    BackupConfig().B_print0 = printStyles ? 1 : 0;
    BackupConfig().B_path = backupFolder;
    const QDateTime start(QDate(2026, 12, 13), QTime(9, 5, 7));
    const QString manualPath = target.filePath(QStringLiteral("manual.zip"));
    // Only a manual job is handed an explicit archive path; exit and timed jobs name the archive
    // themselves.
    const BackupJob job = MakeBackupJob(kind, start, kind == kManualBackup ? manualPath : QString());
    const QString result = RunBackup(job);

    // The archive's base name is the fixed prefix, the operator, the kind's text and the job's
    // start time as yyyyMMddhhmmss. The data file inside it adds _data.bak to that base.
    const QString base = QStringLiteral("24.0_admin_") + BackupKindText(kind) + QStringLiteral("_20261213090507");
    QString archive = manualPath;
    if (kind != kManualBackup) {
        // A non-manual backup reports success as an empty string, while a manual one returns its
        // success text.
        QCOMPARE(result, QString());
        const QString folder = pathExists ? backupFolder : ProgramPath(QStringLiteral("自动备份数据"));
        archive = folder + QLatin1Char('/') + base + QStringLiteral(".zip");
    } else {
        QCOMPARE(result, QStringLiteral("备份成功！"));
    }
    QVERIFY2(QFileInfo::exists(archive), qPrintable(archive));
    // Nothing but the archive in its folder, the staging folder left empty.
    QCOMPARE(FilesIn(QFileInfo(archive).path()), QStringList{QFileInfo(archive).fileName()});
    // The staging folder must be empty after the run, so no copy of the data file stays behind.
    QCOMPARE(FilesIn(StagingFolder()), QStringList());

    QStringList names = ArchiveNames(archive);
    names.sort();
    // The names are compared sorted. The Print folder entry and its style file are expected only
    // when B_print0 asked for styles.
    QStringList expected{base + QStringLiteral("_data.bak")};
    if (printStyles)
        expected << QStringLiteral("Print/") << QStringLiteral("Print/Style1.qrt");
    QCOMPARE(names, expected);

    QTemporaryDir out;
    QCOMPARE(ExtractArchive(archive, out.path(), qint64(1) << 30), QString());
    const QStringList codes = BillCodesIn(out.filePath(base + QStringLiteral("_data.bak")));
    QCOMPARE(codes.size(), 25);
    QCOMPARE(codes.last(), QStringLiteral("R25"));

    // Exactly one log row is written, holding the kind's text, the start time, the archive's
    // absolute path and the operator.
    QSqlQuery &q = m_fx->dm().readOrThrow(QStringLiteral("select accountname,bakdate,bakfile,operator from xt_baklog"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), BackupKindText(kind));
    QCOMPARE(q.value(1).toString(), QStringLiteral("2026-12-13 09:05:07"));
    QCOMPARE(q.value(2).toString(), QFileInfo(archive).absoluteFilePath());
    QCOMPARE(q.value(3).toString(), QStringLiteral("admin"));
    QVERIFY(!q.next());
    q.finish();
    // Only the exit backup is checked for recording B_lastdate0 in the ini.
    if (kind == kExitBackup)
        QVERIFY(
            !IniFile(ConfigIniPath()).readString(QStringLiteral("Bak_Cfg"), QStringLiteral("B_lastdate0")).isEmpty());
}

void TestBackup::retention_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("oldKept");
    QTest::newRow("0 keeps all") << 0 << true;
    // A setting of 0 disables purging, while 30 removes what is older than 30 days.
    QTest::newRow("30 purges") << 30 << false;
}

void TestBackup::retention()
{
    QFETCH(int, days);
    QFETCH(bool, oldKept);
    QTemporaryDir target;
    QTemporaryDir elsewhere;
    const QString oldFile = target.filePath(QStringLiteral("24.0_admin_退出备份_20261101080000.zip"));
    const QString recentFile = target.filePath(QStringLiteral("24.0_admin_退出备份_20261201080000.zip"));
    // Old rows may name any file (a restored data file brings its own rows): only the program's
    // archives in the backup folder go.
    const QString document = elsewhere.filePath(QStringLiteral("合同.docx"));
    // Same file name pattern as a program archive, but outside the backup folder, so it must
    // survive the purge.
    const QString sameNameElsewhere = elsewhere.filePath(QStringLiteral("24.0_admin_手动备份_20261101080000.zip"));
    // Inside the backup folder, but not named like a program archive, so it must survive the
    // purge.
    const QString otherNameInFolder = target.filePath(QStringLiteral("notes.zip"));
    for (const QString &file : {oldFile, recentFile, document, sameNameElsewhere, otherNameInFolder})
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    const QString fmt = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const QDateTime now = QDateTime::currentDateTime();
    // 31 days back falls outside a 30-day retention, while the recent row below at 29 days falls
    // inside it.
    const QString old = now.addDays(-31).toString(fmt);
    // Log rows 1001 to 1005: only 1002 is recent. The old rows point at an old archive, a
    // document, a same-named file elsewhere and a foreign zip in the folder.
    m_fx->dm().writeOrThrow(QStringLiteral("insert into xt_baklog values(1001,'退出备份',?,?,'admin'),"
                                           "(1002,'退出备份',?,?,'admin'),(1003,'手动备份',?,?,'admin'),"
                                           "(1004,'手动备份',?,?,'admin'),(1005,'手动备份',?,?,'admin')"),
                            {old, oldFile, now.addDays(-29).toString(fmt), recentFile, old, document, old,
                             sameNameElsewhere, old, otherNameInFolder});
    BackupConfig().B_retentiondays = days;
    BackupConfig().B_path = target.path();
    // The exit backup itself runs the retention step, dated now so the 31-day and 29-day ages
    // hold.
    QCOMPARE(RunBackup(MakeBackupJob(kExitBackup, now)), QString());

    QCOMPARE(QFileInfo::exists(oldFile), oldKept);
    QVERIFY(QFileInfo::exists(recentFile));
    QVERIFY(QFileInfo::exists(document));
    QVERIFY(QFileInfo::exists(sameNameElsewhere));
    QVERIFY(QFileInfo::exists(otherNameInFolder));
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from xt_baklog where baklogid=1001")).toInt(),
             oldKept ? 1 : 0);
    // The five inserted rows plus this backup's row make 6 when nothing is purged. After a purge
    // only 1002 and the new row remain, so every old row goes while only the program's own archive
    // is deleted from disk.
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from xt_baklog")).toInt(), oldKept ? 6 : 2);
}

void TestBackup::backupAfterClear_data()
{
    QTest::addColumn<bool>("countersLostEarlier");
    QTest::newRow("clear") << false;
    QTest::newRow("counters lost by an earlier version's clear") << true;
}

// The backup log keeps its rows through a clear; its key counter must stay ahead of them.
void TestBackup::backupAfterClear()
{
    QFETCH(bool, countersLostEarlier);
    AddReceipts(m_fx->dm(), 3);
    QTemporaryDir target;
    BackupConfig().B_path = target.path();
    BackupConfig().B_print0 = 0;
    // Two exit backups a day apart leave two log rows that survive the clear below.
    QCOMPARE(RunBackup(MakeBackupJob(kExitBackup, QDateTime(QDate(2026, 12, 10), QTime(9, 0)))), QString());
    QCOMPARE(RunBackup(MakeBackupJob(kExitBackup, QDateTime(QDate(2026, 12, 11), QTime(9, 0)))), QString());
    if (countersLostEarlier) {
        // Removes every key counter except aa_staff, then raises them as at program start; the
        // log's counter must still end up above its kept rows.
        m_fx->dm().writeOrThrow(QStringLiteral("delete from xt_tablekey where tablename<>'aa_staff'"));
        RaiseKeyCounters(m_fx->dm()); // at start
    } else {
        QVERIFY(ClearData(m_fx->dm()));
    }
    QCOMPARE(RunBackup(MakeBackupJob(kExitBackup, QDateTime(QDate(2026, 12, 12), QTime(9, 0)))), QString());
    QCOMPARE(RunBackup(MakeBackupJob(kManualBackup, QDateTime(QDate(2026, 12, 13), QTime(9, 0)),
                                     target.filePath(QStringLiteral("m.zip")))),
             QStringLiteral("备份成功！"));
    // Two kept rows plus two new ones make four, and four distinct ids show no key was handed out
    // twice after the clear.
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from xt_baklog")).toInt(), 4);
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(distinct baklogid) from xt_baklog")).toInt(), 4);
    // The emptied tables count from 1 again.
    if (!countersLostEarlier) {
        Transaction t(m_fx->dm());
        // Only after ClearData, whose emptied tables must start their keys from 1 again.
        QCOMPARE(m_fx->dm().NextTableKey(QStringLiteral("ss_sale")), 1);
    }
}

// A timed backup while the restore dialog holds an inspected archive: each stages in a folder
// of its own, so the backup archives the live file and the inspected copy stays for the restore.
void TestBackup::backupWhileARestoreIsInspected()
{
    AddReceipts(m_fx->dm(), 5);
    QTemporaryDir target;
    BackupConfig().B_path = target.path();
    const QString first = target.filePath(QStringLiteral("first.zip"));
    QCOMPARE(RunBackup(MakeBackupJob(kManualBackup, QDateTime::currentDateTime(), first)),
             QStringLiteral("备份成功！"));
    // Three more receipts after the first archive, so the live file (8) and the archived copy (5)
    // can be told apart.
    AddReceipts(m_fx->dm(), 3, QStringLiteral("LATE"));

    // Inspection unpacks the archive into a staging folder of its own; items[0].stagedPath is the
    // copy a restore would install.
    const RestoreInspection inspection = InspectBackup(first);
    QCOMPARE(inspection.error, QString());
    QCOMPARE(inspection.items.size(), 1);
    QCOMPARE(BillCodesIn(inspection.items[0].stagedPath).size(), 5);

    QCOMPARE(RunBackup(MakeBackupJob(kSoftTimedBackup, QDateTime(QDate(2026, 12, 13), QTime(8, 0)))), QString());
    const QString timed = target.filePath(QStringLiteral("24.0_admin_软件定时备份_20261213080000.zip"));
    const QStringList names = ArchiveNames(timed);
    QCOMPARE(names.filter(QStringLiteral(".bak")),
             QStringList{QStringLiteral("24.0_admin_软件定时备份_20261213080000_data.bak")});
    QTemporaryDir out;
    QCOMPARE(ExtractArchive(timed, out.path(), qint64(1) << 30), QString());
    // 5 + 3 = 8 receipts shows the timed backup archived the live file, not the inspected copy.
    QCOMPARE(BillCodesIn(out.filePath(names.filter(QStringLiteral(".bak")).first())).size(), 8);

    // The inspected copy still holds its 5 receipts after the timed backup.
    QCOMPARE(BillCodesIn(inspection.items[0].stagedPath).size(), 5);
    // The connection is closed before RestoreFiles puts the staged copy in place of the data file,
    // and reopened at the end.
    m_fx->dm().close();
    QCOMPARE(RestoreFiles(inspection.items, m_fx->dataFile()), QString());
    QCOMPARE(BillCodesIn(m_fx->dataFile()).size(), 5);
    ClearStaging(inspection.stagingFolder);
    // Once ClearStaging removes the inspection's folder, nothing is left under the staging folder.
    QCOMPARE(FilesIn(StagingFolder()), QStringList());
    m_fx->dm().connectDatabase(m_fx->dataFile());
}

// A restore waits for a running backup before it touches anything.
void TestBackup::restoreWaitsForARunningBackup()
{
    AddReceipts(m_fx->dm(), 4);
    QTemporaryDir target;
    BackupConfig().B_path = target.path();
    const QString first = target.filePath(QStringLiteral("first.zip"));
    QCOMPARE(RunBackup(MakeBackupJob(kManualBackup, QDateTime::currentDateTime(), first)),
             QStringLiteral("备份成功！"));
    const RestoreInspection inspection = InspectBackup(first);
    QCOMPARE(inspection.error, QString());
    AddReceipts(m_fx->dm(), 2, QStringLiteral("LATE"));

    std::atomic<bool> staged{false};
    std::atomic<bool> release{false};
    // Runs once the backup has staged its copy; it signals that point, then blocks the backup
    // thread until release is set.
    SetBackupStagedHook([&] {
        staged = true;
        while (!release)
            QThread::msleep(5);
    });
    QString backupResult = QStringLiteral("not run");
    std::thread backup([&] {
        backupResult = RunBackup(MakeBackupJob(kSoftTimedBackup, QDateTime(QDate(2026, 12, 13), QTime(8, 0))));
    });
    // Waits until the backup thread is inside the hook, so the restore below starts while a backup
    // is in progress.
    QTRY_VERIFY(staged.load());
    m_fx->dm().close();
    std::atomic<int> steps{0};
    // Counts every step the restore reports; the count is checked while the backup is still held.
    SetRestoreStepHook([&](const QString &) { ++steps; });
    QString restoreResult = QStringLiteral("not run");
    std::atomic<bool> restored{false};
    std::thread restore([&] {
        restoreResult = RestoreFiles(inspection.items, m_fx->dataFile());
        restored = true;
    });
    QTest::qWait(400);
    // After 400 ms with the backup still held, the restore has taken no step and not returned, so
    // it is waiting.
    QCOMPARE(steps.load(), 0);
    QVERIFY(!restored.load());
    // Releasing the hook lets the backup finish, after which the restore may go on; both threads
    // are joined before checking results.
    release = true;
    backup.join();
    restore.join();
    SetRestoreStepHook({});
    QCOMPARE(backupResult, QString());
    QCOMPARE(restoreResult, QString());
    // The backup archived the file as it was before the restore.
    const QString timed = target.filePath(QStringLiteral("24.0_admin_软件定时备份_20261213080000.zip"));
    QTemporaryDir out;
    QCOMPARE(ExtractArchive(timed, out.path(), qint64(1) << 30), QString());
    // 4 + 2 = 6 receipts: the timed archive holds the file as staged before the restore ran.
    QCOMPARE(BillCodesIn(out.filePath(QStringLiteral("24.0_admin_软件定时备份_20261213080000_data.bak"))).size(), 6);
    // The restored file holds the 4 receipts from the first archive.
    QCOMPARE(BillCodesIn(m_fx->dataFile()).size(), 4);
    ClearStaging(inspection.stagingFolder);
    m_fx->dm().connectDatabase(m_fx->dataFile());
}

void TestBackup::secondBackupWhileOneRuns()
{
    AddReceipts(m_fx->dm(), 5);
    QTemporaryDir target;
    BackupConfig().B_path = target.path();
    std::atomic<bool> staged{false};
    std::atomic<bool> release{false};
    SetBackupStagedHook([&] {
        staged = true;
        while (!release)
            QThread::msleep(5);
    });
    const BackupJob first = MakeBackupJob(kSoftTimedBackup, QDateTime(QDate(2026, 12, 13), QTime(8, 0)));
    QString firstResult = QStringLiteral("not run");
    std::thread worker([&] { firstResult = RunBackup(first); });
    QTRY_VERIFY(staged.load());
    // Snapshot of the first backup's staged files, compared after the refused second backup.
    const QStringList stagedFiles = FilesIn(StagingFolder());

    const QString second = target.filePath(QStringLiteral("second.zip"));
    // While the first backup is held in its hook, a second one returns the busy text at once and
    // writes no archive.
    QCOMPARE(RunBackup(MakeBackupJob(kManualBackup, QDateTime::currentDateTime(), second)), BackupBusyText());
    QVERIFY(!QFileInfo::exists(second));
    QCOMPARE(FilesIn(StagingFolder()), stagedFiles); // the running backup's files untouched

    release = true;
    worker.join();
    QCOMPARE(firstResult, QString());
    const QString archive = target.filePath(QStringLiteral("24.0_admin_软件定时备份_20261213080000.zip"));
    // The released first backup completes with exactly one data file in its archive.
    QCOMPARE(ArchiveNames(archive).filter(QStringLiteral("_data.bak")).size(), 1);
}

void TestBackup::unwritableTargetLeavesNothing()
{
    AddReceipts(m_fx->dm(), 3);
    QTemporaryDir target;
    // A plain file is used as a directory in the archive path, so the folders for the archive
    // cannot be created.
    const QString blocker = target.filePath(QStringLiteral("file"));
    QFile(blocker).open(QIODevice::WriteOnly);
    const QString archive = blocker + QStringLiteral("/sub/x.zip");
    QCOMPARE(RunBackup(MakeBackupJob(kManualBackup, QDateTime::currentDateTime(), archive)),
             QStringLiteral("备份失败！"));
    // After the failure the target holds only the blocker, staging is empty, no log row was
    // written and the data file keeps its 3 receipts.
    QCOMPARE(FilesIn(target.path()), QStringList{QStringLiteral("file")});
    QCOMPARE(FilesIn(StagingFolder()), QStringList());
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from xt_baklog")).toInt(), 0);
    QCOMPARE(BillCodesIn(m_fx->dataFile()).size(), 3);
}

void TestBackup::unfinishedArchiveOfAKilledBackupGoes()
{
    AddReceipts(m_fx->dm(), 3);
    QTemporaryDir target;
    BackupConfig().B_path = target.path();
    BackupConfig().B_print0 = 0;
    // Survivors: a finished program archive, a suffixed file that is not a program archive's name,
    // and a program archive name ending in .old.
    const QStringList kept{QStringLiteral("24.0_admin_手动备份_20261201080000.zip"), QStringLiteral("notes.zip.Ab12Cd"),
                           QStringLiteral("24.0_admin_退出备份_20261201080000.zip.old")};
    // The one extra file, an exit-backup archive name followed by a suffix, is what the backup
    // must remove.
    for (const QString &name : kept + QStringList{QStringLiteral("24.0_admin_退出备份_20261201080000.zip.Ab12Cd")})
        QVERIFY(QFile(target.filePath(name)).open(QIODevice::WriteOnly));

    QCOMPARE(RunBackup(MakeBackupJob(kExitBackup, QDateTime(QDate(2026, 12, 13), QTime(9, 0)))), QString());
    QStringList expected = kept + QStringList{QStringLiteral("24.0_admin_退出备份_20261213090000.zip")};
    expected.sort();
    // The folder ends up with the survivors and the new archive, compared sorted.
    QCOMPARE(FilesIn(target.path()), expected);
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_Backup.moc"
