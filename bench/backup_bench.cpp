// Backs up and restores a data file of many receipts the way the program does, and does the same
// with the plain tools on the same file in the same run: `sqlite3 .backup` plus `zip -1` for the
// backup, `unzip` plus a copy for the restore.
//
// Usage: backup_bench [receipts = 1000000] [work folder] [data file to copy in instead of filling]
#include "maintenance/Backup.h"
#include "maintenance/Restore.h"
#include "schema/Schema.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

using namespace qelvo;

namespace {

// Every message of this benchmark goes through this one stream; Qt::endl flushes it, so lines
// already written show up even when a later step ends the process with std::exit.
QTextStream out(stdout);

// Receipts with one line each, generated inside SQLite so that filling stays quick.
void fill(TShareDM1 &dm, qint64 count)
{
    // Both inserts share one transaction that is committed only at the end; if either writeOrThrow
    // throws, commit() is never reached.
    Transaction t(dm);
    // The recursive CTE counts i from 1 to count, and each i becomes one receipt with saleid i.
    // For example, i=1000 is dated two days back (1000/500), gets bill number SK0000001000,
    // customer 客户1000 and amounts 188+1000%50 = 188.
    dm.writeOrThrow(
        QStringLiteral("with recursive n(i) as (select 1 union all select i+1 from n where i<?) "
                       "insert into ss_sale(saleid,billtype,billdate,billcode,opname,companyname,linkman,phone,adr,"
                       "remark,amt,totalamt,factamt,cnamt,printqty,smsqty) "
                       "select i,0,date('now','-'||(i/500)||' days'),'SK'||printf('%010d',i),'admin',"
                       "'客户'||(i%5000),'联系人'||(i%977),'139'||printf('%08d',i*7919%100000000),"
                       "'幸福路'||(i%311)||'号','住宿 '||hex(randomblob(12)),188+i%50,188+i%50,188+i%50,"
                       "'壹佰捌拾捌元整',1,0 from n"),
        {count});
    // This gives one detail line per receipt, using the receipt's key as its own line key and
    // table F plus saleid%300 (saleid 601 gives F1). It reads ss_sale, so it has to run after the
    // header insert.
    dm.writeOrThrow(QStringLiteral("insert into ss_saledetail(saleid,saledetailid,tablecode,qty,price,amt,unit_name) "
                                   "select saleid,saleid,'F'||(saleid%300),1,188,188,'间' from ss_sale"));
    t.commit();
}

// Returns the wall time of a whole external run, including process start. Standard output is
// discarded. A run that cannot finish or that exits non-zero ends the benchmark with status 1, so
// a failed plain step never produces a time.
qint64 run(const QString &program, const QStringList &args)
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        out << program << " failed: " << p.readAllStandardError() << Qt::endl;
        std::exit(1);
    }
    return timer.elapsed();
}

// Reads the system load average so that slow times can be judged against a busy machine. It
// returns an empty string when /proc/loadavg cannot be opened.
QString load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

// The limit is 1.5 times the plain time, and the ratio divides by at least 1 ms. For example,
// program 900 ms against plain 600 ms prints limit 900 ms and ratio 1.50.
void report(const QString &work, qint64 program, qint64 plain, const QString &plan)
{
    out << work << ": program " << program << " ms, limit " << qint64(plain * 1.5) << " ms (" << plan << "), ratio "
        << QString::number(double(program) / double(qMax<qint64>(plain, 1)), 'f', 2) << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A first argument that is not a number gives 0 receipts.
    const qint64 receipts = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    QTemporaryDir temp;
    // The temporary folder is removed when temp goes out of scope; a folder given as an argument
    // is kept.
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    QDir().mkpath(folder);
    SetProgramFolder(folder);
    const QString file = ProgramPath(QString::fromUtf8(kDataFileName));
    // Any data file from an earlier run is removed, so the QFile::copy below, which does not
    // overwrite, can succeed, and filling starts from a new file.
    QFile::remove(file);
    const QString given = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (!given.isEmpty() && !QFile::copy(given, file)) {
        out << "cannot copy " << given << Qt::endl;
        return 1;
    }
    if (given.isEmpty())
        Schema::createDataFile(file);
    TShareDM1 dm;
    dm.connectDatabase(file);
    QElapsedTimer filling;
    filling.start();
    // With a given data file nothing is filled, so the printed filling time is near zero.
    if (given.isEmpty())
        fill(dm, receipts);
    // The truncating checkpoint moves everything from the WAL into the main file, so the size
    // printed below and both backups see all the rows in one file.
    dm.writeOrThrow(QStringLiteral("pragma wal_checkpoint(truncate)"));
    out << "load before: " << load() << Qt::endl;
    out << dm.scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toLongLong() << " receipts, data file "
        << QFileInfo(file).size() / (1024 * 1024) << " MB (filled in " << filling.elapsed() / 1000 << " s)" << Qt::endl;

    // Plain: the sqlite3 tool's online backup, then zip at its fastest level.
    const QString plainDb = folder + QStringLiteral("/plain.db");
    const QString plainZip = folder + QStringLiteral("/plain.zip");
    // The old archive is removed so that zip writes a new one and does not update an archive left
    // by an earlier run.
    QFile::remove(plainZip);
    // The plain backup time is the sum of the two runs. zip -j stores the file without its folder,
    // which is why the restore below finds unpacked/plain.db.
    const qint64 plainBackup = run(QStringLiteral("sqlite3"), {file, QStringLiteral(".backup '%1'").arg(plainDb)})
        + run(QStringLiteral("zip"),
              {QStringLiteral("-1"), QStringLiteral("-j"), QStringLiteral("-q"), plainZip, plainDb});

    // Only RunBackupJob is timed; filling in the job is not counted.
    BackupJob job;
    job.kind = kManualBackup;
    job.start = QDateTime::currentDateTime();
    job.archivePath = folder + QStringLiteral("/program.zip");
    job.operatorName = QStringLiteral("admin");
    job.dataFile = file;
    job.settings.B_print0 = 0;
    job.settings.B_retentiondays = 0;
    QElapsedTimer timer;
    timer.start();
    const BackupOutcome outcome = RunBackupJob(job);
    const qint64 programBackup = timer.elapsed();
    if (!outcome.ok) {
        out << "backup failed: " << outcome.error << Qt::endl;
        return 1;
    }
    // Integer division gives whole megabytes, so files under 1 MB print as 0.
    out << "archive " << QFileInfo(job.archivePath).size() / (1024 * 1024) << " MB, zip -1 "
        << QFileInfo(plainZip).size() / (1024 * 1024) << " MB" << Qt::endl;
    report(QStringLiteral("backup"), programBackup, plainBackup, QStringLiteral("sqlite3 .backup + zip -1"));

    // Plain restore: unzip, then copy over the data file.
    const QString unpacked = folder + QStringLiteral("/unpacked");
    QDir().mkpath(unpacked);
    const QString plainTarget = folder + QStringLiteral("/plain-restored.db");
    // unzip -o overwrites without asking, so a plain.db left in a reused folder does not stop the
    // run.
    const qint64 plainRestore
        = run(QStringLiteral("unzip"),
              {QStringLiteral("-o"), QStringLiteral("-q"), plainZip, QStringLiteral("-d"), unpacked})
        + run(QStringLiteral("cp"), {unpacked + QStringLiteral("/plain.db"), plainTarget});

    timer.restart();
    // Inspection is timed on its own. The connection is closed after that reading and before
    // RestoreFiles replaces the file, so closing counts toward the restore time.
    const RestoreInspection inspection = InspectBackup(job.archivePath);
    const qint64 inspecting = timer.elapsed();
    dm.close();
    // An inspection error skips RestoreFiles, and an empty string from either path means success.
    const QString error = inspection.error.isEmpty() ? RestoreFiles(inspection.items, file) : inspection.error;
    const qint64 programRestore = timer.elapsed();
    out << "restore: inspecting " << inspecting << " ms, checking and swapping in " << programRestore - inspecting
        << " ms" << Qt::endl;
    if (!error.isEmpty()) {
        out << "restore failed: " << error << Qt::endl;
        return 1;
    }
    report(QStringLiteral("restore"), programRestore, plainRestore, QStringLiteral("unzip + cp"));
    out << "load after: " << load() << Qt::endl;
    return 0;
}
