// Saves ten-line receipts into a data file that already holds many receipts, and runs the very
// statements the program executed through the sqlite3 command-line tool on a copy of the same
// file, so the two times compare the program's overhead, not SQLite.
//
// Usage: receipt_save_bench [existing receipts = 1000000] [saves = 10000] [work folder]
#include "operators/CurrentOperator.h"
#include "receipts/Receipt.h"
#include "store/ProgramFolder.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <sqlite3.h>
#include <cstdio>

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

// Existing receipts: one line each, bill numbers of the receipt rule spread over the days before today.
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
    for (qint64 i = 1; i <= count; ++i) {
        const QDate day = QDate::currentDate().addDays(-1 - (i - 1) / perDay);
        const QString code = QStringLiteral("SK") + day.toString("yyyyMMdd") + QLatin1Char('-')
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
    QSqlQuery(db).exec(QStringLiteral("update xt_tablekey set maxkey=%1 where tablename in ('ss_sale','ss_saledetail')").arg(count));
    QSqlQuery(db).exec(QStringLiteral("insert into xt_tablekey(tablename,maxkey) select 'ss_sale',%1 where not exists "
                                      "(select 1 from xt_tablekey where tablename='ss_sale')").arg(count));
    QSqlQuery(db).exec(QStringLiteral("insert into xt_tablekey(tablename,maxkey) select 'ss_saledetail',%1 where not exists "
                                      "(select 1 from xt_tablekey where tablename='ss_saledetail')").arg(count));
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 existing = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int saves = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;
    QTemporaryDir tmp;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path();
    QDir().mkpath(folder);
    SetProgramFolder(folder);
    const QString file = folder + QStringLiteral("/") + QLatin1String(kDataFileName);
    const QString copy = folder + QStringLiteral("/cli-copy.db");
    const QString script = folder + QStringLiteral("/statements.sql");
    QFile::remove(file);
    QFile::remove(copy);

    QElapsedTimer timer;
    timer.start();
    Schema::createDataFile(file);
    {
        TShareDM1 dm(QStringLiteral("fill"));
        dm.connectDatabase(file);
        fillExisting(dm, existing);
        QSqlQuery(dm.ShareConn()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    out << "data file with " << existing << " receipts made in " << timer.elapsed() / 1000.0 << " s\n";
    out.flush();
    if (!QFile::copy(file, copy)) {
        out << "cannot copy the data file\n";
        return 1;
    }

    TShareDM1 dm;
    dm.connectDatabase(file);
    TShareDM1::setInstance(&dm);
    LoadSettings(dm, Settings());
    CurrentOperator().name = QStringLiteral("admin");

    Trace trace;
    trace.file.setFileName(script);
    trace.file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    trace.file.write("PRAGMA busy_timeout=10000;\nPRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n.bail on\n");
    sqlite3 *handle = handleOf(dm.ShareConn());
    if (!handle) {
        out << "no sqlite3 handle\n";
        return 1;
    }

    // The receipts are made before the clock starts; the trace starts with the first save.
    QVector<Receipt> receipts;
    receipts.reserve(saves);
    for (int i = 0; i < saves; ++i)
        receipts << tenLineReceipt(i);
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, traceStatement, &trace);

    timer.restart();
    for (int i = 0; i < saves; ++i) {
        const SaveResult result = SaveReceipt(dm, receipts.at(i));
        if (!result.ok) {
            out << "save " << i << " failed: " << result.error << "\n";
            return 1;
        }
    }
    const qint64 programMs = timer.elapsed();
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    trace.file.close();

    timer.restart();
    QProcess cli;
    cli.setStandardInputFile(script);
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.start(QStringLiteral("sqlite3"), {copy});
    cli.waitForFinished(-1);
    const qint64 cliMs = timer.elapsed();
    if (cli.exitCode() != 0) {
        out << "sqlite3 failed: " << cli.readAllStandardError() << "\n";
        return 1;
    }
    const qint64 rowsProgram = dm.scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toLongLong();
    QSqlDatabase check = TShareDM1::openConnection(copy, QStringLiteral("check"));
    QSqlQuery q(check);
    q.exec(QStringLiteral("select count(*) from ss_sale"));
    q.next();
    const qint64 rowsCli = q.value(0).toLongLong();

    out << saves << " ten-line receipts saved (" << trace.statements << " statements)\n";
    out << "program:  " << programMs << " ms, " << double(programMs) / saves << " ms per receipt\n";
    out << "sqlite3:  " << cliMs << " ms, " << double(cliMs) / saves << " ms per receipt\n";
    out << "ratio:    " << double(programMs) / std::max<qint64>(cliMs, 1) << "\n";
    out << "receipts: " << rowsProgram << " in the program's file, " << rowsCli << " in the copy\n";
    return rowsProgram == rowsCli ? 0 : 1;
}
