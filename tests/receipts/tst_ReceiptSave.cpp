/*
 * Qt Test suite for saving, checking, loading and copying receipts through TShareDM1, and for the
 * schema upgrade steps that bring older data up to version 1. Each test builds a fresh
 * test::DataFolderFixture, most log in as administrator, and the data-driven tests take their rows
 * from the matching _data slot. The helpers in the unnamed namespace read query results as strings
 * with nulls marked "<null>", dump every table a save may touch so a failed save can be shown to
 * change nothing, build two sample receipts and apply short text edits to them. Every modify here
 * follows the same order: save, LoadReceiptForModify, keep the loaded header, change the receipt,
 * then pass that header to the save.
 */
#include "TestSupport.h"

#include "operators/CurrentOperator.h"
#include "receipts/Receipt.h"
#include "schema/Schema.h"
#include "store/Settings.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace qelvo;

namespace {

// Date part of the automatic receipt codes, read from the clock on each call; tests build expected
// codes as "SK-" plus this plus a serial, so 5 March 2026 gives "SK-20260305-0001" for the first
// code of that day.
QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

// Every column of the first row, nulls shown as <null>.
QStringList row(TShareDM1 &dm, const QString &sql, const QVariantList &binds = {})
{
    // Reads only the first row; a query with no rows yields an empty list, which fails any
    // comparison against expected values. Nulls become "<null>" so they stay distinct from empty
    // strings, a difference several tests check (an emptied contact or remark is stored as "", a
    // missing stay time as null).
    QStringList out;
    QSqlQuery &q = dm.readOrThrow(sql, binds);
    if (q.next()) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            out << (rec.isNull(i) ? QStringLiteral("<null>") : rec.value(i).toString());
    }
    // The query belongs to dm, not to this helper; finish() tells the driver no more rows will be
    // fetched, so the open result does not linger into the next statement the test runs.
    q.finish();
    return out;
}

// First column of every row.
QStringList column(TShareDM1 &dm, const QString &sql, const QVariantList &binds = {})
{
    QStringList out;
    QSqlQuery &q = dm.readOrThrow(sql, binds);
    // Same null marking as row(), but only column 0 of each row is kept, in the order the SQL
    // gives, so callers add order by wherever the order matters.
    while (q.next())
        out << (q.isNull(0) ? QStringLiteral("<null>") : q.value(0).toString());
    q.finish();
    return out;
}

// Every row of every table a save may touch, key counters included.
QString snapshot(TShareDM1 &dm)
{
    // One text dump compared before and after a save: a failed save must leave it equal, a
    // successful one must change it.
    QString out;
    // The list covers the receipt header and lines, the log, the key counters in xt_tablekey and
    // the five catalogue tables, so a catalogue row or a counter move left behind by a rolled-back
    // save shows up as a difference.
    for (const char *t : {"ss_sale", "ss_saledetail", "xt_log", "xt_tablekey", "aa_company", "aa_goods", "aa_unit",
                          "aa_remark", "aa_chargetype"}) {
        out += QLatin1String(t) + QStringLiteral(":\n");
        // order by 1 sorts on the first column so two dumps of the same data come out in the same
        // order; each value ends in '|' so neighbouring columns cannot run together.
        QSqlQuery &q = dm.readOrThrow(QStringLiteral("select * from %1 order by 1").arg(QLatin1String(t)));
        while (q.next()) {
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                out += (rec.isNull(i) ? QStringLiteral("<null>") : rec.value(i).toString()) + QLatin1Char('|');
            out += QLatin1Char('\n');
        }
        q.finish();
    }
    return out;
}

// Current maxkey for one table in xt_tablekey, the counter new keys come from; tests compare it
// after saves, for example 9 for aa_goods after nine new rooms.
qint64 counter(TShareDM1 &dm, const char *table)
{
    return dm.scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename=?"), {QLatin1String(table)})
        .toLongLong();
}

// Builds a grid line from cell texts; unit and remark default to empty and the stay times are left
// as ReceiptLine has them, so callers set indate or outdate themselves.
ReceiptLine line(const QString &room, const QString &qty, const QString &price, const QString &amt,
                 const QString &unit = QString(), const QString &remark = QString())
{
    ReceiptLine l;
    l.room = room;
    l.qty = qty;
    l.price = price;
    l.amt = amt;
    l.unit = unit;
    l.remark = remark;
    return l;
}

// A grid of three filled rows around an empty one.
Receipt smallReceipt()
{
    // Grid rows 1, 2 and 4 are filled and row 3 is all empty, so three lines get saved; the header
    // adds up: line amounts 100 + 100 + 30 = 230, plus other fees 30 gives 260 for both total and
    // received amount.
    Receipt r;
    ReceiptHeader &h = r.header;
    h.billtype = BillWithLines;
    h.billdate = QDate(2026, 3, 5);
    h.billcode = QStringLiteral("T-0001");
    h.companyname = QStringLiteral("中国");
    h.phone = QStringLiteral("13800000000");
    r.lines << line(QStringLiteral("A101"), QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("100"))
            << line(QStringLiteral("A102"), QStringLiteral("2"), QStringLiteral("50"), QStringLiteral("100"))
            << line(QString(), QString(), QString(), QString())
            << line(QStringLiteral("A103"), QStringLiteral("1"), QStringLiteral("30"), QStringLiteral("30"));
    // amt is numeric while the other header amounts are text, which is how
    // failureLeavesNothingBehind can put a non-number into factamt.
    h.amt = 230;
    h.otheramt = QStringLiteral("30");
    h.totalamt = QStringLiteral("260");
    h.factamt = QStringLiteral("260");
    return r;
}

// One-room receipt of the type saved without a grid; its line amount and header amt are left
// unset, and savesSingleRoomReceipt expects 3 × 88.5 = 265.5 as amt, with 265.5 + 10 + 100 - 5.5 =
// 370 matching the total.
Receipt singleRoomReceipt()
{
    Receipt r;
    ReceiptHeader &h = r.header;
    h.billtype = BillWithoutLines;
    h.billdate = QDate(2026, 3, 6);
    h.billcode = QStringLiteral("T-0100");
    h.companyname = QStringLiteral("微信");
    ReceiptLine l = line(QStringLiteral("标准间1"), QStringLiteral("3"), QStringLiteral("88.5"), QString(),
                         QStringLiteral("night"));
    l.indate = QStringLiteral("2026-03-06 14:00");
    r.lines << l;
    h.otheramt = QStringLiteral("10");
    h.yjamt = QStringLiteral("100");
    h.discamt = QStringLiteral("5.5");
    h.totalamt = QStringLiteral("370");
    h.factamt = QStringLiteral("370");
    return r;
}

// Edits like "r2.qty=-1", "companyname=", "billcode=X" applied to a receipt.
void applyEdits(Receipt &r, ReceiptCheckOptions &o, const QString &edits)
{
    // Each ';'-separated edit is split at its first '='; the value may be empty or blank, which is
    // how cases empty or blank a field, and an empty edits string applies nothing.
    for (const QString &edit : edits.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = edit.indexOf(QLatin1Char('='));
        const QString key = edit.left(eq);
        const QString value = edit.mid(eq + 1);
        // An unknown key fails the current test through QFAIL, which also returns from this
        // helper, so later edits in the string are not applied.
        if (key == QLatin1String("billcode"))
            r.header.billcode = value;
        else if (key == QLatin1String("companyname"))
            r.header.companyname = value;
        else if (key == QLatin1String("phone"))
            r.header.phone = value;
        else if (key == QLatin1String("qtyCaption"))
            o.qtyCaption = value;
        else if (key.startsWith(QLatin1Char('r'))) {
            const int dot = key.indexOf(QLatin1Char('.'));
            // Row numbers are 1-based grid rows: for "r2.qty" the text between 'r' and '.' is 2,
            // so lines[1] is edited, and "r3" reaches the empty row of smallReceipt.
            ReceiptLine &l = r.lines[key.mid(1, dot - 1).toInt() - 1];
            const QString cell = key.mid(dot + 1);
            if (cell == QLatin1String("room"))
                l.room = value;
            else if (cell == QLatin1String("qty"))
                l.qty = value;
            else if (cell == QLatin1String("price"))
                l.price = value;
            else if (cell == QLatin1String("amt"))
                l.amt = value;
        } else
            QFAIL(qPrintable(QStringLiteral("unknown edit ") + edit));
    }
}

} // namespace

// Qt Test runs each private slot as a test function; a slot ending in _data supplies the rows for
// the slot of the same name without that suffix, and init runs before every test function and
// every data row.
class TestReceiptSave : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void savesTenLineReceipt();
    void emptyBillNumberTakesTheNextOne();
    void savesSingleRoomReceipt();
    void checks_data();
    void checks();
    void failureLeavesNothingBehind_data();
    void failureLeavesNothingBehind();
    void handTypedCodesNeitherRepeatNorStopTheSave_data();
    void handTypedCodesNeitherRepeatNorStopTheSave();
    void failedModifyKeepsTheStoredReceipt();
    void modifyWritesOnlyChangedColumns();
    void quotesAndPercentSignsRoundTrip();
    void catalogueRowsFoundAsTypedLetterCaseAside();
    void loadAndCopy();
    void storesStayTimesInOneForm_data();
    void storesStayTimesInOneForm();
    void upgradeRewritesStoredStayTimes();
    void upgradeStepsMakeOnlyWhatIsMissing();
};

// Puts the shared settings back to fixed values before each test and row, so a case in checks that
// switches on selectphone or editminus cannot change the outcome of the next one.
void TestReceiptSave::init()
{
    AppSettings &s = Settings();
    s.amtpoint = 2;
    s.amtunit.clear();
    s.selectphone = false;
    s.editminus = false;
}

// Saves a receipt with ten filled lines spread over twelve grid rows and checks every column
// written to the header, the lines, the log, the key counters and the catalogue tables.
void TestReceiptSave::savesTenLineReceipt()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    // Room A102 is in the room catalogue beforehand under key 900, so the save finds it instead of
    // adding a row; the nine other rooms get keys 1 to 9, which shows new keys come from the
    // counter rather than from the largest key already stored.
    dm.writeOrThrow(QStringLiteral(
        "insert into aa_goods(goodsid,tablecode,name,namecode,price)values(900,'A102','A102','A102',1)"));

    Receipt r;
    ReceiptHeader &h = r.header;
    h.billtype = BillWithLines;
    h.billdate = QDate(2026, 2, 28);
    h.companyname = QStringLiteral("中国");
    h.linkman = QStringLiteral("李四");
    h.phone = QStringLiteral("13912345678");
    h.adr = QStringLiteral("南京路1号");
    h.idcard = QStringLiteral("110101199001011234");
    h.zgname = QStringLiteral("主管甲");
    h.skrname = QStringLiteral("收款乙");
    h.skfsname = QStringLiteral("微信");
    h.remark = QStringLiteral("住宿费");
    // Twelve grid rows, rows 3 and 8 left empty.
    int k = 0;
    // k counts only filled rows, so rooms run A101 to A110 (arg pads k to two digits) and amounts
    // 100·k; their sum 100 × (1 + … + 10) = 5500 is the header amt set below.
    for (int gridRow = 1; gridRow <= 12; ++gridRow) {
        if (gridRow == 3 || gridRow == 8) {
            r.lines << ReceiptLine();
            continue;
        }
        ++k;
        const QString money = QString::number(100 * k);
        ReceiptLine l = line(QStringLiteral("A1%1").arg(k, 2, 10, QLatin1Char('0')), QStringLiteral("1"), money, money,
                             k == 10 ? QStringLiteral("hour") : QStringLiteral("night"),
                             k <= 2 ? QStringLiteral("押金") : QString());
        if (k == 1) {
            l.indate = QStringLiteral("2026-02-27 14:00");
            l.outdate = QStringLiteral("2026-02-28 12:00");
        }
        r.lines << l;
    }
    h.amt = 5500;
    h.otheramt = QStringLiteral("30");
    h.yjamt = QStringLiteral("200");
    h.discamt = QStringLiteral("10.5");
    // 5500 + otheramt 30 + yjamt 200 - discamt 10.5 = 5719.5.
    h.totalamt = QStringLiteral("5719.5");
    h.factamt = QStringLiteral("5719.5");

    // fromSettings(false) gives the options for a new receipt; the code was left empty, which a
    // new receipt allows, and the save assigns the first code of today's date even though the bill
    // date is 28 February.
    const SaveResult res = CheckAndSaveReceipt(dm, r, ReceiptCheckOptions::fromSettings(false));
    QVERIFY2(res.ok, qPrintable(res.message + res.error));
    QCOMPARE(res.check.filledRows, 10);
    QCOMPARE(res.saleid, qint64(1));
    const QString billcode = QStringLiteral("SK-") + today() + QStringLiteral("-0001");
    QCOMPARE(res.billcode, billcode);

    // The capital-numeral amount is for 5719.5; kjname was never set and stays null, while
    // printqty and smsqty start at 0.
    QCOMPARE(row(dm,
                 QStringLiteral("select saleid,billtype,billdate,billcode,opname,companyname,linkman,phone,adr,idcard,"
                                "zgname,kjname,skrname,skfsname,remark,amt,otheramt,yjamt,discamt,totalamt,factamt,"
                                "cnamt,printqty,smsqty from ss_sale")),
             (QStringList{"1",          "0",
                          "2026-02-28", billcode,
                          "admin",      "中国",
                          "李四",       "13912345678",
                          "南京路1号",  "110101199001011234",
                          "主管甲",     "<null>",
                          "收款乙",     "微信",
                          "住宿费",     "5500",
                          "30",         "200",
                          "10.5",       "5719.5",
                          "5719.5",     "伍仟柒佰壹拾玖元伍角",
                          "0",          "0"}));
    // The expected values are the digits of 5719.50 taken from the last place leftwards, 0, 5, 9,
    // 1, 7, 5, with the columns beyond the highest digit empty strings rather than null.
    QCOMPARE(row(dm, QStringLiteral("select f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1 from ss_sale")),
             (QStringList{"0", "5", "9", "1", "7", "5", "", "", "", "", "", "", "", ""}));

    // Lines in grid order with new keys; the header's fees spread evenly over the ten lines.
    QCOMPARE(column(dm,
                    QStringLiteral("select saledetailid||':'||tablecode from ss_saledetail where saleid=1 "
                                   "order by saledetailid")),
             (QStringList{"1:A101", "2:A102", "3:A103", "4:A104", "5:A105", "6:A106", "7:A107", "8:A108", "9:A109",
                          "10:A110"}));
    // Header fees are divided among the ten filled lines: 30/10 = 3, 200/10 = 20, 10.5/10 = 1.05,
    // and the total 5719.5/10 = 571.95 is spread the same way rather than rebuilt from the line's
    // own 100. The typed stay times gain ":00" seconds.
    QCOMPARE(row(dm,
                 QStringLiteral("select tablecode,indate,outdate,qty,unit_name,price,amt,otheramt,yjamt,discamt,"
                                "totalamt,factamt,remark from ss_saledetail where saledetailid=1")),
             (QStringList{"A101", "2026-02-27 14:00:00", "2026-02-28 12:00:00", "1", "night", "100", "100", "3", "20",
                          "1.05", "571.95", "571.95", "押金"}));
    QCOMPARE(
        row(dm, QStringLiteral("select indate,outdate,unit_name,amt,remark from ss_saledetail where saledetailid=10")),
        (QStringList{"<null>", "<null>", "hour", "1000", ""}));
    QCOMPARE(row(dm, QStringLiteral("select f1,j1,y1,s1,b1,q1,w1,qy1 from ss_saledetail where saledetailid=3")),
             (QStringList{"0", "0", "0", "0", "3", "", "", ""}));
    QCOMPARE(row(dm, QStringLiteral("select f1,j1,y1,s1,b1,q1,w1 from ss_saledetail where saledetailid=10")),
             (QStringList{"0", "0", "0", "0", "0", "1", ""}));

    // Only the length of opdate is checked, 19 characters, enough for a date with time to the
    // second, so the test does not depend on the clock.
    QCOMPARE(
        row(dm, QStringLiteral("select logid,opname,opcontent,billcode,billid,logflag,length(opdate) from xt_log")),
        (QStringList{"1", "admin", "【新增】单据", billcode, "1", "1", "19"}));

    // Catalogue rows made on the way, each once, with mnemonic codes.
    QCOMPARE(
        row(dm, QStringLiteral("select companyid,tablecode,name,namecode,linkman,phone,adr,idcard from aa_company")),
        (QStringList{"1", "KH00001", "中国", "ZG", "李四", "13912345678", "南京路1号", "110101199001011234"}));
    // (after the names a new data file comes with)
    QCOMPARE(column(dm,
                    QStringLiteral("select chargetypeid||':'||name||':'||namecode from aa_chargetype "
                                   "order by chargetypeid")),
             (QStringList{"1:现金:XJ", "2:微信支付:WXZF", "3:支付宝:ZFB", "4:银行卡:YXK", "5:微信:WX"}));
    // 含早餐 is already there; 住宿费 comes from the header remark and 押金 from two lines, yet 押金 is
    // created only once.
    QCOMPARE(column(dm, QStringLiteral("select remarkid||':'||name||':'||namecode from aa_remark order by remarkid")),
             (QStringList{"1:含早餐:HZC", "2:住宿费:ZSF", "3:押金:YJ"}));
    // night and hour are appended after the three delivered units, and these Latin names have
    // themselves as namecode.
    QCOMPARE(column(dm, QStringLiteral("select unitid||':'||name||':'||namecode from aa_unit order by unitid")),
             (QStringList{"1:天:T", "2:小时:XS", "3:间:J", "4:night:night", "5:hour:hour"}));
    // The case expression prints whole prices without a decimal part so 100 compares equal whether
    // the backend returns it as an integer or a real; each new room takes its line price, and A102
    // keeps its own price 1.
    QCOMPARE(
        column(
            dm,
            QStringLiteral(
                "select goodsid||':'||tablecode||':'||name||':'||namecode||':'||case when price=cast(price as integer) "
                "then cast(cast(price as integer) as text) else cast(price as text) end "
                "from aa_goods order by goodsid")),
        (QStringList{"1:A101:A101:A101:100", "2:A103:A103:A103:300", "3:A104:A104:A104:400", "4:A105:A105:A105:500",
                     "5:A106:A106:A106:600", "6:A107:A107:A107:700", "7:A108:A108:A108:800", "8:A109:A109:A109:900",
                     "9:A110:A110:A110:1000", "900:A102:A102:A102:1"}));
    // One header, ten lines and nine new rooms; reusing A102 took no key from the goods counter.
    QCOMPARE(counter(dm, "ss_sale"), qint64(1));
    QCOMPARE(counter(dm, "ss_saledetail"), qint64(10));
    QCOMPARE(counter(dm, "aa_goods"), qint64(9));
}

// A stored code with today's prefix ending in 0041 makes the next automatic code 0042, so
// numbering continues after the code already stored for the day.
void TestReceiptSave::emptyBillNumberTakesTheNextOne()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    const QString prefix = QStringLiteral("SK-") + today() + QLatin1Char('-');
    dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billcode)values(77,?)"),
                    {prefix + QStringLiteral("0041")});
    Receipt r = smallReceipt();
    r.header.billcode.clear();
    // The empty row 3 of smallReceipt is not saved, so the other fees of 30 are divided over three
    // lines, 10 each, as checked below.
    const SaveResult res = SaveReceipt(dm, r);
    QVERIFY2(res.ok, qPrintable(res.error));
    QCOMPARE(res.billcode, prefix + QStringLiteral("0042"));
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select billcode from ss_sale where saleid=?"), {res.saleid}).toString(),
             prefix + QStringLiteral("0042"));
    // Three filled rows share other fees 30.
    QCOMPARE(column(dm, QStringLiteral("select otheramt from ss_saledetail order by saledetailid")),
             (QStringList{"10", "10", "10"}));
}

// Saves the one-room receipt type and checks that the header amount is derived from quantity times
// price, that the single line repeats the header amounts, and that a second save of the same room,
// unit and customer adds no catalogue rows.
void TestReceiptSave::savesSingleRoomReceipt()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    const SaveResult res = CheckAndSaveReceipt(dm, singleRoomReceipt(), ReceiptCheckOptions::fromSettings(false));
    QVERIFY2(res.ok, qPrintable(res.message + res.error));
    // billtype 1 is stored for this type; amt 3 × 88.5 = 265.5 is filled in by the save, the
    // capital-numeral amount is for 370, and the digit columns hold 370.00 from the last place: 0,
    // 0, 0, 7, 3.
    QCOMPARE(
        row(dm,
            QStringLiteral("select billtype,amt,otheramt,yjamt,discamt,totalamt,factamt,cnamt,f1,j1,y1,s1,b1,q1 "
                           "from ss_sale")),
        (QStringList{"1", "265.5", "10", "100", "5.5", "370", "370", "叁佰柒拾元整", "0", "0", "0", "7", "3", ""}));
    // The single line carries the header's own amounts and the empty remark.
    QCOMPARE(row(dm,
                 QStringLiteral("select tablecode,indate,outdate,qty,unit_name,price,amt,otheramt,yjamt,discamt,"
                                "totalamt,factamt,remark,f1,j1,y1,s1,b1,q1 from ss_saledetail")),
             (QStringList{"标准间1", "2026-03-06 14:00:00", "<null>", "3", "night", "88.5", "265.5", "10", "100", "5.5",
                          "370", "370", "", "0", "5", "5", "6", "2", ""}));
    // The room code also serves as the room's name; its namecode is the initials of the Chinese
    // part followed by the digit, and unit and price come from the line.
    QCOMPARE(row(dm, QStringLiteral("select tablecode,name,namecode,unit_name,price from aa_goods")),
             (QStringList{"标准间1", "标准间1", "BZJ1", "night", "88.5"}));
    QCOMPARE(column(dm, QStringLiteral("select name from aa_unit order by unitid")),
             (QStringList{"天", "小时", "间", "night"}));
    // Saving the same room again adds no second catalogue row.
    Receipt again = singleRoomReceipt();
    // Given a code of its own so the second receipt does not repeat the first one's number.
    again.header.billcode = QStringLiteral("T-0101");
    QVERIFY(SaveReceipt(dm, again).ok);
    // One room, four units (three delivered plus night) and one customer, the same counts as after
    // the first save.
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from aa_goods")).toInt(), 1);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from aa_unit")).toInt(), 4);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from aa_company")).toInt(), 1);
}

// Each row names the receipt type (0 picks smallReceipt, anything else singleRoomReceipt), whether
// it is a modify, the two settings, the edits, and the expected message with the field, grid row
// and column it points at.
void TestReceiptSave::checks_data()
{
    QTest::addColumn<int>("billtype");
    QTest::addColumn<bool>("modify");
    QTest::addColumn<bool>("selectphone");
    QTest::addColumn<bool>("editminus");
    QTest::addColumn<QString>("edits");
    QTest::addColumn<QString>("message"); // empty: every check passes and the receipt is saved
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("gridRow");
    QTest::addColumn<int>("gridColumn");

    // Rows that pass expect field 0, row 0 and ReceiptColumn::None; grid failures use
    // ReceiptField::GridCell with a 1-based row and the column.
    const int none = int(ReceiptColumn::None);
    const int cell = int(ReceiptField::GridCell);
    QTest::newRow("valid new receipt") << 0 << false << false << false << ""
                                       << "" << 0 << 0 << none;
    QTest::newRow("new receipt may leave the number empty") << 0 << false << false << false << "billcode="
                                                            << "" << 0 << 0 << none;
    // Only a modify requires a code; a blank of two spaces counts as empty, and this check comes
    // before the customer check, as the next row shows with both emptied.
    QTest::newRow("modify: empty number") << 0 << true << false << false << "billcode=  "
                                          << "单据编号不能为空！" << int(ReceiptField::BillCode) << 0 << none;
    QTest::newRow("modify: number checked before customer")
        << 0 << true << false << false << "billcode=;companyname="
        << "单据编号不能为空！" << int(ReceiptField::BillCode) << 0 << none;
    // On the one-room type the room is checked before the customer, which is emptied here too.
    QTest::newRow("single room: empty room") << 1 << false << false << false << "r1.room=;companyname="
                                             << "房号不能为空！" << int(ReceiptField::Room) << 0 << none;
    QTest::newRow("blank customer") << 0 << false << false << false << "companyname= "
                                    << "客户名称不能为空！" << int(ReceiptField::CompanyName) << 0 << none;
    // With selectphone on, the empty phone is reported before the empty quantity in row 2, so
    // header checks run before grid checks.
    QTest::newRow("phone required") << 0 << false << true << false << "phone=;r2.qty="
                                    << "联系电话不能为空！" << int(ReceiptField::Phone) << 0 << none;
    QTest::newRow("phone optional") << 0 << false << false << false << "phone="
                                    << "" << 0 << 0 << none;
    // The message carries the grid row number, 第2行, matching r2 in the edits.
    QTest::newRow("empty quantity") << 0 << false << false << false << "r2.qty="
                                    << "第2行，数量不能为空！" << cell << 2 << int(ReceiptColumn::Qty);
    // Within one row the price is checked before the amount.
    QTest::newRow("empty price before empty amount")
        << 0 << false << false << false << "r4.price=;r4.amt="
        << "第4行，单价不能为空！" << cell << 4 << int(ReceiptColumn::Price);
    // All emptiness checks of a row run before any number check: the empty amount is reported
    // although the quantity "abc" comes earlier in the row.
    QTest::newRow("empty cells before non-numbers") << 0 << false << false << false << "r1.qty=abc;r1.amt="
                                                    << "第1行，房费不能为空！" << cell << 1 << int(ReceiptColumn::Amt);
    QTest::newRow("amount not a number") << 0 << false << false << false << "r4.amt=12a"
                                         << "第4行，房费应为数字！" << cell << 4 << int(ReceiptColumn::Amt);
    // Negative quantities are refused unless editminus is on, and that refusal comes before the
    // price "x" is checked as a number.
    QTest::newRow("negative quantity") << 0 << false << false << false << "r2.qty=-1"
                                       << "第2行，数量不能为负！" << cell << 2 << int(ReceiptColumn::Qty);
    QTest::newRow("negative quantity before bad price")
        << 0 << false << false << false << "r2.qty=-1;r2.price=x"
        << "第2行，数量不能为负！" << cell << 2 << int(ReceiptColumn::Qty);
    QTest::newRow("negative allowed") << 0 << false << false << true << "r2.qty=-1"
                                      << "" << 0 << 0 << none;
    // qtyCaption replaces the column's name inside the message while the reported column stays
    // Qty.
    QTest::newRow("renamed column") << 0 << false << false << false << "r2.qty=-1;qtyCaption=晚数"
                                    << "第2行，晚数不能为负！" << cell << 2 << int(ReceiptColumn::Qty);
    // Row 3 keeps every other cell empty; "abc" typed only in its quantity still leaves it out of
    // the checks.
    QTest::newRow("empty row is skipped") << 0 << false << false << false << "r3.qty=abc"
                                          << "" << 0 << 0 << none;
    // When no row has a room, counting row 2's single space as none, the message points at row 1's
    // room cell.
    QTest::newRow("no room at all") << 0 << false << false << false << "r1.room=;r2.room= ;r4.room="
                                    << "入住房间不能为空！" << cell << 1 << int(ReceiptColumn::Room);
    // A modify that changes the customer passes and is saved.
    QTest::newRow("modify: valid") << 0 << true << false << false << "companyname=微信"
                                   << "" << 0 << 0 << none;
}

// Runs one row: builds the receipt, for a modify stores it and reloads it, applies the edits, then
// checks the message, the reported position and whether the database changed.
void TestReceiptSave::checks()
{
    QFETCH(int, billtype);
    QFETCH(bool, modify);
    QFETCH(bool, selectphone);
    QFETCH(bool, editminus);
    QFETCH(QString, edits);
    QFETCH(QString, message);
    QFETCH(int, field);
    QFETCH(int, gridRow);
    QFETCH(int, gridColumn);

    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    // Set after the fixture exists and before the options are built below; the phone and
    // negative-quantity rows depend on these values reaching the check.
    Settings().selectphone = selectphone;
    Settings().editminus = editminus;

    Receipt r = billtype == 0 ? smallReceipt() : singleRoomReceipt();
    ReceiptHeader stored;
    // For a modify the receipt is saved and reloaded first, and the loaded header is kept as the
    // stored state handed to the save; the edits then apply to the loaded copy.
    if (modify) {
        const SaveResult first = SaveReceipt(dm, r);
        QVERIFY(first.ok);
        r = LoadReceiptForModify(dm, first.saleid);
        stored = r.header;
    }
    ReceiptCheckOptions options = ReceiptCheckOptions::fromSettings(modify);
    applyEdits(r, options, edits);
    // Taken after the first save, so only the checked save itself is compared.
    const QString before = snapshot(dm);

    // A null stored header means a new receipt; a pointer to the loaded header makes it a modify
    // of that receipt.
    const SaveResult res = CheckAndSaveReceipt(dm, r, options, modify ? &stored : nullptr);
    QCOMPARE(res.check.message, message);
    if (message.isEmpty()) {
        QVERIFY2(res.ok, qPrintable(res.error));
        // A passing row must really write something, so the dump has to differ.
        QVERIFY(snapshot(dm) != before);
        return;
    }
    QVERIFY(!res.ok);
    QCOMPARE(res.message, message);
    QCOMPARE(int(res.check.field), field);
    QCOMPARE(res.check.row, gridRow);
    QCOMPARE(int(res.check.column), gridColumn);
    // A refused receipt writes nothing at all, counters and log included.
    QCOMPARE(snapshot(dm), before);
}

// The first two rows need a refusing table and no edits, the last two no trigger; in each the save
// must fail.
void TestReceiptSave::failureLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("refusingTable"); // where an insert fails, if anywhere
    QTest::addColumn<QString>("edits"); // header fields changed for the case
    QTest::addColumn<QString>("cause"); // part of the technical error

    QTest::newRow("line insert fails after header and catalogues") << "ss_saledetail"
                                                                   << ""
                                                                   << "boom";
    QTest::newRow("room catalogue insert fails after lines") << "aa_goods"
                                                             << ""
                                                             << "boom";
    QTest::newRow("amount received is not a number") << ""
                                                     << "factamt=12a"
                                                     << "12a";
    QTest::newRow("empty other fees") << ""
                                      << "otheramt="
                                      << "“”";
}

// Checks that a failed new save leaves every table and counter unchanged and no transaction open,
// and that the same receipt then saves with the keys the failure did not use.
void TestReceiptSave::failureLeavesNothingBehind()
{
    QFETCH(QString, refusingTable);
    QFETCH(QString, edits);
    QFETCH(QString, cause);

    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    // Counters that already exist must not move either.
    dm.writeOrThrow(QStringLiteral("insert into xt_tablekey(tablename,maxkey)values('ss_sale',60),('ss_saledetail',7),"
                                   "('xt_log',3),('aa_company',50)"));
    if (!refusingTable.isEmpty()) {
        // The trigger aborts every insert into the named table with the message "boom", which then
        // has to appear in res.error.
        test::CreateTrigger(dm,
                            QStringLiteral("create trigger boom before insert on %1 begin "
                                           "select raise(abort,'boom'); end")
                                .arg(refusingTable));
    }

    Receipt r = smallReceipt();
    // A payment method, header remark and unit not yet in the catalogues make the save create rows
    // in aa_chargetype, aa_remark and aa_unit too, so the dump also covers their rollback.
    r.header.skfsname = QStringLiteral("微信");
    r.header.remark = QStringLiteral("住宿费");
    r.lines[0].unit = QStringLiteral("night");
    // Matched as whole strings because applyEdits has no keys for header amounts.
    if (edits == QLatin1String("factamt=12a"))
        r.header.factamt = QStringLiteral("12a");
    else if (edits == QLatin1String("otheramt="))
        r.header.otheramt.clear();

    const QString before = snapshot(dm);
    const SaveResult res = SaveReceipt(dm, r);
    QVERIFY(!res.ok);
    QCOMPARE(res.message, QStringLiteral("保存新增失败！"));
    QCOMPARE(res.saleid, qint64(0));
    QVERIFY2(res.error.contains(cause), qPrintable(res.error));
    QCOMPARE(snapshot(dm), before);
    // No transaction may stay open after the failure, or later writes on dm would run inside it.
    QVERIFY(!dm.inTransaction());

    // The screen keeps its contents; once the cause is gone the same receipt saves.
    if (!refusingTable.isEmpty())
        test::DropTrigger(dm, QStringLiteral("boom"), refusingTable);
    // The amounts go back to smallReceipt's 260 and 30 and the trigger is gone, so the receipt now
    // differs from the failed attempt only in the cause removed.
    r.header.factamt = QStringLiteral("260");
    r.header.otheramt = QStringLiteral("30");
    const SaveResult again = SaveReceipt(dm, r);
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(again.saleid, qint64(61));
    QCOMPARE(column(dm, QStringLiteral("select saledetailid from ss_saledetail order by 1")),
             (QStringList{"8", "9", "10"}));
}

// Codes without digits or with another prefix are passed over (ZHANG still leaves KH00001 free;
// VIP02 does not move the next code past KH00003), a number ending in a letter is passed over
// (#000X), and the serial grows past four digits after #10000.
void TestReceiptSave::handTypedCodesNeitherRepeatNorStopTheSave_data()
{
    // Receipt numbers are written with "#" for today's prefix "SK-yyyyMMdd-".
    QTest::addColumn<QStringList>("customers");
    QTest::addColumn<QStringList>("receipts");
    QTest::addColumn<QStringList>("expectedCustomers"); // codes of the customers two receipts create
    QTest::addColumn<QStringList>("expectedReceipts");
    QTest::newRow("customer code without digits")
        << QStringList{"ZHANG"} << QStringList{} << QStringList{"KH00001", "KH00002"} << QStringList{"#0001", "#0002"};
    QTest::newRow("customer code with other letters")
        << QStringList{"KH00001", "KH00002", "VIP02"} << QStringList{} << QStringList{"KH00003", "KH00004"}
        << QStringList{"#0001", "#0002"};
    QTest::newRow("receipt number ending in a letter")
        << QStringList{} << QStringList{"#0003", "#000X"} << QStringList{"KH00001", "KH00002"}
        << QStringList{"#0004", "#0005"};
    QTest::newRow("receipt serial past 9999") << QStringList{} << QStringList{"#9999", "#10000"}
                                              << QStringList{"KH00001", "KH00002"} << QStringList{"#10001", "#10002"};
}

// Stores the given codes, saves two receipts with empty numbers for two new customers, compares
// the codes made, and checks that no receipt number appears twice.
void TestReceiptSave::handTypedCodesNeitherRepeatNorStopTheSave()
{
    QFETCH(QStringList, customers);
    QFETCH(QStringList, receipts);
    QFETCH(QStringList, expectedCustomers);
    QFETCH(QStringList, expectedReceipts);
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    const QString prefix = QStringLiteral("SK-") + today() + QLatin1Char('-');
    // Preset rows take keys from 101 upward and both counters are set to the last one, so new rows
    // take keys after them instead of colliding.
    int key = 100;
    for (const QString &code : customers)
        dm.writeOrThrow(QStringLiteral("insert into aa_company(companyid,tablecode,name)values(?,?,?)"),
                        {++key, code, QStringLiteral("老客户") + code});
    for (const QString &code : receipts)
        dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billcode)values(?,?)"),
                        {++key, QString(code).replace(QLatin1Char('#'), prefix)});
    dm.writeOrThrow(QStringLiteral("insert into xt_tablekey(tablename,maxkey)values('ss_sale',?),('aa_company',?)"),
                    {key, key});

    QStringList madeCustomers;
    QStringList madeReceipts;
    for (const QString &name : {QStringLiteral("新客户甲"), QStringLiteral("新客户乙")}) {
        Receipt r = smallReceipt();
        r.header.billcode.clear();
        r.header.companyname = name;
        const SaveResult res = SaveReceipt(dm, r);
        QVERIFY2(res.ok, qPrintable(res.message + res.error));
        // Today's prefix is turned back into '#' to compare against the data rows.
        madeReceipts << QString(res.billcode).replace(prefix, QStringLiteral("#"));
        madeCustomers
            << f.scalarOrThrow(QStringLiteral("select tablecode from aa_company where name=?"), {name}).toString();
    }
    QCOMPARE(madeCustomers, expectedCustomers);
    QCOMPARE(madeReceipts, expectedReceipts);
    // Any billcode stored more than once would come back here.
    QCOMPARE(column(dm, QStringLiteral("select billcode from ss_sale group by billcode having count(*)>1")),
             QStringList());
}

// A modify whose line inserts are aborted must leave the stored receipt as it was: no new
// customer, phone or room B201, and the result keeps the receipt's key.
void TestReceiptSave::failedModifyKeepsTheStoredReceipt()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    const SaveResult first = SaveReceipt(dm, smallReceipt());
    QVERIFY(first.ok);
    Receipt r = LoadReceiptForModify(dm, first.saleid);
    const ReceiptHeader stored = r.header;
    r.header.companyname = QStringLiteral("新客户");
    r.header.phone = QStringLiteral("1");
    r.lines[0].room = QStringLiteral("B201");
    test::CreateTrigger(
        dm, QStringLiteral("create trigger boom before insert on ss_saledetail begin select raise(abort,'boom'); end"));

    const QString before = snapshot(dm);
    const SaveResult res = SaveReceipt(dm, r, &stored);
    QVERIFY(!res.ok);
    // The modify failure message differs from the one a failed new receipt gives.
    QCOMPARE(res.message, QStringLiteral("保存失败！"));
    QCOMPARE(res.saleid, first.saleid);
    QCOMPARE(snapshot(dm), before);
}

// Checks that a modify names in its update only the header columns that changed, plus a fixed set
// of amount and digit columns, and that the lines are replaced under new keys.
void TestReceiptSave::modifyWritesOnlyChangedColumns()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    Receipt original = smallReceipt();
    original.header.linkman = QStringLiteral("李四");
    const SaveResult first = SaveReceipt(dm, original);
    QVERIFY(first.ok);
    const QStringList oldKeys = column(dm, QStringLiteral("select saledetailid from ss_saledetail order by 1"));

    // Record which columns each update names in its set-list.
    dm.writeOrThrow(QStringLiteral("create table probe(col text)"));
    const QStringList columns
        = {"billtype", "billdate", "billcode", "opname",   "companyname", "linkman", "phone", "adr",
           "idcard",   "zgname",   "kjname",   "skrname",  "skfsname",    "remark",  "amt",   "otheramt",
           "yjamt",    "discamt",  "totalamt", "factamt",  "cnamt",       "f1",      "j1",    "y1",
           "s1",       "b1",       "q1",       "w1",       "sw1",         "bw1",     "qw1",   "yy1",
           "sy1",      "by1",      "qy1",      "printqty", "smsqty"};
    // An "after update of col" trigger fires whenever col is in the update's set-list, even with
    // an unchanged value, so probe records exactly the columns written. PostgreSQL needs a trigger
    // function for this; SQLite takes the body inline.
    for (const QString &c : columns) {
        if (dm.backend() == Backend::Postgresql) {
            dm.writeOrThrow(QStringLiteral("create function probe_%1_fn() returns trigger language plpgsql as "
                                           "$$ begin insert into probe values('%1'); return new; end $$")
                                .arg(c));
            dm.writeOrThrow(QStringLiteral("create trigger probe_%1 after update of %1 on ss_sale for each row "
                                           "execute function probe_%1_fn()")
                                .arg(c));
        } else {
            dm.writeOrThrow(QStringLiteral("create trigger probe_%1 after update of %1 on ss_sale begin "
                                           "insert into probe values('%1'); end")
                                .arg(c));
        }
    }
    // Columns every modify writes whatever changed: the amounts, the capital-numeral amount and
    // the digit columns.
    const QStringList always
        = {"otheramt", "yjamt", "discamt", "amt", "totalamt", "factamt", "cnamt", "f1",  "j1",  "y1", "s1",
           "b1",       "q1",    "w1",      "sw1", "bw1",      "qw1",     "yy1",   "sy1", "by1", "qy1"};

    // Only the phone changes.
    Receipt r = LoadReceiptForModify(dm, first.saleid);
    ReceiptHeader stored = r.header;
    // Only the phone differs from the stored header, so the expected list is the fixed set plus
    // phone.
    r.header.phone = QStringLiteral("13999999999");
    SaveResult res = SaveReceipt(dm, r, &stored);
    QVERIFY2(res.ok, qPrintable(res.error));
    QStringList written = column(dm, QStringLiteral("select col from probe"));
    written.sort();
    QStringList expected = always + QStringList{"phone"};
    expected.sort();
    QCOMPARE(written, expected);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select phone from ss_sale")).toString(), QStringLiteral("13999999999"));
    const QStringList newKeys = column(dm, QStringLiteral("select saledetailid from ss_saledetail order by 1"));
    QCOMPARE(newKeys, (QStringList{"4", "5", "6"}));
    QCOMPARE(oldKeys, (QStringList{"1", "2", "3"}));
    QCOMPARE(
        row(dm, QStringLiteral("select opcontent,billcode,billid,logflag from xt_log order by logid desc limit 1")),
        (QStringList{"【修改】单据", "T-0001", QString::number(first.saleid), "1"}));
    // One log row for the first save and one for this modify.
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from xt_log")).toInt(), 2);

    // A new customer, an emptied contact, a new date and amounts; the operator stays.
    dm.writeOrThrow(QStringLiteral("delete from probe"));
    // The changed login name must not reach opname, which the row below still shows as admin and
    // which is not among the written columns.
    CurrentOperator().name = QStringLiteral("someone else");
    r = LoadReceiptForModify(dm, first.saleid);
    stored = r.header;
    r.header.companyname = QStringLiteral("微信");
    r.header.linkman.clear();
    r.header.billdate = QDate(2026, 4, 1);
    // Keeping only the first line, A101, leaves amount 100 and no other fees, so total and
    // received amount are 100; the new line takes key 7.
    r.lines.resize(1);
    r.header.amt = 100;
    r.header.otheramt = QStringLiteral("0");
    r.header.totalamt = QStringLiteral("100");
    r.header.factamt = QStringLiteral("100");
    res = SaveReceipt(dm, r, &stored);
    QVERIFY2(res.ok, qPrintable(res.error));
    written = column(dm, QStringLiteral("select col from probe"));
    written.sort();
    expected = always + QStringList{"billdate", "companyname", "linkman"};
    expected.sort();
    // billcode, phone and opname are unchanged and not written; the cleared linkman is written and
    // stored as an empty string.
    QCOMPARE(written, expected);
    QCOMPARE(row(dm, QStringLiteral("select billdate,companyname,linkman,opname,amt,factamt,cnamt,b1 from ss_sale")),
             (QStringList{"2026-04-01", "微信", "", "admin", "100", "100", "壹佰元整", "1"}));
    QCOMPARE(column(dm, QStringLiteral("select saledetailid||':'||tablecode from ss_saledetail")),
             QStringList{"7:A101"});
    // The new customer gets the next code, KH00002, with namecode WX.
    QCOMPARE(
        column(dm, QStringLiteral("select tablecode||':'||name||':'||namecode from aa_company order by companyid")),
        (QStringList{"KH00001:中国:ZG", "KH00002:微信:WX"}));
}

// Values with single quotes, '%' and '_' must be stored, found and loaded back unchanged.
void TestReceiptSave::quotesAndPercentSignsRoundTrip()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    const QString name = QStringLiteral("O'Brien 100% _'x'");
    const QString remark = QStringLiteral("50%' or '1'='1");
    const QString room = QStringLiteral("A'1%");
    // A customer whose name only matches with the wildcard must not hide the new one.
    dm.writeOrThrow(
        QStringLiteral("insert into aa_company(companyid,tablecode,name)values(90,'C90','O''Brien 100X _''x''')"));

    Receipt r = smallReceipt();
    r.header.companyname = name;
    r.header.remark = remark;
    r.header.linkman = QStringLiteral("it's");
    r.lines[1].room = room;
    r.lines[1].remark = remark;
    const SaveResult res = SaveReceipt(dm, r);
    QVERIFY2(res.ok, qPrintable(res.error));

    QCOMPARE(row(dm, QStringLiteral("select companyname,remark,linkman from ss_sale")),
             (QStringList{name, remark, "it's"}));
    // The new customer takes key 1 from the counter, so it sorts before the preset one at 90.
    QCOMPARE(column(dm, QStringLiteral("select name from aa_company order by companyid")),
             (QStringList{name, "O'Brien 100X _'x'"}));
    // The remark with quotes becomes a second remark row next to the delivered one.
    QCOMPARE(column(dm, QStringLiteral("select name from aa_remark order by remarkid")),
             (QStringList{"含早餐", remark}));
    // The room code with a quote and a percent sign is found by its exact value.
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from aa_goods where tablecode=?"), {room}).toInt(), 1);

    const Receipt loaded = LoadReceiptForModify(dm, res.saleid);
    QCOMPARE(loaded.header.companyname, name);
    QCOMPARE(loaded.header.remark, remark);
    QCOMPARE(loaded.lines.at(1).room, room);
    QCOMPARE(loaded.lines.at(1).remark, remark);

    // Saving it back unchanged creates nothing more.
    const ReceiptHeader stored = loaded.header;
    // Saved back unchanged: 2 customers, 2 remarks and 3 rooms (A101, the quoted room, A103) stay
    // as they were.
    QVERIFY(SaveReceipt(dm, loaded, &stored).ok);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from aa_company")).toInt(), 2);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from aa_remark")).toInt(), 2);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from aa_goods")).toInt(), 3);
}

void TestReceiptSave::catalogueRowsFoundAsTypedLetterCaseAside()
{
    // A receipt finds its customer by name and its room by number, both as typed (never
    // trimmed) and without regard to letter case; units, payment methods and remarks by name
    // the same way.
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    dm.writeOrThrow(QStringLiteral("insert into aa_company(companyid,tablecode,name)values(90,'C90','ACME Ltd')"));
    dm.writeOrThrow(QStringLiteral("insert into aa_goods(goodsid,tablecode,name)values(90,'A101','A101')"));
    dm.writeOrThrow(QStringLiteral("insert into aa_chargetype(chargetypeid,name,namecode)values(90,'WeChat','W')"));
    dm.writeOrThrow(QStringLiteral("insert into aa_unit(unitid,name,namecode)values(90,'Night','N')"));
    // Sets the counters of these tables to 90, updating rows that already exist through on
    // conflict, so keys made by the save are 91 and up.
    dm.writeOrThrow(QStringLiteral("insert into xt_tablekey(tablename,maxkey)values('aa_company',90),('aa_goods',90),"
                                   "('aa_chargetype',90),('aa_unit',90),('aa_remark',90) "
                                   "on conflict(tablename) do update set maxkey=excluded.maxkey"));

    Receipt r = smallReceipt();
    // Differs from ACME Ltd only in letter case, so the existing customer is used and no key is
    // taken.
    r.header.companyname = QStringLiteral("acme LTD");
    r.header.skfsname = QStringLiteral("wechat");
    // The trailing space keeps this from matching the delivered 含早餐, so remark 91 is made with the
    // space kept.
    r.header.remark = QStringLiteral("含早餐 ");
    r.lines[0].room = QStringLiteral("a101");
    r.lines[0].unit = QStringLiteral("NIGHT");
    // NIGHT matches Night apart from case; " Night" with its leading space does not and becomes
    // unit 91.
    r.lines[1].unit = QStringLiteral(" Night");
    const SaveResult res = SaveReceipt(dm, r);
    QVERIFY2(res.ok, qPrintable(res.error));

    QCOMPARE(column(dm, QStringLiteral("select name from aa_company order by companyid")), QStringList{"ACME Ltd"});
    QCOMPARE(column(dm, QStringLiteral("select name from aa_chargetype where chargetypeid>=90")),
             QStringList{"WeChat"});
    // a101 finds A101 and the line is stored as A101; A102 and A103 are new, moving the counter
    // from 90 to 92.
    QCOMPARE(column(dm, QStringLiteral("select tablecode from aa_goods order by goodsid")),
             (QStringList{"A101", "A102", "A103"}));
    QCOMPARE(column(dm, QStringLiteral("select unitid||':'||name from aa_unit where unitid>=90 order by unitid")),
             (QStringList{"90:Night", "91: Night"}));
    QCOMPARE(column(dm, QStringLiteral("select remarkid||':'||name from aa_remark where remarkid>=90")),
             QStringList{"91:含早餐 "});
    // The customer counter stays at 90.
    QCOMPARE(counter(dm, "aa_company"), qint64(90));
    QCOMPARE(counter(dm, "aa_goods"), qint64(92));
}

// Saves a receipt, loads it for modify, then copies it as a grid receipt and as a one-room receipt
// for another day.
void TestReceiptSave::loadAndCopy()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    Receipt source = smallReceipt();
    source.header.skfsname = QStringLiteral("微信");
    source.header.zgname = QStringLiteral("主管甲");
    source.header.yjamt = QStringLiteral("12.5");
    source.lines[0].indate = QStringLiteral("2026-03-01 14:00");
    source.lines[0].unit = QStringLiteral("night");
    source.lines[0].remark = QStringLiteral("押金");
    const SaveResult saved = SaveReceipt(dm, source);
    QVERIFY(saved.ok);

    // Loading returns the text amounts as stored and the numeric amt, and the empty grid row is
    // not among the three lines.
    const Receipt loaded = LoadReceiptForModify(dm, saved.saleid);
    QCOMPARE(loaded.header.saleid, saved.saleid);
    QCOMPARE(loaded.header.billcode, QStringLiteral("T-0001"));
    QCOMPARE(loaded.header.billdate, QDate(2026, 3, 5));
    QCOMPARE(loaded.header.opname, QStringLiteral("admin"));
    QCOMPARE(loaded.header.yjamt, QStringLiteral("12.5"));
    QCOMPARE(loaded.header.amt, 230.0);
    QCOMPARE(loaded.lines.size(), 3);
    // The stored "2026-03-01 14:00:00" is shown again without seconds, and the null outdate as an
    // empty string.
    QCOMPARE(loaded.lines.at(0).indate, QStringLiteral("2026-03-01 14:00"));
    QCOMPARE(loaded.lines.at(0).outdate, QString());
    QCOMPARE(loaded.lines.at(2).room, QStringLiteral("A103"));
    QCOMPARE(loaded.lines.at(1).qty, QStringLiteral("2"));

    const QDate day(2026, 5, 9);
    const QString nextCode = QStringLiteral("SK-20260509-0001");
    // A copy has no key and a new code built from the given day, not today; no receipt has that
    // day's prefix yet, so the serial is 0001.
    Receipt copy = CopyReceipt(dm, saved.saleid, false, day);
    QCOMPARE(copy.header.saleid, qint64(0));
    QCOMPARE(copy.header.billcode, nextCode);
    QCOMPARE(copy.header.billdate, day);
    QCOMPARE(copy.header.companyname, QStringLiteral("中国"));
    QCOMPARE(copy.header.skfsname, QStringLiteral("微信"));
    QCOMPARE(copy.header.zgname, QStringLiteral("主管甲"));
    QCOMPARE(copy.header.factamt, QStringLiteral("260"));
    // The capital-numeral amount is for 260.
    QCOMPARE(copy.header.cnamt, QStringLiteral("贰佰陆拾元整"));
    QCOMPARE(copy.header.amt, 230.0);
    QCOMPARE(copy.lines.size(), 3);
    QCOMPARE(copy.lines.at(0).remark, QStringLiteral("押金"));
    QCOMPARE(copy.lines.at(0).unit, QStringLiteral("night"));

    // With true the copy takes the one-room form: one line, the first saved one with its stay
    // time, and header amt 0.
    const Receipt single = CopyReceipt(dm, saved.saleid, true, day);
    QCOMPARE(single.header.billtype, int(BillWithoutLines));
    QCOMPARE(single.header.amt, 0.0);
    QCOMPARE(single.lines.size(), 1);
    QCOMPARE(single.lines.at(0).room, QStringLiteral("A101"));
    QCOMPARE(single.lines.at(0).indate, QStringLiteral("2026-03-01 14:00"));

    // The copy saves as a receipt of its own.
    copy.header.billcode.clear();
    // The code is cleared so the save assigns one; six lines in all, three per receipt.
    const SaveResult copied = SaveReceipt(dm, copy);
    QVERIFY2(copied.ok, qPrintable(copied.error));
    QVERIFY(copied.saleid != saved.saleid);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from ss_saledetail")).toInt(), 6);
}

// Every valid time is stored as yyyy-MM-dd hh:mm:ss with the hour padded, seconds added and spaces
// trimmed, and is shown again without seconds.
void TestReceiptSave::storesStayTimesInOneForm_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // <null> for null
    QTest::addColumn<QString>("shown"); // what a modify screen shows again
    QTest::newRow("picked from the dialog") << "2026-12-13 14:30"
                                            << "2026-12-13 14:30:00"
                                            << "2026-12-13 14:30";
    QTest::newRow("typed hour of one digit") << "2026-12-13 9:05"
                                             << "2026-12-13 09:05:00"
                                             << "2026-12-13 09:05";
    QTest::newRow("midnight typed 0:00") << "2026-12-13 0:00"
                                         << "2026-12-13 00:00:00"
                                         << "2026-12-13 00:00";
    QTest::newRow("with seconds") << "2026-12-13 23:59:59"
                                  << "2026-12-13 23:59:59"
                                  << "2026-12-13 23:59";
    QTest::newRow("spaces around") << " 2026-12-13 08:00 "
                                   << "2026-12-13 08:00:00"
                                   << "2026-12-13 08:00";
    QTest::newRow("empty") << ""
                           << "<null>"
                           << "";
    // Text that is not a valid time, hour 25 here, is stored as null just like an empty cell.
    QTest::newRow("not a time, saved without leaving the cell") << "2026-12-13 25:00"
                                                                << "<null>"
                                                                << "";
}

// Each row runs for both receipt types in one fixture; codes T-<type> keep the two receipts apart,
// and the saleid filter with limit 1 reads the first line of the receipt just saved.
void TestReceiptSave::storesStayTimesInOneForm()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    for (const int billtype : {int(BillWithLines), int(BillWithoutLines)}) {
        Receipt r = billtype == BillWithLines ? smallReceipt() : singleRoomReceipt();
        r.header.billcode = QStringLiteral("T-%1").arg(billtype);
        r.lines[0].indate = typed;
        r.lines[0].outdate = typed;
        const SaveResult res = SaveReceipt(dm, r);
        QVERIFY2(res.ok, qPrintable(res.error));
        QCOMPARE(row(dm,
                     QStringLiteral("select indate,outdate from ss_saledetail where saleid=? "
                                    "order by saledetailid limit 1"),
                     {res.saleid}),
                 (QStringList{stored, stored}));
        const Receipt loaded = LoadReceiptForModify(dm, res.saleid);
        QCOMPARE(loaded.lines.at(0).indate, shown);
    }
}

// Writes stay times the way older data holds them, runs the upgrade steps from data version 0 and
// checks each is rewritten to yyyy-MM-dd hh:mm:ss, or left alone when it cannot be read as a time.
void TestReceiptSave::upgradeRewritesStoredStayTimes()
{
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    // Lines as earlier versions stored them: as typed, without seconds, or odder; such a file
    // is at data version 0 (a new one starts at the latest).
    // The file counts the version in user_version, the server in xt_schemaversion.
    const bool server = test::TestsRunOnServer();
    // A new data file or database starts at version 1.
    QCOMPARE(f.scalarOrThrow(server ? QStringLiteral("select version from xt_schemaversion")
                                    : QStringLiteral("pragma user_version"))
                 .toInt(),
             1);
    dm.writeOrThrow(server ? QStringLiteral("update xt_schemaversion set version=0")
                           : QStringLiteral("pragma user_version=0"));
    // Each row gives indate and outdate as written, then as expected after the upgrade: a
    // one-digit hour is padded, a 'T' separator becomes a space, a date alone gains 00:00:00, an
    // empty string becomes null, and "later" stays as it is.
    const QList<QStringList> rows{
        {"2026-12-13 00:00", "2026-12-14 12:00", "2026-12-13 00:00:00", "2026-12-14 12:00:00"},
        {"2026-12-13 9:05", "<null>", "2026-12-13 09:05:00", "<null>"},
        {"2026-12-13T07:30:15", "2026-12-13", "2026-12-13 07:30:15", "2026-12-13 00:00:00"},
        {"2026-12-13 10:00:00", "", "2026-12-13 10:00:00", "<null>"},
        {"later", "2026-12-15 11:00", "later", "2026-12-15 11:00:00"},
    };
    // Turns the "<null>" marker into a null QVariant so the insert stores a real null.
    const auto value = [](const QString &t) { return t == QLatin1String("<null>") ? QVariant() : QVariant(t); };
    for (int i = 0; i < rows.size(); ++i) {
        // Lines are inserted directly, so the save's own time handling never touches them.
        dm.writeOrThrow(QStringLiteral("insert into ss_saledetail(saledetailid,saleid,tablecode,indate,outdate)"
                                       "values(?,1,'101',?,?)"),
                        {i + 1, value(rows.at(i).at(0)), value(rows.at(i).at(1))});
    }
    // At version 0 the rewrite step runs over all five lines.
    Schema::RunUpgradeSteps(dm);
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(row(dm, QStringLiteral("select indate,outdate from ss_saledetail where saledetailid=?"), {i + 1}),
                 (QStringList{rows.at(i).at(2), rows.at(i).at(3)}));
    }
    // Done once: a later run leaves even a line written as typed alone.
    dm.writeOrThrow(QStringLiteral("update ss_saledetail set outdate='2026-12-20 9:00' where saledetailid=1"));
    Schema::RunUpgradeSteps(dm);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select outdate from ss_saledetail where saledetailid=1")).toString(),
             QString("2026-12-20 9:00"));
    // Counts lines whose indate has exactly the stored form, with a regular expression on
    // PostgreSQL and glob on SQLite; four of five qualify, "later" does not.
    const QString canonical = server
        ? QStringLiteral("select count(*) from ss_saledetail where indate ~ "
                         "'^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$'")
        : QStringLiteral("select count(*) from ss_saledetail where indate glob "
                         "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'");
    QCOMPARE(f.scalarOrThrow(canonical).toInt(), 4);
    // The upgrade leaves the version at 1.
    QCOMPARE(f.scalarOrThrow(server ? QStringLiteral("select version from xt_schemaversion")
                                    : QStringLiteral("pragma user_version"))
                 .toInt(),
             1);
}

// Removes pieces that older data lacks, runs the upgrade steps and checks they are recreated, then
// runs them again while another connection holds an open write transaction.
void TestReceiptSave::upgradeStepsMakeOnlyWhatIsMissing()
{
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    const bool server = dm.backend() == Backend::Postgresql;
    // In LIKE '_' matches any character, so it is escaped with a backslash to keep only names
    // really starting with "ix_"; PostgreSQL takes backslash as its default escape, SQLite needs
    // the escape clause.
    const auto indexes = [&] {
        QStringList names = test::TextColumn(
            dm,
            server ? QStringLiteral("select indexname from pg_indexes where schemaname=current_schema() "
                                    "and indexname like 'ix\\_%'")
                   : QStringLiteral("select name from sqlite_master where type='index' and name like 'ix\\_%' "
                                    "escape '\\'"));
        names.sort();
        return names;
    };
    const auto hasTable = [&](const QString &table) {
        return f
            .scalarOrThrow(server ? QStringLiteral("select count(*) from information_schema.tables "
                                                   "where table_schema=current_schema() and table_name=?")
                                  : QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"),
                           {table})
            .toInt();
    };
    // Index names as a new file delivers them, the state the upgrade must restore.
    const QStringList delivered = indexes();
    QVERIFY(delivered.contains(QStringLiteral("ix_ss_saledetail_room_sums")));

    // Data from an earlier version: an index, the backup log and a setting row missing.
    dm.writeOrThrow(QStringLiteral("drop index ix_ss_saledetail_room_sums"));
    dm.writeOrThrow(QStringLiteral("drop index ix_ss_sale_billdate"));
    dm.writeOrThrow(QStringLiteral("drop table xt_baklog"));
    dm.writeOrThrow(QStringLiteral("delete from xt_accountset where accountsetid=17"));
    // ... and made before the version was kept.
    dm.writeOrThrow(server ? QStringLiteral("drop table xt_schemaversion") : QStringLiteral("pragma user_version=0"));
    // This run must restore version 1, both indexes, the backup log table and setting row 17 with
    // key sync_ys2ss.
    Schema::RunUpgradeSteps(dm);
    QCOMPARE(f.scalarOrThrow(server ? QStringLiteral("select version from xt_schemaversion")
                                    : QStringLiteral("pragma user_version"))
                 .toInt(),
             1);
    QCOMPARE(indexes(), delivered);
    QCOMPARE(hasTable(QStringLiteral("xt_baklog")), 1);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select cfgkey from xt_accountset where accountsetid=17")).toString(),
             QStringLiteral("sync_ys2ss"));
    // A row in the recreated table lets the next run show it keeps the table, as the count of 1
    // afterwards confirms.
    dm.writeOrThrow(QStringLiteral("insert into xt_baklog(baklogid,accountname,bakdate,bakfile,operator)"
                                   "values(1,'a','2026-12-01 10:00:00','f.zip','admin')"));

    // Logging in while another desk is in the middle of a save: the steps find everything in
    // place and wait for none of its tables.
    TShareDM1 other(QStringLiteral("OtherDesk"));
    other.connect(dm.source());
    other.beginTransaction();
    other.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billcode)values(900,'SK-900')"));
    other.writeOrThrow(QStringLiteral("insert into ss_saledetail(saledetailid,saleid,tablecode)values(900,900,'101')"));
    // lock_timeout makes PostgreSQL raise an error after one second of waiting for a lock instead
    // of waiting for a commit that only comes after the run.
    if (server)
        dm.writeOrThrow(QStringLiteral("set lock_timeout='1s'"));
    Schema::RunUpgradeSteps(dm);
    if (server)
        dm.writeOrThrow(QStringLiteral("reset lock_timeout"));
    // The other desk's row survives the run, so the steps left its transaction alone.
    other.commit();
    QCOMPARE(indexes(), delivered);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from xt_baklog")).toInt(), 1);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from ss_sale where saleid=900")).toInt(), 1);
}

// Supplies main with a QCoreApplication and no GUI, then runs every test slot of TestReceiptSave.
QTEST_GUILESS_MAIN(TestReceiptSave)
#include "tst_ReceiptSave.moc"
