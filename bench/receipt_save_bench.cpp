// Saves ten-line receipts into a data file that already holds many receipts (and into one of
// 10,000), and runs the very statements the program executed through the sqlite3 command-line
// tool on a copy of the same file, so the two times compare the program's overhead, not SQLite.
// Then the bill-number statement of every rule form on the large file, and login to the entry
// screen on the large file against an empty one.
//
// Usage: receipt_save_bench [existing receipts = 1000000] [saves = 10000] [work folder]
// Each figure is printed as "<work>: program <x> ms, limit <y> ms (<plan>), ratio <r>".
#include "codes/BillNumbers.h"
#include "operators/CurrentOperator.h"
#include "receipts/Receipt.h"
#include "receipts/ui/ReceiptEntryWindow.h"
#include "schema/Schema.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <sqlite3.h>

using namespace qelvo;

namespace {

QTextStream out(stdout);

// Every statement the connection runs, with its bound values filled in.
struct Trace
{
    QFile file;
    qint64 statements = 0;
};

int traceStatement(unsigned type, void *context, void *statement, void *)
{
    if (type != SQLITE_TRACE_STMT)
        return 0;
    auto *trace = static_cast<Trace *>(context);
    char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
    if (sql) {
        trace->file.write(sql);
        trace->file.write(";\n");
        ++trace->statements;
        sqlite3_free(sql);
    }
    return 0;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.data());
}

// Existing receipts: one line each, bill numbers as the receipt rule makes them
// ("SK-yyyyMMdd-0001"), 500 a day over the days up to and including today.
void fillExisting(TShareDM1 &dm, qint64 count)
{
    QSqlDatabase db = dm.ShareConn();
    db.transaction();
    QSqlQuery header(db);
    header.prepare("insert into ss_sale(saleid,billtype,billdate,billcode,opname,companyname,amt,totalamt,factamt,"
                   "cnamt,printqty,smsqty) values(?,0,?,?,'admin',?,188,188,188,'壹佰捌拾捌元整',1,0)");
    QSqlQuery line(db);
    line.prepare("insert into ss_saledetail(saleid,saledetailid,tablecode,qty,price,amt,unit_name) "
                 "values(?,?,?,1,188,188,'间')");
    const int perDay = 500;
    const qint64 days = (count + perDay - 1) / perDay;
    for (qint64 i = 1; i <= count; ++i) {
        const QDate day = QDate::currentDate().addDays(-(days - 1) + (i - 1) / perDay);
        const QString code = QStringLiteral("SK-") + day.toString("yyyyMMdd") + QLatin1Char('-')
            + QStringLiteral("%1").arg((i - 1) % perDay + 1, 4, 10, QLatin1Char('0'));
        header.addBindValue(i);
        header.addBindValue(day.toString(Qt::ISODate));
        header.addBindValue(code);
        header.addBindValue(QStringLiteral("客户%1").arg(i % 5000));
        header.exec();
        line.addBindValue(i);
        line.addBindValue(i);
        line.addBindValue(QString::number(100 + i % 50));
        line.exec();
    }
    QSqlQuery(db).exec(
        QStringLiteral("update xt_tablekey set maxkey=%1 where tablename in ('ss_sale','ss_saledetail')").arg(count));
    QSqlQuery(db).exec(QStringLiteral("insert into xt_tablekey(tablename,maxkey) select 'ss_sale',%1 where not exists "
                                      "(select 1 from xt_tablekey where tablename='ss_sale')")
                           .arg(count));
    QSqlQuery(db).exec(
        QStringLiteral("insert into xt_tablekey(tablename,maxkey) select 'ss_saledetail',%1 where not exists "
                       "(select 1 from xt_tablekey where tablename='ss_saledetail')")
            .arg(count));
    db.commit();
}

Receipt tenLineReceipt(int n)
{
    Receipt r;
    ReceiptHeader &h = r.header;
    h.billtype = BillWithLines;
    h.billdate = QDate::currentDate();
    h.opname = QStringLiteral("admin");
    // No bill number: the save numbers it, as when an operator leaves the field empty.
    h.companyname = QStringLiteral("客户%1").arg(n % 5000);
    h.linkman = QStringLiteral("联系人");
    h.phone = QStringLiteral("1380000%1").arg(n % 10000, 4, 10, QLatin1Char('0'));
    h.skfsname = QStringLiteral("现金");
    h.remark = QStringLiteral("团队入住");
    h.otheramt = QStringLiteral("30");
    h.yjamt = QStringLiteral("500");
    h.discamt = QStringLiteral("10");
    double amt = 0;
    for (int i = 0; i < 10; ++i) {
        ReceiptLine l;
        l.room = QString::number(101 + i);
        l.indate = QStringLiteral("2026-12-01 14:00");
        l.outdate = QStringLiteral("2026-12-03 12:00");
        l.qty = QStringLiteral("2");
        l.unit = QStringLiteral("间");
        l.price = QStringLiteral("188");
        l.amt = QStringLiteral("376.00");
        l.remark = QStringLiteral("含早");
        amt += 376;
        r.lines << l;
    }
    h.amt = amt;
    h.totalamt = h.factamt = QString::number(amt + 30 + 500 - 10, 'f', 2);
    h.cnamt = QStringLiteral("肆仟贰佰捌拾元整");
    return r;
}

QString load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

void figure(const QString &work, double programMs, double limitMs, const QString &plan)
{
    out << work << ": program " << QString::number(programMs, 'f', 3) << " ms, limit "
        << QString::number(limitMs, 'f', 3) << " ms (" << plan << "), ratio "
        << QString::number(programMs / std::max(limitMs, 1e-6), 'f', 2) << "\n";
    out.flush();
}

QString makeDataFile(const QString &folder, const QString &name, qint64 receipts)
{
    const QString file = folder + QLatin1Char('/') + name;
    QFile::remove(file);
    QElapsedTimer timer;
    timer.start();
    Schema::createDataFile(file);
    {
        TShareDM1 dm(QStringLiteral("fill"));
        dm.connectDatabase(file);
        fillExisting(dm, receipts);
        QSqlQuery(dm.ShareConn()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    out << "data file with " << receipts << " receipts made in " << timer.elapsed() / 1000.0 << " s\n";
    out.flush();
    return file;
}

// Saves the receipts into the file through the program; returns the time, or -1. With a
// trace, every statement the program ran goes to it.
qint64 saveReceipts(const QString &file, const QVector<Receipt> &receipts, Trace *trace)
{
    TShareDM1 dm(QStringLiteral("save"));
    dm.connectDatabase(file);
    LoadSettings(dm, Settings());
    CurrentOperator().name = QStringLiteral("admin");
    sqlite3 *handle = handleOf(dm.ShareConn());
    if (!handle) {
        out << "no sqlite3 handle\n";
        return -1;
    }
    if (trace)
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, traceStatement, trace);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < receipts.size(); ++i) {
        const SaveResult result = SaveReceipt(dm, receipts.at(i));
        if (!result.ok) {
            out << "save " << i << " failed: " << result.error << "\n";
            return -1;
        }
    }
    const qint64 ms = timer.elapsed();
    if (trace)
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    return ms;
}

qint64 receiptCount(const QString &file)
{
    qint64 rows = -1;
    {
        QSqlDatabase check = OpenDataConnection(DataSource::LocalFile(file), QStringLiteral("check"));
        QSqlQuery q(check);
        if (q.exec(QStringLiteral("select count(*) from ss_sale")) && q.next())
            rows = q.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}

// The same receipts saved three times from the same starting file: once through the program
// with every statement written down (not timed: writing the statements down costs time), once
// through the program timed, and the written statements replayed through the sqlite3 tool.
bool saveAndReplay(const QString &file, qint64 existing, int saves)
{
    const QString timed = file + QStringLiteral(".timed");
    const QString copy = file + QStringLiteral(".cli-copy");
    const QString script = file + QStringLiteral(".statements.sql");
    QFile::remove(timed);
    QFile::remove(copy);
    if (!QFile::copy(file, copy) || !QFile::copy(file, timed)) {
        out << "cannot copy the data file\n";
        return false;
    }
    // The receipts are made before the clock starts.
    QVector<Receipt> receipts;
    receipts.reserve(saves);
    for (int i = 0; i < saves; ++i)
        receipts << tenLineReceipt(i);

    Trace trace;
    trace.file.setFileName(script);
    trace.file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    trace.file.write("PRAGMA busy_timeout=10000;\nPRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n.bail on\n");
    if (saveReceipts(file, receipts, &trace) < 0)
        return false;
    trace.file.close();
    const qint64 programMs = saveReceipts(timed, receipts, nullptr);
    if (programMs < 0)
        return false;

    QElapsedTimer timer;
    timer.start();
    QProcess cli;
    cli.setStandardInputFile(script);
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.start(QStringLiteral("sqlite3"), {copy});
    cli.waitForFinished(-1);
    const qint64 cliMs = timer.elapsed();
    if (cli.exitCode() != 0) {
        out << "sqlite3 failed: " << cli.readAllStandardError() << "\n";
        return false;
    }
    figure(QStringLiteral("save one ten-line receipt at %1 receipts").arg(existing), double(programMs) / saves,
           double(cliMs) / saves,
           QStringLiteral("%1 saves, %2 statements replayed through the sqlite3 tool; goal %3")
               .arg(saves)
               .arg(trace.statements)
               .arg(existing >= 1000000 ? QStringLiteral("2") : QStringLiteral("1.5")));
    const qint64 rows[] = {receiptCount(file), receiptCount(timed), receiptCount(copy)};
    QFile::remove(timed);
    QFile::remove(copy);
    QFile::remove(script);
    if (rows[0] != rows[1] || rows[0] != rows[2]) {
        out << "receipts: " << rows[0] << ", " << rows[1] << " and " << rows[2] << " in the three files\n";
        return false;
    }
    return true;
}

struct RuleForm
{
    const char *codetype;
    bool dateseparator;
    const char *mark;
    const char *separator;
};

// The bill-number statement of every rule form, each on the same large file: the nine date
// forms and the custom one, the serial per prefix and over the table, and no prefix at all.
void billNumbers(const QString &file)
{
    TShareDM1 dm(QStringLiteral("codes"));
    dm.connectDatabase(file);
    const RuleForm forms[] = {{"年", false, "SK", "-"},     {"年月", false, "SK", "-"},   {"年月", true, "SK", "-"},
                              {"月年", false, "SK", "-"},   {"月年", true, "SK", "-"},    {"年月日", false, "SK", "-"},
                              {"年月日", true, "SK", "-"},  {"月日年", false, "SK", "-"}, {"月日年", true, "SK", "-"},
                              {"自定义", false, "SK", "-"}, {"自定义", false, "", ""}};
    const int calls = 2000;
    // A serial per prefix first, so the tail index is made once, as saving the rule makes it.
    for (bool notype : {true, false}) {
        for (const RuleForm &form : forms) {
            const QString mark = QString::fromUtf8(form.mark);
            if (mark.isEmpty() && !notype)
                continue; // no prefix: the same statement either way
            dm.writeOrThrow(QStringLiteral("update xt_billconfig set billmark=?,codetype=?,separator=?,startno='0001',"
                                           "dateseparator=?,notype=? where billconfigid=4"),
                            {mark, QString::fromUtf8(form.codetype), QString::fromUtf8(form.separator),
                             form.dateseparator ? 1 : 0, notype ? 1 : 0});
            SyncCodeTailIndexes(dm.ShareConn());
            QString code = NextCode(dm, RuleReceipts);
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < calls; ++i)
                code = NextCode(dm, RuleReceipts);
            const double ms = timer.nsecsElapsed() / 1e6 / calls;
            figure(QStringLiteral("NextCode %1%2%3 %4 (%5)")
                       .arg(mark.isEmpty() ? QStringLiteral("no prefix, ") : QString(),
                            QString::fromUtf8(form.codetype),
                            form.dateseparator ? QStringLiteral(" with date separator") : QString(),
                            mark.isEmpty() ? QString()
                                : notype   ? QStringLiteral("serial per prefix")
                                           : QStringLiteral("one serial over the table"),
                            code),
                   ms, 0.1,
                   QStringLiteral("goal, on %1 receipts")
                       .arg(dm.scalarOrThrow("select count(*) from ss_sale").toLongLong()));
        }
    }
    dm.writeOrThrow(QStringLiteral("update xt_billconfig set billmark='SK',codetype='年月日',separator='-',"
                                   "startno='0001',dateseparator=0,notype=1 where billconfigid=4"));
    SyncCodeTailIndexes(dm.ShareConn());
}

// What the program does between the login's OK and the entry screen on the screen: the
// upgrade steps, the settings, and the entry window with both of its frames.
double loginToEntry(const QString &file)
{
    TShareDM1 dm(QStringLiteral("login"));
    dm.connectDatabase(file);
    CurrentOperator().name = QStringLiteral("admin");
    QElapsedTimer timer;
    timer.start();
    Schema::RunUpgradeSteps(dm);
    LoadSettings(dm, Settings());
    auto *window = new ReceiptEntryWindow(dm);
    window->show();
    QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    delete window;
    QCoreApplication::processEvents();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const qint64 existing = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int saves = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;
    QTemporaryDir tmp;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path();
    QDir().mkpath(folder);
    SetProgramFolder(folder);
    out << "load before: " << load() << "\n";

    const QString large = makeDataFile(folder, QLatin1String(kDataFileName), existing);
    const QString small = makeDataFile(folder, QStringLiteral("small.db"), 10000);
    const QString empty = folder + QStringLiteral("/empty.db");
    QFile::remove(empty);
    Schema::createDataFile(empty);

    // The numbers are timed on the file as made (codes of many days, today's among them); the
    // saves below add thousands of today's codes, past what a 4-digit serial of a day holds.
    const QString asMade = folder + QStringLiteral("/as-made.db");
    QFile::remove(asMade);
    QFile::copy(large, asMade);
    if (!saveAndReplay(large, existing, saves) || !saveAndReplay(small, 10000, saves))
        return 1;
    billNumbers(asMade);
    QFile::remove(asMade);
    // In turns, so that both files see the same load; the best of each.
    double entryLarge = 1e9;
    double entryEmpty = 1e9;
    loginToEntry(large);
    loginToEntry(empty);
    for (int i = 0; i < 15; ++i) {
        entryLarge = std::min(entryLarge, loginToEntry(large));
        entryEmpty = std::min(entryEmpty, loginToEntry(empty));
    }
    figure(QStringLiteral("login to the entry screen at %1 receipts").arg(existing), entryLarge, entryEmpty,
           QStringLiteral("the same on an empty data file, best of 15 taken in turns; goal 1.3"));
    out << "load after: " << load() << "\n";
    return 0;
}
