/*
 * Checks the summary and line-listing queries and the summary model against one fixed fixture. The
 * fixture has three receipts across two months and six details: one whose receipt (99) does not
 * exist, one in a room outside the goods catalogue and one without quantity or amount. init()
 * builds a fresh data folder and fixture before every test function and data row, and cleanup()
 * drops it, so writes made by one test never reach the next. Helpers turn a SummaryTable into
 * "key|qty|amt|factamt" strings and list the detail ids that a SqlCondition selects from
 * LineListing::source().
 */
#include "TestSupport.h"

#include "reports/Summaries.h"
#include "reports/SummaryModel.h"
#include "store/ShareDM.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace qelvo;

// Registers SummaryFilter so that filterConditions_data can use it as a data column and
// filterConditions can QFETCH it.
Q_DECLARE_METATYPE(qelvo::SummaryFilter)

namespace {

// A fixed today keeps the default month filter independent of the real date; the fixture's
// receipts fall in its month and in the month before.
const QDate kToday(2026, 3, 15);

// The one staff name fills opname, zgname, kjname and skrname, so all four staff groupings split
// alike: 张三 owns receipts 1 and 3, 李四 receipt 2.
void addReceipt(TShareDM1 &dm, qint64 saleid, const QString &billcode, const QString &billdate, const QString &company,
                const QString &skfs, const QString &staff)
{
    dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billcode,billdate,companyname,opname,zgname,kjname,"
                                   "skrname,skfsname)values(?,?,?,?,?,?,?,?,?)"),
                    {saleid, billcode, billdate, company, staff, staff, staff, staff, skfs});
}

// Price is always 100. An empty indate is written as null, so details 22, 31 and 91 have no
// check-in time and never match a 入住日期 range.
void addLine(TShareDM1 &dm, qint64 id, qint64 saleid, const QString &room, const QVariant &qty, const QVariant &amt,
             const QString &indate = {})
{
    // factamt follows amt; the other amounts stay as the insert gives them (null).
    dm.writeOrThrow(
        QStringLiteral("insert into ss_saledetail(saledetailid,saleid,tablecode,qty,price,amt,factamt,"
                       "otheramt,yjamt,discamt,totalamt,indate)values(?,?,?,?,?,?,?,null,null,null,null,?)"),
        {id, saleid, room, qty, 100.0, amt, amt, indate.isEmpty() ? QVariant() : QVariant(indate)});
}

// Three receipts in two months, a line whose receipt is gone, a room not in the catalogue
// and a line without amounts.
void fillFixture(TShareDM1 &dm)
{
    // Only rooms 101 and 102 are in the catalogue, each with a unit; room 999 of detail 22 is not.
    dm.writeOrThrow(QStringLiteral("insert into aa_goods(goodsid,tablecode,name,unit_name)values(1,'101','A','晚'),"
                                   "(2,'102','B','间')"));
    addReceipt(dm, 1, QStringLiteral("SK001"), QStringLiteral("2026-03-02"), QStringLiteral("甲公司"),
               QStringLiteral("现金"), QStringLiteral("张三"));
    // Receipt 2 puts a quote in its bill code, and a quote, % and _ in its customer, so filters
    // can show that text is matched as typed.
    addReceipt(dm, 2, QStringLiteral("SK'002"), QStringLiteral("2026-03-05"), QStringLiteral("乙's 50%_off"),
               QStringLiteral("微信,现金"), QStringLiteral("李四"));
    addReceipt(dm, 3, QStringLiteral("SK003"), QStringLiteral("2026-02-20"), QStringLiteral("丙"),
               QStringLiteral("现金"), QStringLiteral("张三"));
    addLine(dm, 11, 1, QStringLiteral("101"), 2.0, 200.0, QStringLiteral("2026-03-01 14:00:00"));
    addLine(dm, 12, 1, QStringLiteral("102"), 1.0, 150.5, QStringLiteral("2026-03-05 00:00:00"));
    addLine(dm, 21, 2, QStringLiteral("101"), 1.0, 100.0, QStringLiteral("2026-03-05 12:00:00"));
    // Detail 22 has null qty and amt, so it adds 0 to every sum yet still forms its own room group
    // (999).
    addLine(dm, 22, 2, QStringLiteral("999"), QVariant(), QVariant());
    addLine(dm, 31, 3, QStringLiteral("102"), 1.0, 50.0);
    addLine(dm, 91, 99, QStringLiteral("101"), 3.0, 300.0); // receipt 99 does not exist
}

// "key|qty|amt|factamt" per row, in the order the summary returns them.
QStringList rowsOf(const SummaryTable &t)
{
    // Finds by_qty, then reads amt and factamt at offsets +1 and +6. This relies on the column
    // order by_qty, by_amt, by_otheramt, by_yjamt, by_discamt, by_totalamt, by_factamt.
    const int qty = [&] {
        for (int c = 0; c < t.columns.size(); ++c)
            if (t.columns.at(c).field == QLatin1String("by_qty"))
                return c;
        return -1;
    }();
    QStringList out;
    for (int r = 0; r < t.rows.size(); ++r)
        out << t.keys.at(r) + QLatin1Char('|') + t.rows.at(r).at(qty) + QLatin1Char('|') + t.rows.at(r).at(qty + 1)
                + QLatin1Char('|') + t.rows.at(r).at(qty + 6);
    return out;
}

QList<qint64> linesOf(TShareDM1 &dm, const SqlCondition &c)
{
    QList<qint64> ids;
    // "where 1=1" lets a non-empty condition be appended after " and " with no separate case;
    // ordering by id makes the result comparable as a list.
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select a.saledetailid from ") + LineListing::source()
                                      + QStringLiteral(" where 1=1")
                                      + (c.text.isEmpty() ? QString() : QStringLiteral(" and ") + c.text)
                                      + QStringLiteral(" order by a.saledetailid"),
                                  c.binds);
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

SummaryFilter noFilter()
{
    // The defaults restrict the bill date to kToday's month; with that switched off the filter
    // selects every detail, including the one whose receipt is missing.
    SummaryFilter f = SummaryFilter::withDefaults(kToday);
    f.billDateOn = false;
    return f;
}

} // namespace

class tst_Summaries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Runs before each test function and each of its data rows, so updates such as those in
        // totalsRowAddsRightAlignedColumns do not carry over.
        m_fixture = std::make_unique<test::DataFolderFixture>();
        fillFixture(m_fixture->dm());
    }
    void cleanup() { m_fixture.reset(); }

    void eachSummaryType_data();
    void eachSummaryType();
    void dateSummaryOfAllLinesMatchesTheFullStatement_data();
    void dateSummaryOfAllLinesMatchesTheFullStatement();
    void totalsRowAddsRightAlignedColumns();
    void emptyResultHasNoTotalsRow();
    void roomSummaryWithReceiptFilter();
    void defaultFilterCoversTheMonth();
    void filterConditions_data();
    void filterConditions();
    void splitColumnClamps_data();
    void splitColumnClamps();
    void splitColumnsInSql_data();
    void splitColumnsInSql();
    void listingTotals();
    void modelPassesTheModelTester_data();
    void modelPassesTheModelTester();

private:
    std::unique_ptr<test::DataFolderFixture> m_fixture;
};

void tst_Summaries::eachSummaryType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("ordered");
    QTest::addColumn<QStringList>("rows");
    // The line of the missing receipt counts under an empty key wherever the key is the
    // receipt's; the line without amounts adds 0.
    QTest::newRow("日期汇总") << 0 << false
                              << QStringList{"|3|300|300", "2026-02-20|1|50|50", "2026-03-02|3|350.5|350.5",
                                             "2026-03-05|1|100|100"};
    // Ordered by the catalogue's room: the room without a catalogue row comes first.
    QTest::newRow("房号汇总") << 1 << true << QStringList{"999|0|0|0", "101|6|600|600", "102|2|200.5|200.5"};
    // Customer groups by the receipt's full name, so 甲公司 holds both of receipt 1's details.
    QTest::newRow("客户汇总") << 2 << false
                              << QStringList{"|3|300|300", "丙|1|50|50", "乙's 50%_off|1|100|100",
                                             "甲公司|3|350.5|350.5"};
    // The staff summaries share one expectation because addReceipt writes the same name to all
    // four fields; 张三 covers details 11, 12 and 31, giving 4 and 400.5.
    QTest::newRow("主管汇总") << 3 << false << QStringList{"|3|300|300", "张三|4|400.5|400.5", "李四|1|100|100"};
    QTest::newRow("会计汇总") << 4 << false << QStringList{"|3|300|300", "张三|4|400.5|400.5", "李四|1|100|100"};
    QTest::newRow("收款人汇总") << 5 << false << QStringList{"|3|300|300", "张三|4|400.5|400.5", "李四|1|100|100"};
    // The whole payment text is the key, so "微信,现金" stays one group, apart from "现金".
    QTest::newRow("收款方式汇总") << 6 << false
                                  << QStringList{"|3|300|300", "微信,现金|1|100|100", "现金|4|400.5|400.5"};
}

void tst_Summaries::eachSummaryType()
{
    QFETCH(int, type);
    QFETCH(bool, ordered);
    QFETCH(QStringList, rows);
    // An unfiltered condition built for the backend in use.
    const SummaryTable t
        = RunSummary(m_fixture->dm(), SummaryType(type), noFilter().condition(m_fixture->dm().backend()));
    QVERIFY2(!t.failed, qPrintable(t.error));
    QStringList got = rowsOf(t);
    // Only the room summary promises an order; the other types are compared as sorted sets of
    // rows.
    if (!ordered) {
        got.sort();
        rows.sort();
    }
    QCOMPARE(got, rows);
    // The key column comes first and carries the field SummaryKeyField names for the type.
    QCOMPARE(t.columns.first().field, SummaryKeyField(SummaryType(type)));
    if (type == int(SummaryType::Room)) {
        // The unit comes from the catalogue; none for a room outside it.
        QCOMPARE(t.rows.at(0).at(1), QString());
        QCOMPARE(t.rows.at(1).at(1), QStringLiteral("晚"));
    }
}

void tst_Summaries::dateSummaryOfAllLinesMatchesTheFullStatement_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<bool>("undatedRow");
    QTest::newRow("a line whose receipt is missing") << QStringList{} << true;
    QTest::newRow("every line with its receipt")
        << QStringList{"delete from ss_saledetail where saledetailid=91"} << false;
    // Receipt 4 has no billdate, so detail 41 joins detail 91 under the empty key. amt sums
    // 0.1+0.2 and factamt sums 0.2+0.1, the same values added in opposite detail order.
    QTest::newRow("a receipt without a date, and a missing receipt")
        << QStringList{"insert into ss_sale(saleid,billcode)values(4,'SK004')",
                       "insert into "
                       "ss_saledetail(saledetailid,saleid,tablecode,qty,amt,factamt)values(41,4,'101',1,0.1,0.2)",
                       "update ss_saledetail set amt=0.2,factamt=0.1 where saledetailid=91"}
        << true;
    QTest::newRow("a receipt without a date only")
        << QStringList{"delete from ss_saledetail where saledetailid=91",
                       "insert into ss_sale(saleid,billcode)values(4,'SK004')",
                       "insert into ss_saledetail(saledetailid,saleid,tablecode,qty)values(41,4,'101',1)"}
        << true;
    // With no details there are no rows at all, and so no undated row.
    QTest::newRow("no lines") << QStringList{"delete from ss_saledetail"} << false;
}

// Over all lines the date summary reads the dates from the receipts; the rows must be those
// of the full statement, the group without a date first.
void tst_Summaries::dateSummaryOfAllLinesMatchesTheFullStatement()
{
    QFETCH(QStringList, changes);
    QFETCH(bool, undatedRow);
    TShareDM1 &dm = m_fixture->dm();
    // Each data row's writes are applied to the fresh fixture before both queries run.
    for (const QString &sql : std::as_const(changes))
        dm.writeOrThrow(sql);
    const QStringList fields{"by_qty", "by_amt", "by_otheramt", "by_yjamt", "by_discamt", "by_totalamt", "by_factamt"};
    QStringList expected;
    // Expected rows come straight from SummaryStatement with no condition, each sum formatted with
    // TotalText as RunSummary's cells are.
    QSqlQuery &q = dm.readOrThrow(SummaryStatement(SummaryType::Date, {}));
    while (q.next()) {
        QString row = q.value("billdate").toString();
        for (const QString &f : fields)
            row += QLatin1Char('|') + TotalText(q.value(f).toDouble());
        expected << row;
    }
    // finish() ends the read on the query that readOrThrow hands back by reference, before
    // RunSummary reads through the same dm.
    q.finish();

    // Unlike eachSummaryType, the order is compared as is, so the undated group must come first
    // here too.
    const SummaryTable t = RunSummary(dm, SummaryType::Date, {});
    QVERIFY2(!t.failed, qPrintable(t.error));
    QStringList got;
    for (int r = 0; r < t.rows.size(); ++r) {
        QString row = t.keys.at(r);
        // Cells are looked up by field name, so the table's column order does not matter here.
        for (const QString &f : fields) {
            for (int c = 0; c < t.columns.size(); ++c)
                if (t.columns.at(c).field == f)
                    row += QLatin1Char('|') + t.rows.at(r).at(c);
        }
        got << row;
    }
    QCOMPARE(got, expected);
    // A leading "|" means the first key is empty; a dateless receipt and a missing receipt share
    // that one group.
    QCOMPARE(!got.isEmpty() && got.first().startsWith(QLatin1Char('|')), undatedRow);
}

void tst_Summaries::totalsRowAddsRightAlignedColumns()
{
    const SummaryTable t
        = RunSummary(m_fixture->dm(), SummaryType::Room, noFilter().condition(m_fixture->dm().backend()));
    QVERIFY(t.hasTotalsRow());
    QCOMPARE(t.totals.size(), t.columns.size());
    QCOMPARE(t.totals.at(0), QStringLiteral("-")); // room: left-aligned
    QCOMPARE(t.totals.at(1), QStringLiteral("-")); // unit
    // qty 8 is 6 from room 101 plus 2 from 102 plus 0 from 999; amt is 600 + 200.5.
    QCOMPARE(t.totals.at(2), QStringLiteral("8")); // by_qty
    QCOMPARE(t.totals.at(3), QStringLiteral("800.5")); // by_amt
    QCOMPARE(t.totals.at(4), QStringLiteral("0")); // by_otheramt: all null
    // Sums that binary floating point cannot hold exactly still read as typed.
    m_fixture->dm().writeOrThrow(QStringLiteral("update ss_saledetail set amt=0.1 where saledetailid=11"));
    m_fixture->dm().writeOrThrow(QStringLiteral("update ss_saledetail set amt=0.2 where saledetailid=21"));
    // Room 101 now sums 0.1 + 0.2 + 0 and every other amt is 0 or null. As doubles 0.1 + 0.2 is
    // not exactly 0.3, yet the total must read "0.3".
    m_fixture->dm().writeOrThrow(QStringLiteral("update ss_saledetail set amt=0 where saledetailid in (12,31,91)"));
    const SummaryTable t2
        = RunSummary(m_fixture->dm(), SummaryType::Room, noFilter().condition(m_fixture->dm().backend()));
    QCOMPARE(t2.totals.at(3), QStringLiteral("0.3"));
}

void tst_Summaries::emptyResultHasNoTotalsRow()
{
    SummaryFilter f = noFilter();
    f.textOn[SummaryFilter::CompanyName] = true;
    // "nobody" matches no customer, so the summary is empty but not failed.
    f.text[SummaryFilter::CompanyName] = QStringLiteral("nobody");
    const SummaryTable t = RunSummary(m_fixture->dm(), SummaryType::Date, f.condition(m_fixture->dm().backend()));
    QVERIFY(!t.failed);
    QVERIFY(t.rows.isEmpty());
    QVERIFY(!t.hasTotalsRow());
}

void tst_Summaries::roomSummaryWithReceiptFilter()
{
    // Without a receipt filter the room summary reads the lines alone; with one it must
    // still see the receipt.
    SummaryFilter f = noFilter();
    f.textOn[SummaryFilter::CompanyName] = true;
    f.text[SummaryFilter::CompanyName] = QStringLiteral("甲");
    // Only receipt 1 matches 甲, giving its two details; detail 91, with no receipt, and receipt
    // 2's details drop out.
    const SummaryTable t = RunSummary(m_fixture->dm(), SummaryType::Room, f.condition(m_fixture->dm().backend()));
    QVERIFY2(!t.failed, qPrintable(t.error));
    QCOMPARE(rowsOf(t), (QStringList{"101|2|200|200", "102|1|150.5|150.5"}));
}

void tst_Summaries::defaultFilterCoversTheMonth()
{
    // Bill dates within kToday's month only, so receipt 3 from the month before and detail 91
    // without a receipt are left out.
    const SummaryTable t = RunSummary(m_fixture->dm(), SummaryType::Date,
                                      SummaryFilter::withDefaults(kToday).condition(m_fixture->dm().backend()));
    QCOMPARE(rowsOf(t), (QStringList{"2026-03-02|3|350.5|350.5", "2026-03-05|1|100|100"}));
}

void tst_Summaries::filterConditions_data()
{
    QTest::addColumn<SummaryFilter>("filter");
    QTest::addColumn<QList<qint64>>("lines");
    const SummaryFilter none = noFilter();
    QTest::newRow("nothing ticked: every line") << none << QList<qint64>{11, 12, 21, 22, 31, 91};

    SummaryFilter f = SummaryFilter::withDefaults(kToday);
    // withDefaults keeps the start of the month. With the end set to receipt 2's day, receipt 2 is
    // still included, so the whole to day counts.
    f.billTo = QDate(2026, 3, 5);
    QTest::newRow("开单日期 includes the to day") << f << QList<qint64>{11, 12, 21, 22};
    // Starting after receipt 1's day leaves only receipt 2's details 21 and 22.
    f.billFrom = QDate(2026, 3, 3);
    QTest::newRow("开单日期 from") << f << QList<qint64>{21, 22};

    f = none;
    f.inDateOn = true;
    f.inFrom = QDate(2026, 3, 1);
    f.inTo = QDate(2026, 3, 5);
    // Detail 21 checks in at noon of the to day and is still inside; detail 11 checks in on the
    // from day in the afternoon.
    QTest::newRow("入住日期: the whole to day is inside") << f << QList<qint64>{11, 12, 21};
    f.inFrom = f.inTo = QDate(2026, 3, 5);
    // A one-day range keeps detail 12 at that day's midnight and 21 at noon, and drops 11 from the
    // earlier day.
    QTest::newRow("入住日期: one day, from its midnight") << f << QList<qint64>{12, 21};
    f = none;
    f.outDateOn = true;
    // No detail has an out date, so ticking 退房日期 matches nothing.
    QTest::newRow("退房日期: none set") << f << QList<qint64>{};

    // Each text case starts from the unfiltered filter and sets just one field.
    const auto text = [&](SummaryFilter::TextField field, const QString &t, bool on = true) {
        SummaryFilter g = none;
        g.textOn[field] = on;
        g.text[field] = t;
        return g;
    };
    // The quote in "K'0" is matched as data, so only SK'002 qualifies.
    QTest::newRow("单据编号 with a quote") << text(SummaryFilter::BillCode, "K'0") << QList<qint64>{21, 22};
    QTest::newRow("单据编号 unticked") << text(SummaryFilter::BillCode, "K'0", false)
                                       << QList<qint64>{11, 12, 21, 22, 31, 91};
    QTest::newRow("开单人") << text(SummaryFilter::OpName, "张") << QList<qint64>{11, 12, 31};
    QTest::newRow("客户名称 %") << text(SummaryFilter::CompanyName, "%") << QList<qint64>{21, 22};
    // Read as a LIKE wildcard, "0_" would match "0%" inside "50%_off"; taken as typed, no customer
    // contains it.
    QTest::newRow("客户名称 _") << text(SummaryFilter::CompanyName, "0_") << QList<qint64>{};
    QTest::newRow("客户名称 as typed") << text(SummaryFilter::CompanyName, "'s 50%_") << QList<qint64>{21, 22};
    QTest::newRow("客户名称 empty text skipped")
        << text(SummaryFilter::CompanyName, "") << QList<qint64>{11, 12, 21, 22, 31, 91};
    QTest::newRow("主管") << text(SummaryFilter::ZgName, "李") << QList<qint64>{21, 22};
    QTest::newRow("会计") << text(SummaryFilter::KjName, "三") << QList<qint64>{11, 12, 31};
    QTest::newRow("收款人") << text(SummaryFilter::SkrName, "四") << QList<qint64>{21, 22};
    QTest::newRow("收款方式") << text(SummaryFilter::SkfsName, "微信") << QList<qint64>{21, 22};
    // Room is the detail's own field, so detail 91 matches without a receipt, while detail 22
    // (room 999) does not.
    QTest::newRow("入住房号") << text(SummaryFilter::Room, "10") << QList<qint64>{11, 12, 21, 31, 91};
    // As a LIKE pattern "1_1" would match 101; taken literally, nothing matches.
    QTest::newRow("入住房号 _ is no wildcard") << text(SummaryFilter::Room, "1_1") << QList<qint64>{};

    SummaryFilter all = SummaryFilter::withDefaults(kToday);
    all.textOn[SummaryFilter::Room] = true;
    all.text[SummaryFilter::Room] = QStringLiteral("101");
    all.textOn[SummaryFilter::SkfsName] = true;
    all.text[SummaryFilter::SkfsName] = QStringLiteral("现金");
    // The month default, room 101 and payment text containing 现金 combine. That yields detail 11
    // from receipt 1 and detail 21 from receipt 2, whose "微信,现金" holds 现金.
    QTest::newRow("filters together") << all << QList<qint64>{11, 21};
}

void tst_Summaries::filterConditions()
{
    QFETCH(SummaryFilter, filter);
    QFETCH(QList<qint64>, lines);
    const SqlCondition c = filter.condition(m_fixture->dm().backend());
    // Placeholders and bind values must pair one to one, since linesOf passes the binds in order.
    QCOMPARE(c.text.count(QLatin1Char('?')), c.binds.size());
    QCOMPARE(linesOf(m_fixture->dm(), c), lines);
}

void tst_Summaries::splitColumnClamps_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("cnt");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("separator");
    // As the rows expect: counts up to 6 are kept, 8 comes out as 5, a negative count as 0, and a
    // blank word gives no columns. The separator is the first character of the trimmed word.
    QTest::newRow("3") << "," << 3 << 3 << ",";
    QTest::newRow("6 stays 6") << "," << 6 << 6 << ",";
    QTest::newRow("8 gives 5") << "," << 8 << 5 << ",";
    QTest::newRow("negative") << "," << -2 << 0 << ",";
    QTest::newRow("no separator") << "  " << 3 << 0 << "";
    QTest::newRow("first character after trimming") << " ;/ " << 2 << 2 << ";";
}

void tst_Summaries::splitColumnClamps()
{
    QFETCH(QString, word);
    QFETCH(int, cnt);
    QFETCH(int, count);
    QFETCH(QString, separator);
    const SplitColumns s = SplitColumns::fromSettings(Backend::Sqlite, word, cnt);
    QCOMPARE(s.count, count);
    // The separator is checked only when there are columns.
    if (count > 0)
        QCOMPARE(QString(s.separator), separator);
}

void tst_Summaries::splitColumnsInSql_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("cnt");
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QStringList>("parts");
    // Parts are padded with empty strings up to the count, and any parts past the count are cut
    // off.
    QTest::newRow("two methods, three columns") << "," << 3 << QVariant("微信,现金") << QStringList{"微信", "现金", ""};
    QTest::newRow("empty part kept") << "," << 3 << QVariant("A,,B") << QStringList{"A", "", "B"};
    QTest::newRow("more parts than columns") << "," << 2 << QVariant("A,B,C") << QStringList{"A", "B"};
    QTest::newRow("one method") << "," << 2 << QVariant("现金") << QStringList{"现金", ""};
    // A quote as the separator must still split correctly inside the SQL expression.
    QTest::newRow("quote as separator") << "'" << 2 << QVariant("A'B") << QStringList{"A", "B"};
    // An invalid QVariant is bound below as a typed null string, and every column then reads
    // empty.
    QTest::newRow("no payment text") << "," << 2 << QVariant() << QStringList{"", ""};
    QTest::newRow("six columns") << "+" << 6 << QVariant("1+2+3+4+5+6+7") << QStringList{"1", "2", "3", "4", "5", "6"};
}

void tst_Summaries::splitColumnsInSql()
{
    QFETCH(QString, separator);
    QFETCH(int, cnt);
    QFETCH(QVariant, text);
    QFETCH(QStringList, parts);
    const SplitColumns s = SplitColumns::fromSettings(m_fixture->dm().backend(), separator, cnt);
    QStringList exprs;
    for (int i = 1; i <= s.count; ++i)
        exprs << s.expression(i);
    // The expressions read skfsname from a one-row derived table aliased b, fed the bound text.
    QSqlQuery &q = m_fixture->dm().readOrThrow(QStringLiteral("select ") + exprs.join(QLatin1Char(','))
                                                   + QStringLiteral(" from (select ? as skfsname) b"),
                                               {text.isValid() ? text : QVariant(QMetaType(QMetaType::QString))});
    QVERIFY(q.next());
    QStringList got;
    for (int i = 0; i < s.count; ++i)
        got << q.value(i).toString();
    QCOMPARE(got, parts);
    // s.split() in C++ must give the same parts as the SQL expressions.
    QCOMPARE(s.split(text.toString()), parts);
}

void tst_Summaries::listingTotals()
{
    // The line listing's grid columns, loaded by their grid name.
    const QList<GridColumnDef> columns = LoadGridColumns(m_fixture->dm(), QString::fromUtf8(kGridLineListing));
    // The 2 asks for two extra trailing entries beyond the grid columns, and both come back as
    // "-".
    const QStringList totals
        = LineListing::totals(m_fixture->dm(), columns, 2, noFilter().condition(m_fixture->dm().backend()));
    QCOMPARE(totals.size(), columns.size() + 2);
    QHash<QString, QString> byField;
    for (int c = 0; c < columns.size(); ++c)
        byField.insert(columns.at(c).field, totals.at(c));
    QCOMPARE(byField.value("price"), QStringLiteral("-")); // unit prices are not added up
    // With no filter every detail counts: qty 2+1+1+0+1+3 = 8 and amt 200+150.5+100+0+50+300 =
    // 800.5, detail 91 included.
    QCOMPARE(byField.value("qty"), QStringLiteral("8"));
    QCOMPARE(byField.value("amt"), QStringLiteral("800.5")); // the line's amount, not the receipt's
    QCOMPARE(byField.value("otheramt"), QStringLiteral("0"));
    QCOMPARE(byField.value("billcode"), QStringLiteral("-"));
    QCOMPARE(totals.at(columns.size()), QStringLiteral("-"));
    QCOMPARE(totals.at(columns.size() + 1), QStringLiteral("-"));

    SummaryFilter f = noFilter();
    f.textOn[SummaryFilter::CompanyName] = true;
    f.text[SummaryFilter::CompanyName] = QStringLiteral("%_");
    // "%_" occurs as typed only in receipt 2's customer; its details 21 (qty 1) and 22 (null)
    // total 1. No extra entries are asked for here.
    const QStringList some = LineListing::totals(m_fixture->dm(), columns, 0, f.condition(m_fixture->dm().backend()));
    int qty = -1;
    for (int c = 0; c < columns.size(); ++c)
        if (columns.at(c).field == QLatin1String("qty"))
            qty = c;
    QCOMPARE(some.at(qty), QStringLiteral("1")); // the receipt whose customer holds "%_" as typed
}

QTEST_MAIN(tst_Summaries)
#include "tst_Summaries.moc"

void tst_Summaries::modelPassesTheModelTester_data()
{
    QTest::addColumn<int>("type");
    // One data row per summary type, named by its caption.
    for (int type = 0; type < kSummaryTypeCount; ++type)
        QTest::newRow(qPrintable(SummaryTypeCaptions().at(type))) << type;
}

void tst_Summaries::modelPassesTheModelTester()
{
    QFETCH(int, type);
    // Any warning, such as one from the model tester, fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const SummaryTable t
        = RunSummary(m_fixture->dm(), SummaryType(type), noFilter().condition(m_fixture->dm().backend()));
    QVERIFY2(!t.failed, qPrintable(t.error));
    QVERIFY(t.hasTotalsRow());

    SummaryModel model;
    // From here on the tester watches the model's signals and reports inconsistencies as QtTest
    // failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setTable(t);
    // The extra row is the totals row that follows the data rows.
    QCOMPARE(model.rowCount(), t.rows.size() + 1);
    QCOMPARE(model.columnCount(), t.columns.size());
    // Header requests outside the column range return an empty QVariant.
    QCOMPARE(model.headerData(-1, Qt::Horizontal), QVariant());
    QCOMPARE(model.headerData(model.columnCount(), Qt::Horizontal), QVariant());
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), t.rows.at(0).at(0));

    for (int column = 0; column < model.columnCount(); ++column) {
        // Toggling each column twice drives the model through its sort changes while the tester
        // checks them.
        model.toggleSort(column);
        model.toggleSort(column);
    }
    // Emptied (a summary with no rows), then filled again.
    SummaryTable empty;
    empty.columns = t.columns;
    // A table with columns but no rows gets no totals row, so the count is 0 while the headers
    // remain.
    model.setTable(empty);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.headerData(0, Qt::Horizontal), QVariant(t.columns.at(0).caption));
    model.setTable(t);
    QCOMPARE(model.rowCount(), t.rows.size() + 1);
}
