/*
 * Evaluates an arithmetic text by rewriting it as a string. evaluate drops spaces, refuses any
 * character outside digits, brackets, ".", and the four operators, and turns every bracket kind
 * into parentheses. It replaces each innermost parenthesised part with its own recursive result,
 * then folds "*" and "/" left to right, then "+" and "-", writing each partial result back as
 * FormatGeneral text. parseOperand reads every operand with the C locale, and isAddSub keeps an
 * exponent sign with its number. EvalFormula wraps evaluate so that no exception leaves it.
 */
#include "receipts/Formula.h"

#include "receipts/Amounts.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>

namespace qelvo {

namespace {

// These texts are returned instead of a number, and isErrorText recognises exactly these nine. A
// result equal to one of them is therefore passed on by finish rather than parsed.
const QString kEmpty = QStringLiteral("公式错误，公式为空！");
const QString kIllegal = QStringLiteral("公式错误，公式含有非法运算符！");
const QString kNoClose = QStringLiteral("公式错误，没有配对的\u201D)\u201C！");
const QString kMulDivAtEnds = QStringLiteral("公式错误，首或尾字符是*/运算符！");
const QString kMulDivOperandMissing = QStringLiteral("公式错误，尾字符是\u201D+-*/\u201D运算符！");
const QString kDivByZero = QStringLiteral("公式错误，除数为零，无意义！");
const QString kAddSubAtEnd = QStringLiteral("公式错误，尾字符是\u201C+-\u201D运算符！");
const QString kAddSubOperandMissing = QStringLiteral("公式错误，尾字符是+-运算符！");
const QString kFailed = QStringLiteral("公式错误！");

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A "+" or "-" that is an operator: the sign of an exponent ("1E-5", written back by an
// earlier step) belongs to its number. Typed formulas cannot contain "E".
bool isAddSub(const QString &t, qsizetype i)
{
    const QChar c = t.at(i);
    return (c == u'+' || c == u'-') && !(i > 0 && t.at(i - 1) == u'E');
}

bool isMulDiv(QChar c)
{
    return c == u'*' || c == u'/';
}

// Optional sign, digits with at most one ".", optional exponent; nothing else.
std::optional<double> parseOperand(const QString &t)
{
    // Only the digit count matters, so ".5" and "5." both pass. "1.2.3" stops at the second point
    // and fails the i != n test.
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t.at(i) == u'+' || t.at(i) == u'-'))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        if (isDigit(t.at(i)))
            ++digits;
        else if (t.at(i) == u'.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (t.at(i) == u'E' || t.at(i) == u'e')) {
        ++i;
        if (i < n && (t.at(i) == u'+' || t.at(i) == u'-'))
            ++i;
        int expDigits = 0;
        for (; i < n && isDigit(t.at(i)); ++i)
            ++expDigits;
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    // This locale is created once and kept. With it, strtod_l reads "." as the decimal point
    // whatever locale the process runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray latin = t.toLatin1();
    const double v = strtod_l(latin.constData(), nullptr, cLocale);
    // An overflowing text such as "1E999" gives infinity and is refused like a malformed one.
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

bool isErrorText(const QString &t)
{
    for (const QString *e : {&kEmpty, &kIllegal, &kNoClose, &kMulDivAtEnds, &kMulDivOperandMissing, &kDivByZero,
                             &kAddSubAtEnd, &kAddSubOperandMissing, &kFailed}) {
        if (t == *e)
            return true;
    }
    return false;
}

// The final text: a number in general format, or an error text that came out of a
// parenthesis unchanged.
QString finish(const QString &t)
{
    if (isErrorText(t))
        return t;
    const std::optional<double> v = parseOperand(t);
    // Zero is written as 0, so a result of -0 never shows its sign.
    return v ? FormatGeneral(*v == 0 ? 0.0 : *v) : kFailed;
}

QString evaluate(QString t)
{
    // Only spaces are dropped, so a tab is refused by the character check below.
    t.remove(QLatin1Char(' '));
    if (t.isEmpty())
        return kEmpty;
    for (const QChar c : std::as_const(t)) {
        if (!isDigit(c) && !QStringView(u"()[]{}*/+-.").contains(c))
            return kIllegal;
    }
    // All three bracket kinds become parentheses, so "[" may be closed by ")" or "}".
    t.replace(QLatin1Char('['), QLatin1Char('(')).replace(QLatin1Char('{'), QLatin1Char('('));
    t.replace(QLatin1Char(']'), QLatin1Char(')')).replace(QLatin1Char('}'), QLatin1Char(')'));

    // Parentheses, innermost first. The part between holds no "(", so this recurses once.
    qsizetype open = t.lastIndexOf(u'(');
    // The rightmost "(" and the first ")" after it enclose a part with no brackets. For example,
    // "2*(1+(3))" evaluates "3" first, then "1+3", leaving "2*4".
    while (open >= 0) {
        const qsizetype close = t.indexOf(u')', open + 1);
        if (close < 0)
            return kNoClose;
        t.replace(open, close - open + 1, evaluate(t.mid(open + 1, close - open - 1)));
        // Nothing right of "open" holds a "(" any more.
        open = open == 0 ? -1 : t.lastIndexOf(u'(', open - 1);
    }

    // Multiplications and divisions, left to right; a "*-"/"/-" flips the sign of the whole text.
    bool negative = false;
    for (;;) {
        qsizetype l = -1;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (isMulDiv(t.at(i))) {
                l = i;
                break;
            }
        }
        if (l < 0)
            break;
        // An operator in first or last place has no operand on one side.
        if (l == 0 || l == t.size() - 1)
            return kMulDivAtEnds;
        // The left operand runs back to the nearest "+" or "-" operator, or to the start. The
        // right operand runs forward to the next operator of either kind.
        qsizetype leftStart = 0;
        for (qsizetype i = l - 1; i >= 0; --i) {
            if (isAddSub(t, i)) {
                leftStart = i + 1;
                break;
            }
        }
        auto rightEnd = [&t, l]() {
            qsizetype i = l + 1;
            while (i < t.size() && !isMulDiv(t.at(i)) && !isAddSub(t, i))
                ++i;
            return i;
        };
        qsizetype end = rightEnd();
        if (end == t.size() - 1)
            return kMulDivOperandMissing;
        // For example, in "3*-4" the "-" is removed and negative is set, giving "3*4", then "12",
        // and "-12" after the loop.
        if (t.at(l + 1) == u'-') {
            t.remove(l + 1, 1);
            negative = !negative;
            end = rightEnd();
            if (end == t.size() - 1)
                return kMulDivOperandMissing;
        }
        const QString right = t.mid(l + 1, end - l - 1);
        const bool divide = t.at(l) == u'/';
        // Only the literal divisor "0" is caught here; "0.0" divides to infinity and fails the
        // finiteness test instead.
        if (divide && right == QStringLiteral("0"))
            return kDivByZero;
        const std::optional<double> a = parseOperand(t.mid(leftStart, l - leftStart));
        const std::optional<double> b = parseOperand(right);
        if (!a || !b)
            return kFailed;
        const double v = divide ? *a / *b : *a * *b;
        if (!std::isfinite(v))
            return kFailed;
        t.replace(leftStart, end - leftStart, FormatGeneral(v));
    }
    if (negative)
        t.prepend(QLatin1Char('-'));

    // Additions and subtractions, left to right; a sign at the start belongs to the first number.
    negative = false;
    for (;;) {
        qsizetype j = -1;
        // Starting at index 1 leaves a leading sign to the first operand, so "-2+3" reads -2 and
        // 3.
        for (qsizetype i = 1; i < t.size(); ++i) {
            if (isAddSub(t, i)) {
                j = i;
                break;
            }
        }
        if (j < 0)
            return finish(t);
        if (j == t.size() - 1)
            return kAddSubAtEnd;
        auto rightEnd = [&t, j]() {
            qsizetype i = j + 1;
            while (i < t.size() && !isAddSub(t, i))
                ++i;
            return i;
        };
        qsizetype end = rightEnd();
        if (end == t.size() - 1)
            return kAddSubOperandMissing;
        // A "-" after the operator flips the sign of the right operand. For example, "1--2"
        // becomes "1-2" with s = -1, so 1 - (-1 × 2) = 3.
        if (t.at(j + 1) == u'-') {
            t.remove(j + 1, 1);
            negative = !negative;
            end = rightEnd();
            if (end == t.size() - 1)
                return kAddSubOperandMissing;
        }
        const std::optional<double> a = parseOperand(t.left(j));
        const std::optional<double> b = parseOperand(t.mid(j + 1, end - j - 1));
        if (!a || !b)
            return kFailed;
        const double s = negative ? -1 : 1;
        const double v = t.at(j) == u'+' ? *a + s * *b : *a - s * *b;
        if (!std::isfinite(v))
            return kFailed;
        // The left operand is always the whole prefix, so everything up to end is replaced. For
        // example, "1-2+3" becomes "-1+3", then "2".
        t.replace(0, end, FormatGeneral(v));
    }
}

} // namespace

QString EvalFormula(const QString &f)
{
    // Any exception thrown while rewriting becomes the general error text, so callers never see
    // one.
    try {
        return evaluate(f);
    } catch (...) {
        return kFailed;
    }
}

} // namespace qelvo
