// Imports rooms from a CSV file (50 categories, 20 units, 1% repeated room numbers) and
// compares the time with the sqlite3 tool loading the same file into a plain table with
// ".import" and running the same look-ups (repeated numbers, category and unit by name).
//
// Usage: import_bench [rooms = 100000] [work folder]
#include "catalogues/CategoryTree.h"
#include "imports/Importer.h"
#include "imports/Workbook.h"
#include "schema/Schema.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>

using namespace qelvo;

namespace {

QTextStream out(stdout);

// CPU time (user + system) of this process or of its finished children, in ms: on a busy
// machine it says more than the wall clock.
qint64 cpuMs(int who)
{
    // Adds user and system time for RUSAGE_SELF or for finished, waited-for children
    // (RUSAGE_CHILDREN). Microseconds are added before dividing, so 600000 µs plus 700000 µs gives
    // 1300 ms, which carries into the seconds correctly.
    rusage u{};
    getrusage(who, &u);
    return (qint64(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

QString categoryName(int i)
{
    // Cycles through 50 names, so row 123 gets 类别23. main creates the same 50 categories
    // beforehand, so every row's category exists.
    return QStringLiteral("类别%1").arg(i % 50);
}

QString unitName(int i)
{
    // Cycles through 20 names. Units are not made beforehand, so the import has to create them,
    // and the count printed at the end shows that it did.
    return QStringLiteral("单位%1").arg(i % 20);
}

void writeCsv(const QString &path, int rooms)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray text = "房号,名称,类别,楼层,单位,单价,备注\r\n";
    for (int i = 0; i < rooms; ++i) {
        // Every hundredth row repeats an earlier number.
        const int number = (i % 100 == 99) ? i - 50 : i;
        // The remark is quoted because it contains a comma, which tests the CSV reader's quoting.
        // Numbers are padded to six digits, for example R000049.
        text += QStringLiteral("R%1,房间%2,%3,%4楼,%5,%6,\"备注, %7\"\r\n")
                    .arg(number, 6, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(categoryName(i))
                    .arg(i % 30 + 1)
                    .arg(unitName(i))
                    .arg(100 + i % 400)
                    .arg(i)
                    .toUtf8();
        // The text is written out whenever the buffer passes 1 MiB, so memory stays bounded for
        // large room counts.
        if (text.size() > (1 << 20)) {
            f.write(text);
            text.clear();
        }
    }
    // Writes whatever the loop left in the buffer, including the header alone when rooms is 0.
    f.write(text);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rooms = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir tmp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    QDir().mkpath(folder);
    SetProgramFolder(folder);
    const QString file = folder + QLatin1Char('/') + QLatin1String(kDataFileName);
    const QString plain = folder + QStringLiteral("/plain.db");
    const QString csv = folder + QStringLiteral("/rooms.csv");
    const QString script = folder + QStringLiteral("/import.sql");
    QFile::remove(file);
    // plain.db is removed because the script's create table statements would fail on an existing
    // file, and .bail on would then stop sqlite3.
    QFile::remove(plain);
    writeCsv(csv, rooms);

    Schema::createDataFile(file);
    TShareDM1 dm;
    dm.connectDatabase(file);
    // NewCategoryLevelCode is treated as returning an empty string on success. Any text stops the
    // benchmark before timing starts.
    for (int i = 0; i < 50; ++i) {
        if (!NewCategoryLevelCode(dm, QStringLiteral("aa_goodstype"), QStringLiteral("goodstypeid"), -1,
                                  categoryName(i), {})
                 .isEmpty()) {
            out << "category not made\n";
            return 1;
        }
    }

    QElapsedTimer timer;
    // The timed span covers reading the CSV file and the import. CPU time is the difference in
    // this process's own usage over the same span.
    timer.start();
    const qint64 cpuBefore = cpuMs(RUSAGE_SELF);
    auto book = OpenWorkbook(csv);
    const SheetRows sheet = book->readSheet(book->sheetNames().constFirst());
    const qint64 readMs = timer.elapsed();
    const qint64 readCpuMs = cpuMs(RUSAGE_SELF) - cpuBefore;
    SheetImporter importer(dm, ImportKind::Rooms);
    const ImportResult result = importer.run(sheet, AutoMatch(ImportKind::Rooms, sheet.columns));
    const qint64 programMs = timer.elapsed();
    const qint64 programCpuMs = cpuMs(RUSAGE_SELF) - cpuBefore;

    // The plain plan: a table with the sheet's columns, the category and unit tables, an
    // index for the number look-up, ".import", then the look-ups as set queries.
    QFile s(script);
    s.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // .bail on makes sqlite3 stop at the first failing statement, so the exit code checked below
    // shows whether the plain plan ran through.
    QByteArray sql = "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n.bail on\n"
                     "create table cat(id integer primary key, name text collate nocase);\n"
                     "create table unit(id integer primary key, name text collate nocase);\n"
                     "create index ix_cat on cat(name);\ncreate index ix_unit on unit(name);\n";
    for (int i = 0; i < 50; ++i)
        sql += QStringLiteral("insert into cat(name) values('%1');\n").arg(categoryName(i)).toUtf8();
    // --skip 1 drops the header row. A number counts as repeated when an earlier rowid holds it.
    // The insert prints nothing, so the three counts are the last three output lines.
    sql += "create table rooms(tablecode text collate nocase, name text, category text, floors text, unit text, "
           "price real, remark text);\n"
           "create index ix_rooms on rooms(tablecode);\n"
           ".import --csv --skip 1 '"
        + QFile::encodeName(csv)
        + "' rooms\n"
          "select count(*) from rooms a where exists (select 1 from rooms b where b.tablecode=a.tablecode "
          "and b.rowid<a.rowid);\n"
          "select count(*) from rooms r left join cat c on c.name=r.category;\n"
          "insert into unit(name) select distinct unit from rooms where unit not in (select name from unit);\n"
          "select count(*) from rooms r join unit u on u.name=r.unit;\n";
    s.write(sql);
    s.close();

    timer.restart();
    QProcess cli;
    cli.setStandardInputFile(script);
    cli.start(QStringLiteral("sqlite3"), {plain});
    cli.waitForFinished(-1);
    const qint64 cliMs = timer.elapsed();
    // This is the first child run, so its whole children's CPU total is taken. The second run
    // below is measured as a difference.
    const qint64 cliCpuMs = cpuMs(RUSAGE_CHILDREN);
    if (cli.exitCode() != 0) {
        out << "sqlite3 failed: " << cli.readAllStandardError() << "\n";
        return 1;
    }
    const QStringList cliCounts
        = QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    // For comparison only: the same plan, with the rows then copied into a table carrying the
    // room catalogue's own indexes as the data file has them, which the program has to keep.
    QByteArray indexed = sql;
    QSqlQuery schema(dm.ShareConn());
    // Sorting by type descending puts the table row before its index rows, so the table exists
    // before its indexes are created.
    schema.exec(QStringLiteral(
        "select sql from sqlite_master where tbl_name='aa_goods' and sql is not null order by type desc"));
    while (schema.next())
        indexed += schema.value(0).toString().toUtf8() + ";\n";
    // Keeps only the first row of each repeated number (lowest rowid). A left join leaves the
    // category empty when its name is not found.
    indexed
        += "insert into aa_goods(tablecode,name,goodstypeid,floors,unit_name,price,remark) select r.tablecode,r.name,"
           "c.id,r.floors,r.unit,r.price,r.remark from rooms r left join cat c on c.name=r.category where not exists "
           "(select 1 from rooms b where b.tablecode=r.tablecode and b.rowid<r.rowid);\n";
    const QString indexedScript = folder + QStringLiteral("/import-indexed.sql");
    const QString indexedFile = folder + QStringLiteral("/plain-indexed.db");
    QFile::remove(indexedFile);
    QFile si(indexedScript);
    si.open(QIODevice::WriteOnly | QIODevice::Truncate);
    si.write(indexed);
    si.close();
    const qint64 childCpuBefore = cpuMs(RUSAGE_CHILDREN);
    timer.restart();
    QProcess cliIndexed;
    cliIndexed.setStandardInputFile(indexedScript);
    // Its output is discarded, and a failure does not stop the benchmark; it is only noted in the
    // comparison line.
    cliIndexed.setStandardOutputFile(QProcess::nullDevice());
    cliIndexed.start(QStringLiteral("sqlite3"), {indexedFile});
    cliIndexed.waitForFinished(-1);
    const qint64 cliIndexedMs = timer.elapsed();
    const qint64 cliIndexedCpuMs = cpuMs(RUSAGE_CHILDREN) - childCpuBefore;

    const qint64 imported = dm.scalarOrThrow(QStringLiteral("select count(*) from aa_goods")).toLongLong();
    const qint64 units
        = dm.scalarOrThrow(QStringLiteral("select count(*) from aa_unit where name like '单位%'")).toLongLong();
    // The repeated count is the first of the three final counts: with 100000 rooms, rows 99, 199
    // and so on give 1000.
    out << rooms << " rooms in the file (read in " << readMs << " ms, CPU " << readCpuMs << " ms): " << imported
        << " imported, " << result.errors.size() << " refused, " << units << " units made; sqlite3 found "
        << (cliCounts.isEmpty() ? QStringLiteral("?") : cliCounts.value(cliCounts.size() - 3)) << " repeated numbers\n";
    // The limit is three times the plain plan's wall time, and the division uses at least 1 ms so
    // that a very fast run cannot divide by zero.
    const double ratio = double(programMs) / std::max<qint64>(cliMs, 1);
    out << "import " << rooms << " rooms: program " << programMs << " ms, limit " << 3 * cliMs
        << " ms (3 x sqlite3 .import + the same uniqueness look-ups: " << cliMs << " ms), ratio "
        << QString::number(ratio, 'f', 2) << "\n";
    out << "import " << rooms << " rooms, CPU time: program " << programCpuMs << " ms, limit " << 3 * cliCpuMs
        << " ms (3 x the same plan in sqlite3: " << cliCpuMs << " ms), ratio "
        << QString::number(double(programCpuMs) / std::max<qint64>(cliCpuMs, 1), 'f', 2) << "\n";
    out << "for comparison, the same plan also filling a table with the catalogue's "
        << dm.scalarOrThrow(
                 QStringLiteral("select count(*) from sqlite_master where type='index' and tbl_name='aa_goods'"))
               .toInt()
        << " indexes: sqlite3 " << cliIndexedMs << " ms, CPU " << cliIndexedCpuMs << " ms; program/that: wall "
        << QString::number(double(programMs) / std::max<qint64>(cliIndexedMs, 1), 'f', 2) << ", CPU "
        << QString::number(double(programCpuMs) / std::max<qint64>(cliIndexedCpuMs, 1), 'f', 2)
        << (cliIndexed.exitCode() == 0 ? "" : " (sqlite3 failed)") << "\n";
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        out << "load average: " << QString::fromLatin1(load.readAll()).section(QLatin1Char(' '), 0, 2) << "\n";
    // Exit status is 0 only when imported plus refused rows equals the rows written to the file,
    // so every row is accounted for.
    return imported + result.errors.size() == rooms ? 0 : 1;
}
