/*
 * Turns report values into numbers, dates and display text for the expression evaluator and the
 * built-in functions. isText decides whether a value takes the text path, and toNumber and
 * toDateTime parse that text while reading other types directly. numberValue turns whole
 * arithmetic results back into integers. ValueToText fixes one display form for each type, so
 * dates, booleans and doubles print the same way wherever they are shown.
 */
#include "printing/report/ReportValue.h"

#include "printing/report/ReportExpression.h"

#include <QDate>
#include <cmath>

namespace qelvo::report {

namespace detail {

bool isText(const QVariant &v)
{
    // Besides strings, byte arrays and every date or time type count as text, so a QTime also
    // takes the string path.
    const int id = v.metaType().id();
    return id == QMetaType::QString || id == QMetaType::QChar || id == QMetaType::QByteArray || id == QMetaType::QDate
        || id == QMetaType::QDateTime || id == QMetaType::QTime;
}

bool isIntegral(const QVariant &v)
{
    // Bool counts as integral, so true behaves as 1 in integral arithmetic.
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Bool: return true;
    default: return false;
    }
}

double toNumber(const QVariant &v)
{
    // Null and invalid values read as 0, so an empty field adds nothing to a sum.
    if (!v.isValid() || v.isNull())
        return 0.0;
    if (isText(v)) {
        bool ok = false;
        // Surrounding spaces are trimmed first, so " 12.5 " gives 12.5, while "12 kg" fails to
        // parse and gives 0.
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    // Non-text types convert directly; a Bool true gives 1.0.
    return v.toDouble();
}

QVariant numberValue(double d)
{
    // Whole results of integral arithmetic stay integers so they print without a point.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
        return QVariant(qlonglong(d));
    // Either a fraction or too large: 2.5 stays a double, and 3.0 becomes qlonglong 3. The 9.0e15
    // bound stays below 2^53, where a double still holds every integer exactly.
    return QVariant(d);
}

QDateTime toDateTime(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QDate: return v.toDate().startOfDay();
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong: {
        // Day numbers counted from 1899-12-30, as spreadsheet and desktop date values are.
        const double days = v.toDouble();
        // Non-finite values and magnitudes above 3.0e6 days give an invalid date-time.
        if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
            return {};
        const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
        // The fraction is the time of day: 1.5 gives 1899-12-31 12:00, rounded to whole
        // milliseconds.
        return base.addMSecs(qint64(std::llround(days * 86400000.0)));
    }
    default: break;
    }
    const QString s = v.toString().trimmed();
    if (s.isEmpty())
        return {};
    // Formats are tried in order, and the first that parses wins; a date alone falls back to
    // midnight below.
    for (const char *f :
         {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1StringView(f));
        if (dt.isValid())
            return dt;
    }
    const QDate d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid())
        return d.startOfDay();
    return {};
}

} // namespace detail

QString ValueToText(const QVariant &value)
{
    // Null and invalid values print as empty text, not "0".
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return QString();
        // Fifteen significant digits hide binary noise: 0.1+0.2 prints as "0.3", not
        // 0.30000000000000004. Infinity and NaN print as empty text.
        return QString::number(d, 'g', 15);
    }
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate: return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QTime: return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    // Byte arrays are read as UTF-8.
    case QMetaType::QByteArray: return QString::fromUtf8(value.toByteArray());
    default: return value.toString();
    }
}

} // namespace qelvo::report
