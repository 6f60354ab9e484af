#include "TestSupport.h"

#include "store/ShareDM.h"

#include <QSet>
#include <QSqlRecord>
#include <QtTest>

using namespace qelvo;

namespace {

// Width and order are kept as QVariant so the tests can tell a null value apart from zero.
struct LayoutRow
{
    int recid = 0;
    QString colname;
    QString colcaption;
    QString defaultcaption;
    QVariant colwidth;
    QVariant defaultwidth;
    QVariant colno;
    QVariant defaultcolno;
    // Only 0 or 1 are accepted; the tests total the columns with 1 as numbers and skip those with
    // 0.
    int alignment = 0;
};

// All rows of a grid, hidden ones included, in the order the lists and the editor read them.
QList<LayoutRow> gridRows(TShareDM1 &dm, const QString &grid)
{
    // Binds grid to the "?" in the extra where clause; ordering by colno and then recid gives a
    // stable order even if two rows share an order.
    dm.OpenSelect(QStringLiteral("g_config"),
                  QStringLiteral("recid,colname,colcaption,defaultcaption,colwidth,defaultwidth,colno,defaultcolno,"
                                 "alignment"),
                  QStringLiteral("colno asc,recid asc"), QStringLiteral(" and gridname=?"), {grid});
    QList<LayoutRow> rows;
    // The rows come from the dm's shared query, so they must be copied out before any later
    // OpenSelect or readOrThrow on the same dm replaces the result.
    QSqlQuery &q = dm.ShareQuery1();
    while (q.next()) {
        rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                     q.value(4), q.value(5), q.value(6), q.value(7), q.value(8).toInt()});
    }
    return rows;
}

// The data columns a list builds from its grid: shown rows, the row-number row skipped.
QList<LayoutRow> shownDataColumns(const QList<LayoutRow> &rows)
{
    QList<LayoutRow> shown;
    for (const LayoutRow &r : rows) {
        // A null or zero width counts as hidden, because toInt() returns 0 for both.
        if (r.colwidth.toInt() > 0 && r.colname != QLatin1String("colno"))
            shown.append(r);
    }
    return shown;
}

QSet<QString> tableColumns(TShareDM1 &dm, const QString &table)
{
    if (test::TestsRunOnServer()) {
        const QStringList columns = test::TextColumn(
            dm,
            QStringLiteral("select column_name from information_schema.columns where table_schema=current_schema()"
                           " and table_name=?"),
            {table});
        return QSet<QString>(columns.begin(), columns.end());
    }
    QSet<QString> names;
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("pragma table_info(") + table + QLatin1Char(')'));
    while (q.next())
        names.insert(q.value(QStringLiteral("name")).toString());
    return names;
}

// The ten grid names; recidsAreUniqueAcrossGrids expects g_config to hold rows for these grids and
// no others.
const QStringList kAllGrids{
    QStringLiteral("单据录入明细"), QStringLiteral("单据查询主表"), QStringLiteral("单据汇总0"),
    QStringLiteral("单据汇总1"),    QStringLiteral("单据汇总2"),    QStringLiteral("单据汇总3"),
    QStringLiteral("单据汇总4"),    QStringLiteral("单据汇总5"),    QStringLiteral("单据汇总6"),
    QStringLiteral("单据明细"),
};

// One receipt with two lines whose header amounts differ from each line's, so that a
// column resolving to the header instead of the line shows up in the sums.
void insertReceiptWithTwoLines(TShareDM1 &dm)
{
    // Header amounts equal the sums over the lines: amt 100+200=300, otheramt 10+10=20, yjamt
    // 50+50=100, discamt 5+5=10, totalamt and factamt 155+255=410, and qty 1+2=3. If a column took
    // its value from the header instead, each header value would be counted twice over the two
    // lines, for example amt giving 600.
    dm.writeOrThrow(QStringLiteral(
        "insert into ss_sale(saleid,billtype,billdate,billcode,opname,companyname,linkman,phone,adr,idcard,"
        "zgname,kjname,skrname,skfsname,remark,amt,otheramt,yjamt,discamt,totalamt,factamt,cnamt)values("
        "7,0,'2024-03-01','SK-20240301-0001','admin','远山公司','王五','13800000000','河西路1号','110101',"
        "'张主管','李会计','赵收款','现金','整单备注',300,20,100,10,410,410,'肆佰壹拾元整')"));
    dm.writeOrThrow(
        QStringLiteral("insert into ss_saledetail(saledetailid,saleid,tablecode,indate,outdate,qty,unit_name,price,amt,"
                       "otheramt,yjamt,discamt,totalamt,factamt,remark)values"
                       "(11,7,'101','2024-03-01 14:00','2024-03-02 12:00',1,'天',100,100,10,50,5,155,155,'续住'),"
                       "(12,7,'102','2024-03-01 14:00','2024-03-03 12:00',2,'天',100,200,10,50,5,255,255,'加床')"));
}

} // namespace

class TestGridLayoutSeed : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requiredRowsExist_data();
    void requiredRowsExist();
    void everyGridIsRestorableAndConsistent_data();
    void everyGridIsRestorableAndConsistent();
    void recidsAreUniqueAcrossGrids();
    void entryGridKeepsFixedRows();
    void mainGridFitsTheEntryCaptionStore();
    void queryGridsUseRealReceiptColumns();
    void summaryGridsShowResultFields_data();
    void summaryGridsShowResultFields();
    void detailGridShowsLineFields();
};

void TestGridLayoutSeed::requiredRowsExist_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("colname");

    const QString entry = QStringLiteral("单据录入明细");
    const char *const lines[][2] = {
        {"序", "colno"},       {"房号", "tablecode"}, {"入住时间", "indate"}, {"退房时间", "outdate"}, {"数量", "qty"},
        {"单位", "unit_name"}, {"单价", "price"},     {"房费", "amt"},        {"备注", "remark"},
    };
    // Rows get names such as "entry" followed by the caption, so a failure names the missing
    // caption.
    for (const auto &l : lines)
        QTest::addRow("%s %s", "entry", l[0]) << entry << QString::fromUtf8(l[0]) << QString::fromUtf8(l[1]);

    // The labels of the entry screens take their captions from these rows.
    const QString main = QStringLiteral("单据查询主表");
    const char *const fields[][2] = {
        {"客户名称", "companyname"}, {"联系人", "linkman"},    {"联系电话", "phone"},    {"地址", "adr"},
        {"证件号码", "idcard"},      {"主管", "zgname"},       {"会计", "kjname"},       {"收款人", "skrname"},
        {"收款方式", "skfsname"},    {"备注", "remark"},       {"其它费用", "otheramt"}, {"押金", "yjamt"},
        {"优惠金额", "discamt"},     {"应收金额", "totalamt"}, {"实收金额", "factamt"},  {"大写金额", "cnamt"},
    };
    for (const auto &fld : fields)
        QTest::addRow("%s %s", "main", fld[0]) << main << QString::fromUtf8(fld[0]) << QString::fromUtf8(fld[1]);
}

void TestGridLayoutSeed::requiredRowsExist()
{
    QFETCH(QString, grid);
    QFETCH(QString, caption);
    QFETCH(QString, colname);
    test::DataFolderFixture f;
    QList<LayoutRow> matches;
    for (const LayoutRow &r : gridRows(f.dm(), grid)) {
        if (r.defaultcaption == caption)
            matches.append(r);
    }
    // Each required default caption must appear exactly once in its grid and map to the expected
    // colname.
    QCOMPARE(matches.size(), 1);
    QCOMPARE(matches.first().colname, colname);
    QVERIFY2(matches.first().colwidth.toInt() > 0, "a required column must be shown by default");
}

void TestGridLayoutSeed::everyGridIsRestorableAndConsistent_data()
{
    QTest::addColumn<QString>("grid");
    for (const QString &g : kAllGrids)
        QTest::newRow(g.toUtf8().constData()) << g;
}

void TestGridLayoutSeed::everyGridIsRestorableAndConsistent()
{
    QFETCH(QString, grid);
    test::DataFolderFixture f;
    const QList<LayoutRow> rows = gridRows(f.dm(), grid);
    // Each grid must show at least one data column besides the row-number row.
    QVERIFY(!shownDataColumns(rows).isEmpty());

    QSet<int> orders;
    QSet<QString> captions;
    for (const LayoutRow &r : rows) {
        // The grid and caption are printed on failure, so the row at fault can be found.
        const QByteArray where = (grid + QLatin1Char('/') + r.defaultcaption).toUtf8();
        // "恢复默认" copies these back, so none may be missing.
        QVERIFY2(!r.defaultcaption.isEmpty(), where.constData());
        QVERIFY2(!r.colname.isEmpty(), where.constData());
        QVERIFY2(!r.defaultwidth.isNull() && !r.defaultcolno.isNull(), where.constData());
        QVERIFY2(r.colwidth.toInt() >= 0, where.constData());
        // A freshly created file shows the shipped layout.
        QCOMPARE(r.colcaption, r.defaultcaption);
        QCOMPARE(r.colwidth.toInt(), r.defaultwidth.toInt());
        QCOMPARE(r.colno.toInt(), r.defaultcolno.toInt());
        QVERIFY2(r.alignment == 0 || r.alignment == 1, where.constData());
        // Saving identifies a row by its default caption within the grid.
        QVERIFY2(!captions.contains(r.defaultcaption), where.constData());
        captions.insert(r.defaultcaption);
        QVERIFY2(!orders.contains(r.colno.toInt()), where.constData());
        orders.insert(r.colno.toInt());
        // The "序" row must sit at order 0 with colname colno; the check after this block adds the
        // converse, so only that row may use colno.
        if (r.defaultcaption == QStringLiteral("序")) {
            QCOMPARE(r.colno.toInt(), 0);
            QCOMPARE(r.colname, QStringLiteral("colno"));
        }
        QVERIFY2(r.colname != QLatin1String("colno") || r.defaultcaption == QStringLiteral("序"), where.constData());
    }
    // Orders count from 0 without gaps in the shipped layout.
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).defaultcolno.toInt(), i);
}

void TestGridLayoutSeed::recidsAreUniqueAcrossGrids()
{
    test::DataFolderFixture f;
    // Every recid must be set and at least 1.
    QCOMPARE(f.scalarOrThrow("select count(*) from g_config where recid is null or recid<1").toInt(), 0);
    // The total row count equals the number of distinct recids, so no recid repeats, even across
    // grids.
    QCOMPARE(f.scalarOrThrow("select count(*) from g_config").toInt(),
             f.scalarOrThrow("select count(distinct recid) from g_config").toInt());
    // Nothing outside the grids the program reads.
    QCOMPARE(f.scalarOrThrow("select count(distinct gridname) from g_config").toInt(), kAllGrids.size());
}

void TestGridLayoutSeed::entryGridKeepsFixedRows()
{
    test::DataFolderFixture f;
    const QList<LayoutRow> rows = gridRows(f.dm(), QStringLiteral("单据录入明细"));
    // Needs at least 10 rows; rows 0 and 1 are read below.
    QVERIFY(rows.size() >= 10);
    // Column 0 of the entry grid is the row-number column.
    QCOMPARE(rows.at(0).defaultcaption, QStringLiteral("序"));
    QCOMPARE(rows.at(1).defaultcaption, QStringLiteral("编号"));
    QCOMPARE(rows.at(1).colno.toInt(), 1);
    QVERIFY(rows.at(1).colwidth.toInt() > 0);
    // Column 1 is shown and holds the line key saledetailid.
    QCOMPARE(rows.at(1).colname, QStringLiteral("saledetailid"));
}

void TestGridLayoutSeed::mainGridFitsTheEntryCaptionStore()
{
    test::DataFolderFixture f;
    // Hidden rows count too: the entry screens read every row of the grid.
    QVERIFY(f.scalarOrThrow("select count(*) from g_config where gridname='单据查询主表'").toInt() <= 22);
}

void TestGridLayoutSeed::queryGridsUseRealReceiptColumns()
{
    test::DataFolderFixture f;
    auto &dm = f.dm();
    const QSet<QString> sale = tableColumns(dm, QStringLiteral("ss_sale"));
    const QSet<QString> line = tableColumns(dm, QStringLiteral("ss_saledetail"));
    // Checks that both column lookups returned real results before each layout is compared with
    // them.
    QVERIFY(sale.contains(QStringLiteral("billcode")) && line.contains(QStringLiteral("tablecode")));

    const struct
    {
        QString grid;
        QString table;
        // Refers to the sale and line sets above, which outlive this array.
        const QSet<QString> &columns;
        // Columns the list always selects before the ones the layout adds.
        QString selectStart;
    } lists[] = {
        {QStringLiteral("单据查询主表"), QStringLiteral("ss_sale a"), sale,
         QStringLiteral("saleid,billcode,printqty,billtype")},
        {QStringLiteral("单据录入明细"), QStringLiteral("ss_saledetail"), line, QStringLiteral("saleid,saledetailid")},
    };
    insertReceiptWithTwoLines(dm);
    for (const auto &l : lists) {
        QString select = l.selectStart;
        for (const LayoutRow &r : gridRows(dm, l.grid)) {
            if (r.colname == QLatin1String("colno"))
                continue;
            // Every row except the row-number row, hidden or shown, must name a real column of the
            // table.
            QVERIFY2(l.columns.contains(r.colname), qPrintable(l.grid + QLatin1Char('/') + r.colname));
            if (r.colwidth.toInt() > 0)
                select += QLatin1Char(',') + r.colname;
        }
        // The statement the list builds from its shown columns runs and returns the rows.
        QVERIFY(dm.OpenSelect(l.table, select, QStringLiteral("saleid desc"), QStringLiteral(" and saleid=7")));
        int count = 0;
        while (dm.ShareQuery1().next())
            ++count;
        // The header list returns the one receipt and the entry list returns its two lines.
        QCOMPARE(count, l.table.startsWith(QLatin1String("ss_sale ")) ? 1 : 2);
    }
}

void TestGridLayoutSeed::summaryGridsShowResultFields_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("outer");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<int>("groups");

    // type picks the grid 单据汇总<type>; key groups the inner sum, outer lists the columns that
    // follow the by_* sums, tail closes the subquery, and groups is the expected number of rows.
    // Both lines share one receipt, so every key except tablecode gives 1 group, while tablecode
    // gives 2 (101 and 102).
    QTest::newRow("0 日期") << 0 << "b.billdate"
                            << "a.billdate"
                            << " group by b.billdate) a " << 1;
    QTest::newRow("1 房号") << 1 << "a.tablecode"
                            << "a.tablecode,b.unit_name"
                            << " group by a.tablecode) a left join aa_goods b on a.tablecode=b.tablecode order by "
                               "b.tablecode"
                            << 2;
    QTest::newRow("2 客户") << 2 << "b.companyname"
                            << "a.companyname"
                            << " group by b.companyname) a " << 1;
    QTest::newRow("3 主管") << 3 << "b.zgname"
                            << "a.zgname"
                            << " group by b.zgname) a " << 1;
    QTest::newRow("4 会计") << 4 << "b.kjname"
                            << "a.kjname"
                            << " group by b.kjname) a " << 1;
    QTest::newRow("5 收款人") << 5 << "b.skrname"
                              << "a.skrname"
                              << " group by b.skrname) a " << 1;
    QTest::newRow("6 收款方式") << 6 << "b.skfsname"
                                << "a.skfsname"
                                << " group by b.skfsname) a " << 1;
}

void TestGridLayoutSeed::summaryGridsShowResultFields()
{
    QFETCH(int, type);
    QFETCH(QString, key);
    QFETCH(QString, outer);
    QFETCH(QString, tail);
    QFETCH(int, groups);
    test::DataFolderFixture f;
    auto &dm = f.dm();
    insertReceiptWithTwoLines(dm);

    // The inner subquery sums the line amounts per key over ss_saledetail joined to its header,
    // and the outer select renames the sums to by_* with coalesce so that missing sums read 0.
    const QString sql
        = QStringLiteral("select coalesce(a.qty,0) as by_qty,coalesce(a.amt,0) as by_amt,coalesce(a.otheramt,0) as "
                         "by_otheramt,coalesce(a.yjamt,0) as by_yjamt,coalesce(a.discamt,0) as by_discamt,"
                         "coalesce(a.totalamt,0) as by_totalamt,coalesce(a.factamt,0) as by_factamt,")
        + outer + QStringLiteral(" from (select ") + key
        + QStringLiteral(",sum(a.qty) as qty,sum(a.amt) as amt,sum(a.otheramt) as otheramt,sum(a.yjamt) as yjamt,"
                         "sum(a.discamt) as discamt,sum(a.totalamt) as totalamt,sum(a.factamt) as factamt from "
                         "ss_saledetail a left join ss_sale b on a.saleid=b.saleid where 1=1 ")
        + tail;
    // Read the layout first: the statement runs on the same shared query.
    const QList<LayoutRow> rows = gridRows(dm, QStringLiteral("单据汇总") + QString::number(type));
    QVERIFY(!rows.isEmpty());
    QSqlQuery &q = dm.readOrThrow(sql);
    const QSqlRecord rec = q.record();
    // Every layout row, hidden ones included, must name a field of the result.
    for (const LayoutRow &r : rows)
        QVERIFY2(rec.indexOf(r.colname) >= 0, qPrintable(r.colname));

    // Right-aligned columns are totalled as numbers; left-aligned ones are not.
    QHash<QString, double> totals;
    int count = 0;
    while (q.next()) {
        ++count;
        for (const LayoutRow &r : rows) {
            if (r.alignment == 0)
                continue;
            bool ok = false;
            // Each right-aligned value must parse as a number through its text form; the ok flag
            // fails the test if one does not.
            totals[r.colname] += q.value(r.colname).toString().toDouble(&ok);
            QVERIFY2(ok, qPrintable(r.colname));
        }
    }
    QCOMPARE(count, groups);
    if (totals.contains(QStringLiteral("by_amt")))
        QCOMPARE(totals.value(QStringLiteral("by_amt")), 300.0);
    // The group key is shown, first, so that the row caption names the group.
    QCOMPARE(rows.first().colname, outer.section(QLatin1Char(','), 0, 0).mid(2));
    QCOMPARE(rows.first().alignment, 0);
}

void TestGridLayoutSeed::detailGridShowsLineFields()
{
    test::DataFolderFixture f;
    auto &dm = f.dm();
    insertReceiptWithTwoLines(dm);
    // Only shown columns are checked here, unlike the summary grids, which check every row.
    const QList<LayoutRow> rows = shownDataColumns(gridRows(dm, QStringLiteral("单据明细")));
    QVERIFY(!rows.isEmpty());
    // a.* comes before b.*, so when a name exists in both tables, the first field with that name
    // in the record is the line's column.
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select a.*,b.* from ss_saledetail a left join ss_sale b on "
                                                 "a.saleid=b.saleid where 1=1 order by b.billcode,a.tablecode"));
    const QSqlRecord rec = q.record();
    for (const LayoutRow &r : rows)
        QVERIFY2(rec.indexOf(r.colname) >= 0, qPrintable(r.colname));

    QHash<QString, double> totals;
    QStringList remarks;
    while (q.next()) {
        for (const LayoutRow &r : rows) {
            // Remarks are collected whatever their alignment, to check later that they come from
            // the lines.
            if (r.colname == QLatin1String("remark"))
                remarks.append(q.value(r.colname).toString());
            if (r.alignment == 0)
                continue;
            bool ok = false;
            totals[r.colname] += q.value(r.colname).toString().toDouble(&ok);
            QVERIFY2(ok, qPrintable(r.colname));
        }
    }
    // Amounts and remark shared by both tables must come from the line, or each receipt
    // would be counted once per line.
    const QHash<QString, double> lineSums{{QStringLiteral("amt"), 300},      {QStringLiteral("otheramt"), 20},
                                          {QStringLiteral("yjamt"), 100},    {QStringLiteral("discamt"), 10},
                                          {QStringLiteral("totalamt"), 410}, {QStringLiteral("factamt"), 410},
                                          {QStringLiteral("qty"), 3}};
    for (auto it = lineSums.cbegin(); it != lineSums.cend(); ++it) {
        if (totals.contains(it.key()))
            QCOMPARE(totals.value(it.key()), it.value());
    }
    // amt must be among the totalled columns, so at least one amount check above actually runs.
    QVERIFY(totals.contains(QStringLiteral("amt")));
    if (!remarks.isEmpty())
        QCOMPARE(remarks, QStringList({QStringLiteral("续住"), QStringLiteral("加床")}));
}

QTEST_GUILESS_MAIN(TestGridLayoutSeed)
#include "tst_GridLayoutSeed.moc"
