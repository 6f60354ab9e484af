#pragma once

// Shared by the benchmarks that compare the program with the sqlite3 tool on a large file.

#include "schema/Schema.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextStream>
#include <QVector>

#include <algorithm>
#include <functional>

#include <time.h>

namespace qelvo::bench {

inline QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

struct BenchFiles
{
    QString file; // the program's data file
    QString copy; // the same data for the sqlite3 tool
};

// A new data file in the folder (the program folder from now on), filled, analysed and
// checkpointed, and a copy of it; says how long the filling took. With QELVO_BENCH_REUSE=1
// the files an earlier run left in the folder are used as they are (filling a million
// receipts takes minutes); the receipts they hold are counted and printed.
inline BenchFiles MakeBenchDataFile(const QString &folder, qint64 receipts,
                                    const std::function<void(TShareDM1 &)> &fill)
{
    QDir().mkpath(folder);
    SetProgramFolder(folder);
    BenchFiles f{folder + QStringLiteral("/") + QLatin1String(kDataFileName), folder + QStringLiteral("/cli-copy.db")};
    if (qgetenv("QELVO_BENCH_REUSE") == "1" && QFile::exists(f.file) && QFile::exists(f.copy)) {
        TShareDM1 dm(QStringLiteral("reuse"));
        dm.connectDatabase(f.file);
        out() << "reusing " << f.file << " with "
              << dm.scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toLongLong() << " receipts and "
              << dm.scalarOrThrow(QStringLiteral("select count(*) from ss_saledetail")).toLongLong()
              << " lines (asked for " << receipts << " receipts)\n";
        out().flush();
        return f;
    }
    QFile::remove(f.file);
    QFile::remove(f.copy);
    QElapsedTimer timer;
    timer.start();
    Schema::createDataFile(f.file);
    {
        TShareDM1 dm(QStringLiteral("fill"));
        dm.connectDatabase(f.file);
        fill(dm);
        QSqlQuery(dm.ShareConn()).exec(QStringLiteral("analyze"));
        QSqlQuery(dm.ShareConn()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    out() << "data file with " << receipts << " receipts and " << 2 * receipts << " lines made in "
          << timer.elapsed() / 1000.0 << " s\n";
    out().flush();
    QFile::copy(f.file, f.copy);
    return f;
}

// Milliseconds of wall time and of CPU time (user + system). On a machine others use too,
// CPU time is the steadier measure; the goals are in wall time.
struct Times
{
    double realMs = 0;
    double cpuMs = 0;
};

// Each measure at its best of the two.
inline Times Faster(const Times &a, const Times &b)
{
    return {std::min(a.realMs, b.realMs), std::min(a.cpuMs, b.cpuMs)};
}

// CPU time of this process, all its threads, in milliseconds.
inline double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Runs statements through the sqlite3 tool with the program's connection settings and
// returns their summed run times. Reads run once untimed first, so the tool starts from a
// read schema and a warm page cache as the program's connection does; then three times, and
// the fastest run counts (wall and CPU time each), as the benchmarks take the program's best
// of three.
inline Times CliTimes(const QString &file, const QStringList &statements, bool warm = true,
                      const QStringList &options = {})
{
    QProcess cli;
    cli.start(QStringLiteral("sqlite3"), options + QStringList{file});
    cli.waitForStarted();
    // Rows go to /dev/null, the timer lines to standard output.
    QByteArray script = "PRAGMA busy_timeout=10000;\nPRAGMA synchronous=NORMAL;\n.output /dev/null\n";
    if (warm) {
        for (const QString &s : statements)
            script += s.toUtf8() + ";\n";
    }
    const int repeats = warm ? 3 : 1;
    script += ".timer on\n";
    for (int i = 0; i < repeats; ++i) {
        for (const QString &s : statements)
            script += s.toUtf8() + ";\n";
    }
    cli.write(script);
    cli.closeWriteChannel();
    cli.waitForFinished(-1);
    const QString output = QString::fromUtf8(cli.readAllStandardOutput());
    QVector<Times> runs(repeats);
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+) user ([0-9.]+) sys ([0-9.]+)"));
    auto it = runTime.globalMatch(output);
    for (int line = 0; it.hasNext(); ++line) {
        const QRegularExpressionMatch m = it.next();
        Times &run = runs[std::min<int>(line / std::max<int>(1, statements.size()), repeats - 1)];
        run.realMs += m.captured(1).toDouble() * 1000.0;
        run.cpuMs += (m.captured(2).toDouble() + m.captured(3).toDouble()) * 1000.0;
    }
    if (cli.exitCode() != 0)
        out() << "sqlite3 failed: " << cli.readAllStandardError().left(2000) << "\n";
    Times best = runs.first();
    for (const Times &run : std::as_const(runs))
        best = Faster(best, run);
    return best;
}

inline double CliMs(const QString &file, const QStringList &statements, bool warm = true,
                    const QStringList &options = {})
{
    return CliTimes(file, statements, warm, options).realMs;
}

} // namespace qelvo::bench
