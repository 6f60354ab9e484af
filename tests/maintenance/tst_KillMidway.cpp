// Backups and restores killed with SIGKILL: the test re-invokes its own executable with
// "--child" to run one backup or restore on a real data file and kills it at the moments the
// child reports, or after a delay into its run.
#include "MaintenanceTestHelpers.h"
#include "TestSupport.h"

#include "maintenance/Archive.h"
#include "maintenance/Backup.h"
#include "maintenance/Restore.h"
#include "operators/CurrentOperator.h"
#include "schema/Schema.h"
#include "store/ProgramFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace qelvo;
using namespace qelvo::test;

namespace {

const int kOldReceipts = 3000;
const int kNewReceipts = 3500;

// Tells the parent where the child is; at the step named pauseAt it waits to be killed.
void report(const QString &step, const QString &pauseAt)
{
    std::fprintf(stdout, "%s\n", step.toUtf8().constData());
    std::fflush(stdout);
    if (step == pauseAt)
        for (;;)
            ::pause();
}

// The child: --child backup|restore <program folder> <archive> <pause step or "-">.
int runChild(const QStringList &args)
{
    const QString mode = args.value(0);
    SetProgramFolder(args.value(1));
    const QString archive = args.value(2);
    const QString pauseAt = args.value(3);
    CurrentOperator() = OperatorInfo{QStringLiteral("admin"), QStringLiteral("管理员"), 0, true, true};
    const QString dataFile = ProgramPath(QLatin1String(kDataFileName));
    TShareDM1 dm(QStringLiteral("ShareConn"));
    dm.connectDatabase(dataFile);
    QString error;
    if (mode == QLatin1String("backup")) {
        SetBackupStagedHook([&] { report(QStringLiteral("staged"), pauseAt); });
        BackupJob job = MakeBackupJob(kExitBackup, QDateTime::currentDateTime());
        job.settings.B_path = ProgramPath(QStringLiteral("backups"));
        job.settings.B_print0 = 1;
        job.settings.B_retentiondays = 0;
        report(QStringLiteral("start"), pauseAt);
        error = RunBackupJob(job).error;
    } else {
        SetRestoreStepHook([&](const QString &step) { report(step, pauseAt); });
        report(QStringLiteral("start"), pauseAt);
        const RestoreInspection inspection = InspectBackup(archive);
        report(QStringLiteral("inspected"), pauseAt);
        dm.close(); // as the dialog does before the data file is replaced
        error = inspection.error.isEmpty() ? RestoreFiles(inspection.items, dataFile) : inspection.error;
    }
    report(error.isEmpty() ? QStringLiteral("done") : QStringLiteral("failed ") + error, QString());
    return error.isEmpty() ? 0 : 1;
}

// Bill codes of a data file opened as the next start opens it, or a text saying why not.
QStringList openedAsAtStart(const QString &dataFile)
{
    try {
        TShareDM1 dm(QStringLiteral("AfterKill"));
        dm.connectDatabase(dataFile);
        const QString check = dm.scalarOrThrow(QStringLiteral("pragma integrity_check")).toString();
        if (check != QLatin1String("ok"))
            return {QStringLiteral("integrity_check: ") + check};
        QStringList codes;
        QSqlQuery &q = dm.readOrThrow(QStringLiteral("select billcode from ss_sale order by saleid"));
        while (q.next())
            codes << q.value(0).toString();
        q.finish();
        return codes;
    } catch (const DbError &e) {
        return {QStringLiteral("cannot open: ") + e.message()};
    }
}

QStringList codes(const QString &prefix, int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << prefix + QString::number(i);
    return list;
}

} // namespace

class TestKillMidway : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void killedRestore_data();
    void killedRestore();
    void killedBackup_data();
    void killedBackup();

private:
    // Starts the child and kills it when it reports pauseAt, or delayMs after it reports
    // "start" (it may finish first). The child's last report; runMs, the time from "start" to
    // the end of a run that was not killed.
    QString runAndKill(const QString &mode, const QString &pauseAt, int delayMs, qint64 *runMs = nullptr);
    void addCases(bool restore);

    std::unique_ptr<DataFolderFixture> m_fx;
    QString m_archive; // a backup holding the new receipts
    QString m_oldCopy; // the data file with the old receipts, put back before every case
    QTemporaryDir m_out;
    qint64 m_restoreMs = 0;
    qint64 m_backupMs = 0;
};

void TestKillMidway::initTestCase()
{
    if (test::TestsRunOnServer())
        QSKIP("local data file only; the server's maintenance is tested in tst_ServerMaintenance");
    m_fx = std::make_unique<DataFolderFixture>();
    m_fx->loginAdministrator();
    BackupConfig() = BackupSettings();
    QDir().mkpath(ProgramPath(QStringLiteral("Print")));
    QFile style(ProgramPath(QStringLiteral("Print/Style1.qrt")));
    QVERIFY(style.open(QIODevice::WriteOnly));
    style.write("<report/>");
    style.close();
    AddReceipts(m_fx->dm(), kNewReceipts, QStringLiteral("NEW"));
    m_archive = m_out.filePath(QStringLiteral("new.zip"));
    QCOMPARE(RunBackup(MakeBackupJob(kManualBackup, QDateTime::currentDateTime(), m_archive)),
             QStringLiteral("备份成功！"));
    m_fx->dm().writeOrThrow(QStringLiteral("delete from ss_sale"));
    AddReceipts(m_fx->dm(), kOldReceipts, QStringLiteral("OLD"));
    m_fx->dm().close(); // the WAL goes into the file
    m_oldCopy = m_out.filePath(QStringLiteral("old.db"));
    QVERIFY(QFile::copy(m_fx->dataFile(), m_oldCopy));
    QDir().mkpath(ProgramPath(QStringLiteral("backups")));

    // Whole runs first: how long each takes, and that they work at all.
    QCOMPARE(runAndKill(QStringLiteral("backup"), QString(), -1, &m_backupMs), QStringLiteral("done"));
    QCOMPARE(runAndKill(QStringLiteral("restore"), QString(), -1, &m_restoreMs), QStringLiteral("done"));
    QCOMPARE(openedAsAtStart(m_fx->dataFile()), codes(QStringLiteral("NEW"), kNewReceipts));
    qDebug() << "whole backup" << m_backupMs << "ms, whole restore" << m_restoreMs << "ms";
}

void TestKillMidway::init()
{
    // Every case starts from the old data file, as if the program had just closed it.
    const QString live = m_fx->dataFile();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(live + suffix);
    RemoveRestoreLeftovers(live);
    QVERIFY(QFile::copy(m_oldCopy, live));
}

void TestKillMidway::cleanupTestCase()
{
    m_fx.reset();
}

QString TestKillMidway::runAndKill(const QString &mode, const QString &pauseAt, int delayMs, qint64 *runMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), mode, m_fx->folder(), m_archive,
                 pauseAt.isEmpty() ? QStringLiteral("-") : pauseAt});
    if (!child.waitForStarted())
        return QStringLiteral("not started");
    QString last;
    QElapsedTimer sinceStart;
    auto kill = [&](const QString &result) {
        child.kill(); // SIGKILL
        child.waitForFinished();
        return result;
    };
    for (;;) {
        while (child.canReadLine()) {
            last = QString::fromUtf8(child.readLine()).trimmed();
            if (last == QLatin1String("start"))
                sinceStart.start();
        }
        if (!pauseAt.isEmpty() && last == pauseAt)
            return kill(last);
        if (child.state() == QProcess::NotRunning)
            break;
        const bool delayed = delayMs >= 0 && sinceStart.isValid();
        const qint64 wait = delayed ? delayMs - sinceStart.elapsed() : 30000;
        if (wait <= 0)
            return kill(last);
        if (!child.waitForReadyRead(int(wait)) && !child.waitForFinished(0) && child.state() != QProcess::NotRunning)
            return kill(delayed ? last : QStringLiteral("hung after ") + last);
    }
    if (runMs && sinceStart.isValid())
        *runMs = sinceStart.elapsed();
    return last;
}

void TestKillMidway::addCases(bool restore)
{
    QTest::addColumn<QString>("pauseAt");
    QTest::addColumn<double>("fraction"); // of a whole run, for the kills after a delay
    const QStringList steps = restore
        ? QStringList{QStringLiteral("inspected"), QStringLiteral("moved"), QStringLiteral("checked"),
                      QStringLiteral("kept"), QStringLiteral("swapped")}
        : QStringList{QStringLiteral("staged")};
    for (const QString &step : steps)
        QTest::newRow(qPrintable(QStringLiteral("at ") + step)) << step << 0.0;
    // Random moments spread over the run; the row name says where.
    for (int i = 0; i < 6; ++i) {
        const double fraction = (i + QRandomGenerator::global()->generateDouble()) / 6.0;
        QTest::newRow(qPrintable(QStringLiteral("after %1 of a run").arg(fraction, 0, 'f', 3)))
            << QString() << fraction;
    }
}

void TestKillMidway::killedRestore_data()
{
    addCases(true);
}

void TestKillMidway::killedRestore()
{
    QFETCH(QString, pauseAt);
    QFETCH(double, fraction);
    const QString live = m_fx->dataFile();
    const QString last
        = runAndKill(QStringLiteral("restore"), pauseAt, pauseAt.isEmpty() ? int(fraction * m_restoreMs) : -1);
    QVERIFY2(!last.startsWith(QLatin1String("failed")) && !last.startsWith(QLatin1String("hung")), qPrintable(last));

    const QStringList found = openedAsAtStart(live);
    const QStringList oldCodes = codes(QStringLiteral("OLD"), kOldReceipts);
    const QStringList newCodes = codes(QStringLiteral("NEW"), kNewReceipts);
    QVERIFY2(found == oldCodes || found == newCodes,
             qPrintable(QStringLiteral("killed after \"%1\": %2 receipts, first %3")
                            .arg(last)
                            .arg(found.size())
                            .arg(found.value(0))));
    // Until the rename the old file stays; from it on the new one.
    if (pauseAt == QLatin1String("swapped"))
        QCOMPARE(found, newCodes);
    else if (!pauseAt.isEmpty())
        QCOMPARE(found, oldCodes);
    if (found == newCodes) // the replaced file is kept
        QCOMPARE(openedAsAtStart(BeforeRestorePath(live)), oldCodes);
}

void TestKillMidway::killedBackup_data()
{
    addCases(false);
}

void TestKillMidway::killedBackup()
{
    QFETCH(QString, pauseAt);
    QFETCH(double, fraction);
    const QString last
        = runAndKill(QStringLiteral("backup"), pauseAt, pauseAt.isEmpty() ? int(fraction * m_backupMs) : -1);
    QVERIFY2(!last.startsWith(QLatin1String("failed")) && !last.startsWith(QLatin1String("hung")), qPrintable(last));

    QCOMPARE(openedAsAtStart(m_fx->dataFile()), codes(QStringLiteral("OLD"), kOldReceipts));
    // Whatever carries an archive's name is a whole archive with the whole data copy.
    const QDir backups(ProgramPath(QStringLiteral("backups")));
    for (const QString &name : backups.entryList({QStringLiteral("*.zip")}, QDir::Files)) {
        QTemporaryDir unpacked;
        QCOMPARE(ExtractArchive(backups.filePath(name), unpacked.path(), qint64(1) << 30), QString());
        const QStringList copies = QDir(unpacked.path()).entryList({QStringLiteral("*_data.bak")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(CheckDataFileCopy(unpacked.filePath(copies.first())), QString());
        QVERIFY(QFileInfo::exists(unpacked.filePath(QStringLiteral("Print/Style1.qrt"))));
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(app.arguments().mid(2));
    TestKillMidway test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KillMidway.moc"
