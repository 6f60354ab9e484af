// One desk on a private local PostgreSQL server beside the local data file: the time per save
// of a ten-line receipt on each, and the bill query's first screen over many receipts on the
// server against psql running the best plain statement for the same rows (an index range on
// the key, the rows the screen shows) in the same run. Prints each time and the ratio.
//
// Usage: server_bench [receipts = 1000000] [saves = 500]
#include "BenchSupport.h"
#include "lists/ListQuery.h"
#include "lists/SqlListModel.h"
#include "operators/CurrentOperator.h"
#include "receipts/Receipt.h"
#include "reports/BillQuery.h"
#include "reports/GridColumns.h"
#include "reports/ui/GridListColumns.h"
#include "schema/Schema.h"
#include "store/DataSource.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>

#ifndef QELVO_PG_SERVER_SCRIPT
#error "QELVO_PG_SERVER_SCRIPT names tests/support/pg-test-server.sh"
#endif

using namespace qelvo;

namespace {

// Every result line in this file goes through this shared stream, and each printer flushes it
// after writing, so a line shows as soon as its measurement ends.
QTextStream &out = bench::out();

// Runs the server script with the given arguments and waits up to 120 s. A timeout or a non-zero
// exit throws with the script's stderr. Otherwise it returns only the last line of the trimmed
// stdout: output "starting\n/tmp/x" yields "/tmp/x".
QString runScript(const QStringList &arguments)
{
    QProcess script;
    script.start(QStringLiteral(QELVO_PG_SERVER_SCRIPT), arguments);
    if (!script.waitForFinished(120000) || script.exitCode() != 0)
        throw std::runtime_error("the server script failed: " + script.readAllStandardError().toStdString());
    return QString::fromLocal8Bit(script.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), -1);
}

// A private server for the run, stopped at the end.
struct Server
{
    // The last line the start script printed. It serves as the folder holding the port file and as
    // the host given to both the program and psql.
    QString folder;
    // Stays 0 when the port file cannot be opened.
    int port = 0;
    // If the start script fails, runScript throws out of the constructor, so no Server exists and
    // the stop in the destructor never runs.
    Server()
    {
        folder = runScript({QStringLiteral("start")});
        QFile f(folder + QStringLiteral("/port"));
        if (f.open(QIODevice::ReadOnly))
            port = f.readAll().trimmed().toInt();
    }
    // Stopping is attempted whenever a Server is destroyed, including during unwinding from main's
    // try block. Any error is swallowed, because a destructor that throws during unwinding would
    // end the program.
    ~Server()
    {
        try {
            runScript({QStringLiteral("stop"), folder});
        } catch (...) { }
    }
    // Builds a PostgreSQL config for the named database on this private server, as user postgres
    // with TLS disabled. Each database in main is reached through this.
    DatabaseConfig config(const QString &database) const
    {
        DatabaseConfig c;
        c.driver = Backend::Postgresql;
        c.host = folder;
        c.port = port;
        c.database = database;
        c.user = QStringLiteral("postgres");
        c.tlsMode = QStringLiteral("disable");
        return c;
    }
};

// Runs one statement and throws DbError carrying the statement text on failure. main's first catch
// prints that error's message.
void exec(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DbError(q.lastError(), sql);
}

// Builds receipt n with fixed amounts. The company cycles through 5000 names (n % 5000), and the
// phone ends in n % 10000 padded to four digits: n = 42 gives "13800000042".
Receipt tenLineReceipt(int n)
{
    Receipt r;
    ReceiptHeader &h = r.header;
    h.billtype = BillWithLines;
    h.billdate = QDate::currentDate();
    h.opname = QStringLiteral("admin");
    h.companyname = QStringLiteral("客户%1").arg(n % 5000);
    h.linkman = QStringLiteral("联系人");
    h.phone = QStringLiteral("1380000%1").arg(n % 10000, 4, 10, QLatin1Char('0'));
    h.skfsname = QStringLiteral("现金");
    h.otheramt = QStringLiteral("30");
    h.yjamt = QStringLiteral("500");
    h.discamt = QStringLiteral("10");
    // Ten identical lines, rooms 101 to 110, each 2 units at 188 for 376.00.
    for (int i = 0; i < 10; ++i) {
        ReceiptLine l;
        l.room = QString::number(101 + i);
        l.indate = QStringLiteral("2026-12-01 14:00");
        l.outdate = QStringLiteral("2026-12-03 12:00");
        l.qty = QStringLiteral("2");
        l.unit = QStringLiteral("间");
        l.price = QStringLiteral("188");
        l.amt = QStringLiteral("376.00");
        r.lines << l;
    }
    // The header amount is 10 × 376 = 3760. The total is 3760 + 30 other + 500 deposit − 10
    // discount = 4280.00.
    h.amt = 3760;
    h.totalamt = h.factamt = QStringLiteral("4280.00");
    h.cnamt = QStringLiteral("肆仟贰佰捌拾元整");
    return r;
}

// Milliseconds per save of count receipts through the program.
double msPerSave(TShareDM1 &dm, int count)
{
    // Settings and the operator are set before the timer starts, so only the saves are timed.
    LoadSettings(dm, Settings());
    CurrentOperator().name = QStringLiteral("admin");
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const SaveResult result = SaveReceipt(dm, tenLineReceipt(i));
        // Any failed save aborts the whole run through main's std::exception handler.
        if (!result.ok)
            throw std::runtime_error("save failed: " + result.error.toStdString());
    }
    // The average in milliseconds: 500 saves taking 2.5 s in all give 5 ms.
    return double(timer.nsecsElapsed()) / 1e6 / count;
}

// Receipts and two lines each, made by the server itself.
void fill(const QSqlDatabase &db, qint64 count)
{
    // Every row is generated on the server by generate_series, so no rows cross the connection.
    // The bill date goes back one day per 300 ids, with the highest id on today. Every seventh id
    // takes the billcode of count − i, so codes are out of saleid order: count 1000000 and i = 7
    // give SK00999993.
    exec(db,
         QStringLiteral("insert into ss_sale(saleid,billtype,billdate,billcode,opname,companyname,linkman,phone,"
                        "amt,totalamt,factamt,cnamt,printqty,smsqty) "
                        "select i,0,to_char(current_date-((%1-i)/300)::int,'YYYY-MM-DD'),"
                        "'SK'||lpad((case when i%7=0 then %1-i else i end)::text,8,'0'),'admin',"
                        "'客户'||((i*7919)%20000),'联系人'||(i%977),'139'||lpad(i::text,8,'0'),"
                        "(i*37)%1000+88,(i*37)%1000+88,(i*37)%1000+88,'',(i%3=0)::int,0 "
                        "from generate_series(1::bigint,%1) i")
             .arg(count));
    // Two lines per receipt, with saledetailid = 2i + k. Receipt 1 gets 2 and 3, and the highest
    // id is 2·count + 1.
    exec(db,
         QStringLiteral("insert into ss_saledetail(saleid,saledetailid,tablecode,qty,price,amt,unit_name) "
                        "select i,i*2+k,(100+(i+k)%400)::text,1,188,188,'间' "
                        "from generate_series(1::bigint,%1) i, (values (0),(1)) as v(k)")
             .arg(count));
    // The key counters are moved past the generated ids, so saves made later take keys that do not
    // collide with them.
    exec(db, QStringLiteral("update xt_tablekey set maxkey=%1 where tablename='ss_sale'").arg(count));
    exec(db, QStringLiteral("update xt_tablekey set maxkey=%1 where tablename='ss_saledetail'").arg(2 * count + 2));
    // Refreshes the planner's statistics and PostgreSQL's visibility information after the bulk
    // insert, before anything is timed.
    exec(db, QStringLiteral("vacuum analyze"));
}

// The best of three runs of the statements by psql (their times summed), as psql's own timing
// reports them; one untimed run first warms the server's cache as the program's first does.
double psqlMs(const Server &server, const QString &database, const QStringList &statements)
{
    // Uses a psql found under /usr/lib/postgresql/<dir>/bin, the last one the listing yields. If
    // none is found, it falls back to whatever "psql" resolves to on the path.
    QString psql = QStringLiteral("psql");
    for (const QString &dir :
         QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString candidate = QStringLiteral("/usr/lib/postgresql/%1/bin/psql").arg(dir);
        if (QFile::exists(candidate))
            psql = candidate;
    }
    // -X skips the user's startup file and -q keeps psql quiet. Query results go to /dev/null, and
    // the timing lines are read from stdout and stderr together below.
    QStringList args{QStringLiteral("-X"), QStringLiteral("-q"),
                     QStringLiteral("-h"), server.folder,
                     QStringLiteral("-p"), QString::number(server.port),
                     QStringLiteral("-U"), QStringLiteral("postgres"),
                     QStringLiteral("-d"), database,
                     QStringLiteral("-o"), QStringLiteral("/dev/null")};
    // This first pass runs before timing is switched on, so it only warms the cache and prints no
    // "Time:" line.
    for (const QString &sql : statements)
        args << QStringLiteral("-c") << sql;
    args << QStringLiteral("-c") << QStringLiteral("\\timing on");
    // Three timed passes in order, so the output should hold 3 × statements.size() "Time:" lines,
    // grouped pass by pass.
    for (int i = 0; i < 3; ++i) {
        for (const QString &sql : statements)
            args << QStringLiteral("-c") << sql;
    }
    QProcess p;
    p.start(psql, args);
    // Waits with no time limit, since counting a million rows may take long.
    p.waitForFinished(-1);
    const QString text = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    static const QRegularExpression time(QStringLiteral("Time: ([0-9.]+) ms"));
    QList<double> times;
    for (auto it = time.globalMatch(text); it.hasNext();)
        times << it.next().captured(1).toDouble();
    // Any other number of timing lines returns −1, and the caller uses it as the limit as it
    // stands.
    if (times.size() != 3 * statements.size()) {
        out << "psql gave no timing: " << text.left(500) << "\n";
        return -1;
    }
    // Sums each pass's statement times and keeps the lowest sum. Passes of 5+2, 4+2 and 6+1 ms
    // give sums 7, 6 and 7, so the result is 6.
    double best = 1e18;
    for (int run = 0; run < 3; ++run) {
        double sum = 0;
        for (int i = 0; i < statements.size(); ++i)
            sum += times.at(run * int(statements.size()) + i);
        best = std::min(best, sum);
    }
    return best;
}

// Asks for every cell of the first count rows, so the measured time includes producing what the
// first screen would show, not just running the query.
void touchRows(SqlListModel &model, int count)
{
    const int last = std::min(model.rowCount(), count);
    for (int row = 0; row < last; ++row) {
        for (int c = 0; c < model.columnCount(); ++c)
            model.data(model.index(row, c));
    }
}

// The ratio is program time over limit time: 12 ms against 4 ms prints 3.00.
void figure(const QString &work, double programMs, double limitMs, const QString &limit)
{
    out << work << ": program " << QString::number(programMs, 'f', 3) << " ms, " << limit << " "
        << QString::number(limitMs, 'f', 3) << " ms, ratio " << QString::number(programMs / limitMs, 'f', 2) << "\n";
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets QApplication start without a display. It must be set before the
    // application object is created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Non-numeric arguments become 0 through toLongLong and toInt.
    const qint64 receipts = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int saves = argc > 2 ? QByteArray(argv[2]).toInt() : 500;
    QTemporaryDir tmp;
    // The program folder points into the temporary directory, which is removed when main returns.
    SetProgramFolder(tmp.path());
    try {
        // Declared inside the try block, so the server is stopped before either catch handler
        // prints.
        const Server server;
        {
            // The admin connection lives in an inner scope, so its last handle is gone before
            // removeDatabase drops the named connection.
            QSqlDatabase admin = OpenServerConnection(server.config(QStringLiteral("postgres")), "admin");
            exec(admin, QStringLiteral("create database saves"));
            exec(admin, QStringLiteral("create database query"));
            admin.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
        // Both databases get the program's server schema, each through a short-lived connection
        // named "schema" that is removed after use.
        for (const char *name : {"saves", "query"}) {
            {
                QSqlDatabase db = OpenServerConnection(server.config(QString::fromLatin1(name)), "schema");
                Schema::createServerSchema(db);
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("schema"));
        }

        // 1. One desk saving ten-line receipts, on the server and on the local file.
        double serverMs = 0;
        double fileMs = 0;
        {
            // Each desk has its own scope, so the server desk is destroyed before the file desk is
            // timed.
            TShareDM1 dm(QStringLiteral("server"));
            dm.connectServer(server.config(QStringLiteral("saves")));
            serverMs = msPerSave(dm, saves);
        }
        {
            const QString file = tmp.filePath(QStringLiteral("saves.db"));
            // The local file is created fresh for this run.
            Schema::createDataFile(file);
            TShareDM1 dm(QStringLiteral("file"));
            dm.connectDatabase(file);
            fileMs = msPerSave(dm, saves);
        }
        // A ratio above 1 means a save on the server takes longer than on the local file.
        out << saves << " ten-line receipts saved: " << QString::number(serverMs, 'f', 3)
            << " ms per save on the server, " << QString::number(fileMs, 'f', 3) << " ms on the local file, ratio "
            << QString::number(serverMs / fileMs, 'f', 2) << "\n";
        out.flush();

        // 2. The bill query's first screen over many receipts.
        TShareDM1 dm(QStringLiteral("query"));
        // This desk's connection is also the one fill uses, so the generated rows and the timed
        // query share a session.
        dm.connectServer(server.config(QStringLiteral("query")));
        QElapsedTimer filling;
        filling.start();
        fill(dm.ShareConn(), receipts);
        out << receipts << " receipts made on the server in " << filling.elapsed() / 1000.0 << " s\n";
        LoadSettings(dm, Settings());
        CurrentOperator().name = QStringLiteral("admin");
        // Loads the bill query grid's columns as the program would for the window.
        QList<ListColumn> columns = LoadGridListColumns(dm, QString::fromUtf8(kGridBillQuery));
        // The key, code, print count and bill type come first. Each grid column's field is then
        // added once, compared without case. Every column sorts by its field qualified with "a.".
        QStringList fields{QStringLiteral("a.saleid"), QStringLiteral("a.billcode"), QStringLiteral("a.printqty"),
                           QStringLiteral("a.billtype")};
        for (ListColumn &c : columns) {
            if (!fields.contains(QStringLiteral("a.") + c.field, Qt::CaseInsensitive))
                fields << QStringLiteral("a.") + c.field;
            c.sortExpr = QStringLiteral("a.") + c.field;
            c.exactSort = BillColumnSortsExactly(c.field);
        }
        const QString select = fields.join(QLatin1Char(','));
        const int page = 50;
        SqlListModel model(dm.ShareConn());
        model.setKeyField(QStringLiteral("saleid"));
        model.setCheckable(true);
        // Newest receipt first by key, with the condition set later in each timed run.
        model.setQuery(select, QStringLiteral("ss_sale a"), {}, {}, QStringLiteral("a.saleid desc"));
        model.setColumns(columns);
        // The model shows 50 rows per screen, the same count touchRows reads and the psql
        // statement limits to.
        model.setScreenRows(page);
        // The "all periods" bill condition, whose text and binds are appended to the query each
        // run.
        const SqlCondition all = BillPeriodCondition(BillPeriod::All);
        double best = 1e18;
        // Four runs. The first is excluded from the best, so the three counted runs match psql's
        // three timed passes.
        for (int i = 0; i < 4; ++i) { // the first run warms the server's cache, as psql's first does
            QElapsedTimer t;
            t.start();
            // Sort and condition are reset each run, so every run does the same work as opening
            // the window afresh.
            model.clearSort();
            model.setCondition(QStringLiteral(" and ") + all.text, all.binds);
            model.refresh();
            touchRows(model, page);
            if (i > 0)
                best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        }
        // The window shows the count and the first screen: the same two answers, each by its
        // best plan (the count from the primary key index, the rows from its top end).
        const double limit
            = psqlMs(server, QStringLiteral("query"),
                     {QStringLiteral("select count(*) from ss_sale a"),
                      QStringLiteral("select ") + select
                          + QStringLiteral(" from ss_sale a order by a.saleid desc limit %1").arg(page)});
        // Compares the program's best against psql running the count plus a plain top-50 read by
        // primary key.
        figure(QStringLiteral("bill query 全部业务, count and first screen of %1 receipts").arg(receipts), best, limit,
               QStringLiteral("psql count(*) + primary key range"));
        // Where the difference lies: the program's own two statements run by psql.
        ListQuery own;
        // Gives ListQuery the same fields, source, condition, order and key the model got. Its
        // count and page statements are then timed in psql, which isolates the cost of the
        // statements themselves from the program's handling.
        own.fields = select;
        own.source = QStringLiteral("ss_sale a");
        own.condition = QStringLiteral(" and ") + all.text;
        own.baseOrder = QStringLiteral("a.saleid desc");
        own.keyField = QStringLiteral("saleid");
        own.backend = Backend::Postgresql;
        const double ownLimit
            = psqlMs(server, QStringLiteral("query"), {own.countStatement(), own.pageStatement(0, page + 1, false)});
        // Unlike the figure above, the limit here is psql running the program's own SQL.
        figure(QStringLiteral("the same, the program's statements by psql"), best, ownLimit, QStringLiteral("psql"));
    } catch (const DbError &e) {
        // Database errors report their message and exit with 1. Other exceptions, including script
        // failures, are caught next.
        out << "failed: " << e.message() << "\n";
        return 1;
    } catch (const std::exception &e) {
        out << "failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
