/*
 * Qt Test cases for the bill query screen's SQL filters and its delete helpers: text search by
 * field and period, the advanced and stay-date conditions, the system log filters, and deleting
 * receipts and log rows. Each case builds a fresh DataFolderFixture and seeds ss_sale,
 * ss_saledetail or xt_log. It then builds a condition against the fixed kToday, runs it inside a
 * plain select, and compares the ascending ids it returns. The helpers insert rows straight into
 * the tables, so every case controls the exact stored text, such as dates typed without seconds.
 */
#include "TestSupport.h"

#include "lists/ListQuery.h"
#include "receipts/Receipt.h"
#include "reports/BillQuery.h"
#include "reports/Summaries.h"
#include "store/ShareDM.h"

#include <QSqlRecord>
#include <QtTest>

using namespace qelvo;

// These declarations let QTest::addColumn and QFETCH carry these structs as data-row values.
Q_DECLARE_METATYPE(qelvo::AdvancedQuery)
Q_DECLARE_METATYPE(qelvo::ReceiptDates)

namespace {

// Every period is computed from this fixed day rather than the clock, so "today" is 2026-03-15 and
// "this month" is March 2026 in all rows.
const QDate kToday(2026, 3, 15);

// One receipt header with the given column values, and lines (room, indate, remark).
struct Line
{
    QString room;
    QString indate;
    QString outdate;
    QString remark;
};

// The insert's column list is built from the given values, and binds is kept in step with it, so
// each "?" lines up with its column whatever order the QHash yields. Without a "billcode" entry
// the code defaults to "SK" plus the saleid; for example saleid 5 becomes "SK5", which the period
// rows search for.
void addReceipt(TShareDM1 &dm, qint64 saleid, const QString &billdate, const QHash<QString, QString> &values = {},
                const QList<Line> &lines = {})
{
    QStringList columns{QStringLiteral("saleid"), QStringLiteral("billcode"), QStringLiteral("billdate")};
    QVariantList binds{saleid, QStringLiteral("SK%1").arg(saleid), billdate};
    for (auto it = values.begin(); it != values.end(); ++it) {
        // A given billcode overwrites the default bind in place rather than adding billcode to the
        // column list a second time.
        if (it.key() == QLatin1String("billcode")) {
            binds[1] = it.value();
            continue;
        }
        columns << it.key();
        binds << it.value();
    }
    // One "?" per column: the three base columns plus two extra values give "?,?,?,?,?".
    dm.writeOrThrow(QStringLiteral("insert into ss_sale(") + columns.join(QLatin1Char(',')) + QStringLiteral(")values(")
                        + QStringList(QList<QString>(columns.size(), QStringLiteral("?"))).join(QLatin1Char(','))
                        + QLatin1Char(')'),
                    binds);
    // This static counter lives for the whole test run, so line keys start at 1001 and keep rising
    // across every call and every fixture.
    static qint64 lineKey = 1000;
    for (const Line &l : lines) {
        dm.writeOrThrow(QStringLiteral("insert into ss_saledetail(saledetailid,saleid,tablecode,indate,outdate,remark)"
                                       "values(?,?,?,?,?,?)"),
                        {++lineKey, saleid, l.room, l.indate, l.outdate, l.remark});
    }
}

// The saleids the condition selects from the receipts, ascending.
QList<qint64> receiptsOf(TShareDM1 &dm, const SqlCondition &c)
{
    QList<qint64> ids;
    // The condition text is appended after "1=1 and", so it must be a complete boolean expression
    // over alias a; its binds are passed as given.
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select a.saleid from ss_sale a where 1=1 and ") + c.text
                                      + QStringLiteral(" order by a.saleid"),
                                  c.binds);
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

// Same as receiptsOf but over xt_log, which has no alias here, so log conditions tested with it
// cannot refer to a.
QList<qint64> logsOf(TShareDM1 &dm, const SqlCondition &c)
{
    QList<qint64> ids;
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select logid from xt_log where 1=1 and ") + c.text
                                      + QStringLiteral(" order by logid"),
                                  c.binds);
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

// Gives -1 for a caption that is not in the list, which the callers reject with QVERIFY before
// building a condition.
int fieldIndex(const QString &caption)
{
    return int(BillSearchFieldCaptions().indexOf(caption));
}

} // namespace

// Each slot with a matching _data slot runs once per data row; the two delete cases run once.
class tst_BillQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchFindsTextAsTyped_data();
    void searchFindsTextAsTyped();
    void periods_data();
    void periods();
    void allReceiptsReadThroughIndexes_data();
    void allReceiptsReadThroughIndexes();
    void advancedConditions_data();
    void advancedConditions();
    void stayRangesCoverWholeDays_data();
    void stayRangesCoverWholeDays();
    void deleteKeepsEachReceiptWholeOrGone();
    void systemLogPeriodsAndKeyword_data();
    void systemLogPeriodsAndKeyword();
    void billHistoryAndLogDelete();
};

void tst_BillQuery::searchFindsTextAsTyped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint64>>("expected");

    // Receipt 1 has the plain values, receipt 2 the ones with LIKE's characters and quotes.
    QTest::newRow("bill code") << "按单据编号查询"
                               << "x-01" << QList<qint64>{1};
    // An empty text leaves only the Month period, so the February receipt 4 drops out.
    QTest::newRow("empty text: whole period") << "按单据编号查询"
                                              << "" << QList<qint64>{1, 2, 3};
    // Dates are searched as text: "03-14" hits only receipt 3's bill date 2026-03-14.
    QTest::newRow("bill date") << "按开单日期查询"
                               << "03-14" << QList<qint64>{3};
    QTest::newRow("operator") << "按开单人查询"
                              << "王" << QList<qint64>{1};
    QTest::newRow("customer with quote") << "按客户名称查询"
                                         << "O'Brien" << QList<qint64>{2};
    // Receipt 4 also holds "50%" but is dated February, outside the month; receipt 3's "500 店"
    // shows that % is not a wildcard.
    QTest::newRow("percent is literal") << "按客户名称查询"
                                        << "50%" << QList<qint64>{2};
    QTest::newRow("underscore is literal") << "按联系人查询"
                                           << "a_b" << QList<qint64>{2};
    // "ZHANG" finds the stored "Zhang".
    QTest::newRow("case-insensitive") << "按联系人查询"
                                      << "ZHANG" << QList<qint64>{1};
    QTest::newRow("phone") << "按联系电话查询"
                           << "1390" << QList<qint64>{1};
    QTest::newRow("address") << "按地址查询"
                             << "长安街" << QList<qint64>{1};
    // A middle fragment is enough: "11010" lies inside receipt 2's "110101".
    QTest::newRow("id card") << "按证件号码查询"
                             << "11010" << QList<qint64>{2};
    QTest::newRow("supervisor") << "按主管查询"
                                << "李" << QList<qint64>{1};
    QTest::newRow("accountant") << "按会计查询"
                                << "赵" << QList<qint64>{2};
    QTest::newRow("cashier") << "按收款人查询"
                             << "钱" << QList<qint64>{1};
    QTest::newRow("payment") << "按收款方式查询"
                             << "微信" << QList<qint64>{2};
    // The C++ literal is a\b. Receipt 2's remark "ab" must not match, so the backslash is searched
    // as a plain character.
    QTest::newRow("remark backslash") << "按单据备注查询"
                                      << "a\\b" << QList<qint64>{1};
    // Room 301 is on receipt 2's second line, so the search covers every line, not just the first.
    QTest::newRow("room of a line") << "按入住房号查询"
                                    << "301" << QList<qint64>{2};
    QTest::newRow("remark of a line") << "按入住备注查询"
                                      << "加床" << QList<qint64>{1};
    QTest::newRow("nothing") << "按客户名称查询"
                             << "无此客户" << QList<qint64>{};
}

void tst_BillQuery::searchFindsTextAsTyped()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QList<qint64>, expected);

    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    addReceipt(dm, 1, QStringLiteral("2026-03-15"),
               {{"billcode", "x-01"},
                {"opname", "王五"},
                {"companyname", "五十元店"},
                {"linkman", "Zhang"},
                {"phone", "13900000000"},
                {"adr", "长安街1号"},
                {"idcard", "220202"},
                {"zgname", "李主管"},
                {"kjname", "孙"},
                {"skrname", "钱多"},
                {"skfsname", "现金"},
                {"remark", "a\\b"}},
               {{"101", "", "", "加床"}});
    addReceipt(dm, 2, QStringLiteral("2026-03-15"),
               {{"billcode", "x-02"},
                {"opname", "张三"},
                {"companyname", "O'Brien 50% off"},
                {"linkman", "a_b"},
                {"phone", "13800000000"},
                {"adr", "西街"},
                {"idcard", "110101"},
                {"zgname", "周"},
                {"kjname", "赵会计"},
                {"skrname", "吴"},
                {"skfsname", "微信"},
                {"remark", "ab"}},
               {{"201", "", "", ""}, {"301", "", "", "早餐"}});
    // "50" alone, "aXb" and "ab" would match if "%", "_" or "\" kept their LIKE meaning.
    addReceipt(dm, 3, QStringLiteral("2026-03-14"),
               {{"billcode", "y-03"}, {"companyname", "500 店"}, {"linkman", "aXb"}});
    // Receipt 4 repeats receipt 2's customer name but falls in February, so rows that expect {2}
    // also prove that the Month period still limits the text search.
    addReceipt(dm, 4, QStringLiteral("2026-02-14"), {{"billcode", "x-04"}, {"companyname", "O'Brien 50% off"}});

    const int index = fieldIndex(field);
    QVERIFY(index >= 0);
    bool ok = false;
    // ok reports whether a usable condition came back; every row here expects one.
    const SqlCondition c = BillSearchCondition(dm.backend(), index, text, BillPeriod::Month, &ok, kToday);
    QVERIFY(ok);
    QCOMPARE(receiptsOf(dm, c), expected);
}

void tst_BillQuery::periods_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("applies");
    QTest::addColumn<QList<qint64>>("expected");

    // Only receipt 2 is dated 2026-03-15.
    QTest::newRow("today") << int(BillPeriod::Today) << 0 << "" << true << QList<qint64>{2};
    // The month runs to the 31st, past kToday. It excludes 2026-02-28 and also 2025-03-15, which
    // has the same month but another year.
    QTest::newRow("this month") << int(BillPeriod::Month) << 0 << "" << true << QList<qint64>{1, 2, 3};
    QTest::newRow("all") << int(BillPeriod::All) << 0 << "" << true << QList<qint64>{1, 2, 3, 4, 5};
    // "SK5" is receipt 5's default code from addReceipt and is not contained in any other code.
    QTest::newRow("all with a code") << int(BillPeriod::All) << 0 << "SK5" << true << QList<qint64>{5};
    // SK1 is receipt 1, dated 2026-03-01, so Today and the text together select nothing.
    QTest::newRow("today with a code of another day")
        << int(BillPeriod::Today) << 0 << "SK1" << true << QList<qint64>{};
    QTest::newRow("show all, no text") << int(BillPeriod::Month) << kBillSearchShowAll << "" << true
                                       << QList<qint64>{1, 2, 3};
    // The expected list is never compared here, because applies is false.
    QTest::newRow("show all with a text does nothing")
        << int(BillPeriod::All) << kBillSearchShowAll << "x" << false << QList<qint64>{};
    // U+0000 ends the LIKE pattern early, so that it would match every receipt.
    QTest::newRow("a text holding U+0000 does nothing")
        << int(BillPeriod::All) << 0 << QString(QChar(0)) << false << QList<qint64>{};
    QTest::newRow("U+0000 inside a code does nothing")
        << int(BillPeriod::All) << 0 << QStringLiteral("SK") + QChar(0) + QStringLiteral("9") << false
        << QList<qint64>{};
}

void tst_BillQuery::periods()
{
    QFETCH(int, period);
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(bool, applies);
    QFETCH(QList<qint64>, expected);

    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    addReceipt(dm, 1, QStringLiteral("2026-03-01"));
    addReceipt(dm, 2, QStringLiteral("2026-03-15"));
    addReceipt(dm, 3, QStringLiteral("2026-03-31"));
    addReceipt(dm, 4, QStringLiteral("2026-02-28"));
    addReceipt(dm, 5, QStringLiteral("2025-03-15"));

    bool ok = false;
    const SqlCondition c = BillSearchCondition(dm.backend(), field, text, BillPeriod(period), &ok, kToday);
    // The case checks ok against applies first; the query is only run when a condition applies.
    QCOMPARE(ok, applies);
    if (applies)
        QCOMPARE(receiptsOf(dm, c), expected);
    // With no text, the plain period condition must select exactly what the search selected.
    if (text.isEmpty())
        QCOMPARE(receiptsOf(dm, BillPeriodCondition(BillPeriod(period), kToday)), expected);
}

void tst_BillQuery::allReceiptsReadThroughIndexes_data()
{
    // Each row picks the count statement or an optional header sort, plus a fragment its SQLite
    // query plan must contain.
    QTest::addColumn<QString>("sortColumn"); // empty: the list's own order, newest first
    QTest::addColumn<bool>("count");
    QTest::addColumn<QString>("planHas");
    // The key range would read every row: a count walks an index instead, and a header sort
    // takes the order from the column's index (sorting only within equal values).
    QTest::newRow("count") << QString() << true << "COVERING INDEX";
    QTest::newRow("newest first") << QString() << false << "SCAN a";
    QTest::newRow("by bill number") << "a.billcode" << false << "INDEX ix_ss_sale_billcode";
    QTest::newRow("by bill date") << "a.billdate" << false << "INDEX ix_ss_sale_billdate";
}

void tst_BillQuery::allReceiptsReadThroughIndexes()
{
    QFETCH(QString, sortColumn);
    QFETCH(bool, count);
    QFETCH(QString, planHas);
    // The plan texts are the local file's; the server plans by its own statistics.
    if (test::TestsRunOnServer())
        QSKIP("the local file's query plans only");
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    // Ids 0 to 3 get bill dates 2026-03-01 to 2026-03-04, because %1 is filled with id+1.
    for (qint64 id : {0, 1, 2, 3})
        addReceipt(dm, id, QStringLiteral("2026-03-0%1").arg(id + 1));
    const SqlCondition all = BillPeriodCondition(BillPeriod::All, kToday);
    QCOMPARE(receiptsOf(dm, all), (QList<qint64>{1, 2, 3})); // a key of 0 is no receipt

    // The list as the bill query screen reads it.
    ListQuery list;
    list.fields = QStringLiteral("a.saleid,a.billcode,a.billdate,a.companyname,a.factamt");
    list.source = QStringLiteral("ss_sale a");
    list.condition = QStringLiteral(" and ") + all.text;
    list.binds = all.binds;
    list.baseOrder = QStringLiteral("a.saleid desc");
    list.keyField = QStringLiteral("saleid");
    list.keySortExpr = QStringLiteral("a.saleid");
    if (!sortColumn.isEmpty())
        list.sortTerm = OrderTerm{sortColumn, false};
    // The non-count rows explain the first page of 256 rows.
    const QString sql = count ? list.countStatement() : list.pageStatement(0, 256, false);
    // Each row of SQLite's query plan output carries its detail text in the last column, hence
    // record().count()-1.
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("explain query plan ") + sql, list.binds);
    QStringList plan;
    while (q.next())
        plan << q.value(q.record().count() - 1).toString();
    const QString text = plan.join(QStringLiteral(" / "));
    QVERIFY2(text.contains(planHas), qPrintable(text));
    // A plan naming INTEGER PRIMARY KEY would be searching by the rowid key, and a temp B-tree
    // would mean a separate sort. The case rejects both.
    QVERIFY2(!text.contains(QLatin1String("INTEGER PRIMARY KEY")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("TEMP B-TREE FOR ORDER BY")), qPrintable(text));
}

void tst_BillQuery::advancedConditions_data()
{
    QTest::addColumn<AdvancedQuery>("query");
    QTest::addColumn<QList<qint64>>("expected");

    // The defaults run from the first of kToday's month, and the check-in end is kToday, as the
    // two checks confirm.
    const AdvancedQuery defaults = AdvancedQuery::withDefaults(kToday);
    QCOMPARE(defaults.billFrom, QDate(2026, 3, 1));
    QCOMPARE(defaults.inTo, kToday);

    // Receipts 1 to 3 are dated in March; receipt 4 is dated February 20.
    QTest::newRow("defaults: this month to today") << defaults << QList<qint64>{1, 2, 3};

    AdvancedQuery q = defaults;
    q.billFrom = QDate(2026, 3, 10);
    q.billTo = QDate(2026, 3, 12);
    // Both ends are inclusive: receipt 2 on the 10th and receipt 3 on the 12th are both kept.
    QTest::newRow("bill date range, both ends inside") << q << QList<qint64>{2, 3};

    // Receipt 3 checked in at 00:00 on the from day, and receipt 4 in February is outside the
    // range.
    q = defaults;
    q.billDateOn = false;
    q.inDateOn = true;
    q.inFrom = QDate(2026, 3, 2);
    q.inTo = QDate(2026, 3, 5);
    // Receipt 1 checked in on the "to" day at 00:00 and receipt 2 at 10:00: the whole day counts.
    QTest::newRow("check-in range covers the to day") << q << QList<qint64>{1, 2, 3};

    // Only receipt 2 checked out in 03-06..03-08; receipt 1 left on the 9th and receipt 3 on the
    // 20th.
    q = defaults;
    q.billDateOn = false;
    q.outDateOn = true;
    q.outFrom = QDate(2026, 3, 6);
    q.outTo = QDate(2026, 3, 8);
    QTest::newRow("check-out range") << q << QList<qint64>{2};

    // Room "101" also matches "1101" as a substring, and receipt 4 has 加床 on that same line, so
    // receipt 4 is found too.
    q = defaults;
    q.billDateOn = false;
    q.textOn[AdvancedQuery::Room] = true;
    q.text[AdvancedQuery::Room] = QStringLiteral("101");
    q.textOn[AdvancedQuery::LineRemark] = true;
    q.text[AdvancedQuery::LineRemark] = QStringLiteral("加床");
    // Receipt 3 has room 101 and "加床" but on two different lines.
    QTest::newRow("room and remark on the same line") << q << QList<qint64>{1, 4};

    // This keeps q's line conditions and adds the default bill dates, which drop receipt 4 from
    // February.
    q.billDateOn = true;
    QTest::newRow("line conditions and the bill date") << q << QList<qint64>{1};

    // "O'B" finds "O'Brien" and, ignoring letter case, "o'b"; the quote is matched as text.
    q = defaults;
    q.billDateOn = false;
    q.textOn[AdvancedQuery::CompanyName] = true;
    q.text[AdvancedQuery::CompanyName] = QStringLiteral("O'B");
    q.textOn[AdvancedQuery::Phone] = false;
    q.text[AdvancedQuery::Phone] = QStringLiteral("no such phone");
    q.textOn[AdvancedQuery::Linkman] = true; // ticked but empty: left out
    QTest::newRow("ticked header text, unticked and empty ones ignored") << q << QList<qint64>{2, 4};

    // All fields are ticked, but only two are filled. Room "10" hits 101, 102 and 1101 but not
    // 201, so receipt 2 drops out. "SK" is in every default code.
    q = defaults;
    q.billDateOn = false;
    for (int i = 0; i < AdvancedQuery::TextFieldCount; ++i)
        q.textOn[i] = true;
    q.text[AdvancedQuery::BillCode] = QStringLiteral("SK");
    q.text[AdvancedQuery::Room] = QStringLiteral("10");
    QTest::newRow("all ticked, two filled") << q << QList<qint64>{1, 3, 4};

    q = defaults;
    q.billDateOn = false;
    q.textOn[AdvancedQuery::Linkman] = true;
    q.text[AdvancedQuery::Linkman] = QStringLiteral("zHANG");
    QTest::newRow("text found whatever its letter case") << q << QList<qint64>{2};
}

void tst_BillQuery::advancedConditions()
{
    QFETCH(AdvancedQuery, query);
    QFETCH(QList<qint64>, expected);

    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    addReceipt(dm, 1, QStringLiteral("2026-03-01"), {},
               {{"101", "2026-03-05 00:00:00", "2026-03-09 12:00:00", "加床"}});
    addReceipt(dm, 2, QStringLiteral("2026-03-10"), {{"companyname", "O'Brien"}, {"linkman", "Zhang"}},
               {{"201", "2026-03-05 10:00:00", "2026-03-07 12:00:00", ""}});
    addReceipt(dm, 3, QStringLiteral("2026-03-12"), {},
               {{"101", "2026-03-02 00:00:00", "2026-03-20 12:00:00", ""}, {"102", "", "", "加床"}});
    addReceipt(dm, 4, QStringLiteral("2026-02-20"), {{"companyname", "o'b"}},
               {{"1101", "2026-02-20 14:00:00", "2026-02-21 12:00:00", "加床"}});

    // The advanced query carries its own dates, so no period is added here.
    QCOMPARE(receiptsOf(dm, query.condition(dm.backend())), expected);
}

void tst_BillQuery::stayRangesCoverWholeDays_data()
{
    QTest::addColumn<ReceiptDates>("dates");
    QTest::addColumn<QList<qint64>>("expected");

    ReceiptDates in;
    in.billDateOn = false;
    in.inDateOn = true;
    in.inFrom = in.inTo = QDate(2026, 12, 13);
    // Receipt 1 starts at 0:00, receipt 2 at 9:05, receipt 3 at 23:59 and receipt 6 at 00:00:00,
    // all on the 13th. Receipt 4 starts late on the 12th and receipt 5 on the 14th.
    QTest::newRow("入住 one day: midnight, typed 9:05 and 23:59 of it") << in << QList<qint64>{1, 2, 3, 6};
    in.inTo = QDate(2026, 12, 14);
    // Widening to the 14th adds receipt 5, which checked in at 00:00 that day.
    QTest::newRow("入住 two days") << in << QList<qint64>{1, 2, 3, 5, 6};
    in.inFrom = in.inTo = QDate(2026, 12, 12);
    QTest::newRow("入住 the day before: its last minute only") << in << QList<qint64>{4};

    ReceiptDates out;
    out.billDateOn = false;
    out.outDateOn = true;
    out.outFrom = out.outTo = QDate(2026, 12, 14);
    // Receipt 1 leaves at 12:00 on the 14th and receipt 6 at 23:59:59. Receipt 3 leaves on the
    // 15th, receipt 4 on the 13th, and receipts 2 and 5 have no check-out.
    QTest::newRow("退房 one day") << out << QList<qint64>{1, 6};
    // Both ranges must hold: receipt 3 checked in on the 13th but left on the 15th.
    out.inDateOn = true;
    out.inFrom = out.inTo = QDate(2026, 12, 13);
    QTest::newRow("入住 and 退房 together") << out << QList<qint64>{1, 6};
}

void tst_BillQuery::stayRangesCoverWholeDays()
{
    QFETCH(ReceiptDates, dates);
    QFETCH(QList<qint64>, expected);

    // Stay times as operators type them, saved the way the entry screens save them.
    test::DataFolderFixture f;
    // The receipts below are stored through SaveReceipt under the administrator's login.
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    const QList<QPair<QString, QString>> stays{{"2026-12-13 0:00", "2026-12-14 12:00"},
                                               {"2026-12-13 9:05", ""},
                                               {"2026-12-13 23:59", "2026-12-15 8:00"},
                                               {"2026-12-12 23:59", "2026-12-13 12:00"},
                                               {"2026-12-14 00:00", ""},
                                               {"2026-12-13 00:00:00", "2026-12-14 23:59:59"}};
    // The save check requires saleids 1 to 6 in order, so stays[i] belongs to receipt i+1.
    for (int i = 0; i < stays.size(); ++i) {
        Receipt r;
        r.header.billdate = QDate(2026, 12, 1);
        r.header.billcode = QStringLiteral("S%1").arg(i + 1);
        r.header.companyname = QStringLiteral("客户");
        ReceiptLine l;
        l.room = QStringLiteral("101");
        l.indate = stays.at(i).first;
        l.outdate = stays.at(i).second;
        l.qty = l.price = l.amt = QStringLiteral("1");
        r.lines << l;
        const SaveResult saved = SaveReceipt(dm, r);
        QVERIFY2(saved.ok && saved.saleid == i + 1, qPrintable(saved.error));
    }

    // The bill query's 高级查询, and the summaries' and line listing's filter.
    AdvancedQuery query;
    // Only the ReceiptDates part is copied in, so every other advanced field keeps its default.
    // The same dates then drive SummaryFilter, which shares that base.
    static_cast<ReceiptDates &>(query) = dates;
    QCOMPARE(receiptsOf(dm, query.condition(dm.backend())), expected);

    SummaryFilter filter;
    static_cast<ReceiptDates &>(filter) = dates;
    const SqlCondition c = filter.condition(dm.backend());
    QList<qint64> receipts;
    // The same condition is applied to the line listing's source, and distinct makes each receipt
    // appear once however many of its lines match.
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select distinct a.saleid from ") + LineListing::source()
                                      + QStringLiteral(" where ") + c.text + QStringLiteral(" order by a.saleid"),
                                  c.binds);
    while (q.next())
        receipts << q.value(0).toLongLong();
    q.finish();
    QCOMPARE(receipts, expected);
}

void tst_BillQuery::deleteKeepsEachReceiptWholeOrGone()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    // Four receipts are created with two lines each. Receipt 4 is never listed for deletion below.
    for (qint64 id = 1; id <= 4; ++id)
        addReceipt(dm, id, QStringLiteral("2026-03-15"), {}, {{"101", "", "", ""}, {"102", "", "", ""}});
    // The lines of receipt 2 cannot be deleted: its header goes first, so only a whole
    // transaction keeps it.
    test::CreateTrigger(dm,
                        QStringLiteral("create trigger keep2 before delete on ss_saledetail when old.saleid=2"
                                       " begin select raise(abort,'locked'); end"));

    // Saleid 99 does not exist, so it tests the missing-receipt report.
    QList<ReceiptRef> refs{{1, "SK1"}, {2, "SK2"}, {3, "SK3"}, {99, "SK99"}};
    QList<int> visited;
    const QString report = DeleteReceipts(dm, refs, [&](int index, bool) { visited << index; });

    // The callback sees the refs last to first, one index each, whether or not the delete worked.
    QCOMPARE(visited, (QList<int>{3, 2, 1, 0}));
    // Only failures are reported, each ending in \r\n, in visiting order: index 3 (SK99) comes
    // before index 1 (SK2).
    QCOMPARE(report, QStringLiteral("SK99：单据已不存在！\r\nSK2：删除失败！\r\n"));
    QCOMPARE(test::TextColumn(dm, QStringLiteral("select saleid from ss_sale order by saleid")).join(','),
             QStringLiteral("2,4"));
    // Receipt 2 keeps both its lines and, as the line above shows, its header, so the aborted
    // delete left nothing half done.
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from ss_saledetail where saleid=2")).toInt(), 2);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from ss_saledetail where saleid in (1,3)")).toInt(), 0);
    // A log row for each receipt that went, none for the one that stayed.
    QCOMPARE(test::TextColumn(dm,
                              QStringLiteral("select billid from xt_log"
                                             " where opcontent='【删除】单据' and logflag=1 order by billid"))
                 .join(','),
             QStringLiteral("1,3"));
    // The log row keeps the deleted receipt's bill code.
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select billcode from xt_log where billid=3")).toString(),
             QStringLiteral("SK3"));
}

void tst_BillQuery::systemLogPeriodsAndKeyword_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QList<qint64>>("expected");

    // Log 1 at 00:00:00 and log 2 at 23:59:59 prove that both ends of the day count.
    QTest::newRow("today") << int(LogPeriod::Today) << "" << QList<qint64>{1, 2};
    QTest::newRow("this month") << int(LogPeriod::Month) << "" << QList<qint64>{1, 2, 3};
    QTest::newRow("all") << int(LogPeriod::All) << "" << QList<qint64>{1, 2, 3, 4};
    QTest::newRow("all, keyword in the event") << int(LogPeriod::All) << "删除" << QList<qint64>{2, 4};
    // "ADMIN" finds both "admin" and "Admin", regardless of letter case.
    QTest::newRow("all, keyword in the operator") << int(LogPeriod::All) << "ADMIN" << QList<qint64>{1, 4};
    QTest::newRow("all, keyword in the bill code") << int(LogPeriod::All) << "SK7" << QList<qint64>{3};
    // The time is searched as text, so "2025-" finds only log 4.
    QTest::newRow("all, keyword in the time") << int(LogPeriod::All) << "2025-" << QList<qint64>{4};
    QTest::newRow("today, keyword") << int(LogPeriod::Today) << "删除" << QList<qint64>{2};
    // If % were a wildcard, log 1's "登录1000" would match too.
    QTest::newRow("percent literal") << int(LogPeriod::All) << "100%" << QList<qint64>{3};
    QTest::newRow("keyword in the event whatever its case") << int(LogPeriod::All) << "pdf" << QList<qint64>{3};
}

void tst_BillQuery::systemLogPeriodsAndKeyword()
{
    QFETCH(int, period);
    QFETCH(QString, keyword);
    QFETCH(QList<qint64>, expected);

    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    // Every row is written with logflag 1.
    const QString insert = QStringLiteral("insert into xt_log(logid,opname,opdate,opcontent,billcode,billid,logflag)"
                                          "values(?,?,?,?,?,?,1)");
    dm.writeOrThrow(insert, {1, "admin", "2026-03-15 00:00:00", "登录1000", "", 0});
    dm.writeOrThrow(insert, {2, "张三", "2026-03-15 23:59:59", "【删除】单据", "SK1", 1});
    dm.writeOrThrow(insert, {3, "张三", "2026-03-01 08:00:00", "打印 100% 完成 PDF", "SK7", 7});
    dm.writeOrThrow(insert, {4, "Admin", "2025-03-15 08:00:00", "【删除】单据", "SK9", 9});

    QCOMPARE(logsOf(dm, SysLogCondition(dm.backend(), LogPeriod(period), keyword, kToday)), expected);
}

void tst_BillQuery::billHistoryAndLogDelete()
{
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    // Every row has the same name, time and event text, so only billcode, billid and logflag vary.
    const QString insert = QStringLiteral("insert into xt_log(logid,opname,opdate,opcontent,billcode,billid,logflag)"
                                          "values(?,'a','2026-03-15 08:00:00','x',?,?,?)");
    dm.writeOrThrow(insert, {1, "SK1", 1, 1});
    dm.writeOrThrow(insert, {2, "SK1", 1, 1});
    dm.writeOrThrow(insert, {3, "SK1", 1, 2}); // another kind of bill with the same key
    dm.writeOrThrow(insert, {4, "SK2", 2, 1});
    // With both arguments 1, rows 1 and 2 match. Row 3 shares billid 1 but has logflag 2.
    QCOMPARE(logsOf(dm, BillLogCondition(1, 1)), (QList<qint64>{1, 2}));
    QCOMPARE(logsOf(dm, BillLogCondition(5, 1)), QList<qint64>{});

    test::CreateTrigger(dm,
                        QStringLiteral("create trigger keep3 before delete on xt_log when old.logid=3"
                                       " begin select raise(abort,'locked'); end"));
    // Row 3's delete is aborted by the trigger. The report shows the code passed in ("SK1b"), not
    // the stored "SK1".
    const QString report = DeleteLogRows(dm, {{2, "SK1"}, {3, "SK1b"}, {4, "SK2"}});
    QCOMPARE(report, QStringLiteral("SK1b：删除失败！\r\n"));
    // Rows 2 and 4 are gone, while row 3 survives the failure and row 1 was never listed.
    QCOMPARE(logsOf(dm, SysLogCondition(dm.backend(), LogPeriod::All, {}, kToday)), (QList<qint64>{1, 3}));
}

// The test runs without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_BillQuery)
#include "tst_BillQuery.moc"
