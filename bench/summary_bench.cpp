// "单据汇总" and "单据明细" over a large data file: each summary type over all lines, the first
// screen of the line listing and its totals row, and exporting the listing to CSV and to a
// workbook. Each is timed in the program and compared with the best plain plan for the same
// result run by the sqlite3 tool on a copy of the file in the same run.
//
// Usage: summary_bench [receipts = 200000] [work folder]
// QELVO_BENCH_REUSE=1 uses the data files an earlier run left in the work folder.
#include "BenchSupport.h"
#include "lists/Export.h"
#include "lists/SqlListModel.h"
#include "reports/GridColumns.h"
#include "reports/Summaries.h"
#include "schema/Schema.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>

using namespace qelvo;

namespace {

// Every report in this file goes through this shared stream and is flushed after each line.
QTextStream &out = bench::out();

// Payment kinds and staff names assigned by cycling on the receipt key, giving each summary type a
// small set of groups.
const char *const kPayments[] = {"现金", "微信", "支付宝", "刷卡", "微信,现金", "转账"};
const char *const kStaff[] = {"张三", "李四", "王五", "赵六", "钱七"};

// Fills the data file in one transaction through prepared inserts: the room catalogue first, then
// each receipt followed by its two lines.
void FillReceipts(TShareDM1 &dm, qint64 count)
{
    QSqlDatabase db = dm.ShareConn();
    db.transaction();
    QSqlQuery room(db);
    room.prepare("insert into aa_goods(goodsid,tablecode,name,unit_name,price)values(?,?,?,'间',188)");
    // Rooms 100..479 are in the catalogue; 480..499 are not.
    for (int r = 100; r < 480; ++r) {
        room.addBindValue(r);
        room.addBindValue(QString::number(r));
        room.addBindValue(QStringLiteral("房间%1").arg(r));
        room.exec();
    }
    QSqlQuery header(db);
    header.prepare("insert into ss_sale(saleid,billtype,billdate,billcode,opname,companyname,zgname,kjname,skrname,"
                   "skfsname,amt,totalamt,factamt,printqty,smsqty) values(?,0,?,?,'admin',?,?,?,?,?,?,?,?,0,0)");
    QSqlQuery line(db);
    line.prepare("insert into ss_saledetail(saleid,saledetailid,tablecode,indate,outdate,qty,price,amt,otheramt,yjamt,"
                 "discamt,totalamt,factamt,unit_name,remark) values(?,?,?,?,?,?,188,?,?,0,?,?,?,'间',?)");
    // Dates go back one day per 300 receipts. With count 200000, receipt 1 falls 666 days back and
    // the last receipt falls on today.
    const int perDay = 300;
    for (qint64 i = 1; i <= count; ++i) {
        const QDate day = QDate::currentDate().addDays(-(count - i) / perDay);
        const QString dayText = day.toString(Qt::ISODate);
        // Amounts range from 88 to 1087, varying with the key.
        const double amt = double((i * 37) % 1000) + 88;
        header.addBindValue(i);
        header.addBindValue(dayText);
        // Every seventh receipt takes the code of count − i, so code order differs from key order.
        header.addBindValue(QStringLiteral("SK%1").arg(i % 7 == 0 ? count - i : i, 8, 10, QLatin1Char('0')));
        header.addBindValue(QStringLiteral("客户%1").arg((i * 7919) % 20000));
        // The three staff fields cycle at different speeds: every receipt, every 5 and every 25.
        header.addBindValue(QString::fromUtf8(kStaff[i % 5]));
        header.addBindValue(QString::fromUtf8(kStaff[(i / 5) % 5]));
        header.addBindValue(QString::fromUtf8(kStaff[(i / 25) % 5]));
        header.addBindValue(QString::fromUtf8(kPayments[i % 6]));
        header.addBindValue(amt * 2);
        header.addBindValue(amt * 2);
        header.addBindValue(amt * 2);
        // The first failed header insert stops the filling.
        if (!header.exec()) {
            out << "insert failed\n";
            return;
        }
        for (int k = 0; k < 2; ++k) {
            line.addBindValue(i);
            line.addBindValue(i * 2 + k);
            // Rooms run from 100 to 499, so lines in rooms 480 to 499 have no catalogue entry.
            line.addBindValue(QString::number(100 + (i + k) % 400));
            line.addBindValue(dayText + QStringLiteral(" 14:00:00"));
            line.addBindValue(day.addDays(1).toString(Qt::ISODate) + QStringLiteral(" 12:00:00"));
            line.addBindValue(1 + k);
            line.addBindValue(amt);
            line.addBindValue(k ? 20.0 : 0.0);
            line.addBindValue(k ? 5.0 : 0.0);
            line.addBindValue(amt);
            line.addBindValue(amt - (k ? 5.0 : 0.0));
            line.addBindValue(k ? QStringLiteral("加床") : QString());
            line.exec();
        }
    }
    db.commit();
}

// Wall time of one whole sqlite3 run (for exports, whose writing is the work).
double cliWallMs(const QString &file, const QString &statement, const QStringList &options, const QString &outFile)
{
    // The time includes starting sqlite3 and writing its whole output to outFile, because for an
    // export the writing is the work.
    QElapsedTimer t;
    QProcess cli;
    cli.setStandardOutputFile(outFile);
    t.start();
    cli.start(QStringLiteral("sqlite3"), options + QStringList{file, statement});
    cli.waitForFinished(-1);
    return t.nsecsElapsed() / 1e6;
}

// Runs the work the given number of times and returns the fastest run in milliseconds.
template <typename F> double bestOf(int runs, F &&work)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// The limit is floored at 0.01 ms before dividing, so a near-zero limit cannot blow up the ratio.
void report(const QString &work, double programMs, double limitMs, const QString &plan)
{
    out << work << ": program " << QString::number(programMs, 'f', 1) << " ms, limit "
        << QString::number(limitMs, 'f', 1) << " ms (" << plan << "), ratio "
        << QString::number(programMs / std::max(limitMs, 0.01), 'f', 2) << "\n";
    out.flush();
}

// The process's peak resident memory so far, which on Linux getrusage reports in kilobytes. It
// never goes down during a run.
long maxRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The seven line amounts that every summary, and the totals row, add up.
const QString kSums = QStringLiteral("sum(a.qty),sum(a.amt),sum(a.otheramt),sum(a.yjamt),sum(a.discamt),"
                                     "sum(a.totalamt),sum(a.factamt)");

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200000;
    QTemporaryDir tmp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.path();
    // Gives the data file the program reads and the copy the sqlite3 tool reads, filled by
    // FillReceipts.
    const bench::BenchFiles files
        = bench::MakeBenchDataFile(folder, count, [count](TShareDM1 &fill) { FillReceipts(fill, count); });
    const QString &file = files.file;
    const QString &copy = files.copy;

    TShareDM1 dm;
    dm.connectDatabase(file);
    LoadSettings(dm, Settings());

    // 1. Every summary type over all lines (no filter ticked), against the plain plan.
    struct Plain
    {
        SummaryType type;
        QString sql;
        QString plan;
    };
    // The plain join from receipts to their lines. The line-first variant below replaces exactly
    // this text.
    const QString join = QStringLiteral(" from ss_sale b join ss_saledetail a on a.saleid=b.saleid");
    // One plain statement per summary type, with the plan described in the printed line.
    const QList<Plain> plains = {
        {SummaryType::Date,
         QStringLiteral("select b.billdate,") + kSums + join + QStringLiteral(" group by b.billdate"),
         QStringLiteral("inner join driven by the bill-date index, lines by saleid")},
        {SummaryType::Room,
         QStringLiteral("select a.tablecode,g.unit_name,a.s from (select tablecode,") + kSums
             + QStringLiteral(" as s from ss_saledetail a group by tablecode) a left join aa_goods g on "
                              "a.tablecode=g.tablecode order by g.tablecode"),
         QStringLiteral("lines alone through the covering index room+amounts")},
        {SummaryType::Customer,
         QStringLiteral("select b.companyname,") + kSums + join + QStringLiteral(" group by b.companyname"),
         QStringLiteral("inner join, group by in a temporary b-tree")},
        {SummaryType::ZgName, QStringLiteral("select b.zgname,") + kSums + join + QStringLiteral(" group by b.zgname"),
         QStringLiteral("inner join, group by in a temporary b-tree")},
        {SummaryType::KjName, QStringLiteral("select b.kjname,") + kSums + join + QStringLiteral(" group by b.kjname"),
         QStringLiteral("inner join, group by in a temporary b-tree")},
        {SummaryType::SkrName,
         QStringLiteral("select b.skrname,") + kSums + join + QStringLiteral(" group by b.skrname"),
         QStringLiteral("inner join, group by in a temporary b-tree")},
        {SummaryType::SkfsName,
         QStringLiteral("select b.skfsname,") + kSums + join + QStringLiteral(" group by b.skfsname"),
         QStringLiteral("inner join, group by in a temporary b-tree")},
    };
    // Captions are indexed by the summary type's number.
    const QStringList captions = SummaryTypeCaptions();
    for (const Plain &p : plains) {
        // An untimed run warms the caches before the best of three is taken.
        RunSummary(dm, p.type, {}); // warm
        const double programMs = bestOf(3, [&] { RunSummary(dm, p.type, {}); });
        // Where the receipt's field is the key, scanning the lines and looking each receipt up
        // by its key may beat the join driven from the receipts: the faster of both counts.
        double limit = bench::CliMs(copy, {p.sql});
        QString plan = p.plan;
        // The room statement does not contain the join text, so only the other types try the
        // line-first form. In SQLite, CROSS JOIN keeps the lines as the outer loop.
        if (p.type != SummaryType::Room) {
            QString lineFirst = p.sql;
            lineFirst.replace(join, QStringLiteral(" from ss_saledetail a cross join ss_sale b on a.saleid=b.saleid"));
            const double lineFirstMs = bench::CliMs(copy, {lineFirst});
            // The lower of the two plain times becomes the limit, and the plan text follows
            // whichever won.
            if (lineFirstMs < limit) {
                limit = lineFirstMs;
                plan = QStringLiteral("lines scanned, each receipt by its key, group by in a temporary b-tree");
            }
        }
        report(captions.at(int(p.type)) + QStringLiteral(" over all lines"), programMs, limit, plan);
    }

    // 2. The listing: first screen, totals row.
    const QList<GridColumnDef> columns = LoadGridColumns(dm, QString::fromUtf8(kGridLineListing));
    QList<ListColumn> listColumns;
    QStringList fieldNames;
    // Each grid column sorts by its qualified field. Field names are kept in order for the
    // export's row source.
    for (const GridColumnDef &c : columns) {
        ListColumn col;
        col.field = c.field;
        col.caption = c.caption;
        col.align = c.alignRight ? ListColumn::Right : ListColumn::Left;
        col.sortExpr = LineListing::qualified(c.field);
        listColumns << col;
        fieldNames << c.field;
    }
    // A hidden key column, so rows can be told apart by saledetailid without showing it.
    ListColumn key;
    key.field = QStringLiteral("saledetailid");
    key.sortExpr = QStringLiteral("a.saledetailid");
    key.visible = false;
    listColumns << key;
    const int page = 50;
    // As the window opens it: the first page on the GUI thread, read from the receipts; the
    // count on a worker thread (waited for here, outside the first screen's time).
    SqlListModel model(dm.ShareConn());
    model.setKeyField(QStringLiteral("saledetailid"));
    // Counting runs in the background, so the first screen does not wait for the full count.
    model.setCountInBackground(true);
    model.setScreenRows(page);
    double countMs = 0;
    // Opens the listing as the window does and returns the time to the first screen. It also sets
    // countMs to the time until the count arrives.
    const auto openListing = [&] {
        QElapsedTimer t;
        t.start();
        model.setQuery(LineListing::fields({}), LineListing::sourceFromReceipts(), {}, {}, LineListing::baseOrder());
        model.setColumns(listColumns);
        model.refresh();
        for (int r = 0; r < std::min(page, model.rowCount()); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                model.data(model.index(r, c));
        // Taken before waiting for the count, so the first screen's time leaves out the count.
        const double firstMs = t.nsecsElapsed() / 1e6;
        // If the count is still running, a local event loop runs until countFinished.
        if (model.isCounting()) {
            QEventLoop loop;
            QObject::connect(&model, &SqlListModel::countFinished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        countMs = t.nsecsElapsed() / 1e6;
        return firstMs;
    };
    // A warming run, then the best of three.
    openListing();
    double firstScreen = 1e18;
    for (int i = 0; i < 3; ++i)
        firstScreen = std::min(firstScreen, openListing());
    const QString firstSql = QStringLiteral("select a.*,b.* from ") + LineListing::source()
        + QStringLiteral(" order by b.billcode,a.tablecode,a.saledetailid limit 50");
    // The limit is the fixed 500 ms goal. sqlite3's own first-screen time is printed only for
    // reference.
    report(QStringLiteral("listing first screen over all lines"), firstScreen, 500.0,
           QStringLiteral("goal 500 ms; sqlite3's first 50 rows in order through the left join take %1 ms")
               .arg(bench::CliMs(copy, {firstSql}), 0, 'f', 1));
    // Timed once, outside the first screen.
    QElapsedTimer look;
    look.start();
    const bool withoutReceipt = LineListing::hasLinesWithoutReceipt(dm.ShareConn(), {});
    const double lookMs = look.nsecsElapsed() / 1e6;
    out << "off the GUI thread: the count of " << model.rowCount() << " rows arrives after "
        << QString::number(countMs, 'f', 1) << " ms; the look for lines without a receipt takes "
        << QString::number(lookMs, 'f', 1) << " ms (" << (withoutReceipt ? "some found" : "none") << ")\n";
    // The totals row is compared with plain sums over the lines alone.
    const double totalsMs = bestOf(3, [&] { LineListing::totals(dm, columns, 0, {}); });
    report(QStringLiteral("listing totals row over all lines"), totalsMs,
           bench::CliMs(copy, {QStringLiteral("select ") + kSums + QStringLiteral(" from ss_saledetail a")}),
           QStringLiteral("sums over the lines alone"));

    // 3. Export of the listing: CSV against sqlite3 -csv of the same columns; the workbook
    // streamed, with its peak memory.
    QStringList qualified;
    for (const QString &f : fieldNames)
        qualified << LineListing::qualified(f);
    // The same columns, source and order as the listing, for sqlite3's CSV output.
    const QString exportSql = QStringLiteral("select ") + qualified.join(QLatin1Char(',')) + QStringLiteral(" from ")
        + LineListing::source() + QStringLiteral(" order by b.billcode,a.tablecode,a.saledetailid");
    // Builds a fresh export request from the grid columns and a row source over the model's
    // statement, then times ExportRows alone. The output file is deleted after timing.
    const auto exportOnce = [&](bool xlsx, ExportResult *result) {
        ExportRequest request;
        for (const GridColumnDef &c : columns)
            request.columns << ExportColumn{c.caption, c.width};
        // The row count comes from the model, whose background count finished inside openListing.
        request.rowCount = model.rowCount();
        QueryRowSource rows(dm.ShareConn(), model.selectStatement(), {}, fieldNames, QStringLiteral("saledetailid"));
        request.rows = &rows;
        ExportOptions options;
        options.writeXlsx = xlsx;
        options.csvFolder = folder;
        options.xlsxFolder = folder;
        QElapsedTimer t;
        t.start();
        *result = ExportRows(request, options);
        const double ms = t.nsecsElapsed() / 1e6;
        QFile::remove(result->path);
        return ms;
    };
    ExportResult r;
    const double csvMs = exportOnce(false, &r);
    // Compared with a whole sqlite3 run writing the same columns as CSV with a header. Its file is
    // deleted afterwards.
    const double cliCsv = cliWallMs(copy, exportSql, {QStringLiteral("-csv"), QStringLiteral("-header")},
                                    folder + QStringLiteral("/cli.csv"));
    QFile::remove(folder + QStringLiteral("/cli.csv"));
    report(QStringLiteral("listing to CSV, %1 rows").arg(r.rowsWritten), csvMs, cliCsv,
           QStringLiteral("sqlite3 -csv of the same columns in the same order"));
    // The peak is read before and after the workbook export. Since it never falls, a higher
    // "after" value shows the export raised the peak.
    const long rssBefore = maxRssKb();
    const double xlsxMs = exportOnce(true, &r);
    const long rssAfter = maxRssKb();
    out << "listing to .xlsx, " << r.rowsWritten << " rows in " << r.sheets << " sheet(s): program "
        << QString::number(xlsxMs, 'f', 1) << " ms, peak memory of the process " << rssAfter / 1024
        << " MB (before the export " << rssBefore / 1024 << " MB), limit 200 MB\n";
    return 0;
}
