/*
 * Builds a rule's sample number from the mark, the date fields its code type names (in that order)
 * and the start number, joined by the separator.
 */
#include "codes/BillRuleExample.h"

namespace qelvo {

QString BillNumberExample(const BillNumberRule &rule, const QDate &today)
{
    const QString &s = rule.separator;
    // Date fields run together unless dateseparator is set.
    const QString t = rule.dateseparator ? s : QString();
    const QString y = today.toString(QStringLiteral("yyyy"));
    const QString m = today.toString(QStringLiteral("MM"));
    const QString d = today.toString(QStringLiteral("dd"));
    const QString &type = rule.codetype;
    QString datePart;
    if (type == QStringLiteral("年"))
        datePart = y;
    else if (type == QStringLiteral("年月"))
        datePart = y + t + m;
    else if (type == QStringLiteral("月年"))
        datePart = m + t + y;
    else if (type == QStringLiteral("年月日"))
        datePart = y + t + m + t + d;
    else if (type == QStringLiteral("月日年"))
        datePart = m + t + d + t + y;
    // A code type outside the five forms leaves no date part, so mark "SK", separator "-" and
    // start "0001" give "SK-0001".
    if (datePart.isEmpty())
        return rule.billmark + s + rule.startno;
    return rule.billmark + s + datePart + s + rule.startno;
}

} // namespace qelvo
