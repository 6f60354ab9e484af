// The function registry and the built-in functions.
#include "printing/report/ReportExpression.h"
#include "printing/report/ReportValue.h"
#include "store/QuotedText.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <algorithm>
#include <cmath>

namespace qelvo::report {

using namespace detail;

namespace {

// A missing argument is the empty string; others go through ValueToText, so a number arrives
// written as it would appear in an expanded text.
QString arg(const QVariantList &args, int i)
{
    return i < args.size() ? ValueToText(args[i]) : QString();
}

// An index or count argument as a whole number. Converting a double outside the range of
// qlonglong is undefined, so huge values stop at the ends of a safe range and NaN counts as 0.
qlonglong wholeArg(const QVariantList &args, int i, qlonglong missing)
{
    if (i >= args.size())
        return missing;
    const double d = toNumber(args[i]);
    constexpr double Limit = 9.0e18;
    if (std::isnan(d))
        return 0;
    if (d >= Limit)
        return qlonglong(Limit);
    if (d <= -Limit)
        return -qlonglong(Limit);
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return qlonglong(std::trunc(d));
}

// Number pictures: 0 digit, # optional digit, "." decimal point, "," grouping,
// quoted text literal, sections for positive;negative;zero.
QString formatFloat(const QString &format, double value)
{
    // Infinity and NaN format as an empty string.
    if (!std::isfinite(value))
        return QString();
    // Split into sections, ignoring ';' inside quotes.
    QStringList sections;
    {
        qsizetype start = 0;
        QuoteScanner scan(format);
        while (scan.next()) {
            // Each unquoted ";" closes a section; quoted text may contain ";" freely.
            if (!scan.quoted() && scan.ch() == u';') {
                sections << format.mid(start, scan.pos() - start);
                start = scan.end();
            }
        }
        sections << format.mid(start);
    }
    QString section = sections[0];
    bool signFromSection = false;
    // A negative value uses the second section when there is one, and that section supplies the
    // sign itself: with "0;(0)", -5 shows as "(5)".
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        section = sections[1];
        signFromSection = true;
    }
    // An empty section writes the number with up to 15 significant digits, ignoring the picture.
    if (section.isEmpty())
        return QString::number(value, 'g', 15);

    // Locate the placeholders.
    int first = -1, last = -1, point = -1;
    int intZeros = 0, decZeros = 0, decHashes = 0;
    bool grouping = false;
    {
        QuoteScanner scan(section);
        while (scan.next()) {
            if (scan.quoted())
                continue;
            const int i = int(scan.pos());
            const QChar c = scan.ch();
            // A point counts as a placeholder anywhere, a comma only once a placeholder has been
            // seen, so a leading "," stays literal text. Only "0"s before the point and all
            // placeholders after it are counted; a "#" before the point just widens first..last.
            if (c == u'0' || c == u'#' || ((c == u'.' || c == u',') && first >= 0) || (c == u'.' && first < 0)) {
                if (first < 0)
                    first = i;
                // Everything from first to last is replaced by the formatted number, so only the
                // counts gathered here shape the output; other characters inside that span are not
                // written.
                last = i;
                if (c == u'.') {
                    if (point < 0)
                        point = i;
                } else if (c == u',') {
                    grouping = true;
                } else if (point < 0) {
                    if (c == u'0')
                        ++intZeros;
                } else {
                    if (c == u'0')
                        ++decZeros;
                    else
                        ++decHashes;
                }
            }
        }
    }
    auto literal = [](const QString &s) {
        QString out;
        QuoteScanner scan(s);
        while (scan.next()) {
            if (scan.quoted())
                out += scan.inner();
            else
                out += scan.ch();
        }
        return out;
    };
    // A section without placeholders is written as its text alone, without the value.
    if (first < 0)
        return literal(section);

    const int maxDec = decZeros + decHashes;
    // Rounding works on decimal text, not on the binary double: 2.675, stored slightly below,
    // prints with maxDec + 3 = 5 decimals as "2.67500", the digit after the two kept is "5", and
    // the result rounds up to 2.68. The 15-digit round trip first drops noise such as that of
    // 0.1+0.2.
    const double magnitude = std::fabs(QString::number(value, 'g', 15).toDouble());
    // Round half away from zero on the decimal value the number is meant to be.
    QString digits = QString::number(magnitude, 'f', qMin(maxDec + 3, 30));
    {
        const qsizetype dot = digits.indexOf(u'.');
        QString intPart = dot < 0 ? digits : digits.left(dot);
        QString decPart = dot < 0 ? QString() : digits.mid(dot + 1);
        // Padding guarantees a digit at index maxDec to decide the rounding, also when maxDec is
        // 0.
        decPart = decPart.leftJustified(maxDec + 1, u'0');
        const bool roundUp = decPart[maxDec] >= u'5';
        QString kept = intPart + decPart.left(maxDec);
        // The carry runs from the right across integer and kept decimal digits together: "999"
        // becomes "000" and then "1000".
        if (roundUp) {
            int i = int(kept.size()) - 1;
            while (i >= 0) {
                if (kept[i] == u'9') {
                    kept[i] = u'0';
                    --i;
                } else {
                    kept[i] = QChar(kept[i].unicode() + 1);
                    break;
                }
            }
            if (i < 0)
                kept.prepend(u'1');
        }
        intPart = kept.left(kept.size() - maxDec);
        decPart = kept.right(maxDec);
        // Decimal places beyond the "0"s are optional: "0.0#" shows 1.5 as "1.5", 1.25 as "1.25"
        // and 1 as "1.0".
        while (decPart.size() > decZeros && decPart.endsWith(u'0'))
            decPart.chop(1);
        while (intPart.size() > 1 && intPart.startsWith(u'0'))
            intPart.remove(0, 1);
        // A zero integer part is dropped when the picture has no "0" before the point: "#.00"
        // shows 0.5 as ".50".
        if (intPart == u"0" && intZeros == 0)
            intPart.clear();
        while (intPart.size() < intZeros)
            intPart.prepend(u'0');
        // Commas go every three digits from the right: "1234567" becomes "1,234,567".
        if (grouping) {
            for (int i = int(intPart.size()) - 3; i > 0; i -= 3)
                intPart.insert(i, u',');
        }
        digits = intPart;
        if (!decPart.isEmpty())
            digits += u'.' + decPart;
    }
    // Zero is judged on the rounded text, so -0.001 with "0.00" gives "0.00", counts as zero and
    // gets no minus sign.
    const bool isZero
        = digits.isEmpty() || digits.count(u'0') + digits.count(u'.') + digits.count(u',') == digits.size();
    // The third section is formatted on its own as a whole picture; having been split at unquoted
    // ";", it cannot recurse any further.
    if (isZero && sections.size() > 2 && !sections[2].isEmpty())
        return formatFloat(sections[2], 0.0);
    QString sign;
    if (value < 0 && !signFromSection && !isZero)
        sign = QStringLiteral("-");
    return literal(section.left(first)) + sign + digits + literal(section.mid(last + 1));
}

// Date pictures: yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz am/pm,
// m right after an hour means minutes; quoted text is copied as it is.
QString formatDateTime(const QString &format, const QDateTime &dt)
{
    if (!dt.isValid())
        return QString();
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out;
    bool lastWasHour = false;
    // Any "am/pm" in the format switches every hour field to the 12-hour clock.
    bool twelveHour = format.contains(QLatin1StringView("am/pm"), Qt::CaseInsensitive);
    int i = 0;
    const int n = int(format.size());
    // Length of the run of the same letter from i, ignoring case, so "yyyy" and "YYYY" are one
    // field.
    auto run = [&](QChar c) {
        int k = i;
        while (k < n && format[k].toLower() == c)
            ++k;
        return k - i;
    };
    while (i < n) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        if (IsQuote(c)) {
            // A quoted part is copied without its quotes; without a closing quote the rest of the
            // format is copied.
            const qsizetype end = QuotedPartEnd(format, i);
            const int stop = end < 0 ? n : int(end) - 1;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        // Matched without regard to case but always written in lower case.
        if (format.mid(i, 5).compare(QLatin1StringView("am/pm"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            i += 5;
            continue;
        }
        const int len = run(lc);
        if (lc == u'y') {
            // One or two y's give the year modulo 100 padded to two digits; three or more give the
            // full year padded to four.
            out += len <= 2 ? QString::number(d.year() % 100).rightJustified(2, u'0')
                            : QString::number(d.year()).rightJustified(4, u'0');
        } else if (lc == u'm') {
            // m or mm just after an hour field means minutes, as in "hh:mm", because ":" is not a
            // letter and leaves lastWasHour set; three or more m's always mean the month.
            if (lastWasHour && len <= 2)
                out += len == 2 ? QString::number(t.minute()).rightJustified(2, u'0') : QString::number(t.minute());
            else if (len == 1)
                out += QString::number(d.month());
            else if (len == 2)
                out += QString::number(d.month()).rightJustified(2, u'0');
            else // month name: the Chinese one is the number with 月
                out += QString::number(d.month()) + QStringLiteral("月");
        } else if (lc == u'd') {
            // Three or more d's give a weekday name chosen by dayOfWeek, where Monday is 1 and
            // Sunday 7.
            if (len == 1)
                out += QString::number(d.day());
            else if (len == 2)
                out += QString::number(d.day()).rightJustified(2, u'0');
            else
                out += QStringLiteral("星期") + QStringLiteral("一二三四五六日").mid(d.dayOfWeek() - 1, 1);
        } else if (lc == u'h') {
            int h = t.hour();
            // On the 12-hour clock hour 0 shows as 12 and hour 13 as 1.
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += len >= 2 ? QString::number(h).rightJustified(2, u'0') : QString::number(h);
        } else if (lc == u'n') {
            out += len >= 2 ? QString::number(t.minute()).rightJustified(2, u'0') : QString::number(t.minute());
        } else if (lc == u's') {
            out += len >= 2 ? QString::number(t.second()).rightJustified(2, u'0') : QString::number(t.second());
        } else if (lc == u'z') {
            out += len >= 3 ? QString::number(t.msec()).rightJustified(3, u'0') : QString::number(t.msec());
        } else {
            // Any other character is copied as its whole run, so "--" or "::" is written in one
            // step.
            out += format.mid(i, len);
        }
        // Only a letter other than h ends the hour context; separators keep it.
        if (lc == u'h')
            lastWasHour = true;
        else if (lc.isLetter())
            lastWasHour = false;
        i += len;
    }
    return out;
}

struct Registry
{
    // Guards functions; every public entry point below takes it before touching the table.
    QMutex mutex;
    QHash<QString, ReportFunctionInfo> functions; // key: upper-case name

    Registry();
    // QHash::insert replaces an existing entry, so registering a name again, in any case,
    // overrides the earlier function, built-ins included.
    void add(const QString &name, const QString &category, const QString &description, ReportFunction f)
    {
        functions.insert(name.toUpper(), ReportFunctionInfo{name, category, description, std::move(f)});
    }
};

// Runs once, inside registry(), before any caller can reach the table, so these calls to add take
// no lock.
Registry::Registry()
{
    const QString fmt = QStringLiteral("格式化");
    const QString str = QStringLiteral("文本");
    const QString math = QStringLiteral("数学");
    const QString date = QStringLiteral("日期时间");
    const QString other = QStringLiteral("其它");
    // A missing value is formatted as 0; a missing format is the empty picture, which writes the
    // plain number.
    add(QStringLiteral("FormatFloat"), fmt,
        QStringLiteral("function FormatFloat(Format: String; Value: Extended): String;"),
        [](const QVariantList &a) -> QVariant { return formatFloat(arg(a, 0), a.size() > 1 ? toNumber(a[1]) : 0.0); });
    // A missing value gives an invalid date-time, which formats as an empty string.
    add(QStringLiteral("FormatDateTime"), fmt,
        QStringLiteral("function FormatDateTime(Format: String; Value: TDateTime): String;"),
        [](const QVariantList &a) -> QVariant {
            return formatDateTime(arg(a, 0), a.size() > 1 ? toDateTime(a[1]) : QDateTime());
        });
    // Index is 1-based and below 1 counts as 1; count defaults to the whole length and anything
    // past the end is cut off: Copy('abcdef', 2, 3) gives "bcd", Copy('abc', 5, 1) gives "".
    add(QStringLiteral("Copy"), str, QStringLiteral("function Copy(S: String; Index, Count: Integer): String;"),
        [](const QVariantList &a) -> QVariant {
            const QString s = arg(a, 0);
            qlonglong index = wholeArg(a, 1, 1);
            const qlonglong count = wholeArg(a, 2, s.size());
            if (index < 1)
                index = 1;
            if (count <= 0 || index > s.size())
                return QString();
            return s.mid(index - 1, qMin<qlonglong>(count, s.size()));
        });
    // Counts the UTF-16 units of the text.
    add(QStringLiteral("Length"), str, QStringLiteral("function Length(S: String): Integer;"),
        [](const QVariantList &a) -> QVariant { return qlonglong(arg(a, 0).size()); });
    add(QStringLiteral("Trim"), str, QStringLiteral("function Trim(S: String): String;"),
        [](const QVariantList &a) -> QVariant { return arg(a, 0).trimmed(); });
    add(QStringLiteral("UpperCase"), str, QStringLiteral("function UpperCase(S: String): String;"),
        [](const QVariantList &a) -> QVariant { return arg(a, 0).toUpper(); });
    add(QStringLiteral("LowerCase"), str, QStringLiteral("function LowerCase(S: String): String;"),
        [](const QVariantList &a) -> QVariant { return arg(a, 0).toLower(); });
    // Truncates toward zero, so -2.7 gives "-2"; NaN and infinity give an empty string.
    add(QStringLiteral("IntToStr"), str, QStringLiteral("function IntToStr(Value: Integer): String;"),
        [](const QVariantList &a) -> QVariant {
            const double d = std::trunc(a.isEmpty() ? 0.0 : toNumber(a[0]));
            if (!std::isfinite(d))
                return QString();
            // Beyond qlonglong the whole number is written from the double itself.
            if (std::fabs(d) >= 9.0e18)
                return QString::number(d, 'f', 0);
            return QString::number(qlonglong(d));
        });
    // The argument always becomes a double before ValueToText, so an integer argument is written
    // as a number without needless zeros.
    add(QStringLiteral("FloatToStr"), str, QStringLiteral("function FloatToStr(Value: Extended): String;"),
        [](const QVariantList &a) -> QVariant { return ValueToText(QVariant(a.isEmpty() ? 0.0 : toNumber(a[0]))); });
    // std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3; non-finite input
    // gives an invalid value.
    add(QStringLiteral("Round"), math, QStringLiteral("function Round(Value: Extended): Integer;"),
        [](const QVariantList &a) -> QVariant {
            const double d = a.isEmpty() ? 0.0 : toNumber(a[0]);
            return std::isfinite(d) ? numberValue(std::round(d)) : QVariant();
        });
    // Both branches have already been evaluated by the caller. Text counts as true unless it is
    // empty or "false" in any case, so the text "0" is true; other values are true when their
    // number is not 0.
    add(QStringLiteral("IIF"), other,
        QStringLiteral("function IIF(Condition: Boolean; TrueValue, FalseValue: Variant): Variant;"),
        [](const QVariantList &a) -> QVariant {
            if (a.size() < 3)
                return QVariant();
            const QVariant &c = a[0];
            const bool truth = isText(c)
                ? (!c.toString().isEmpty() && c.toString().compare(u"false", Qt::CaseInsensitive) != 0)
                : toNumber(c) != 0.0;
            return truth ? a[1] : a[2];
        });
    add(QStringLiteral("Date"), date, QStringLiteral("function Date: TDateTime;"),
        [](const QVariantList &) -> QVariant { return QDate::currentDate(); });
    // Seconds are kept and milliseconds dropped, so two calls within one second compare equal.
    add(QStringLiteral("Now"), date, QStringLiteral("function Now: TDateTime;"), [](const QVariantList &) -> QVariant {
        const QDateTime now = QDateTime::currentDateTime();
        return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    });
}

// Function-local static: built on first use, with initialization that C++ makes thread-safe.
Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

void RegisterFunction(const QString &name, const QString &category, const QString &description, ReportFunction function)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.add(name, category, description, std::move(function));
}

bool UnregisterFunction(const QString &name)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Names are matched in upper case, so "trim" removes Trim.
    return r.functions.remove(name.toUpper()) > 0;
}

// Returns a copy so the caller runs the function after the lock is released; a function may then
// look up others without locking the mutex a second time.
std::optional<ReportFunctionInfo> FindFunction(const QString &name)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.functions.constFind(name.toUpper());
    if (it == r.functions.cend())
        return std::nullopt;
    return *it;
}

QList<ReportFunctionInfo> RegisteredFunctions()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Sorted by category, then by name ignoring case.
    QList<ReportFunctionInfo> list = r.functions.values();
    std::sort(list.begin(), list.end(), [](const ReportFunctionInfo &a, const ReportFunctionInfo &b) {
        return a.category != b.category ? a.category < b.category : a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return list;
}

} // namespace qelvo::report
