// The bill query over a large data file: opening "全部业务", a search by customer name, sorting
// by column headers (first, middle and last rows) and deleting checked receipts, each timed in
// the program's list model and, for the same rows, as the best plain statement run by the
// sqlite3 tool on a copy of the file in the same run. Prints each time and the ratio.
//
// Usage: bill_query_bench [receipts = 1000000] [deletes = 1000] [work folder]
// QELVO_BENCH_REUSE=1 uses the data files an earlier run left in the work folder (the deletes
// at the end take their receipts out of both files, so each run has fewer).
#include "BenchSupport.h"
#include "lists/SqlListModel.h"
#include "operators/CurrentOperator.h"
#include "reports/BillQuery.h"
#include "reports/GridColumns.h"
#include "reports/ui/GridListColumns.h"
#include "schema/Schema.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace qelvo;

namespace {

QTextStream &out = bench::out();

void fill(TShareDM1 &dm, qint64 count)
{
    QSqlDatabase db = dm.ShareConn();
    db.transaction();
    QSqlQuery header(db);
    header.prepare("insert into ss_sale(saleid,billtype,billdate,billcode,opname,companyname,linkman,phone,amt,"
                   "totalamt,factamt,cnamt,printqty,smsqty) values(?,0,?,?,'admin',?,?,?,?,?,?,'',?,0)");
    QSqlQuery line(db);
    line.prepare("insert into ss_saledetail(saleid,saledetailid,tablecode,indate,outdate,qty,price,amt,unit_name,"
                 "remark) values(?,?,?,?,?,1,188,188,'间',?)");
    const int perDay = 300;
    for (qint64 i = 1; i <= count; ++i) {
        const QDate day = QDate::currentDate().addDays(-(count - i) / perDay);
        const QString dayText = day.toString(Qt::ISODate);
        // Bill numbers rise with the key except every seventh, so both sort orders differ.
        const qint64 n = i % 7 == 0 ? count - i : i;
        header.addBindValue(i);
        header.addBindValue(dayText);
        header.addBindValue(QStringLiteral("SK%1").arg(n, 8, 10, QLatin1Char('0')));
        header.addBindValue(QStringLiteral("客户%1").arg((i * 7919) % 20000));
        header.addBindValue(QStringLiteral("联系人%1").arg(i % 977));
        header.addBindValue(QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')));
        const double amt = double((i * 37) % 1000) + 88;
        header.addBindValue(amt);
        header.addBindValue(amt);
        header.addBindValue(amt);
        header.addBindValue(int(i % 3 == 0));
        if (!header.exec()) {
            out << "insert failed\n";
            return;
        }
        for (int k = 0; k < 2; ++k) {
            line.addBindValue(i);
            line.addBindValue(i * 2 + k);
            line.addBindValue(QString::number(100 + (i + k) % 400));
            line.addBindValue(dayText + QStringLiteral(" 14:00:00"));
            line.addBindValue(day.addDays(1).toString(Qt::ISODate) + QStringLiteral(" 12:00:00"));
            line.addBindValue(k ? QStringLiteral("加床") : QString());
            line.exec();
        }
    }
    db.commit();
    QSqlQuery(db).exec(QStringLiteral("update xt_tablekey set maxkey=%1 where tablename='ss_sale'").arg(count));
}

// Reads every shown cell of rows [first, first + count) as the view would paint them.
void touchRows(SqlListModel &model, int first, int count)
{
    const int last = std::min(model.rowCount(), first + count);
    for (int row = std::max(0, first); row < last; ++row) {
        for (int c = 0; c < model.columnCount(); ++c)
            model.data(model.index(row, c));
    }
}

QString sqlLiteral(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + TShareDM1::QuoteSql(v.toString()) + QLatin1Char('\'');
    return v.toString();
}

// The condition with its values written in, for the sqlite3 tool.
QString inlineBinds(const SqlCondition &c)
{
    QString text;
    int next = 0;
    for (const QChar ch : c.text) {
        if (ch == QLatin1Char('?') && next < c.binds.size())
            text += sqlLiteral(c.binds.at(next++));
        else
            text += ch;
    }
    return text;
}

// Wall time ratio (the goal's measure) and CPU time ratio (steadier when others use the machine).
void report(const char *what, const bench::Times &program, const bench::Times &sqlite, const QString &note = {})
{
    out << QString::fromUtf8(what).leftJustified(44) << QString::number(program.realMs, 'f', 2).rightJustified(10)
        << " ms  sqlite3 " << QString::number(sqlite.realMs, 'f', 2).rightJustified(9) << " ms  ratio "
        << QString::number(program.realMs / std::max(sqlite.realMs, 0.01), 'f', 2) << "  CPU "
        << QString::number(program.cpuMs, 'f', 2) << " / " << QString::number(sqlite.cpuMs, 'f', 2) << " ms ratio "
        << QString::number(program.cpuMs / std::max(sqlite.cpuMs, 0.01), 'f', 2);
    if (!note.isEmpty())
        out << "  (" << note << ")";
    out << "\n";
    out.flush();
}

// Times one run of work in this process.
template <typename F> bench::Times Timed(F &&work)
{
    QElapsedTimer t;
    const double cpu = bench::ProcessCpuMs();
    t.start();
    work();
    return {t.nsecsElapsed() / 1e6, bench::ProcessCpuMs() - cpu};
}

// The limit is the faster of two plain plans for the same rows: the key condition as written,
// which lets the planner take the key range, and with a unary plus, which leaves it the indexes.
struct Limit
{
    bench::Times times;
    QString note;
};

Limit BestOfTwoPlans(const QString &file, const std::function<QStringList(const QString &keyTerm)> &statements)
{
    const QString written = QStringLiteral("a.saleid>0");
    const QString hidden = QStringLiteral("+a.saleid>0");
    const bench::Times w = bench::CliTimes(file, statements(written));
    const bench::Times h = bench::CliTimes(file, statements(hidden));
    return {bench::Faster(w, h),
            QStringLiteral("plain plans: %1 %2 ms, %3 %4 ms")
                .arg(written)
                .arg(w.realMs, 0, 'f', 2)
                .arg(hidden)
                .arg(h.realMs, 0, 'f', 2)};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int deletes = argc > 2 ? QByteArray(argv[2]).toInt() : 1000;
    QTemporaryDir tmp;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path();
    const bench::BenchFiles files
        = bench::MakeBenchDataFile(folder, count, [count](TShareDM1 &dm) { fill(dm, count); });
    const QString &file = files.file;
    const QString &copy = files.copy;

    TShareDM1 dm;
    dm.connectDatabase(file);
    LoadSettings(dm, Settings());
    CurrentOperator().name = QStringLiteral("admin");

    // The list as the screen builds it.
    QList<ListColumn> columns = LoadGridListColumns(dm, QString::fromUtf8(kGridBillQuery));
    QStringList fields{QStringLiteral("a.saleid"), QStringLiteral("a.billcode"), QStringLiteral("a.printqty"),
                       QStringLiteral("a.billtype")};
    for (ListColumn &c : columns) {
        if (!fields.contains(QStringLiteral("a.") + c.field, Qt::CaseInsensitive))
            fields << QStringLiteral("a.") + c.field;
        c.sortExpr = QStringLiteral("a.") + c.field;
        c.exactSort = BillColumnSortsExactly(c.field);
    }
    const QString select = fields.join(QLatin1Char(','));
    SqlListModel model(dm.ShareConn());
    model.setKeyField(QStringLiteral("saleid"));
    model.setCheckable(true);
    model.setQuery(select, QStringLiteral("ss_sale a"), {}, {}, QStringLiteral("a.saleid desc"));
    model.setColumns(columns);
    const int page = 50; // rows a screen shows
    model.setScreenRows(page); // as a list showing them tells its model

    auto openList = [&](const SqlCondition &c) {
        return Timed([&] {
            model.clearSort();
            model.setCondition(QStringLiteral(" and ") + c.text, c.binds);
            model.refresh();
            touchRows(model, 0, page);
        });
    };
    // As the tool's mean of three warm runs, the best of three for the program.
    auto bestOpen = [&](const SqlCondition &c) {
        bench::Times best{1e18, 1e18};
        for (int i = 0; i < 3; ++i)
            best = bench::Faster(best, openList(c));
        return best;
    };
    auto cliOpen = [&](const SqlCondition &c, const QString &order) {
        return BestOfTwoPlans(copy, [&](const QString &keyTerm) {
            QString condition = inlineBinds(c);
            condition.replace(QStringLiteral("+a.saleid>0"), keyTerm);
            const QString where = QStringLiteral(" from ss_sale a where 1=1 and ") + condition;
            return QStringList{QStringLiteral("select count(*)") + where,
                               QStringLiteral("select ") + select + where + QStringLiteral(" order by ") + order
                                   + QStringLiteral(" limit %1").arg(page)};
        });
    };

    // 1. "全部业务" and a search by customer name.
    const SqlCondition all = BillPeriodCondition(BillPeriod::All);
    openList(all); // the first read warms the page cache for both sides alike
    cliOpen(all, QStringLiteral("a.saleid desc"));
    {
        const bench::Times program = bestOpen(all);
        const Limit limit = cliOpen(all, QStringLiteral("a.saleid desc"));
        report("open 全部业务", program, limit.times, limit.note);
    }
    const SqlCondition byName = BillSearchCondition(Backend::Sqlite, 3, QStringLiteral("客户1234"), BillPeriod::All);
    {
        const bench::Times program = bestOpen(byName);
        const Limit limit = cliOpen(byName, QStringLiteral("a.saleid desc"));
        report("search by customer name (全部业务)", program, limit.times, limit.note);
    }
    const int rows = [&] {
        openList(all);
        return model.rowCount();
    }();

    // 2. Column header sorts: first, middle and last screen of rows.
    struct SortCase
    {
        const char *field;
        const char *label;
    };
    const SortCase sorts[] = {{"billcode", "bill number"},
                              {"companyname", "customer name"},
                              {"factamt", "amount received"},
                              {"billdate", "bill date"}};
    for (const SortCase &s : sorts) {
        const int column = model.columnOf(QString::fromLatin1(s.field));
        if (column < 0)
            continue;
        for (const auto &[label, start] :
             {std::pair<const char *, int>{"first", 0}, {"middle", rows / 2}, {"last", std::max(0, rows - page)}}) {
            // A header click, then twice the same order again from the unsorted list: the best.
            openList(all);
            bench::Times program = Timed([&] {
                model.toggleSort(column);
                touchRows(model, start, page);
            });
            const Qt::SortOrder clicked = model.sortOrder();
            for (int i = 0; i < 2; ++i) {
                openList(all);
                const bench::Times again = Timed([&] {
                    model.sort(column, clicked);
                    touchRows(model, start, page);
                });
                program = bench::Faster(program, again);
            }
            // The best plain statement for the same rows: the last screen is the first of the
            // reversed order; only a middle screen needs an offset.
            const bool last = start > 0 && start + page >= rows;
            bool desc = model.sortOrder() == Qt::DescendingOrder;
            bool keyDesc = true;
            if (last) {
                desc = !desc;
                keyDesc = false;
            }
            const QString order = QStringLiteral("a.") + QLatin1String(s.field)
                + (desc ? QStringLiteral(" desc") : QStringLiteral(" asc"))
                + (keyDesc ? QStringLiteral(", a.saleid desc") : QStringLiteral(", a.saleid asc"));
            const Limit limit = BestOfTwoPlans(copy, [&](const QString &keyTerm) {
                return QStringList{QStringLiteral("select ") + select + QStringLiteral(" from ss_sale a where ")
                                   + keyTerm + QStringLiteral(" order by ") + order
                                   + QStringLiteral(" limit %1 offset %2").arg(page).arg(last ? 0 : start)};
            });
            report(QStringLiteral("sort by %1, %2 rows")
                       .arg(QLatin1String(s.label), QLatin1String(label))
                       .toUtf8()
                       .constData(),
                   program, limit.times, limit.note);
        }
    }

    // 3. Delete checked receipts, one transaction each, as the screen does.
    QList<ReceiptRef> refs;
    QStringList cliStatements;
    {
        QSqlQuery q(dm.ShareConn());
        q.exec(QStringLiteral("select saleid,billcode from ss_sale order by saleid desc limit %1").arg(deletes));
        while (q.next())
            refs << ReceiptRef{q.value(0).toLongLong(), q.value(1).toString()};
    }
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Log keys for the tool's copy, past those of earlier runs on a reused copy.
    qint64 logKey = 1000000000;
    {
        QSqlDatabase cli = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cli-copy"));
        cli.setDatabaseName(copy);
        if (cli.open()) {
            QSqlQuery q(cli);
            if (q.exec(QStringLiteral("select max(logid) from xt_log")) && q.next())
                logKey = std::max(logKey, q.value(0).toLongLong());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cli-copy"));
    for (const ReceiptRef &r : refs) {
        cliStatements << QStringLiteral("begin")
                      << QStringLiteral("insert into xt_log(logid,opname,opdate,opcontent,billcode,billid,logflag)"
                                        "values(%1,'admin','%2','【删除】单据','%3',%4,1)")
                             .arg(++logKey)
                             .arg(now, r.billcode)
                             .arg(r.saleid)
                      << QStringLiteral("delete from ss_sale where saleid=%1").arg(r.saleid)
                      << QStringLiteral("delete from ss_saledetail where saleid=%1").arg(r.saleid)
                      << QStringLiteral("commit");
    }
    QElapsedTimer t;
    t.start();
    qint64 longestGap = 0;
    qint64 lastStep = 0;
    QString failures;
    const bench::Times program = Timed([&] {
        failures = DeleteReceipts(dm, refs, [&](int, bool) {
            const qint64 now = t.elapsed();
            longestGap = std::max(longestGap, now - lastStep);
            lastStep = now;
        });
    });
    const QString label = QStringLiteral("delete %1 checked receipts").arg(refs.size());
    report(label.toUtf8().constData(), program, bench::CliTimes(copy, cliStatements, false));
    out << "longest time between two progress steps (the window repaints at each): " << longestGap << " ms\n";
    if (!failures.isEmpty())
        out << "delete failures:\n" << failures;
    return failures.isEmpty() ? 0 : 1;
}
