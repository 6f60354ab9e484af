/*
 * Turns money held as doubles into text, and typed text back into doubles. expand18 produces 18
 * significant decimal digits, rounded half away from zero on the exact binary value. FormatFixed
 * and FormatGeneral round those digits further into fixed or general text. AmtToCN builds Chinese
 * capital wording from FormatFixed's two-decimal text, and AmountDigit picks single characters out
 * of that same text. ParseAmount and CleanAmount go back to double through strtod_l in the C
 * locale, so a comma decimal point in the process locale cannot change the result.
 */
#include "receipts/Amounts.h"

#include "store/Settings.h"

#include <QList>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <vector>

namespace qelvo {

namespace {

// |x| as significant digits d0.d1d2... × 10^exponent (x finite and not zero).
struct Expansion
{
    std::string digits;
    int exponent = 0;
};

// Significant digits and exponent of |x| as printf writes them with `digits` digits.
Expansion printDigits(double x, int digits)
{
    // The 32 extra bytes hold the sign, the point, "e", the exponent and the terminator.
    std::vector<char> buf(size_t(digits) + 32);
    // "%.*e" with digits - 1 places after the point gives exactly `digits` significant digits. For
    // example, x = 0.125 with digits = 3 gives "1.25e-01", which becomes the digits "125" and the
    // exponent -1.
    std::snprintf(buf.data(), buf.size(), "%.*e", digits - 1, std::fabs(x));
    Expansion e;
    e.digits.reserve(size_t(digits));
    const char *p = buf.data();
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            e.digits.push_back(*p);
    }
    if (*p == 'e')
        e.exponent = std::atoi(p + 1);
    return e;
}

// Adds one to a string of decimal digits; may grow by one digit.
void increment(std::string &digits)
{
    // The carry runs from the last digit leftwards: "199" becomes "200", and "999" becomes "0001"
    // inside the loop and then "1000" after the insert below.
    for (auto i = digits.size(); i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return;
        }
    }
    digits.insert(digits.begin(), '1');
}

// 18 significant digits, the 18th rounded half away from zero on the exact binary value
// (printf alone would round an exact tie to even).
Expansion expand18(double x)
{
    // Twenty digits leave two guard digits after the 18th.
    Expansion e = printDigits(x, 20);
    const std::string tail = e.digits.substr(18);
    // The two guard digits are compared as text, so "50" through "99" round up.
    bool up = tail >= "50";
    // printf may have rounded a value just below the tie up to "50", so only the exact expansion
    // can tell a true tie (which rounds up) from one that falls short.
    if (tail == "50") {
        // Maybe just below a tie: decide on the exact expansion (never more than 767 digits).
        const Expansion exact = printDigits(x, 800);
        up = exact.digits[18] >= '5';
        // The exponent is taken from the exact expansion as well, because the 20-digit rounding
        // may have carried into the next power of ten.
        e.exponent = exact.exponent;
        e.digits = exact.digits;
    }
    e.digits.resize(18);
    if (up) {
        increment(e.digits);
        // A carry out of all 18 digits (for example, 18 nines becoming 1 followed by 18 zeros)
        // drops a trailing zero and moves up one power of ten.
        if (e.digits.size() > 18) {
            e.digits.pop_back();
            ++e.exponent;
        }
    }
    return e;
}

// Decimal text to double independent of the process locale; the text is already checked.
double toDoubleC(const QString &text)
{
    // The C locale is created once and reused for every conversion.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray latin = text.toLatin1();
    return strtod_l(latin.constData(), nullptr, cLocale);
}

QString nonFinite(double x)
{
    if (std::isnan(x))
        return QStringLiteral("NAN");
    return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

const char16_t *const kCapitalDigits[10] = {u"零", u"壹", u"贰", u"叁", u"肆", u"伍", u"陆", u"柒", u"捌", u"玖"};
// Unit words by position from the units digit (index 1) leftwards.
const char16_t *const kUnits[18] = {u"",   u"元", u"拾", u"佰", u"仟",   u"万", u"拾", u"佰", u"仟",
                                    u"亿", u"拾", u"佰", u"仟", u"万亿", u"拾", u"佰", u"仟", u"亿亿"};

QString capital(int digit)
{
    return QString::fromUtf16(kCapitalDigits[digit]);
}

} // namespace

QString FormatFixed(double x, int decimals)
{
    if (!std::isfinite(x))
        return nonFinite(x);
    if (decimals < 0)
        decimals = 0;
    // n = |x| × 10^decimals rounded half away from zero, as decimal digits.
    std::string n;
    if (x == 0) {
        n = "0";
    } else {
        const Expansion e = expand18(x);
        // keep is the number of leading significant digits that lie left of the cut: exponent + 1
        // integer digits plus the decimals. For x = 0.125 with 2 decimals, the exponent is -1, so
        // keep = 2, giving n = "12". The next digit is '5', so n becomes "13", and the result is
        // "0.13".
        const int keep = e.exponent + 1 + decimals;
        // The first significant digit lies at least two places right of the last kept place, so
        // the value rounds to 0.
        if (keep < 0) {
            n = "0";
        } else if (keep == 0) {
            n = e.digits[0] >= '5' ? "1" : "0";
        } else if (keep >= int(e.digits.size())) {
            // Places beyond the 18th digit are filled with zeros.
            n = e.digits + std::string(keep - e.digits.size(), '0');
        } else {
            n = e.digits.substr(0, keep);
            if (e.digits[keep] >= '5')
                increment(n);
        }
        const auto first = n.find_first_not_of('0');
        // Leading zeros are stripped, and an all-zero result collapses to "0".
        n = first == std::string::npos ? "0" : n.substr(first);
    }
    // The sign is dropped when the rounded value is zero, so -0.001 with 2 decimals gives "0.00",
    // not "-0.00".
    const bool negative = x < 0 && n != "0";
    // The digits are padded so at least one integer digit stays in front of the point: "13" with 2
    // decimals becomes "013", which becomes "0.13".
    if (int(n.size()) < decimals + 1)
        n.insert(0, decimals + 1 - n.size(), '0');
    if (decimals > 0)
        n.insert(n.size() - decimals, 1, '.');
    if (negative)
        n.insert(0, 1, '-');
    return QString::fromLatin1(n.data(), qsizetype(n.size()));
}

QString FormatGeneral(double x)
{
    if (!std::isfinite(x))
        return nonFinite(x);
    if (x == 0)
        return QStringLiteral("0");
    Expansion e = expand18(x);
    // The 18 digits are rounded to 15 at the 16th digit. The leading digit is never 0, so
    // find_last_not_of below always finds a digit.
    std::string d = e.digits.substr(0, 15);
    if (e.digits[15] >= '5') {
        increment(d);
        if (d.size() > 15) {
            d.pop_back();
            ++e.exponent;
        }
    }
    const auto last = d.find_last_not_of('0');
    d.erase(last + 1);
    const int exp = e.exponent;
    std::string out = x < 0 ? "-" : "";
    // Examples: 1e15 has exponent 15 and gives "1E15"; 0.000015 has exponent -5 and gives
    // "1.5E-5".
    if (exp >= 15 || exp < -4) {
        out += d[0];
        if (d.size() > 1) {
            out += '.';
            out += d.substr(1);
        }
        out += 'E';
        out += std::to_string(exp);
    } else if (exp >= 0) {
        // An integer needing more places than there are digits is padded: "12" with exponent 3
        // gives "1200". Otherwise the point is placed inside: "12345" with exponent 3 gives
        // "1234.5".
        if (int(d.size()) <= exp + 1) {
            out += d + std::string(exp + 1 - d.size(), '0');
        } else {
            out += d.substr(0, exp + 1);
            out += '.';
            out += d.substr(exp + 1);
        }
    } else {
        // For example, "15" with exponent -4 gives "0.00015".
        out += "0.";
        out += std::string(-exp - 1, '0');
        out += d;
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString FormatAmount(double x, int amtpoint)
{
    if (amtpoint >= 0 && amtpoint <= 6)
        return FormatFixed(x, amtpoint);
    return FormatGeneral(x);
}

QString FormatAmount(double x)
{
    return FormatAmount(x, Settings().amtpoint);
}

double CleanAmount(double x)
{
    if (!std::isfinite(x))
        return x;
    // The value is rounded by printing it with six decimals and reading it back; 0.1 + 0.2 becomes
    // "0.300000", which reads back as 0.3. Comparing with 0 maps -0.0 to 0.0.
    const double v = toDoubleC(FormatFixed(x, 6));
    return v == 0 ? 0.0 : v;
}

QString AmtToCN(double x)
{
    // The 10^17 limit keeps the integer part within 17 digits, which is as far as kUnits reaches.
    if (!std::isfinite(x) || std::fabs(x) >= 1e17)
        return {};
    // Round to cents with a small tolerance against binary noise; large whole amounts are
    // already exact and would only lose precision through x * 100.
    if (std::trunc(x) != x) {
        // The small tolerance lifts binary values that sit just below a half cent. For example,
        // 1.005 gives 100.4999... + 0.500000001, which truncates to 101, so the amount becomes
        // 1.01.
        const double cents = x > 0 ? std::trunc(x * 100 + 0.500000001) : std::trunc(x * 100 - 0.500000001);
        x = cents / 100;
    }
    const QString s = FormatFixed(x, 2);
    if (s.isEmpty() || s.size() > 30)
        return {};

    std::vector<int> intDigits;
    std::vector<int> decDigits;
    bool negative = false;
    // The states are: 0 = start, 1 = after "-", 2 = an integer part of a single "0", 3 = an
    // integer part that began with a non-zero digit, 4 = just after ".", 5 = inside the decimals.
    // Only 2, 3 and 5 accept.
    int state = 0;
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        const bool digit = c >= u'0' && c <= u'9';
        switch (state) {
        case 0:
        case 1:
            if (c == u'-' && state == 0) {
                negative = true;
                state = 1;
            } else if (digit) {
                intDigits.push_back(c - u'0');
                state = c == u'0' ? 2 : 3;
            } else {
                return {};
            }
            break;
        case 2:
        case 3:
            if (c == u'.')
                state = 4;
            else if (digit && state == 3)
                intDigits.push_back(c - u'0');
            else
                return {};
            break;
        case 4:
        case 5:
            if (!digit)
                return {};
            decDigits.push_back(c - u'0');
            state = 5;
            break;
        }
    }
    if (state != 2 && state != 3 && state != 5)
        return {};
    // A single decimal is padded so both 角 and 分 can be read.
    if (decDigits.size() == 1)
        decDigits.push_back(0);
    const bool hasCents = !decDigits.empty() && (decDigits[0] != 0 || decDigits[1] != 0);

    const int n = int(intDigits.size());
    if (n > 17)
        return {};

    QString out;
    if (negative)
        out += u"负";
    bool zeroPending = false;
    for (int k = 0; k < n; ++k) {
        const int digit = intDigits[k];
        // p is the digit's position from the right (1 = units), and g is its place within a
        // four-digit group; g == 0 marks 元, 万, 亿, 万亿 and 亿亿.
        const int p = n - k;
        const int g = (p - 1) % 4;
        if (digit == 0) {
            // A zero inside a group writes nothing yet; it leaves one pending 零 that is written
            // only if a non-zero digit follows.
            if (g != 0) {
                zeroPending = true;
                continue;
            }
            // Only an amount below 1 reaches this. It writes 零元 when there are no cents; otherwise
            // it writes nothing, so 0.05 gives 伍分.
            if (n == 1) {
                if (!hasCents)
                    out += u"零元"; // the whole amount is zero: 零元整
            } else if (p == 1) {
                out += u"元";
            } else {
                // A group word only when its group holds a digit other than 0.
                bool groupUsed = false;
                // This checks the up-to-three higher digits of the same group. For 100000, the 万
                // position sees the leading 1 and writes 万, giving 壹拾万元整.
                for (int q = p + 1; q <= p + 3 && q <= n; ++q)
                    groupUsed = groupUsed || intDigits[n - q] != 0;
                if (groupUsed)
                    out += QString::fromUtf16(kUnits[p]);
            }
            zeroPending = false;
        } else {
            // For 1001, the zeros at positions 3 and 2 leave a pending 零, which gives 壹仟零壹元整.
            if (zeroPending) {
                out += u"零";
                zeroPending = false;
            }
            out += capital(digit);
            out += QString::fromUtf16(kUnits[p]);
            if (g == 0)
                zeroPending = false;
        }
    }

    if (!hasCents) {
        out += u"整";
    } else {
        // When 角 is zero under a non-zero integer part, 零 separates 元 from 分 (1.05 gives 壹元零伍分).
        // When 分 is zero, nothing follows 角 (1.50 gives 壹元伍角).
        if (decDigits[0] != 0) {
            out += capital(decDigits[0]);
            out += u"角";
        } else if (!(n == 1 && intDigits[0] == 0)) {
            out += u"零";
        }
        if (decDigits[1] != 0) {
            out += capital(decDigits[1]);
            out += u"分";
        }
    }
    return out;
}

QString NumToCN(const QString &t)
{
    if (t.size() == 1) {
        const char16_t c = t.at(0).unicode();
        if (c >= u'0' && c <= u'9')
            return capital(c - u'0');
        if (c == u'-')
            return QStringLiteral("负");
    }
    return QStringLiteral("零");
}

QString AmountDigit(int index, double x, const QString &amtunit)
{
    if (index < 0 || index > 13 || !std::isfinite(x))
        return {};
    // Positions count characters, so a currency mark outside the BMP is still one box.
    const QList<uint> s = (amtunit.trimmed() + FormatFixed(x, 2)).toUcs4();
    const qsizetype L = s.size();
    auto at = [&s](qsizetype position) { // 1-based
        const char32_t c = s.at(position - 1);
        return QString::fromUcs4(&c, 1);
    };
    switch (index) {
    // Boxes 0 and 1 are the last two characters; box 2 skips the ".".
    case 0: return at(L);
    case 1: return at(L - 1);
    case 2: return at(L - 3);
    // Box 13 is everything left of box 12, and it is empty when there is nothing there.
    case 13: {
        if (L < 15)
            return {};
        std::u32string head;
        for (qsizetype i = 0; i < L - 14; ++i)
            head.push_back(char32_t(s.at(i)));
        return QString::fromStdU32String(head);
    }
    // For example, with "¥" and 1234.56 the text is "¥1234.56" (L = 8): box 5 is "1", box 6 is
    // "¥", and box 7 is empty.
    default: return L >= index + 2 ? at(L - index - 1) : QString();
    }
}

QString AmountDigit(int index, double x)
{
    return AmountDigit(index, x, Settings().amtunit);
}

std::optional<double> ParseAmount(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    // The scan only checks the shape of the text; the conversion itself is left to strtod_l.
    if (i < t.size() && t.at(i) == u'-')
        ++i;
    int digits = 0;
    int points = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.' && points == 0)
            ++points;
        else
            return std::nullopt;
    }
    // A lone "-" or "." holds no digit and is rejected.
    if (digits == 0)
        return std::nullopt;
    const double v = toDoubleC(t);
    // A digit string too long for a double converts to infinity and is rejected.
    if (!std::isfinite(v))
        return std::nullopt;
    return v == 0 ? 0.0 : v;
}

} // namespace qelvo
