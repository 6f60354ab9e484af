/*
 * Tests the numbering of bills: NextSerial turns the greatest code in use into the next serial of
 * a given width, and NextCode builds the next code of a numbered rule from its xt_billconfig row,
 * a date and the codes already stored. Each test takes a data folder from test::DataFolderFixture
 * with the delivered rules seeded. It then rewrites a rule row with setRule or a plain update,
 * fills ss_sale or a code table, and compares NextCode against hand-traced numbers. A seeded
 * random test uses literalRuleNumber, a replay of the rule's own maximum statement, as a
 * reference. Later tests cover the tail indexes kept for rules with one serial over the table,
 * receipts saved through SaveReceipt, and the stored highest numbers that keep deleted codes from
 * being issued again.
 */
#include "TestSupport.h"

#include "codes/BillNumbers.h"
#include "receipts/Receipt.h"
#include "receipts/SystemSettings.h"
#include "schema/Schema.h"
#include "store/SqlLike.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>

using namespace qelvo;

namespace {

// Fixed day for the tests that pass it, so the seeded receipts rule gives the prefix
// "SK-20240305-"; the tests that save through SaveReceipt use the current date instead.
const QDate kToday(2024, 3, 5);

// Mirrors the editable xt_billconfig columns; setRule binds the fields in this order. The length
// of startno is the serial width, so "0001" means width 4.
struct Rule
{
    QString mark;
    QString codetype;
    QString separator;
    QString startno;
    // When set, the separator also goes between the date parts: "SK-2024-03-05-001" instead of
    // "SK-20240305-001".
    bool dateseparator;
    // When set, the serial runs per prefix, so only codes that start with the day's prefix count.
    // When clear, one serial runs over the last width characters of every code in the table.
    bool notype;
};

// Overwrites every rule column of the row whose billconfigid is id; the two flags are stored as 1
// and 0.
void setRule(TShareDM1 &dm, int id, const Rule &r)
{
    dm.writeOrThrow(QStringLiteral("update xt_billconfig set billmark=?,codetype=?,separator=?,startno=?,"
                                   "dateseparator=?,notype=? where billconfigid=?"),
                    {r.mark, r.codetype, r.separator, r.startno, r.dateseparator ? 1 : 0, r.notype ? 1 : 0, id});
}

void addReceipt(TShareDM1 &dm, const QString &billcode)
{
    // The next saleid is the greatest plus one, or 1 on an empty table, so rows can be added with
    // a code alone. That code may be null.
    const qint64 id = dm.scalarOrThrow(QStringLiteral("select coalesce(max(saleid),0)+1 from ss_sale")).toLongLong();
    dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billcode) values(?,?)"), {id, billcode});
}

// The rule's own maximum statement, as written for the rule (the tail after the prefix of
// every number that holds the prefix anywhere; the last width characters of every number;
// the greatest number), and the number it gives; empty when its tail cannot be read.
QString literalRuleNumber(TShareDM1 &dm, const QString &prefix, int width, bool notype, bool prefixAnywhere)
{
    // The prefix length is counted in code points, the unit SQL substr counts in, so the tail
    // starts just after a mark such as "收据".
    const int length = int(prefix.toUcs4().size());
    // The same statement on the server: there an expression over a citext column is plain
    // text, and substr() takes no count from the end.
    const bool server = dm.backend() == Backend::Postgresql;
    // This stays null when no row matches. It then reaches NextSerial as an empty string, which
    // gives the first serial, e.g. "0001" at width 4.
    QVariant max;
    // Without a prefix the whole code is compared as text, so "12" beats "0005" and the rule gives
    // "0013".
    if (prefix.isEmpty()) {
        max = dm.scalarOrThrow("select max(billcode) as maxbillcode from ss_sale");
    } else if (notype) {
        // Per-prefix serial: the tail starts one character past the prefix, in every code the LIKE
        // pattern matches. The escape clause makes "_" and "%" in a mark match only themselves.
        // lower() and nocase make "sk-…" and "SK-…" rank alike.
        max = dm.scalarOrThrow(QString(server ? "select max(lower(substr(billcode,%1))) as maxbillcode from ss_sale "
                                                "where billcode like ?"
                                              : "select max(substr(billcode,%1) collate nocase) as maxbillcode "
                                                "from ss_sale where billcode like ?")
                                       .arg(length + 1)
                                   + QLatin1String(kLikeEscape),
                               {prefixAnywhere ? LikeContains(prefix) : EscapeLike(prefix) + "%"});
    } else {
        // One serial over the table: the last width characters of every code, taken with right()
        // on the server and a negative start on SQLite. At width 6, "OLD-000050" gives "000050".
        max = dm.scalarOrThrow(QString(server ? "select max(lower(right(billcode,%1))) as maxbillcode from ss_sale"
                                              : "select max(substr(billcode,-%1) collate nocase) as maxbillcode "
                                                "from ss_sale")
                                   .arg(width));
    }
    // NextSerial throws BillNumberError when the maximum has no digits to read, e.g. "000A". The
    // empty result tells the caller to skip its comparison for that table.
    try {
        return prefix + NextSerial(max.isNull() ? QString() : max.toString(), width);
    } catch (const BillNumberError &) {
        return QString();
    }
}

bool billCodeHeld(TShareDM1 &dm, const QString &code)
{
    // True when at least one row carries the code under the column's own equality.
    return dm.scalarOrThrow("select count(*) from ss_sale where billcode=?", {code}).toLongLong() > 0;
}

// Numbers of the rule around the day, and what people type by hand beside them.
QStringList randomCodes(QRandomGenerator &random, const BillNumberRule &rule, const QDate &today)
{
    // Random rows mix regular numbers of random days with lowercased, suffixed, prefixed, cut,
    // foreign, null and short codes, so both readable and unreadable tails occur.
    QStringList codes;
    const int width = rule.startno.size();
    // One draw in ten overflows the width and one in ten is a short unpadded number. The rest have
    // width digits with zero padding.
    const auto serial = [&] {
        const int kind = random.bounded(10);
        // top is 10^width, e.g. 10000 at width 4, so the padded case gives 1 to 9999 and the
        // overflow case 10000 to 10019.
        const qulonglong top = qulonglong(std::pow(10.0, width));
        if (kind == 0)
            return QString::number(top + random.bounded(20)); // past the width
        if (kind == 1)
            return QString::number(random.bounded(1, 99)); // typed short
        return QString::number(random.bounded(quint64(1), top)).rightJustified(width, '0');
    };
    // A count of zero is allowed and leaves the round with an empty table.
    const int count = random.bounded(0, 40);
    for (int i = 0; i < count; ++i) {
        // One day in three is today, so the per-prefix branch often finds its own numbers. The
        // other days reach up to 799 days back, across month and year changes.
        const QDate day = random.bounded(3) == 0 ? today : today.addDays(-random.bounded(0, 800));
        const QString regular = BillNumberPrefix(rule, day) + serial();
        // Cases 8 to 13 fall to the default, so six draws in fourteen keep the regular number.
        switch (random.bounded(14)) {
        case 0: codes << regular.toLower(); break;
        // A trailing letter leaves NextSerial no digits to read.
        case 1: codes << regular + QChar('A' + random.bounded(26)); break;
        // Holds the prefix further in, the case the random test compares against the starts-with
        // statement.
        case 2: codes << "X-" + regular; break;
        case 3: codes << QString::number(random.bounded(1, 10000)); break;
        case 4: codes << QStringLiteral("张三%1").arg(random.bounded(100)); break;
        case 5: codes << "VIP" + serial(); break;
        // Keeps 1 up to all characters, so the cut can end inside the mark, the date or the
        // serial.
        case 6: codes << regular.left(random.bounded(1, regular.size() + 1)); break;
        case 7: codes << QString(); break; // null
        default: codes << regular;
        }
    }
    return codes;
}

} // namespace

// Each private slot runs as a test function; a slot ending in _data feeds rows to the slot of the
// same name.
class TestBillNumbers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nextSerial_data();
    void nextSerial();
    void receiptNumbers_data();
    void receiptNumbers();
    void datePatterns_data();
    void datePatterns();
    void serialRestartsWithTheDate();
    void seededRulesNumberTheirTables();
    void handTypedCodesNeitherRepeatNorFail_data();
    void handTypedCodesNeitherRepeatNorFail();
    void ruleChangesTakeEffectAtOnce();
    void seesUncommittedRowsOfTheCaller();
    void missingRuleIsADatabaseError();
    void agreesWithTheRuleStatementOnRandomTables();
    void tailIndexesFollowTheRules();
    void deletedNumbersAreNotIssuedAgain_data();
    void deletedNumbersAreNotIssuedAgain();
    void upgradeKeepsTheNumbersInUse();
};

void TestBillNumbers::nextSerial_data()
{
    QTest::addColumn<QString>("max");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected"); // empty: the conversion fails
    QTest::newRow("nothing in use") << "" << 4 << "0001";
    QTest::newRow("zero") << "0000" << 4 << "0001";
    // "12" is shorter than the width; its value is read and padded, so 12+1 becomes "0013".
    QTest::newRow("short text padded") << "12" << 4 << "0013";
    // Only the last four characters count: "0009" gives "0010".
    QTest::newRow("whole number") << "SK-20240305-0009" << 4 << "0010";
    QTest::newRow("only last width characters") << "0120" << 4 << "0121";
    // An overflow is not cut back: 9999+1 gives the five digits "10000".
    QTest::newRow("overflow to five digits") << "9999" << 4 << "10000";
    // The last four characters of "10000" are "0000", which reads as 0, so the next is "0001".
    QTest::newRow("after overflow the last four count") << "10000" << 4 << "0001";
    QTest::newRow("width 2") << "" << 2 << "01";
    QTest::newRow("width 8 overflow") << "99999999" << 8 << "100000000";
    // Letters before the trailing digits are passed over: "ab12" reads as 12.
    QTest::newRow("digits after letters") << "ab12" << 4 << "0013";
    // A tail that ends in a letter has no trailing digits and throws.
    QTest::newRow("ends in a letter") << "12ab" << 4 << "";
    QTest::newRow("single letter padded") << "x" << 2 << "";
    // Only ASCII digits count; full-width ones throw.
    QTest::newRow("full-width digits") << "１２" << 4 << "";
}

void TestBillNumbers::nextSerial()
{
    QFETCH(QString, max);
    QFETCH(int, width);
    QFETCH(QString, expected);
    // An empty expected value turns the row from a comparison into a check for BillNumberError.
    if (expected.isEmpty())
        QVERIFY_THROWS_EXCEPTION(BillNumberError, NextSerial(max, width));
    else
        QCOMPARE(NextSerial(max, width), expected);
}

void TestBillNumbers::receiptNumbers_data()
{
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("codetype");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("startno");
    QTest::addColumn<bool>("notype");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    const QString ymd = QStringLiteral("年月日");
    const QString custom = QStringLiteral("自定义");
    // Today's number and another day's. The per-prefix serial sees only "0009"; the table-wide one
    // sees the greater tail "0120".
    const QStringList mixed{"SK-20240305-0009", "SK-20240304-0120"};

    // On an empty table the serial is the start number itself.
    QTest::newRow("empty table") << "SK" << ymd << "-"
                                 << "0001" << true << QStringList{} << "SK-20240305-0001";
    QTest::newRow("only today's prefix counts") << "SK" << ymd << "-"
                                                << "0001" << true << mixed << "SK-20240305-0010";
    QTest::newRow("one serial over the table") << "SK" << ymd << "-"
                                               << "0001" << false << mixed << "SK-20240305-0121";
    // Past 9999 the serial grows to five digits instead of wrapping.
    QTest::newRow("serial overflow") << "SK" << ymd << "-"
                                     << "0001" << true << QStringList{"SK-20240305-9999"} << "SK-20240305-10000";
    // A greatest tail that cannot be read gives the next free number of the rule.
    QTest::newRow("tail ends in a letter")
        << "SK" << ymd << "-"
        << "0001" << true << QStringList{"SK-20240305-0003", "SK-20240305-000A"} << "SK-20240305-0004";
    // Table-wide, the tail "al-X" of "manual-X" is the greatest and cannot be read. No number of
    // today is in use, so today's first serial comes.
    QTest::newRow("any number ends in a letter")
        << "SK" << ymd << "-"
        << "0001" << false << QStringList{"SK-20240301-0003", "manual-X"} << "SK-20240305-0001";
    // The same unreadable greatest tail, but today's "0012" is held, so numbering goes on at
    // "0013".
    QTest::newRow("any number ends in a letter, today's in use")
        << "SK" << ymd << "-"
        << "0001" << false << QStringList{"SK-20240305-0003", "SK-20240305-0012", "manual-X"} << "SK-20240305-0013";
    // The rule's number is already held: the next free one.
    QTest::newRow("serial past 9999") << "SK" << ymd << "-"
                                      << "0001" << true << QStringList{"SK-20240305-9999", "SK-20240305-10000"}
                                      << "SK-20240305-10001";
    // The table-wide maximum is "BC12" from "ABC12", which ranks above "0013" as text and reads as
    // 12. "0013" is held, so the next free is "0014".
    QTest::newRow("hand-typed tail below a number in use")
        << "SK" << ymd << "-"
        << "0001" << false << QStringList{"SK-20240305-0013", "ABC12"} << "SK-20240305-0014";
    // "000x" is the greatest tail and cannot be read. "sk-20240305-0001" holds the first serial
    // despite its letter case, so "0002" comes.
    QTest::newRow("held in another letter case")
        << "SK" << ymd << "-"
        << "0001" << true << QStringList{"sk-20240305-0001", "SK-20240305-000x"} << "SK-20240305-0002";
    // Per-prefix serial: another day's unreadable tail lies outside today's prefix and is ignored.
    QTest::newRow("letter in another day's number")
        << "SK" << ymd << "-"
        << "0001" << true << QStringList{"SK-20240301-000X", "SK-20240305-0002"} << "SK-20240305-0003";
    // Only codes that start with the prefix count, so "XSK-20240305-0100" does not lift the serial
    // to 0101.
    QTest::newRow("prefix anywhere in the number")
        << "SK" << ymd << "-"
        << "0001" << true << QStringList{"XSK-20240305-0100", "SK-20240305-0009"} << "SK-20240305-0010";
    // A one-character code is its own whole tail: 7+1, padded to "0008".
    QTest::newRow("short hand-typed number") << "SK" << ymd << "-"
                                             << "0001" << false << QStringList{"7"} << "SK-20240305-0008";
    QTest::newRow("width 8") << "SK" << ymd << "-"
                             << "00000001" << true << QStringList{"SK-20240305-00000041"} << "SK-20240305-00000042";

    // No prefix: the text maximum of whole numbers, not the numeric one.
    for (bool notype : {false, true}) {
        // With an empty prefix notype changes nothing. The text maximum "12" beats "0005" and
        // gives "0013".
        QTest::addRow("custom, text maximum 12 (notype %d)", int(notype))
            << "" << custom << ""
            << "0001" << notype << QStringList{"0005", "12"} << "0013";
    }
    QTest::newRow("custom, empty table") << "" << custom << ""
                                         << "001" << false << QStringList{} << "001";
    // The mark alone is the prefix, so only "R041" counts and "R042" comes.
    QTest::newRow("custom, mark only") << "R" << custom << ""
                                       << "001" << true << QStringList{"R041", "X099"} << "R042";
    // Table-wide, the last three characters are "041" and "099", so the next is "R100", which
    // still fits width 3.
    QTest::newRow("custom, mark only, over the table") << "R" << custom << ""
                                                       << "001" << false << QStringList{"R041", "X099"} << "R100";

    // Codes compare without regard to letter case, like the column.
    QTest::newRow("case of letters ignored") << "X" << custom << "-"
                                             << "0001" << false << QStringList{"X-a009", "X-B001"} << "X-0002";
    // Wildcard characters in the mark are plain characters.
    QTest::newRow("underscore in the mark")
        << "S_" << ymd << "-"
        << "0001" << true << QStringList{"SA-20240305-0050", "S_-20240305-0003"} << "S_-20240305-0004";
    // Without the escape, "%" would let "SA-20240305-0050" match and give "0051".
    QTest::newRow("percent in the mark") << "S%" << ymd << "-"
                                         << "0001" << true << QStringList{"SA-20240305-0050", "S%-20240305-0003"}
                                         << "S%-20240305-0004";
    // "收条" shares only its first character with the mark and does not count.
    QTest::newRow("chinese mark") << "收据" << ymd << "-"
                                  << "0001" << true << QStringList{"收据-20240305-0011", "收条-20240305-0050"}
                                  << "收据-20240305-0012";
}

void TestBillNumbers::receiptNumbers()
{
    QFETCH(QString, mark);
    QFETCH(QString, codetype);
    QFETCH(QString, separator);
    QFETCH(QString, startno);
    QFETCH(bool, notype);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);

    test::DataFolderFixture f;
    // Each row gets its own fixture, so no row sees another's receipts. The date separator stays
    // off here.
    setRule(f.dm(), RuleReceipts, {mark, codetype, separator, startno, false, notype});
    for (const QString &code : existing)
        addReceipt(f.dm(), code);
    QCOMPARE(NextCode(f.dm(), RuleReceipts, kToday), expected);
}

void TestBillNumbers::datePatterns_data()
{
    QTest::addColumn<QString>("codetype");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("dateseparator");
    QTest::addColumn<QString>("expected");

    QTest::newRow("年") << "年"
                        << "-" << false << "SK-2024-001";
    QTest::newRow("年, date separator") << "年"
                                        << "-" << true << "SK-2024-001";
    QTest::newRow("年月") << "年月"
                          << "-" << false << "SK-202403-001";
    QTest::newRow("年月, date separator") << "年月"
                                          << "-" << true << "SK-2024-03-001";
    QTest::newRow("月年") << "月年"
                          << "-" << false << "SK-032024-001";
    QTest::newRow("月年, date separator") << "月年"
                                          << "-" << true << "SK-03-2024-001";
    QTest::newRow("年月日") << "年月日"
                            << "-" << false << "SK-20240305-001";
    QTest::newRow("年月日, date separator") << "年月日"
                                            << "-" << true << "SK-2024-03-05-001";
    QTest::newRow("月日年") << "月日年"
                            << "-" << false << "SK-03052024-001";
    QTest::newRow("月日年, date separator") << "月日年"
                                            << "-" << true << "SK-03-05-2024-001";
    // The custom pattern carries no date, only mark and separator, whether or not the date
    // separator is set.
    QTest::newRow("自定义") << "自定义"
                            << "-" << false << "SK-001";
    QTest::newRow("自定义, date separator") << "自定义"
                                            << "-" << true << "SK-001";
    // An unknown pattern is numbered like the custom one.
    QTest::newRow("unknown pattern") << "其他"
                                     << "-" << true << "SK-001";
    QTest::newRow("point separator") << "年月日"
                                     << "." << true << "SK.2024.03.05.001";
    // An empty separator joins mark, date parts and serial directly.
    QTest::newRow("no separator") << "年月日"
                                  << "" << true << "SK20240305001";
}

void TestBillNumbers::datePatterns()
{
    QFETCH(QString, codetype);
    QFETCH(QString, separator);
    QFETCH(bool, dateseparator);
    QFETCH(QString, expected);

    test::DataFolderFixture f;
    // Start number "001" gives width 3, and the serial runs per prefix.
    setRule(f.dm(), RuleReceipts, {"SK", codetype, separator, "001", dateseparator, true});
    QCOMPARE(NextCode(f.dm(), RuleReceipts, kToday), expected);
    // The next number continues the serial of the same pattern.
    addReceipt(f.dm(), expected);
    QString second = expected;
    // With width 3 the last three characters are the serial: "SK-2024-001" becomes "SK-2024-002".
    second.replace(second.size() - 3, 3, "002");
    QCOMPARE(NextCode(f.dm(), RuleReceipts, kToday), second);
}

void TestBillNumbers::serialRestartsWithTheDate()
{
    test::DataFolderFixture f;
    setRule(f.dm(), RuleReceipts, {"SK", "年月", "-", "0001", false, true});
    addReceipt(f.dm(), "SK-202403-0007");
    // March 31 still has March's prefix, so 0007 goes on to 0008.
    QCOMPARE(NextCode(f.dm(), RuleReceipts, QDate(2024, 3, 31)), QString("SK-202403-0008"));
    // April's prefix holds no number yet, so the serial restarts at 0001 although 0007 is stored.
    QCOMPARE(NextCode(f.dm(), RuleReceipts, QDate(2024, 4, 1)), QString("SK-202404-0001"));

    // Without the daily serial it runs on across months.
    setRule(f.dm(), RuleReceipts, {"SK", "年月", "-", "0001", false, false});
    // Table-wide, the last four characters "0007" carry on under April's prefix.
    QCOMPARE(NextCode(f.dm(), RuleReceipts, QDate(2024, 4, 1)), QString("SK-202404-0008"));
}

void TestBillNumbers::seededRulesNumberTheirTables()
{
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    // The seeded rooms rule has no prefix and width 4, and reads aa_goods.tablecode.
    QCOMPARE(NextCode(dm, RuleRooms, kToday), QString("0001"));
    dm.writeOrThrow("insert into aa_goods(goodsid,tablecode,name) values(1,'0003','101')");
    QCOMPARE(NextCode(dm, RuleRooms, kToday), QString("0004"));

    // The customers rule uses mark "KH" with width 5 over aa_company.tablecode.
    QCOMPARE(NextCode(dm, RuleCustomers, kToday), QString("KH00001"));
    dm.writeOrThrow("insert into aa_company(companyid,tablecode,name) values(1,'KH00007','a')");
    QCOMPARE(NextCode(dm, RuleCustomers, kToday), QString("KH00008"));

    // The seeded administrator holds 001.
    QCOMPARE(NextCode(dm, RuleStaff, kToday), QString("002"));

    // Each rule reads only its own table, so the rows added for rooms and customers leave receipts
    // at the first serial.
    QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("SK-20240305-0001"));
    // Rooms and customers do not count for receipts.
    QCOMPARE(NextCode(dm, RuleRooms, kToday), QString("0004"));
}

void TestBillNumbers::handTypedCodesNeitherRepeatNorFail_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("expected"); // three numbers in a row, each saved before the next

    // "ZHANG" has no readable tail, yet the rule still issues climbing numbers.
    QTest::newRow("customer code without digits")
        << int(RuleCustomers) << QStringList{"ZHANG"} << QStringList{"KH00001", "KH00002", "KH00003"};
    // "ZHANG" ranks above "00007" as text and cannot be read. The numbers still go on after
    // KH00007 rather than restarting at KH00001.
    QTest::newRow("customer codes and one without digits")
        << int(RuleCustomers) << QStringList{"KH00001", "KH00007", "ZHANG"}
        << QStringList{"KH00008", "KH00009", "KH00010"};
    QTest::newRow("customer code with other letters")
        << int(RuleCustomers) << QStringList{"KH00001", "KH00002", "VIP02"}
        << QStringList{"KH00003", "KH00004", "KH00005"};
    // "99999" ranks above "100000" as text, and its successor "100000" is held, so KH100001 is the
    // next free.
    QTest::newRow("customer serial past 99999")
        << int(RuleCustomers) << QStringList{"KH99999", "KH100000"} << QStringList{"KH100001", "KH100002", "KH100003"};
    // A run of numbers past the width: each issued number is stored before the next call, so the
    // search must look past the whole run.
    QTest::newRow("customer serials past 99999 in a run")
        << int(RuleCustomers)
        << QStringList{"KH99999", "KH100000", "KH100001", "KH100002", "KH100003", "KH100004", "KH100005"}
        << QStringList{"KH100006", "KH100007", "KH100008"};
    // "A01" ranks above "0002" and reads as 1, which gives "0002". That number is held, so "0003"
    // follows.
    QTest::newRow("room numbers with a letter")
        << int(RuleRooms) << QStringList{"0002", "A01"} << QStringList{"0003", "0004", "0005"};
    QTest::newRow("room serial past 9999")
        << int(RuleRooms) << QStringList{"9999", "10000"} << QStringList{"10001", "10002", "10003"};
    // The rule's own number is kept while it is free.
    QTest::newRow("room names only") << int(RuleRooms) << QStringList{"A01", "B02"}
                                     << QStringList{"0003", "0004", "0005"};
    // The seeded administrator holds 001.
    QTest::newRow("staff code without digits")
        << int(RuleStaff) << QStringList{"ADM"} << QStringList{"002", "003", "004"};
}

void TestBillNumbers::handTypedCodesNeitherRepeatNorFail()
{
    QFETCH(int, rule);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, expected);
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    // Rules other than rooms and customers fall to aa_staff.
    const QString table = rule == RuleRooms ? "aa_goods" : rule == RuleCustomers ? "aa_company" : "aa_staff";
    const QString key = rule == RuleRooms ? "goodsid" : rule == RuleCustomers ? "companyid" : "staffid";
    // The insert-select takes the next key in the same statement and names the row after its code.
    const auto add = [&](const QString &code) {
        dm.writeOrThrow(
            QString("insert into %1(%2,tablecode,name) select coalesce(max(%2),0)+1,?,? from %1").arg(table, key),
            {code, "n" + code});
    };
    for (const QString &code : existing)
        add(code);
    QStringList made;
    // Each issued code is stored before the next call, so a repeated number would show as a
    // duplicate in made.
    for (int i = 0; i < expected.size(); ++i) {
        made << NextCode(dm, rule, kToday);
        add(made.last());
    }
    QCOMPARE(made, expected);
}

void TestBillNumbers::ruleChangesTakeEffectAtOnce()
{
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("SK-20240305-0001"));

    // Row 4 is the receipts rule, as the NextCode calls show. The new mark and separator apply on
    // the very next call.
    dm.writeOrThrow("update xt_billconfig set billmark='RC',separator='.' where billconfigid=4");
    QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("RC.20240305.0001"));

    dm.writeOrThrow("update xt_billconfig set startno='000001' where billconfigid=4");
    QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("RC.20240305.000001"));
    addReceipt(dm, "RC.20240305.000001");
    // "OLD-000050" lacks the prefix and does not count while the serial runs per prefix.
    addReceipt(dm, "OLD-000050");
    QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("RC.20240305.000002"));

    // One serial over the table: the last six characters of every number.
    dm.writeOrThrow("update xt_billconfig set notype=0 where billconfigid=4");
    // Table-wide, the last six characters "000050" exceed "000001", which gives 000051.
    QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("RC.20240305.000051"));

    dm.writeOrThrow("update xt_billconfig set codetype='年',dateseparator=1,notype=1 where billconfigid=4");
    // The year pattern with the date separator gives the prefix "RC.2024.", which holds no number
    // yet.
    QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("RC.2024.000001"));
}

void TestBillNumbers::seesUncommittedRowsOfTheCaller()
{
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    {
        // Leaving the block without a commit rolls back both the receipt and the rule change, as
        // the last check shows.
        Transaction tx(dm);
        addReceipt(dm, "SK-20240305-0041");
        QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("SK-20240305-0042"));
        // The rule row too is read inside the transaction.
        dm.writeOrThrow("update xt_billconfig set startno='001' where billconfigid=4");
        // Width 3, but the tail "0041" is read whole: 41+1 padded to three digits is "042".
        QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("SK-20240305-042"));
    } // rolled back
    QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("SK-20240305-0001"));
}

void TestBillNumbers::missingRuleIsADatabaseError()
{
    test::DataFolderFixture f;
    // No xt_billconfig row has id 99.
    QVERIFY_THROWS_EXCEPTION(DbError, NextCode(f.dm(), 99, kToday));
}

// Random tables for every rule form against the rule's own statement. The one change: a
// hand-typed number that holds today's prefix further in ("X-SK-20240305-0050") no longer
// counts; the numbers that start with the prefix still do. Never a number the table holds.
void TestBillNumbers::agreesWithTheRuleStatementOnRandomTables()
{
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    const QStringList codetypes{"年", "年月", "月年", "年月日", "月日年", "自定义"};
    const QStringList marks{"SK", "", "S_", "收据", "x%"};
    const QStringList separators{"-", "", "."};
    // A fixed seed makes any failing round repeatable from the context it prints.
    QRandomGenerator random(20261213);
    int literalCompared = 0;
    int prefixCompared = 0;
    for (int round = 0; round < 400; ++round) {
        BillNumberRule rule;
        rule.billmark = marks.at(random.bounded(int(marks.size())));
        rule.codetype = codetypes.at(random.bounded(int(codetypes.size())));
        rule.separator = separators.at(random.bounded(int(separators.size())));
        // The width lies between kMinSerialWidth and kMaxSerialWidth, written as zeros.
        rule.startno = QString(random.bounded(kMinSerialWidth, kMaxSerialWidth + 1), '0');
        rule.dateseparator = random.bounded(2) == 1;
        rule.notype = random.bounded(2) == 1;
        const QDate today = kToday.addDays(random.bounded(-400, 400));
        // Only the receipts are cleared each round; the rule row is overwritten in place.
        dm.writeOrThrow("delete from ss_sale");
        dm.writeOrThrow(
            "update xt_billconfig set billmark=?,codetype=?,separator=?,startno=?,dateseparator=?,"
            "notype=? where billconfigid=4",
            {rule.billmark, rule.codetype, rule.separator, rule.startno, int(rule.dateseparator), int(rule.notype)});
        const QStringList codes = randomCodes(random, rule, today);
        for (const QString &code : codes)
            addReceipt(dm, code);

        const QString prefix = BillNumberPrefix(rule, today);
        const int width = rule.startno.size();
        const QString made = NextCode(dm, RuleReceipts, today);
        const QString context = QString("round %1, prefix \"%2\", width %3, notype %4, codes: %5")
                                    .arg(round)
                                    .arg(prefix)
                                    .arg(width)
                                    .arg(rule.notype)
                                    .arg(codes.join(' '));
        QVERIFY2(!billCodeHeld(dm, made), qPrintable(made + " is held; " + context));
        QVERIFY2(made.startsWith(prefix), qPrintable(made + "; " + context));
        const QString serial = made.mid(prefix.size());
        // toULongLong gives 0 for text that is not all digits, so this also requires a numeric
        // serial.
        QVERIFY2(serial.size() >= width && serial.toULongLong() > 0, qPrintable(made + "; " + context));

        // True only for a per-prefix rule with at least one code that holds the prefix without
        // starting with it. Such a round is compared against the starts-with statement instead.
        const bool prefixFurtherIn = !prefix.isEmpty() && rule.notype
            && dm.scalarOrThrow(
                     QString("select count(*) from ss_sale where billcode like ?%1 and billcode not like ?%1")
                         .arg(QLatin1String(kLikeEscape)),
                     {LikeContains(prefix), EscapeLike(prefix) + "%"})
                    .toLongLong()
                > 0;
        const QString literal = literalRuleNumber(dm, prefix, width, rule.notype, true);
        // Rounds whose reference tail cannot be read, or whose reference number is already held,
        // are not compared, since NextCode then gives some other free number.
        if (!prefixFurtherIn && !literal.isEmpty() && !billCodeHeld(dm, literal)) {
            QVERIFY2(made == literal, qPrintable(made + " instead of " + literal + "; " + context));
            ++literalCompared;
        }
        const QString fromPrefix = literalRuleNumber(dm, prefix, width, rule.notype, false);
        if (prefixFurtherIn && !fromPrefix.isEmpty() && !billCodeHeld(dm, fromPrefix)) {
            QVERIFY2(made == fromPrefix, qPrintable(made + " instead of " + fromPrefix + "; " + context));
            ++prefixCompared;
        }
    }
    // The generated tables reach both comparisons, not only the fallbacks.
    QVERIFY2(literalCompared > 200, qPrintable(QString::number(literalCompared)));
    QVERIFY2(prefixCompared > 10, qPrintable(QString::number(prefixCompared)));
}

void TestBillNumbers::tailIndexesFollowTheRules()
{
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    const Backend backend = dm.backend();
    const bool server = backend == Backend::Postgresql;
    // Lists the names of the form ix_<table>_tail<digit>, sorted, from pg_indexes on the server
    // and from sqlite_master otherwise.
    const auto tailIndexes = [&] {
        QStringList names;
        QSqlQuery &q = dm.readOrThrow(server ? "select indexname from pg_indexes where schemaname=current_schema() "
                                               "and indexname ~ '^ix_.*_tail[0-9]$' order by indexname"
                                             : "select name from sqlite_master where type='index' "
                                               "and name glob 'ix_*_tail[0-9]' order by name");
        while (q.next())
            names << q.value(0).toString();
        // finish() ends the active query before the connection runs the next statement.
        q.finish();
        return names;
    };
    // Of the delivered rules only the customers' reads one serial over its table.
    QCOMPARE(tailIndexes(), QStringList{"ix_aa_company_tail5"});

    // A file from before, with a tail index for every width and one missing, keeps only what
    // its rules read.
    dm.writeOrThrow("drop index ix_aa_company_tail5");
    // The extra indexes are built on CodeTailExpression, the expression the rules read, with the
    // width in the name.
    dm.writeOrThrow("create index ix_ss_sale_tail4 on ss_sale(" + CodeTailExpression(backend, "billcode", 4) + ")");
    dm.writeOrThrow("create index ix_aa_goods_tail8 on aa_goods(" + CodeTailExpression(backend, "tablecode", 8) + ")");
    // The upgrade drops the tail indexes no rule reads and recreates the customers' missing one.
    Schema::RunUpgradeSteps(dm);
    QCOMPARE(tailIndexes(), QStringList{"ix_aa_company_tail5"});

    // Saving a receipt rule that keeps one serial over the table adds its index, and the
    // greatest tail then comes from it rather than from a scan.
    SystemSettings settings(dm);
    settings.load();
    BillConfigModel &rules = settings.rules();
    int row = 0;
    // Walks the model rows up to the receipts rule.
    while (rules.rowAt(row).billconfigid != RuleReceipts)
        ++row;
    // Turns notype off, so the receipts rule reads one serial over ss_sale.
    QVERIFY(rules.toggle(rules.index(row, BillConfigModel::ColNoType)));
    settings.save();
    QCOMPARE(tailIndexes(), (QStringList{"ix_aa_company_tail5", "ix_ss_sale_tail4"}));
    // A few rows make a scan cheaper on the server: ask whether the index can serve at all.
    if (server)
        dm.writeOrThrow("set enable_seqscan=off");
    // The server's EXPLAIN returns plan text in column 0; SQLite's EXPLAIN QUERY PLAN puts the
    // step detail in column 3.
    QSqlQuery &plan = dm.readOrThrow(QString(server ? "explain " : "explain query plan ") + "select "
                                     + CodeTailExpression(backend, "billcode", 4) + " from ss_sale order by "
                                     + CodeTailExpression(backend, "billcode", 4) + " desc limit 1");
    QStringList steps;
    while (plan.next())
        steps << plan.value(server ? 0 : 3).toString();
    plan.finish();
    QVERIFY2(steps.join(' ').contains("ix_ss_sale_tail4"), qPrintable(steps.join(' ')));
    if (server)
        dm.writeOrThrow("set enable_seqscan=on");
    addReceipt(dm, "SK-20240305-0041");
    // Table-wide, the last four characters "0041" give "0042".
    QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("SK-20240305-0042"));

    // A serial per prefix again: the index goes, the numbers stay right.
    QVERIFY(rules.toggle(rules.index(row, BillConfigModel::ColNoType)));
    settings.save();
    QCOMPARE(tailIndexes(), QStringList{"ix_aa_company_tail5"});
    // Per prefix again, today's "0041" still gives "0042" without the index.
    QCOMPARE(NextCode(dm, RuleReceipts, kToday), QString("SK-20240305-0042"));
}

void TestBillNumbers::deletedNumbersAreNotIssuedAgain_data()
{
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("codetype");
    QTest::addColumn<QString>("startno");
    QTest::addColumn<bool>("notype");
    QTest::newRow("serial per day (the delivered rule)") << "SK"
                                                         << "年月日"
                                                         << "0001" << true;
    QTest::newRow("one serial over the table") << "SK"
                                               << "年月日"
                                               << "0001" << false;
    QTest::newRow("no prefix") << ""
                               << "自定义"
                               << "001" << false;
    QTest::newRow("mark only, serial per prefix") << "R"
                                                  << "自定义"
                                                  << "001" << true;
}

void TestBillNumbers::deletedNumbersAreNotIssuedAgain()
{
    QFETCH(QString, mark);
    QFETCH(QString, codetype);
    QFETCH(QString, startno);
    QFETCH(bool, notype);
    test::DataFolderFixture f;
    f.loginAdministrator();
    TShareDM1 &dm = f.dm();
    // A rule without a mark gets no separator, so its code is the serial alone.
    const QString separator = mark.isEmpty() ? QString() : QStringLiteral("-");
    setRule(dm, RuleReceipts, {mark, codetype, separator, startno, false, notype});
    const QDate today = QDate::currentDate();
    // On an empty table the code is the prefix plus the start number, so cutting the width off
    // leaves the prefix.
    const QString prefix = NextCode(dm, RuleReceipts, today).chopped(startno.size());
    const auto number
        = [&](int serial) { return prefix + QString::number(serial).rightJustified(startno.size(), '0'); };

    // Saved as the entry screens save: the number proposed when the screen was reset.
    const auto save = [&](const QString &code, bool proposed) {
        Receipt r;
        r.header.billdate = today;
        r.header.billcode = code;
        // Marks a code that NextCode proposed, as opposed to one typed by hand.
        r.header.billcodeProposed = proposed;
        r.header.companyname = QStringLiteral("客户");
        ReceiptLine l;
        l.room = QStringLiteral("101");
        l.qty = l.price = l.amt = QStringLiteral("1");
        r.lines << l;
        return SaveReceipt(dm, r);
    };
    QList<SaveResult> saved;
    for (int i = 0; i < 3; ++i) {
        saved << save(NextCode(dm, RuleReceipts, today), true);
        QVERIFY2(saved.last().ok, qPrintable(saved.last().error));
        // The three proposed numbers are saved unchanged as serials 1, 2 and 3.
        QCOMPARE(saved.last().billcode, number(i + 1));
    }

    // The newest receipt goes, then every one: the next number stays above the highest saved.
    dm.writeOrThrow(QStringLiteral("delete from ss_sale where saleid=?"), {saved.last().saleid});
    // With only 1 and 2 left in ss_sale, 4 still comes next, so the highest issued number is kept
    // apart from ss_sale.
    QCOMPARE(NextCode(dm, RuleReceipts, today), number(4));
    dm.writeOrThrow(QStringLiteral("delete from ss_sale"));
    QCOMPARE(NextCode(dm, RuleReceipts, today), number(4));
    // Serial 3 was issued and no longer counts as fresh; 4 does.
    QVERIFY(!CodeIsFresh(dm, RuleReceipts, number(3), today));
    QVERIFY(CodeIsFresh(dm, RuleReceipts, number(4), today));

    // A screen that still shows the number it proposed before it was issued and deleted saves
    // the next one; a number typed by hand is saved as typed.
    const SaveResult stale = save(number(3), true);
    QVERIFY2(stale.ok, qPrintable(stale.error));
    // The stale proposal of serial 3 is replaced by the next one, 4.
    QCOMPARE(stale.billcode, number(4));
    const SaveResult typed = save(number(50), false);
    QCOMPARE(typed.billcode, number(50));
    dm.writeOrThrow(QStringLiteral("delete from ss_sale where saleid=?"), {typed.saleid});
    // The typed 50 stays the kept highest after its row is deleted, so 51 comes next.
    QCOMPARE(NextCode(dm, RuleReceipts, today), number(51));

    // A save that fails keeps nothing.
    test::CreateTrigger(dm,
                        QStringLiteral("create trigger refuse before insert on ss_saledetail begin "
                                       "select raise(abort,'refused'); end"));
    // The trigger aborts the detail insert, so the whole save fails.
    QVERIFY(!save(number(60), false).ok);
    // The failed save of 60 leaves the kept highest at 50.
    QCOMPARE(NextCode(dm, RuleReceipts, today), number(51));
}

void TestBillNumbers::upgradeKeepsTheNumbersInUse()
{
    // A file from before the highest numbers were kept.
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    // Dropping xt_billmax brings the file back to its form without stored highest numbers.
    dm.writeOrThrow(QStringLiteral("drop table xt_billmax"));
    const QDate today = QDate::currentDate();
    const QString todays = "SK-" + today.toString("yyyyMMdd") + "-"; // the delivered rule
    for (const QString &code :
         {todays + "0007", todays + "0012", QStringLiteral("SK-20240101-0900"), QStringLiteral("hand-typed")})
        addReceipt(dm, code);
    // The upgrade rebuilds the kept highest numbers from the codes in ss_sale.
    Schema::RunUpgradeSteps(dm);
    // Only 0007 stays, so the next number shows what the upgrade stored: 12+1 gives 0013.
    dm.writeOrThrow(QStringLiteral("delete from ss_sale where billcode<>?"), {todays + "0007"});
    QCOMPARE(NextCode(dm, RuleReceipts, today), todays + "0013");
    // Another day's prefix keeps its own highest: 0900 gives 0901.
    QCOMPARE(NextCode(dm, RuleReceipts, QDate(2024, 1, 1)), QString("SK-20240101-0901"));
    // Running the steps again changes nothing.
    Schema::RunUpgradeSteps(dm);
    // A second run leaves 0013 in place, even though ss_sale now tops out at 0007.
    QCOMPARE(NextCode(dm, RuleReceipts, today), todays + "0013");
}

QTEST_MAIN(TestBillNumbers)
#include "tst_BillNumbers.moc"
