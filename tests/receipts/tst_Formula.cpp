/*
 * Exercises EvalFormula, the text calculator behind line amounts, by comparing its returned string
 * with an exact number in general format or with one of a fixed set of error texts. The
 * table-driven slots cover arithmetic, precedence, bracket kinds, sign handling and each error
 * text; nastyInputs stresses deep nesting and very long input. Two more slots check rounding
 * carried through 2000 steps and 20000 random texts. isWellFormedResult states the contract the
 * random slot relies on: every result is either a known error text or a number that FormatGeneral
 * writes back identically.
 */
#include "receipts/Amounts.h"
#include "receipts/Formula.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <cmath>

using namespace qelvo;

namespace {
// Each constant must match the evaluator's text character for character, including its mixed
// full-width and ASCII quotes, because results are compared as strings.
const QString kEmpty = QStringLiteral("公式错误，公式为空！");
const QString kIllegal = QStringLiteral("公式错误，公式含有非法运算符！");
const QString kNoClose = QStringLiteral("公式错误，没有配对的”)“！");
const QString kMulDivAtEnds = QStringLiteral("公式错误，首或尾字符是*/运算符！");
const QString kMulDivOperandMissing = QStringLiteral("公式错误，尾字符是”+-*/”运算符！");
const QString kDivByZero = QStringLiteral("公式错误，除数为零，无意义！");
const QString kAddSubAtEnd = QStringLiteral("公式错误，尾字符是“+-”运算符！");
const QString kAddSubOperandMissing = QStringLiteral("公式错误，尾字符是+-运算符！");
const QString kFailed = QStringLiteral("公式错误！");

// Every error text the evaluator is expected to return; a result outside this list must be a
// number.
const QStringList kErrors{
    kEmpty, kIllegal, kNoClose, kMulDivAtEnds, kMulDivOperandMissing, kDivByZero, kAddSubAtEnd, kAddSubOperandMissing,
    kFailed};

// A result is one error text or a number in general format that reads back to itself.
bool isWellFormedResult(const QString &r)
{
    if (kErrors.contains(r))
        return true;
    // Digits with an optional fraction and an optional uppercase E exponent; a lowercase e, a
    // leading plus, a bare point or a grouping separator fails here.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?(E-?[0-9]+)?$"));
    if (!number.match(r).hasMatch())
        return false;
    bool ok = false;
    const double v = r.toDouble(&ok);
    // The round trip rejects numbers that match the pattern but are not canonical, such as "1.50"
    // or "007", because they read back as 1.5 and 7 and format differently.
    return ok && FormatGeneral(v) == r;
}
} // namespace

class TestFormula : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lineAmount_data();
    void lineAmount();
    void evaluate_data();
    void evaluate();
    void errors_data();
    void errors();
    void signFlagRules_data();
    void signFlagRules();
    void nastyInputs_data();
    void nastyInputs();
    void longProductStaysClose();
    void randomTextsNeverBreakIt();
};

void TestFormula::lineAmount_data()
{
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("expected");
    QTest::newRow("2 x 150") << "2"
                             << "150"
                             << "300";
    QTest::newRow("1.5 x 88.8") << "1.5"
                                << "88.8"
                                << "133.2";
    QTest::newRow("0 x 150") << "0"
                             << "150"
                             << "0";
    QTest::newRow("-2 x 150") << "-2"
                              << "150"
                              << "-300";
    QTest::newRow("2 x -150") << "2"
                              << "-150"
                              << "-300";
    // Substituting -2 and -150 gives "-2*-150"; the expected result is the generic failure text,
    // not 300.
    QTest::newRow("-2 x -150 is a doubled sign") << "-2"
                                                 << "-150" << kFailed;
    // 0.1 × 0.2 is slightly off in binary; writing it with 15 significant digits gives exactly
    // 0.02.
    QTest::newRow("fractions") << "0.1"
                               << "0.2"
                               << "0.02";
    // 3 × 0.1 is 0.30000000000000004 in binary; 15 significant digits give 0.3.
    QTest::newRow("15 digits kept") << "3"
                                    << "0.1"
                                    << "0.3";
    // 999999999999999 × 10 needs 16 digits, so general format switches to E notation with 15
    // significant digits.
    QTest::newRow("large") << "999999999999999"
                           << "10"
                           << "9.99999999999999E15";
    // Small results also take E notation: 0.00001 is written 1E-5.
    QTest::newRow("tiny result") << "0.00001"
                                 << "1"
                                 << "1E-5";
}

void TestFormula::lineAmount()
{
    QFETCH(QString, qty);
    QFETCH(QString, price);
    QFETCH(QString, expected);
    QString f = QStringLiteral("数量*单价");
    // The field names are replaced in the text before evaluation, so a negative value lands right
    // after the operator, as in "2*-150".
    f.replace(QStringLiteral("数量"), qty).replace(QStringLiteral("单价"), price);
    QCOMPARE(EvalFormula(f), expected);
}

void TestFormula::evaluate_data()
{
    QTest::addColumn<QString>("f");
    QTest::addColumn<QString>("expected");
    QTest::newRow("parentheses") << "(1+2)*3"
                                 << "9";
    // Square brackets and braces are accepted as parentheses.
    QTest::newRow("brackets and braces") << "[1+2]*{3}"
                                         << "9";
    QTest::newRow("spaces removed") << "1 + 2"
                                    << "3";
    // 1/3 shows 15 significant digits, the precision general format keeps.
    QTest::newRow("one third") << "1/3"
                               << "0.333333333333333";
    QTest::newRow("products left to right") << "2*3*4"
                                            << "24";
    QTest::newRow("division") << "10/4"
                              << "2.5";
    // Multiplication and division share one level and run left to right: (8/4)×3 = 6, not 8/12.
    QTest::newRow("division then product") << "8/4*3"
                                           << "6";
    QTest::newRow("product before sum") << "1+2*3"
                                        << "7";
    // Subtraction runs left to right as well: (10−2)−3 = 5.
    QTest::newRow("differences left to right") << "10-2-3"
                                               << "5";
    QTest::newRow("leading sign") << "-5+3"
                                  << "-2";
    QTest::newRow("nested") << "(1+(2*3))*2"
                            << "14";
    QTest::newRow("deeply nested") << "((((1))))"
                                   << "1";
    QTest::newRow("noise dropped") << "0.1+0.2"
                                   << "0.3";
    QTest::newRow("single number") << "2"
                                   << "2";
    // Numbers are read as values, so leading and trailing zeros disappear from the result.
    QTest::newRow("leading zeros") << "007"
                                   << "7";
    QTest::newRow("trailing zero") << "1.50"
                                   << "1.5";
    QTest::newRow("signed number") << "-2.50"
                                   << "-2.5";
    // A zero numerator divides normally; only a zero divisor is refused.
    QTest::newRow("zero written otherwise is divided") << "0/5"
                                                       << "0";
    // 1E20 × 1E20 = 1E40 still fits a double and is written in E notation.
    QTest::newRow("large product") << "100000000000000000000*100000000000000000000"
                                   << "1E40";
    // An intermediate written as 1E-5 must be read again by the next step: 1E-5 × 1 × 3 = 3E-5,
    // even though a typed "1e5" is refused.
    QTest::newRow("exponent result used again") << "0.00001*1*3"
                                                << "3E-5";
    // 1E-5 + 1 = 1.00001, written without an exponent.
    QTest::newRow("exponent result added") << "0.00001*1+1"
                                           << "1.00001";
    // When the whole formula is one bracket whose content fails, its error text is returned
    // unchanged, unlike "(6/0)+1" in errors_data.
    QTest::newRow("inner error is the whole result") << "(6/0)" << kDivByZero;
}

void TestFormula::evaluate()
{
    QFETCH(QString, f);
    QFETCH(QString, expected);
    QCOMPARE(EvalFormula(f), expected);
}

void TestFormula::errors_data()
{
    QTest::addColumn<QString>("f");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << kEmpty;
    QTest::newRow("spaces only") << "   " << kEmpty;
    // Empty parentheses leave nothing to evaluate and report the empty-formula text.
    QTest::newRow("empty parentheses") << "()" << kEmpty;
    QTest::newRow("comma") << "2,5" << kIllegal;
    QTest::newRow("field names left") << "数量*单价" << kIllegal;
    // A typed exponent counts as an illegal character, though the evaluator's own E results are
    // accepted.
    QTest::newRow("exponent typed") << "1e5" << kIllegal;
    QTest::newRow("tab") << "1\t+2" << kIllegal;
    QTest::newRow("unclosed") << "2*(3" << kNoClose;
    // A close before its open counts as unpaired, like a missing close.
    QTest::newRow("close before open") << ")(" << kNoClose;
    QTest::newRow("leading *") << "*3" << kMulDivAtEnds;
    QTest::newRow("trailing *") << "3*" << kMulDivAtEnds;
    QTest::newRow("trailing /") << "3/" << kMulDivAtEnds;
    QTest::newRow("only *") << "*" << kMulDivAtEnds;
    // With * in the formula, a trailing + reports the * / operand text rather than the + − one.
    QTest::newRow("operand of * missing") << "3*2+" << kMulDivOperandMissing;
    QTest::newRow("* then minus at end") << "3*-" << kMulDivOperandMissing;
    QTest::newRow("division by 0") << "6/0" << kDivByZero;
    // -0 is a zero divisor too.
    QTest::newRow("division by -0") << "6/-0" << kDivByZero;
    // 0.0 is not caught as a zero divisor in advance; the division is attempted and gives the
    // generic text.
    QTest::newRow("division by 0.0 reaches the division") << "6/0.0" << kFailed;
    QTest::newRow("trailing +") << "1+" << kAddSubAtEnd;
    QTest::newRow("trailing -") << "1-" << kAddSubAtEnd;
    QTest::newRow("operand of + missing") << "1+2-" << kAddSubOperandMissing;
    // A trailing double minus reports the missing + − operand text, not the trailing-operator one.
    QTest::newRow("double minus at end") << "1--" << kAddSubOperandMissing;
    QTest::newRow("sign only") << "-" << kFailed;
    QTest::newRow("point only") << "." << kFailed;
    QTest::newRow("two points") << "1..2" << kFailed;
    QTest::newRow("double plus") << "1++2" << kFailed;
    QTest::newRow("empty left operand") << "1+*3" << kFailed;
    QTest::newRow("lone close") << ")" << kFailed;
    // The inner error text takes the place of the bracket, and the rest then fails as a whole,
    // giving the generic text.
    QTest::newRow("inner error spliced") << "(6/0)+1" << kFailed;
    QTest::newRow("inner error with operators spliced") << "(3*)" << kFailed;
    // A 401-digit number overflows a double; the result is the generic text, never "inf".
    QTest::newRow("overflowing number") << "1" + QString(400, '0') << kFailed;
    // Two 201-digit factors each fit in a double, but their product, about 1E400, does not.
    QTest::newRow("overflowing product") << "1" + QString(200, '0') + "*1" + QString(200, '0') << kFailed;
}

void TestFormula::errors()
{
    QFETCH(QString, f);
    QFETCH(QString, expected);
    QCOMPARE(EvalFormula(f), expected);
}

void TestFormula::signFlagRules_data()
{
    // A negative right operand flips one flag for the whole step instead of the operand.
    QTest::addColumn<QString>("f");
    QTest::addColumn<QString>("expected");
    // Expected 5 = −(1 + 2 × (−3)): the minus after * flips the sign of the whole result.
    QTest::newRow("*- flips the whole text") << "1+2*-3"
                                             << "5";
    // Expected 0 = 1 + 2 − 3: the second minus turns the subtraction into an addition and flips
    // the later + into a minus.
    QTest::newRow("-- flips the later operands") << "1--2+3"
                                                 << "0";
    // 5 + (−2) = 3, the same as plain subtraction.
    QTest::newRow("+- subtracts") << "5+-2"
                                  << "3";
}

void TestFormula::signFlagRules()
{
    QFETCH(QString, f);
    QFETCH(QString, expected);
    QCOMPARE(EvalFormula(f), expected);
}

void TestFormula::nastyInputs_data()
{
    QTest::addColumn<QString>("f");
    QTest::addColumn<QString>("expected");
    // A depth of 10000 makes nesting depth and input length part of what is checked.
    const int n = 10000;
    QTest::newRow("10000 (") << QString(n, '(') << kNoClose;
    QTest::newRow("10000 )") << QString(n, ')') << kFailed;
    // Fully balanced deep nesting still evaluates: 2 × 3 = 6.
    QTest::newRow("10000 nested") << QString(n, '(') + "2*3" + QString(n, ')') << "6";
    // One close short of 10000 is reported as unpaired.
    QTest::newRow("10000 nested, one short") << QString(n, '(') + "1" + QString(n - 1, ')') << kNoClose;
    // 10000 copies of "(1)" joined by + sum to 10000.
    QTest::newRow("10000 pairs") << QStringList(QList<QString>(n, "(1)")).join('+') << "10000";
    QString sum = "1";
    for (int i = 0; i < n; ++i)
        sum += "+1";
    // 1 followed by 10000 times "+1" is 10001.
    QTest::newRow("long sum") << sum << "10001";
    QTest::newRow("only operators") << "+-*/+-*/" << kFailed;
    // Only * and / begins with *, so the ends check answers first.
    QTest::newRow("only * and /") << "*/*/" << kMulDivAtEnds;
    QTest::newRow("operators between numbers") << "1+-*/2" << kFailed;
    // 5000 nines overflow a double and give the generic text.
    QTest::newRow("huge digits") << QString(5000, '9') << kFailed;
    QTest::newRow("many points") << QString(5000, '.') << kFailed;
    // Full-width brackets and × are outside the accepted characters.
    QTest::newRow("chinese") << "（1+2）×3" << kIllegal;
}

void TestFormula::nastyInputs()
{
    QFETCH(QString, f);
    QFETCH(QString, expected);
    QCOMPARE(EvalFormula(f), expected);
}

void TestFormula::longProductStaysClose()
{
    QString product = "1";
    // 2000 factors of 1.001 after the leading 1.
    for (int i = 0; i < 2000; ++i)
        product += "*1.001";
    // Every step is written back with 15 digits: close to 1.001^2000, not exact.
    bool ok = false;
    const double v = EvalFormula(product).toDouble(&ok);
    QVERIFY(ok);
    // Writing a value with 15 significant digits errs by at most 5e-15 relative, so 2000 steps
    // stay within about 1e-11, well inside the 1e-9 bound.
    QVERIFY(std::fabs(v / std::pow(1.001, 2000) - 1) < 1e-9);
}

void TestFormula::randomTextsNeverBreakIt()
{
    // A fixed seed gives the same 20000 texts on every run, so a failing case comes back each
    // time.
    QRandomGenerator rng(20240305);
    // Mostly the characters that pass the first check, so that the later steps get exercised.
    const QString legal = QStringLiteral("0123456789()[]{}*/+-. 0123456789+-*/.()");
    // Adds characters that the first check rejects: E and e, a comma, field names and a tab.
    const QString any = legal + QStringLiteral("Ee,数量\t");
    for (int i = 0; i < 20000; ++i) {
        // Every 50th text, counting from i = 0, may be up to 2999 characters long; the others stay
        // below 30.
        const bool isLong = i % 50 == 0;
        // One iteration in ten draws from the wider alphabet.
        const QString &alphabet = i % 10 == 1 ? any : legal;
        const int length = int(rng.bounded(isLong ? 3000 : 30));
        QString f;
        f.reserve(length);
        for (int k = 0; k < length; ++k)
            f += alphabet.at(rng.bounded(alphabet.size()));
        const QString r = EvalFormula(f);
        // The message shows the formula and result, so a failing random case can be rerun by hand.
        QVERIFY2(isWellFormedResult(r), qPrintable(QString("\"%1\" gave \"%2\"").arg(f, r)));
    }
}

QTEST_GUILESS_MAIN(TestFormula)
#include "tst_Formula.moc"
