/*
 * Table-driven checks of the amount helpers. They cover fixed-decimal and general number text,
 * rounding noise out of floating-point sums, Chinese capital-numeral amounts and single digits,
 * the fourteen place-value boxes, and strict parsing of typed amounts. FormatAmount uses fixed
 * decimals for a setting from 0 to 6 and the general form for anything else. Called without that
 * argument, it reads the shared Settings().amtpoint, just as AmountDigit reads Settings().amtunit,
 * so the tests that change a setting restore it at the end. Non-finite, huge and borderline inputs
 * sit beside the ordinary cases.
 */
#include "receipts/Amounts.h"
#include "store/Settings.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace qelvo;

namespace {
// NaN and infinity are shared by several data tables.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
} // namespace

class TestAmounts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fixedDecimals_data();
    void fixedDecimals();
    void generalFormat_data();
    void generalFormat();
    void amountFollowsSetting();
    void cleanAmount_data();
    void cleanAmount();
    void capitalAmount_data();
    void capitalAmount();
    void capitalDigit_data();
    void capitalDigit();
    void placeValueBoxes_data();
    void placeValueBoxes();
    void boxesFollowSetting();
    void parseAmount_data();
    void parseAmount();
};

void TestAmounts::fixedDecimals_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("amtpoint");
    QTest::addColumn<QString>("expected");

    // Half away from zero on the decimal expansion, not on the binary value.
    QTest::newRow("0.125 exact tie") << 0.125 << 2 << "0.13";
    QTest::newRow("-0.125 exact tie") << -0.125 << 2 << "-0.13";
    // The double nearest 2.675 is a little below it, so its exact expansion rounds down to 2.67;
    // 0.125 and 0.375 are exact binary fractions and round up.
    QTest::newRow("2.675 stored below") << 2.675 << 2 << "2.67";
    QTest::newRow("-2.675 stored below") << -2.675 << 2 << "-2.67";
    QTest::newRow("1.005 stored below") << 1.005 << 2 << "1.00";
    QTest::newRow("0.375") << 0.375 << 2 << "0.38";
    QTest::newRow("0.5 to units") << 0.5 << 0 << "1";
    QTest::newRow("-0.5 to units") << -0.5 << 0 << "-1";
    QTest::newRow("2.5 not to even") << 2.5 << 0 << "3";
    // This is the largest double below 0.5, so it rounds to 0 and not to 1.
    QTest::newRow("just below half") << 0.49999999999999994 << 0 << "0";
    QTest::newRow("-0.005 above tie") << -0.005 << 2 << "-0.01";
    // Rounding the decimals carries through every digit: 9.9951 becomes 10.00.
    QTest::newRow("carry into integer") << 9.9951 << 2 << "10.00";
    QTest::newRow("9.995 stored below") << 9.995 << 2 << "9.99";
    // 5e-7 is stored just below the tie and gives 0.000000, while 1.5e-6 is stored just above and
    // gives 0.000002.
    QTest::newRow("5e-7 stored below") << 5e-7 << 6 << "0.000000";
    QTest::newRow("1.5e-6 stored above") << 1.5e-6 << 6 << "0.000002";

    // Every number of decimals.
    const double x = 1234.5678;
    const char *const texts[] = {"1235", "1234.6", "1234.57", "1234.568", "1234.5678", "1234.56780", "1234.567800"};
    for (int d = 0; d <= 6; ++d)
        QTest::addRow("1234.5678 with %d", d) << x << d << texts[d];
    QTest::newRow("negative with 0") << -1234.5678 << 0 << "-1235";

    // Zero never carries a sign.
    QTest::newRow("zero") << 0.0 << 2 << "0.00";
    QTest::newRow("negative zero") << -0.0 << 2 << "0.00";
    // -0.001 rounds to a zero, which is printed without its minus sign.
    QTest::newRow("small negative rounds to zero") << -0.001 << 2 << "0.00";
    QTest::newRow("tiny") << 1e-20 << 2 << "0.00";
    QTest::newRow("noisy sum") << 0.1 + 0.2 << 6 << "0.300000";

    // Large amounts: only 18 significant digits take part.
    QTest::newRow("1e15 + 1/8, tie at digit 19") << 1e15 + 0.125 << 2 << "1000000000000000.13";
    QTest::newRow("1e15 + 1/8, three decimals") << 1e15 + 0.125 << 3 << "1000000000000000.130";
    // Digits 19 and 20 round to "50" although the exact rest is below a half.
    QTest::newRow("near tie, six decimals") << 414115266915.8637 << 6 << "414115266915.863708";
    QTest::newRow("near tie, five decimals") << 1008083789982.8246 << 5 << "1008083789982.82458";
    // 2^60 is 1152921504606846976; kept to 18 significant digits, the final 76 rounds to 80.
    QTest::newRow("2^60") << 1152921504606846976.0 << 0 << "1152921504606846980";
    QTest::newRow("largest below 1e17") << 99999999999999984.0 << 2 << "99999999999999984.00";
    QTest::newRow("negative large") << -12345678901234.56 << 2 << "-12345678901234.56";
    // Digits beyond the 18 significant ones are written as zeros, so 1e20 prints in full with 21
    // integer digits.
    QTest::newRow("1e20") << 1e20 << 2 << "100000000000000000000.00";

    // Non-finite values print as upper-case words, keeping the sign for negative infinity.
    QTest::newRow("nan") << kNaN << 2 << "NAN";
    QTest::newRow("inf") << kInf << 2 << "INF";
    QTest::newRow("-inf") << -kInf << 0 << "-INF";
}

// FormatAmount with a setting from 0 to 6 must match FormatFixed exactly.
void TestAmounts::fixedDecimals()
{
    QFETCH(double, x);
    QFETCH(int, amtpoint);
    QFETCH(QString, expected);
    QCOMPARE(FormatAmount(x, amtpoint), expected);
    QCOMPARE(FormatFixed(x, amtpoint), expected);
}

void TestAmounts::generalFormat_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("amtpoint");
    QTest::addColumn<QString>("expected");

    // Both -1 and 7 fall outside 0 to 6, so either one selects the general form.
    QTest::newRow("unreadable setting") << 2.5 << -1 << "2.5";
    QTest::newRow("seven decimals") << 2.5 << 7 << "2.5";
    QTest::newRow("integer") << 100.0 << -1 << "100";
    QTest::newRow("zero") << 0.0 << -1 << "0";
    QTest::newRow("negative zero") << -0.0 << -1 << "0";
    QTest::newRow("negative") << -1234.5 << -1 << "-1234.5";
    QTest::newRow("noise dropped") << 0.1 + 0.2 << -1 << "0.3";
    // The general form keeps 15 significant digits: 1/3 shows fifteen 3s and 2/3 ends in a rounded
    // 7.
    QTest::newRow("one third") << 1.0 / 3 << -1 << "0.333333333333333";
    QTest::newRow("two thirds") << 2.0 / 3 << -1 << "0.666666666666667";
    QTest::newRow("carry to one") << 0.9999999999999999 << -1 << "1";
    QTest::newRow("15 integer digits") << 123456789012345.0 << -1 << "123456789012345";
    // Sixteen integer digits switch to exponent form with 15 significant digits: 1234567890123456
    // becomes 1.23456789012346E15.
    QTest::newRow("16 integer digits") << 1234567890123456.0 << -1 << "1.23456789012346E15";
    // Trailing zeros of the mantissa are dropped, along with the point, leaving 1E15.
    QTest::newRow("1e15") << 1e15 << -1 << "1E15";
    QTest::newRow("0.0001") << 0.0001 << -1 << "0.0001";
    // 0.0001 stays positional, while one more leading zero switches to the exponent form.
    QTest::newRow("0.00001") << 0.00001 << -1 << "1E-5";
    QTest::newRow("negative small") << -0.000015 << -1 << "-1.5E-5";
    QTest::newRow("1e300") << 1e300 << 100 << "1E300";
}

// The general-form rows must also match FormatGeneral called directly.
void TestAmounts::generalFormat()
{
    QFETCH(double, x);
    QFETCH(int, amtpoint);
    QFETCH(QString, expected);
    QCOMPARE(FormatAmount(x, amtpoint), expected);
    QCOMPARE(FormatGeneral(x), expected);
}

void TestAmounts::amountFollowsSetting()
{
    // Writes through Settings() must be seen by the next FormatAmount call, so the saved value is
    // restored at the end for later tests.
    const int saved = Settings().amtpoint;
    Settings().amtpoint = 3;
    QCOMPARE(FormatAmount(1.5), QString("1.500"));
    Settings().amtpoint = 0;
    QCOMPARE(FormatAmount(1.5), QString("2"));
    Settings().amtpoint = -1;
    QCOMPARE(FormatAmount(1.5), QString("1.5"));
    Settings().amtpoint = saved;
}

void TestAmounts::cleanAmount_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");
    // CleanAmount rounds to six decimals, so sums carrying binary noise reach the double their
    // decimal text names: 0.1 + 0.2 gives exactly 0.3.
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << 0.3;
    QTest::newRow("-0.1 - 0.2") << -0.1 - 0.2 << -0.3;
    QTest::newRow("sum of tenths") << 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 << 1.0;
    QTest::newRow("below sixth decimal") << 1.0000004 << 1.0;
    // The sixth decimal rounds half up: 1.0000004 becomes 1.0, and 1.0000005 becomes 1.000001.
    QTest::newRow("half of sixth decimal") << 1.0000005 << 1.000001;
    QTest::newRow("seventh decimal dropped") << 123456.7891234 << 123456.789123;
    // -1e-7 cleans to zero, and the check below rejects a negative zero.
    QTest::newRow("tiny negative") << -1e-7 << 0.0;
    QTest::newRow("large") << 12345678901.125 << 12345678901.125;
}

void TestAmounts::cleanAmount()
{
    QFETCH(double, x);
    QFETCH(double, expected);
    const double v = CleanAmount(x);
    // Exact equality: the point is to reach the double that the text denotes.
    QVERIFY2(v == expected, qPrintable(QString::number(v, 'g', 17)));
    // A zero result must not carry the sign bit.
    QVERIFY(!std::signbit(v) || v != 0);
}

void TestAmounts::capitalAmount_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0.0 << "零元整";
    QTest::newRow("0.5") << 0.5 << "伍角";
    QTest::newRow("0.05") << 0.05 << "伍分";
    // Below half a fen, nothing remains, and the text is the zero amount; 0.005 already counts as
    // one fen.
    QTest::newRow("0.004") << 0.004 << "零元整";
    QTest::newRow("0.005") << 0.005 << "壹分";
    // A skipped place is written as a single zero character between units, as in 1.05 and 1001.
    QTest::newRow("1.05") << 1.05 << "壹元零伍分";
    QTest::newRow("10.5") << 10.5 << "壹拾元伍角";
    QTest::newRow("10.01") << 10.01 << "壹拾元零壹分";
    QTest::newRow("100") << 100.0 << "壹佰元整";
    QTest::newRow("1001") << 1001.0 << "壹仟零壹元整";
    QTest::newRow("1010.1") << 1010.1 << "壹仟零壹拾元壹角";
    QTest::newRow("10000") << 10000.0 << "壹万元整";
    QTest::newRow("100010") << 100010.0 << "壹拾万零壹拾元整";
    QTest::newRow("20000000") << 20000000.0 << "贰仟万元整";
    QTest::newRow("100000001") << 100000001.0 << "壹亿零壹元整";
    // Digits group in fours under 万 and 亿, and the group above 10^12 is written as 万亿.
    QTest::newRow("123456789.12") << 123456789.12 << "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元壹角贰分";
    QTest::newRow("12345678901234.56") << 12345678901234.56
                                       << "壹拾贰万亿叁仟肆佰伍拾陆亿柒仟捌佰玖拾万壹仟贰佰叁拾肆元伍角陆分";
    QTest::newRow("-12.3") << -12.3 << "负壹拾贰元叁角";
    // Unlike FormatFixed, which gives 2.67 for the same input, the capital form expects 2.68;
    // 1.004999 still shows no fen.
    QTest::newRow("2.675 rounds up here") << 2.675 << "贰元陆角捌分";
    QTest::newRow("nan") << kNaN << "";
    QTest::newRow("inf") << kInf << "";
    QTest::newRow("-inf") << -kInf << "";

    QTest::newRow("1000") << 1000.0 << "壹仟元整";
    QTest::newRow("1.5 ends with jiao") << 1.5 << "壹元伍角";
    QTest::newRow("-0.5") << -0.5 << "负伍角";
    QTest::newRow("-0.004 is zero") << -0.004 << "零元整";
    QTest::newRow("noisy 0.3") << 0.1 + 0.2 << "叁角";
    QTest::newRow("1.004999 no cents") << 1.004999 << "壹元整";
    QTest::newRow("100000100") << 100000100.0 << "壹亿零壹佰元整";
    QTest::newRow("1000010000") << 1000010000.0 << "壹拾亿零壹万元整";
    QTest::newRow("1e11") << 1e11 << "壹仟亿元整";
    QTest::newRow("1e12") << 1e12 << "壹万亿元整";
    QTest::newRow("1e13") << 1e13 << "壹拾万亿元整";
    QTest::newRow("1e16") << 1e16 << "壹亿亿元整";
    QTest::newRow("largest below 1e17") << 99999999999999984.0
                                        << "玖亿亿玖仟玖佰玖拾玖万亿玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰捌拾肆元整";
    QTest::newRow("negative large") << -10000000000000000.0 << "负壹亿亿元整";
    // From 1e17 upwards, and for non-finite input, the result is an empty string, while the
    // largest double below 1e17 is still spelled out.
    QTest::newRow("1e17") << 1e17 << "";
    QTest::newRow("-1e17") << -1e17 << "";
    QTest::newRow("1e300") << 1e300 << "";
}

void TestAmounts::capitalAmount()
{
    QFETCH(double, x);
    QFETCH(QString, expected);
    QCOMPARE(AmtToCN(x), expected);
}

void TestAmounts::capitalDigit_data()
{
    QTest::addColumn<QString>("t");
    QTest::addColumn<QString>("expected");
    // Single ASCII digits map by index into this string of ten capitals.
    const QString capitals = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    for (int d = 0; d <= 9; ++d)
        QTest::addRow("%d", d) << QString::number(d) << QString(capitals.at(d));
    // Only a lone ASCII digit or a minus sign has its own character; empty text, two digits, a
    // letter, a point, a full-width digit or a leading space all map to zero.
    QTest::newRow("minus") << "-"
                           << "负";
    QTest::newRow("empty") << ""
                           << "零";
    QTest::newRow("two digits") << "12"
                                << "零";
    QTest::newRow("letter") << "a"
                            << "零";
    QTest::newRow("point") << "."
                           << "零";
    QTest::newRow("full-width digit") << "７"
                                      << "零";
    QTest::newRow("digit after space") << " 7"
                                       << "零";
}

void TestAmounts::capitalDigit()
{
    QFETCH(QString, t);
    QFETCH(QString, expected);
    QCOMPARE(NumToCN(t), expected);
}

void TestAmounts::placeValueBoxes_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("unit");
    // Index 0 is the fen box, 1 is jiao and 2 is yuan, with each next index one place higher up to
    // index 13.
    QTest::addColumn<QStringList>("boxes"); // f1, j1, y1, s1 ... by1, qy1

    const QString n; // an empty box
    // Digits fill the boxes from the lowest place upwards, and boxes above the highest digit stay
    // empty.
    QTest::newRow("1234.56") << 1234.56 << "" << QStringList{"6", "5", "4", "3", "2", "1", n, n, n, n, n, n, n, n};
    QTest::newRow("1234.56 with mark") << 1234.56 << "¥"
                                       << QStringList{"6", "5", "4", "3", "2", "1", "¥", n, n, n, n, n, n, n};
    // Zero still fills the fen, jiao and yuan boxes.
    QTest::newRow("zero") << 0.0 << "" << QStringList{"0", "0", "0", n, n, n, n, n, n, n, n, n, n, n};
    // A minus sign takes its own box above the digits, with the mark one box higher.
    QTest::newRow("-12.5 with mark") << -12.5 << "¥"
                                     << QStringList{"0", "5", "2", "1", "-", "¥", n, n, n, n, n, n, n, n};
    // Spaces around the mark are trimmed before it is placed.
    QTest::newRow("mark trimmed") << 7.0 << " ¥ " << QStringList{"0", "0", "7", "¥", n, n, n, n, n, n, n, n, n, n};
    // A longer mark is spread one character per box, read from the top down, so "RMB" puts B
    // lowest.
    QTest::newRow("mark of three letters")
        << 1234.56 << "RMB" << QStringList{"6", "5", "4", "3", "2", "1", "B", "M", "R", n, n, n, n, n};
    // The emoji is a surrogate pair in UTF-16 but counts as one character for the boxes.
    QTest::newRow("mark outside the BMP is one box")
        << 1.0 << "💰" << QStringList{"0", "0", "1", "💰", n, n, n, n, n, n, n, n, n, n};
    // The boxes follow the same rounding as FormatFixed: 2.675 shows 2.67 and 0.125 shows 0.13.
    QTest::newRow("2.675 shows 2.67") << 2.675 << "" << QStringList{"7", "6", "2", n, n, n, n, n, n, n, n, n, n, n};
    QTest::newRow("0.125 shows 0.13") << 0.125 << "" << QStringList{"3", "1", "0", n, n, n, n, n, n, n, n, n, n, n};
    // Boxes 2 to 12 hold the eleven lowest integer digits, and box 13 holds all remaining digits:
    // 12345678901234 leaves "123" on top.
    QTest::newRow("every box filled") << 12345678901234.5 << "" << QStringList{"0", "5", "4", "3", "2", "1", "0",
                                                                               "9", "8", "7", "6", "5", "4", "123"};
    // The top box also takes the mark in front of its leftover digits.
    QTest::newRow("qy1 holds everything left")
        << 123456789012345.67 << "¥"
        << QStringList{"7", "6", "5", "4", "3", "2", "1", "0", "9", "8", "7", "6", "5", "¥1234"};
    QTest::newRow("nan") << kNaN << "¥" << QStringList{n, n, n, n, n, n, n, n, n, n, n, n, n, n};
}

void TestAmounts::placeValueBoxes()
{
    QFETCH(double, x);
    QFETCH(QString, unit);
    QFETCH(QStringList, boxes);
    // All fourteen valid indices are checked; indices 14 and -1 must give empty text.
    for (int i = 0; i < 14; ++i)
        QVERIFY2(AmountDigit(i, x, unit) == boxes.at(i),
                 qPrintable(QString("box %1: got \"%2\"").arg(i).arg(AmountDigit(i, x, unit))));
    QCOMPARE(AmountDigit(14, x, unit), QString());
    QCOMPARE(AmountDigit(-1, x, unit), QString());
}

void TestAmounts::boxesFollowSetting()
{
    // With no unit argument, the mark comes from Settings().amtunit: for 5.0, boxes 0 to 2 hold
    // the digits, so the mark sits in box 3.
    const QString saved = Settings().amtunit;
    Settings().amtunit = QStringLiteral("$");
    QCOMPARE(AmountDigit(3, 5.0), QString("$"));
    Settings().amtunit.clear();
    QCOMPARE(AmountDigit(3, 5.0), QString());
    Settings().amtunit = saved;
}

void TestAmounts::parseAmount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    // Accepted text is an optional leading minus, digits with at most one point, and surrounding
    // whitespace; a point may lead or trail.
    QTest::newRow("decimal") << "12.5" << true << 12.5;
    QTest::newRow("surrounding spaces") << " 12.5\t" << true << 12.5;
    QTest::newRow("negative") << "-3" << true << -3.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("trailing point") << "5." << true << 5.0;
    QTest::newRow("negative zero") << "-0" << true << 0.0;
    QTest::newRow("leading zeros") << "0001.10" << true << 1.1;
    QTest::newRow("many decimals") << "0.1234567890123456789" << true << 0.1234567890123456789;
    // A value too small for a double is accepted as zero.
    QTest::newRow("underflow is zero") << "0." + QString(400, '0') + "1" << true << 0.0;

    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("spaces") << "   " << false << 0.0;
    QTest::newRow("sign only") << "-" << false << 0.0;
    QTest::newRow("point only") << "." << false << 0.0;
    // A plus sign, an exponent, grouping, a second point, inner spaces, letters, marks, non-finite
    // words and full-width digits are all rejected.
    QTest::newRow("plus sign") << "+5" << false << 0.0;
    QTest::newRow("double minus") << "--1" << false << 0.0;
    QTest::newRow("exponent") << "1e5" << false << 0.0;
    QTest::newRow("grouping") << "1,000" << false << 0.0;
    QTest::newRow("decimal comma") << "1,5" << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("inner space") << "1 2" << false << 0.0;
    QTest::newRow("space after sign") << "- 1" << false << 0.0;
    QTest::newRow("trailing letter") << "12a" << false << 0.0;
    QTest::newRow("currency mark") << "¥12" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("full-width digits") << "１２" << false << 0.0;
    // A value too large for a double is rejected.
    QTest::newRow("overflow") << "1" + QString(400, '0') << false << 0.0;
}

void TestAmounts::parseAmount()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    // An empty optional means the text was rejected.
    const std::optional<double> v = ParseAmount(text);
    QCOMPARE(v.has_value(), valid);
    if (valid) {
        QVERIFY2(*v == value, qPrintable(QString::number(*v, 'g', 17)));
        // An accepted zero, including "-0", must come back without the sign bit.
        QVERIFY(!std::signbit(*v) || *v != 0);
    }
}

// QTEST_GUILESS_MAIN runs the slots without creating a GUI application.
QTEST_GUILESS_MAIN(TestAmounts)
#include "tst_Amounts.moc"
