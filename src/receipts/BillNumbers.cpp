/*
 * Makes the next code for a numbering rule. The code is a prefix built from the rule's mark, its
 * separator and today's date in the chosen order, followed by a serial one above the highest
 * serial already in use, zero-padded to the length of the rule's startno. NextCode reads the rule
 * from xt_billconfig, checks its table against a fixed list, chooses the code column, queries the
 * highest existing code, and hands that to NextSerial.
 */
#include "receipts/BillNumbers.h"

#include "store/ShareDM.h"

#include <QSqlRecord>

namespace qelvo {

// With mark "XS", separator "-", type 年月日 and dateseparator off, this gives "XS-" + yyyy + MM + dd
// + "-"; with dateseparator on, "-" also goes between the date parts. Any other type gives only
// mark + separator.
QString BillNumberPrefix(const BillNumberRule &rule, const QDate &today)
{
    const QString &s = rule.separator;
    const QString t = rule.dateseparator ? s : QString();
    const QString y = today.toString(QStringLiteral("yyyy"));
    const QString m = today.toString(QStringLiteral("MM"));
    const QString d = today.toString(QStringLiteral("dd"));
    const QString &b = rule.billmark;
    const QString &type = rule.codetype;
    if (type == QStringLiteral("年"))
        return b + s + y + s;
    if (type == QStringLiteral("年月"))
        return b + s + y + t + m + s;
    if (type == QStringLiteral("月年"))
        return b + s + m + t + y + s;
    if (type == QStringLiteral("年月日"))
        return b + s + y + t + m + t + d + s;
    if (type == QStringLiteral("月日年"))
        return b + s + m + t + d + t + y + s;
    return b + s;
}

// The text is left-padded to width and then cut to its last `width` characters, from which the
// trailing run of digits is read. For example, "XS-0042" with width 4 gives "0042", then 43, then
// "0043". An empty maxInUse gives "0000", and so "0001".
QString NextSerial(const QString &maxInUse, int width)
{
    QString tail = maxInUse;
    if (tail.size() < width)
        tail = QString(width - tail.size(), QLatin1Char('0')) + tail;
    tail = tail.right(width);
    int start = tail.size();
    while (start > 0 && tail.at(start - 1) >= QLatin1Char('0') && tail.at(start - 1) <= QLatin1Char('9'))
        --start;
    const QString digits = tail.mid(start);
    bool ok = false;
    const qulonglong last = digits.toULongLong(&ok);
    // The conversion throws when the tail holds no trailing digits; for example, a width of 0
    // leaves no text at all.
    if (!ok)
        throw BillNumberError(QStringLiteral("“") + tail + QStringLiteral("”不是有效的整数值"));
    const qulonglong next = last > 0 ? last + 1 : 1;
    const QString text = QString::number(next);
    // A serial that outgrows the width is kept whole: "9999" becomes "10000".
    return text.size() > width ? text : text.rightJustified(width, QLatin1Char('0'));
}

QString NextCode(TShareDM1 &dm, int ruleId, const QDate &today)
{
    BillNumberRule rule;
    {
        QSqlQuery &q = dm.execRead(QStringLiteral("select * from xt_billconfig where billconfigid=?"), {ruleId});
        // When no row matches, the rule keeps its empty fields, and the table check below throws.
        if (q.next()) {
            const QSqlRecord r = q.record();
            rule.billmark = r.value(QStringLiteral("billmark")).toString();
            rule.codetype = r.value(QStringLiteral("codetype")).toString();
            rule.separator = r.value(QStringLiteral("separator")).toString();
            rule.startno = r.value(QStringLiteral("startno")).toString();
            rule.tablename = r.value(QStringLiteral("tablename")).toString();
            rule.dateseparator = r.value(QStringLiteral("dateseparator")).toInt() != 0;
            rule.notype = r.value(QStringLiteral("notype")).toInt() != 0;
        }
        // The read query is finished before the scalar queries below run on the same data module.
        q.finish();
    }
    // The table name comes from the rule row, never from a person; refuse anything else.
    static const QStringList allowedTables{QStringLiteral("aa_goods"), QStringLiteral("aa_company"),
                                           QStringLiteral("aa_staff"), QStringLiteral("ss_sale")};
    const QString table = rule.tablename.trimmed().toLower();
    if (!allowedTables.contains(table))
        throw DbError(QStringLiteral("编号规则 %1 的数据表无效：%2").arg(ruleId).arg(rule.tablename));
    // aa_ tables keep their codes in tablecode, and ss_sale keeps them in billcode.
    const QString column = table.startsWith(QStringLiteral("aa_")) ? QStringLiteral("tablecode")
                                                                   : QStringLiteral("billcode");
    const int width = rule.startno.size();
    const QString prefix = BillNumberPrefix(rule, today);

    // The codes compare without regard to letter case, as the columns do; substr() would
    // otherwise drop the column's collation.
    QVariant max;
    if (prefix.isEmpty()) {
        // With no prefix, the highest code in the whole column is used.
        max = dm.scalar(QStringLiteral("select max(%1) as maxbillcode from %2").arg(column, table));
    } else if (rule.notype) {
        // The LIKE wildcards and the escape character in the prefix are escaped, so the prefix
        // matches literally anywhere in the code. The serial is then read from the character after
        // the prefix's length (substr is 1-based).
        QString pattern = prefix;
        pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        pattern.replace(QLatin1Char('%'), QStringLiteral("\\%"));
        pattern.replace(QLatin1Char('_'), QStringLiteral("\\_"));
        max = dm.scalar(QStringLiteral("select max(substr(%1,%2) collate nocase) as maxbillcode from %3 where %1 like ? "
                                       "escape '\\'")
                            .arg(column)
                            .arg(prefix.toUcs4().size() + 1) // substr() counts characters
                            .arg(table),
                        {QLatin1Char('%') + pattern + QLatin1Char('%')});
    } else {
        // Otherwise the last `width` characters of every code are compared, whatever their prefix.
        max = dm.scalar(QStringLiteral("select max(substr(%1,-%2) collate nocase) as maxbillcode from %3")
                            .arg(column)
                            .arg(width)
                            .arg(table));
    }
    // An empty table gives NULL, so the serial starts at 1.
    return prefix + NextSerial(max.isNull() ? QString() : max.toString(), width);
}

} // namespace qelvo
