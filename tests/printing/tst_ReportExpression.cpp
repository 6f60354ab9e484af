/*
 * Drives ReportText::expand and ReportExpression through QtTest, resolving every field and
 * variable through the fields callback below, which serves one bound data row plus the Page
 * variable. The texts table checks bracketed expressions embedded in plain text, including how a
 * broken part leaves the whole text raw and fills the error string; valueTypes checks the QVariant
 * type of a bare evaluation. The function registry is shared: initTestCase registers Twice before
 * any row needs it, and registry adds, replaces, looks up and removes a function by
 * case-insensitive name. Further tests check that absurd nesting and long operator chains are
 * refused with an error and printed as written, and which texts count as reading TotalPages.
 */
#include "printing/report/ReportExpression.h"

#include <QtTest>

using namespace qelvo::report;

namespace {

// One header row as the print pipeline binds it, plus the variable Page.
QVariant fields(const QString &dataset, const QString &field)
{
    // An empty dataset name means a bare variable; only Page resolves (to 2), and every other name
    // yields an invalid QVariant, which expansion prints as nothing.
    if (dataset.isEmpty())
        return field == u"Page" ? QVariant(2) : QVariant();
    // Any dataset other than frxDBDataset1 also yields an invalid QVariant, which the unknown
    // dataset row relies on.
    if (dataset != u"frxDBDataset1")
        return QVariant();
    // Values mix text, double and integer so rows can check that a field keeps its type: 实收金额 is a
    // double, 房号 is text although it looks numeric, and 退房时间 is an empty string for the empty-date
    // case.
    static const QHash<QString, QVariant> row{
        {QStringLiteral("客户名称"), QStringLiteral("张三")},
        {QStringLiteral("实收金额"), 1234.5},
        {QStringLiteral("数量"), 3},
        {QStringLiteral("备注"), QStringLiteral("  x ")},
        {QStringLiteral("收款日期"), QStringLiteral("2024-03-05")},
        {QStringLiteral("入住时间"), QStringLiteral("2024-03-05 14:07:09")},
        {QStringLiteral("退房时间"), QStringLiteral("")},
        {QStringLiteral("房号"), QStringLiteral("101")},
        {QStringLiteral("name"), QStringLiteral("abc")},
    };
    // QHash::value returns a default, invalid QVariant for a missing key, so unknown fields expand
    // to an empty string.
    return row.value(field);
}

} // namespace

// QtTest runs each slot once per row of the table filled by its matching _data slot; initTestCase
// runs before all of them.
class tst_ReportExpression : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void texts_data();
    void texts();
    void valueTypes_data();
    void valueTypes();
    void registry();
    void deepNestingIsRejected();
    void longOperatorChains_data();
    void longOperatorChains();
    void variablesATextReads_data();
    void variablesATextReads();
};

void tst_ReportExpression::initTestCase()
{
    // The registry is shared, so Twice stays callable from every later test function, in any
    // letter case.
    RegisterFunction(QStringLiteral("Twice"), QStringLiteral("测试"),
                     QStringLiteral("function Twice(X: Double): Double;"), [](const QVariantList &args) -> QVariant {
                         // With no arguments this returns an invalid QVariant, which prints as
                         // nothing; otherwise it doubles the first argument, so Twice(21) gives
                         // 42.
                         return args.isEmpty() ? QVariant() : QVariant(args[0].toDouble() * 2);
                     });
}

void tst_ReportExpression::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("valid");

    // valid defaults to true; for invalid rows the expected output equals the input, since a
    // failed expansion returns the text unchanged.
    auto row = [](const char *name, const char *text, const char *expected, bool valid = true) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(expected) << valid;
    };
    // Fields, both spellings, in text and inside expressions.
    row("plain text", "收款收据", "收款收据");
    row("field", "[frxDBDataset1.\"客户名称\"]", "张三");
    row("angle field", "[<frxDBDataset1.\"客户名称\">]", "张三");
    row("fields in text", "客户：[frxDBDataset1.\"客户名称\"]，实收[<frxDBDataset1.\"实收金额\">]元",
        "客户：张三，实收1234.5元");
    row("plain field as argument", "[Trim(frxDBDataset1.\"备注\")]", "x");
    row("angle field as argument", "[UpperCase(<frxDBDataset1.\"name\">)]", "ABC");
    // Whitespace is allowed between every token of an angle field reference.
    row("spaces around parts", "[ < frxDBDataset1 . \"客户名称\" > ]", "张三");
    row("unknown field", "a[frxDBDataset1.\"无此字段\"]b", "ab");
    row("unknown dataset", "a[frxDBDataset9.\"客户名称\"]b", "ab");
    // Literals and arithmetic.
    row("string literals", "['a''b' + \"c\"\"d\"]", "a'bc\"d");
    // A closing bracket inside a string literal does not end the expression.
    row("bracket inside string", "[']' + 'x']", "]x");
    // Copy is one-based: Copy("[[x]]", 2, 3) takes "[x]", then '''' adds one quote, and the ! lies
    // outside the brackets.
    row("nested and quoted brackets", "[Copy(\"[[x]]\", 2, 3) + '''']!", "[x]'!");
    // The semicolon sits inside a double-quoted literal of the format, so it is printed instead of
    // starting another section.
    row("FormatFloat quoted section mark", "[FormatFloat('0.0 \"元;整\"', 2)]", "2.0 元;整");
    row("precedence", "[1 + 2 * 3]", "7");
    row("parentheses", "[(1 + 2) * 3]", "9");
    // Subtraction associates left: (10 - 4) - 3 = 3, not 10 - (4 - 3) = 9.
    row("left to right", "[10 - 4 - 3]", "3");
    row("division", "[7 / 2]", "3.5");
    row("unary minus", "[-2 * 3]", "-6");
    row("decimals", "[0.1 + 0.2]", "0.3");
    // Division by zero yields an empty value without an error; the row stays valid.
    row("division by zero is empty", "x[6 / 0]y", "xy");
    row("text plus number concatenates", "['No.' + 5]", "No.5");
    // A text operand makes + concatenate, so "101" + 1 gives 1011 rather than 102.
    row("text field plus number concatenates", "[<frxDBDataset1.\"房号\"> + 1]", "1011");
    // Integer 3 * 2 plus double 1234.5 gives 1240.5.
    row("number field arithmetic", "[<frxDBDataset1.\"数量\"> * 2 + <frxDBDataset1.\"实收金额\">]", "1240.5");
    row("comparison", "[IIF(<frxDBDataset1.\"数量\"> > 2, 'many', 'few')]", "many");
    // Format functions.
    row("FormatFloat two decimals", "[FormatFloat('0.00', <frxDBDataset1.\"实收金额\">)]", "1234.50");
    row("FormatFloat grouping", "[FormatFloat('#,##0.00', 1234567.891)]", "1,234,567.89");
    // The double nearest 2.675 lies just below it, so rounding the binary value would give 2.67;
    // 2.68 shows rounding works on the decimal value.
    row("FormatFloat rounds the decimal value", "[FormatFloat('0.00', 2.675)]", "2.68");
    // # digits are optional, so 0.5 loses its leading zero.
    row("FormatFloat optional digits", "[FormatFloat('#.##', 0.5)]", ".5");
    row("FormatFloat literal and sign", "[FormatFloat('0.00元', -3)]", "-3.00元");
    // Rounding 9.96 to one decimal carries into a new integer digit.
    row("FormatFloat carry", "[FormatFloat('0.0', 9.96)]", "10.0");
    row("FormatDateTime date", "[FormatDateTime('yyyy-mm-dd', <frxDBDataset1.\"收款日期\">)]", "2024-03-05");
    // m after the date part is the month (3, unpadded), while mm after hh is read as minutes (07).
    row("FormatDateTime minutes after hours", "[FormatDateTime('yyyy年m月d日 hh:mm', <frxDBDataset1.\"入住时间\">)]",
        "2024年3月5日 14:07");
    row("FormatDateTime nn", "[FormatDateTime('hh:nn:ss', <frxDBDataset1.\"入住时间\">)]", "14:07:09");
    row("FormatDateTime of empty is empty", "<[FormatDateTime('yyyy-mm-dd', <frxDBDataset1.\"退房时间\">)]>", "<>");
    row("Copy", "[Copy('abcdef', 2, 3)]", "bcd");
    // A start before 1 is clamped to the first character.
    row("Copy from before start", "[Copy('abc', 0, 2)]", "ab");
    row("Copy past end", "[Copy('abc', 5, 1)]", "");
    // Numbers beyond 64-bit integers neither wrap nor flip sign.
    row("IntToStr beyond 64 bits", "[IntToStr(1000000000000000000000000000000)]", "1000000000000000019884624838656");
    row("IntToStr far below", "[IntToStr(-1000000000000000000000000000000)]", "-1000000000000000019884624838656");
    row("IntToStr truncates", "[IntToStr(-123.9)]", "-123");
    // Huge values are clamped instead of overflowing: a start past the end gives nothing, a huge
    // count reaches the end, a huge negative start clamps to the first character, a negative count
    // gives nothing.
    row("Copy from a huge index", "[Copy('abcdef', 1000000000000000000000000000000, 2)]", "");
    row("Copy a huge count", "[Copy('abcdef', 2, 1000000000000000000000000000000)]", "bcdef");
    row("Copy from a huge negative index", "[Copy('abcdef', -1000000000000000000000000000000, 2)]", "ab");
    row("Copy a huge negative count", "[Copy('abcdef', 2, -1000000000000000000000000000000)]", "");
    // Two two-character strings give 4, counting characters rather than UTF-8 bytes.
    row("Length counts characters", "[Length(<frxDBDataset1.\"客户名称\"> + '先生')]", "4");
    // Function names ignore case; unknown ones give nothing.
    row("builtin lower case", "[formatfloat('0.0', 1)]", "1.0");
    row("builtin mixed case", "[uPPERcASE('q')]", "Q");
    row("user function", "[Twice(21)]", "42");
    row("user function any case", "[tWICE(<frxDBDataset1.\"数量\">)]", "6");
    // Unknown functions and variables print nothing and raise no error.
    row("unknown function", "a[NoSuchFunction(1, 'x')]b", "ab");
    row("variable", "第[Page]页", "第2页");
    row("unknown variable", "a[Nope]b", "ab");
    // Literal brackets and broken expressions.
    row("double bracket is literal", "[[not an expression]]", "[[not an expression]]");
    // Without a closing bracket, or with a quote that never closes before it, no expression is
    // found; the text stays raw yet the row is valid.
    row("no closing bracket", "左[frxDBDataset1.\"客户名称\"", "左[frxDBDataset1.\"客户名称\"");
    row("unclosed quote swallows bracket", "['abc]", "['abc]");
    // Malformed content inside a closed bracket is an error: the text comes back raw and the error
    // is set.
    row("incomplete operator", "金额[1 +]元", "金额[1 +]元", false);
    row("missing parenthesis", "[FormatFloat('0.00', 1]", "[FormatFloat('0.00', 1]", false);
    row("missing field name", "[frxDBDataset1.]", "[frxDBDataset1.]", false);
    row("unclosed angle field", "[<frxDBDataset1.\"客户名称\"]", "[<frxDBDataset1.\"客户名称\"]", false);
    row("empty brackets", "x[]y", "x[]y", false);
    row("stray character", "[1 # 2]", "[1 # 2]", false);
    // One failing part leaves the whole text raw, including the valid field before it.
    row("one bad part keeps the whole text raw", "[frxDBDataset1.\"客户名称\"] [1+]",
        "[frxDBDataset1.\"客户名称\"] [1+]", false);
}

void tst_ReportExpression::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, valid);
    QString error;
    // The error must stay empty exactly when the row is valid.
    QCOMPARE(ReportText::expand(text, fields, &error), expected);
    QCOMPARE(error.isEmpty(), valid);
    if (!valid)
        QVERIFY(error.contains(u'[')); // names the failing part
}

void tst_ReportExpression::valueTypes_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("integer arithmetic stays integral") << QStringLiteral("2 * 3 + 1") << QVariant(qlonglong(7));
    QTest::newRow("division is floating") << QStringLiteral("6 / 4") << QVariant(1.5);
    QTest::newRow("concatenation is text") << QStringLiteral("'a' + 1") << QVariant(QStringLiteral("a1"));
    QTest::newRow("comparison is boolean") << QStringLiteral("2 >= 2") << QVariant(true);
    QTest::newRow("text comparison") << QStringLiteral("'b' < 'a'") << QVariant(false);
    QTest::newRow("field keeps its type") << QStringLiteral("frxDBDataset1.\"实收金额\"") << QVariant(1234.5);
    // An unknown function evaluates to an invalid QVariant while the error stays empty, as the
    // check below demands for every row.
    QTest::newRow("unknown function is invalid") << QStringLiteral("Nope()") << QVariant();
}

void tst_ReportExpression::valueTypes()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, expected);
    QString error;
    const QVariant v = ReportExpression::evaluate(expression, fields, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(v.isValid(), expected.isValid());
    if (expected.isValid()) {
        // The metaType is compared so that a qlonglong 7 and a double 7.0 cannot pass for each
        // other.
        QCOMPARE(v.metaType(), expected.metaType());
        QCOMPARE(v, expected);
    }
}

void tst_ReportExpression::registry()
{
    // A later registration under the same name (in any case) replaces the earlier one.
    RegisterFunction(QStringLiteral("AmtToCNTest"), QStringLiteral("小写金额转大写"),
                     QStringLiteral("function AmtToCNTest(dAmt: Double): String;"),
                     [](const QVariantList &) -> QVariant { return QStringLiteral("old"); });
    // The all-caps name replaces the earlier registration; its third argument becomes the stored
    // description, and the call below receives one argument, 1234.5, giving 1|1234.5.
    RegisterFunction(QStringLiteral("AMTTOCNTEST"), QStringLiteral("小写金额转大写"),
                     QStringLiteral("小写金额转大写的函数"), [](const QVariantList &args) -> QVariant {
                         return QStringLiteral("%1|%2").arg(args.size()).arg(args.value(0).toDouble());
                     });
    QCOMPARE(ReportText::expand(QStringLiteral("[amttocntest(<frxDBDataset1.\"实收金额\">)]"), fields),
             QStringLiteral("1|1234.5"));
    // Lookup ignores case and returns the latest registration's category and description.
    const auto info = FindFunction(QStringLiteral("AmtToCnTest"));
    QVERIFY(info.has_value());
    QCOMPARE(info->category, QStringLiteral("小写金额转大写"));
    QCOMPARE(info->description, QStringLiteral("小写金额转大写的函数"));

    bool listed = false;
    // The listing keeps the name in the case of its latest registration.
    for (const ReportFunctionInfo &f : RegisteredFunctions())
        listed = listed || f.name == u"AMTTOCNTEST";
    QVERIFY(listed);
    // Built-ins are listed too, so the designer can offer them.
    QVERIFY(FindFunction(QStringLiteral("formatdatetime")).has_value());

    // Removal ignores case and returns true only when something was removed; afterwards the call
    // prints nothing like any unknown function, and a second removal returns false.
    QVERIFY(UnregisterFunction(QStringLiteral("amtToCnTest")));
    QCOMPARE(ReportText::expand(QStringLiteral("<[AmtToCNTest(1)]>"), fields), QStringLiteral("<>"));
    QVERIFY(!UnregisterFunction(QStringLiteral("amtToCnTest")));
}

void tst_ReportExpression::deepNestingIsRejected()
{
    // Damaged templates can hold absurd nesting; it must fail cleanly, not overflow the stack.
    const QString deep = u'[' + QString(5000, u'(') + u'1' + QString(5000, u')') + u']';
    QString error;
    QCOMPARE(ReportText::expand(deep, fields, &error), deep);
    QVERIFY(!error.isEmpty());
    const QString deepMinus = u'[' + QString(100000, u'-') + u'1' + u']';
    QCOMPARE(ReportText::expand(deepMinus, fields, &error), deepMinus);
    QVERIFY(!error.isEmpty());
    // Reasonable nesting still works.
    const QString fine = u'[' + QString(50, u'(') + u'1' + QString(50, u')') + u']';
    // Fifty levels stay within the limit and evaluate to 1.
    QCOMPARE(ReportText::expand(fine, fields, &error), QStringLiteral("1"));
}

void tst_ReportExpression::longOperatorChains_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("terms");
    QTest::addColumn<QString>("expected"); // empty: rejected, printed as written
    // Rows with an empty expected column must be rejected; chains of 33000 to 200000 terms cover
    // each binary operator, text concatenation and alternating negation.
    QTest::newRow("33000 additions") << "1"
                                     << "+1" << 33000 << QString();
    QTest::newRow("200000 additions") << "1"
                                      << "+1" << 200000 << QString();
    QTest::newRow("subtractions") << "1"
                                  << "-1" << 33000 << QString();
    QTest::newRow("multiplications") << "1"
                                     << "*1" << 33000 << QString();
    QTest::newRow("divisions") << "1"
                               << "/1" << 33000 << QString();
    QTest::newRow("text concatenation") << "'a'"
                                        << "+'a'" << 33000 << QString();
    QTest::newRow("mixed with negations") << "1"
                                          << "*-1" << 33000 << QString();
    // 300 ones sum to 300 and 2 times 299 ones stays 2, so ordinary lengths still evaluate.
    QTest::newRow("300 additions still work") << "1"
                                              << "+1" << 300 << "300";
    QTest::newRow("300 products still work") << "2"
                                             << "*1" << 300 << "2";
}

void tst_ReportExpression::longOperatorChains()
{
    // Each operator adds one level that evaluation recurses through: a chain long enough
    // to exhaust the stack must be refused like any malformed text.
    QFETCH(QString, first);
    QFETCH(QString, next);
    QFETCH(int, terms);
    QFETCH(QString, expected);
    // first counts as a term and the loop starts at 1, so the chain holds exactly terms operands;
    // reserve sizes it once before appending.
    QString chain = first;
    chain.reserve(first.size() + next.size() * terms);
    for (int i = 1; i < terms; ++i)
        chain += next;
    const QString text = QStringLiteral("合计[") + chain + QStringLiteral("]元");
    QString error;
    const QString out = ReportText::expand(text, fields, &error);
    if (expected.isEmpty()) {
        QCOMPARE(out, text);
        // The error must carry the specific too-long message, not some other parse failure; only
        // its first 200 characters are shown on failure.
        QVERIFY2(error.contains(QStringLiteral("表达式太长")), qPrintable(error.left(200)));
        // parse rejects the bare chain too, so the refusal does not depend on the surrounding
        // text.
        QVERIFY(!ReportExpression::parse(chain).isValid());
    } else {
        QVERIFY2(error.isEmpty(), qPrintable(error.left(200)));
        QCOMPARE(out, QStringLiteral("合计") + expected + QStringLiteral("元"));
    }
}

// Only texts that read the page count make the report lay its pages out twice.
void tst_ReportExpression::variablesATextReads_data()
{
    // Only TotalPages read as a variable by an expression that parses counts; field names, longer
    // function names, string literals, unclosed brackets and malformed expressions do not.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readsTotalPages");
    QTest::newRow("page of pages") << QStringLiteral("第[Page]页 共[TotalPages]页") << true;
    QTest::newRow("any letter case") << QStringLiteral("[totalpages]") << true;
    QTest::newRow("inside a call") << QStringLiteral("[IIF(Page = TotalPages, '完', '续')]") << true;
    QTest::newRow("inside arithmetic") << QStringLiteral("[-(TotalPages - Page)]") << true;
    QTest::newRow("plain text") << QStringLiteral("TotalPages") << false;
    QTest::newRow("a field of that name") << QStringLiteral("[<frxDBDataset1.\"TotalPages\">]") << false;
    QTest::newRow("a function of that name") << QStringLiteral("[TotalPages2(1)]") << false;
    QTest::newRow("quoted") << QStringLiteral("['TotalPages']") << false;
    QTest::newRow("unclosed bracket") << QStringLiteral("[TotalPages") << false;
    QTest::newRow("malformed, printed as it is") << QStringLiteral("[TotalPages +]") << false;
}

void tst_ReportExpression::variablesATextReads()
{
    QFETCH(QString, text);
    QFETCH(bool, readsTotalPages);
    // The ReportText is asked directly, without expanding the text.
    QCOMPARE(ReportText(text).usesVariable(u"TotalPages"), readsTotalPages);
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_ReportExpression)
#include "tst_ReportExpression.moc"
