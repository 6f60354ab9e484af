/*
 * Checks the entry-screen rules that need no widgets: the stay length from check-in and check-out
 * texts, a line amount from the quantity × price formula, the amount due from fees, deposit and
 * discount, grid sums, captions read from g_config, bill-number replacement on a mode switch, and
 * whether a printed receipt may be modified. Each data-driven slot pairs a _data method that adds
 * columns and rows with a body that QFETCHes them, so every row runs through the same body on its
 * own. Slots that touch the database build their own test::DataFolderFixture.
 */
#include "TestSupport.h"

#include "codes/BillNumbers.h"
#include "receipts/EntryRules.h"
#include "store/Settings.h"

#include <QtTest>

using namespace qelvo;

// What the entry screens compute while the operator types.
class TestEntryRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stayQuantity_data();
    void stayQuantity();
    void lineAmount_data();
    void lineAmount();
    void amountDue_data();
    void amountDue();
    void gridSumSkipsRowsWithoutRoomOrAmount();
    void captionsFollowTheBillQueryLayout();
    void switchReplacesOnlyAUsedBillNumber();
    void printedReceiptModify_data();
    void printedReceiptModify();
};

void TestEntryRules::stayQuantity_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::addColumn<bool>("calchours");
    QTest::addColumn<int>("expected"); // -999: nothing
    // Counts calendar days, not 24-hour periods: 14:00 on the 1st to 12:00 on the 3rd is only 46
    // hours, yet the expected quantity is 2.
    QTest::newRow("two nights") << "2024-03-01 14:00"
                                << "2024-03-03 12:00" << false << 2;
    // With calchours set, dates that differ are still counted in days: the two minutes across
    // midnight give 1, not 0 hours.
    QTest::newRow("days ignore hours") << "2024-03-01 23:59"
                                       << "2024-03-02 00:01" << true << 1;
    // A stay within one day, counted without calchours, is one unit and never zero.
    QTest::newRow("same day") << "2024-03-01 10:00"
                              << "2024-03-01 15:30" << false << 1;
    // By hours the count is truncated: 5 h 30 min gives 5, and the next row's 59 minutes give 0.
    QTest::newRow("same day by hours") << "2024-03-01 10:00"
                                       << "2024-03-01 15:30" << true << 5;
    QTest::newRow("under an hour") << "2024-03-01 10:00"
                                   << "2024-03-01 10:59" << true << 0;
    // Reversed times still give a value: the 5th back to the 2nd is -3, so StayQuantity leaves it
    // to the caller to refuse a negative quantity.
    QTest::newRow("check-out before check-in") << "2024-03-05 12:00"
                                               << "2024-03-02 12:00" << false << -3;
    // Backwards within one day keeps the sign of the one-unit rule: -1 days, or -5 when counting 5
    // h 30 min by hours.
    QTest::newRow("same day backwards") << "2024-03-01 15:00"
                                        << "2024-03-01 10:00" << false << -1;
    QTest::newRow("same day backwards by hours") << "2024-03-01 15:30"
                                                 << "2024-03-01 10:00" << true << -5;
    QTest::newRow("seconds accepted") << "2024-03-01 14:00:00"
                                      << "2024-03-02 12:00:00" << false << 1;
    // 2024 is a leap year, so 28 February to 1 March spans two days.
    QTest::newRow("month end") << "2024-02-28 12:00"
                               << "2024-03-01 12:00" << false << 2;
    // A date without a time, unparsable text, empty text and a day that does not exist all give no
    // value at all, not 0.
    QTest::newRow("not a time") << "2024-03-01"
                                << "2024-03-02 12:00" << false << -999;
    QTest::newRow("garbage") << "abc"
                             << "2024-03-02 12:00" << false << -999;
    QTest::newRow("empty") << ""
                           << "" << false << -999;
    QTest::newRow("impossible date") << "2024-02-30 10:00"
                                     << "2024-03-02 12:00" << false << -999;
}

void TestEntryRules::stayQuantity()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QFETCH(bool, calchours);
    QFETCH(int, expected);
    const std::optional<int> qty = StayQuantity(in, out, calchours);
    // has_value must agree with the sentinel, so a missing result cannot pass for a real 0 and a
    // real 0 cannot pass for a missing one.
    QCOMPARE(qty.has_value(), expected != -999);
    if (qty)
        QCOMPARE(*qty, expected);
}

void TestEntryRules::lineAmount_data()
{
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("expected"); // "-": left unchanged
    QTest::newRow("plain") << "2"
                           << "188"
                           << "376.00";
    // 3 × 33.3355 = 100.0065, which rounds to 100.01 at two places.
    QTest::newRow("decimals round") << "3"
                                    << "33.3355"
                                    << "100.01";
    // An operand that is not a number counts as 0, so the amount becomes 0.00 rather than staying
    // unchanged; only a broken formula leaves it alone.
    QTest::newRow("price not a number") << "2"
                                        << "abc"
                                        << "0.00";
    QTest::newRow("quantity empty") << ""
                                    << "188"
                                    << "0.00";
    // A negative stay gives a negative amount: -2 × 100 = -200.00.
    QTest::newRow("negative stay") << "-2"
                                   << "100"
                                   << "-200.00";
    // Blanks around the quantity do not stop it from parsing: 2 × 10 = 20.00.
    QTest::newRow("blanks around") << " 2 "
                                   << "10"
                                   << "20.00";
}

void TestEntryRules::lineAmount()
{
    QFETCH(QString, qty);
    QFETCH(QString, price);
    QFETCH(QString, expected);
    // amtpoint is set in each row because the result text uses it as its number of decimal places:
    // with 2, 376 is written 376.00.
    Settings().amtpoint = 2;
    // The formula is given with the field names as text; the result is optional so that a formula
    // error can be told apart from a zero amount.
    const std::optional<QString> amount = LineAmountText(QStringLiteral("数量*单价"), qty, price);
    QCOMPARE(amount.value_or(QStringLiteral("-")), expected);
    // A formula that cannot be evaluated leaves the amount alone.
    QVERIFY(!LineAmountText(QStringLiteral("数量*(单价"), qty, price).has_value());
}

void TestEntryRules::amountDue_data()
{
    QTest::addColumn<double>("amt");
    QTest::addColumn<QStringList>("texts"); // fees, deposit, discount
    QTest::addColumn<QString>("expected");
    // 300 + 10 fees + 100 deposit − 5 discount = 405.00: the deposit is added to the amount due,
    // not taken off.
    QTest::newRow("deposit is added") << 300.0 << QStringList{"10", "100", "5"} << "405.00";
    // Once the fees fail to parse, deposit and discount are dropped too, leaving the bare 300.00.
    QTest::newRow("fees not a number zeroes the rest") << 300.0 << QStringList{"x", "100", "5"} << "300.00";
    // An empty deposit stops the sum there: 300 + 10 = 310.00, and the discount of 5 is not taken
    // off either.
    QTest::newRow("deposit not a number keeps fees") << 300.0 << QStringList{"10", "", "5"} << "310.00";
    // Only the discount fails, so only it is dropped: 300 + 10 + 100 = 410.00.
    QTest::newRow("discount not a number") << 300.0 << QStringList{"10", "100", "五"} << "410.00";
    // 0.1 + 0.2 is slightly above 0.3 in binary; the two-place text still reads 0.30.
    QTest::newRow("binary noise") << 0.1 << QStringList{"0.2", "0", "0"} << "0.30";
}

void TestEntryRules::amountDue()
{
    QFETCH(double, amt);
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    Settings().amtpoint = 2;
    QCOMPARE(AmountDue(amt, texts[0], texts[1], texts[2]), expected);
    // One room: quantity 2 × 150, fees 20, deposit 100, discount 10.
    QCOMPARE(AmountDueOneRoom("2", "150", "20", "100", "10"), QString("410.00"));
    // A price that is not a number zeroes the whole one-room amount, fees and deposit included,
    // unlike AmountDue, which keeps the parts before the first failure.
    QCOMPARE(AmountDueOneRoom("2", "abc", "20", "100", "10"), QString("0.00"));
    QCOMPARE(AmountTextOrZero("12.5"), QString("12.5"));
    // A thousands separator makes the text fail to parse, so it becomes "0"; a text that parses
    // comes back exactly as typed, not reformatted.
    QCOMPARE(AmountTextOrZero("1,000"), QString("0"));
}

void TestEntryRules::gridSumSkipsRowsWithoutRoomOrAmount()
{
    // Only the first and fourth rows have both a room and a numeric amount; an empty room, an
    // empty amount and "abc" are each skipped.
    const QList<GridAmount> rows{{"101", "100.10"}, {"", "500"}, {"102", ""}, {"103", "200.20"}, {"104", "abc"}};
    // 100.10 + 200.20 = 300.3; QCOMPARE on doubles is fuzzy, so the last binary bits of the sum
    // may differ from the literal.
    QCOMPARE(SumLineAmounts(rows), 300.3);
}

void TestEntryRules::captionsFollowTheBillQueryLayout()
{
    test::DataFolderFixture f;
    // Renames the customer column only in the bill-query grid's rows of g_config; the entry labels
    // are expected to follow that caption.
    f.dm().writeOrThrow(
        "update g_config set colcaption='宾客' where gridname='单据查询主表' and defaultcaption='客户名称'");
    EntryCaptions captions;
    captions.load(f.dm());
    // labelFor adds a full-width colon to the caption; a column that was not renamed keeps its
    // default caption.
    QCOMPARE(captions.labelFor("客户名称"), QString("宾客："));
    QCOMPARE(captions.labelFor("押金"), QString("押金："));
    // An unknown key comes back as the key itself, not as an empty text.
    QCOMPARE(captions.captionFor("不存在的列"), QString("不存在的列"));

    // The entry grid's column list comes from the same data file; its first key is 序.
    const QList<EntryGridColumn> columns = LoadEntryGridColumns(f.dm());
    QVERIFY(!columns.isEmpty());
    QCOMPARE(columns.first().key, QString("序"));
}

void TestEntryRules::switchReplacesOnlyAUsedBillNumber()
{
    test::DataFolderFixture f;
    const QString code = NextCode(f.dm(), 4);
    // A code no sale uses yet is returned unchanged, so a switch keeps the number already shown.
    QCOMPARE(BillCodeForSwitch(f.dm(), code), code);
    // A sale with that code makes it used; from then on the switch hands out a different code, the
    // same one NextCode proposes next.
    f.dm().writeOrThrow("insert into ss_sale(saleid,billtype,billcode) values(1,0,?)", {code});
    const QString fresh = BillCodeForSwitch(f.dm(), code);
    QVERIFY(fresh != code);
    QCOMPARE(fresh, NextCode(f.dm(), 4));

    // StoreReceiptSample writes 1 or 0 into cfgvalues of the xt_accountset row that is read back
    // here, so the choice is kept in the data file.
    QVERIFY(StoreReceiptSample(f.dm(), true));
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=4").toString(), QString("1"));
    QVERIFY(StoreReceiptSample(f.dm(), false));
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=4").toString(), QString("0"));
}

void TestEntryRules::printedReceiptModify_data()
{
    QTest::addColumn<int>("printqty");
    QTest::addColumn<bool>("printedit");
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<int>("rule");
    // The enum is carried as int so the data table needs no metatype declaration for
    // PrintedReceiptEdit.
    const int allowed = int(PrintedReceiptEdit::Allowed);
    const int ask = int(PrintedReceiptEdit::AskFirst);
    const int refused = int(PrintedReceiptEdit::Refused);
    // A receipt never printed may be modified whatever the lock setting and role.
    QTest::newRow("never printed, locked, clerk") << 0 << true << false << allowed;
    // -1 means no row is inserted, so the count read back is 0 and the edit is allowed like an
    // unprinted one.
    QTest::newRow("receipt gone") << -1 << true << false << allowed;
    // Once printed, the operator is asked when the print lock is off, or when it is on and the
    // operator is an administrator.
    QTest::newRow("printed, not locked, clerk") << 1 << false << false << ask;
    QTest::newRow("printed, locked, administrator") << 3 << true << true << ask;
    // Only a printed receipt under the lock with a clerk is refused.
    QTest::newRow("printed, locked, clerk") << 1 << true << false << refused;
}

// Modifying a printed receipt, with the print count read from the receipt itself.
void TestEntryRules::printedReceiptModify()
{
    QFETCH(int, printqty);
    QFETCH(bool, printedit);
    QFETCH(bool, administrator);
    QFETCH(int, rule);
    test::DataFolderFixture f;
    // For the -1 row nothing is inserted, so ReceiptPrintCount reads a receipt that does not
    // exist.
    if (printqty >= 0)
        f.dm().writeOrThrow("insert into ss_sale(saleid,billtype,billcode,printqty) values(7,0,'SK7',?)", {printqty});
    const int count = ReceiptPrintCount(f.dm(), 7);
    // qMax folds the missing receipt's -1 into the expected count of 0.
    QCOMPARE(count, qMax(printqty, 0));
    const PrintedReceiptEdit result = PrintedReceiptEditRule(count, printedit, administrator);
    QCOMPARE(int(result), rule);
    const QString text = PrintedReceiptEditText(result);
    // Allowed carries no message; each of the other two results maps to one fixed text.
    if (result == PrintedReceiptEdit::Allowed)
        QVERIFY(text.isEmpty());
    else if (result == PrintedReceiptEdit::AskFirst)
        QCOMPARE(text, QString("单据已被打印，是否确定再次修改？"));
    else
        QCOMPARE(text,
                 QString("单据已被打印，不能修改单据，操作被阻止！原因：您没有此项权限！建议：请用管理员权限登陆！"));
}

QTEST_GUILESS_MAIN(TestEntryRules)
#include "tst_EntryRules.moc"
