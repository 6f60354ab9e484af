/*
 * Rules and text conversions for the receipt entry screen. These cover stay times (parsing,
 * display, and the text written to storage), the proposed check-in from a clock that can be
 * replaced, the number of days or hours of a stay, and line amounts from a formula. They also
 * cover the totals, which read their inputs in order, and grid captions from g_config. The last
 * group handles a fresh bill code when one is already taken, and the rule for editing a receipt
 * that was already printed.
 */
#include "receipts/EntryRules.h"

#include "codes/BillNumbers.h"
#include "receipts/Amounts.h"
#include "receipts/Formula.h"
#include "store/ShareDM.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <cmath>

namespace qelvo {

QDateTime ParseStayTime(const QString &text)
{
    const QString t = text.trimmed();
    // The formats are tried in order and the first valid parse wins; a text that matches none
    // gives an invalid QDateTime.
    for (const char *format : {"yyyy-MM-dd hh:mm", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd h:mm", "yyyy-MM-dd h:mm:ss"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    return {};
}

QString FormatStayTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// This accepts a date alone (stored as midnight) or a date, a space or "T", and a time with or
// without seconds. For example, a date followed by "8:05" is stored as that date plus " 08:05:00".
// An invalid part gives the empty text.
QString StayTimeToStore(const QString &text)
{
    // Date and time apart: a wall-clock time the local zone skips is still the time written.
    const QString t = text.trimmed();
    const qsizetype gap = t.indexOf(QRegularExpression(QStringLiteral("[ T]")));
    const QDate day = QDate::fromString(gap < 0 ? t : t.left(gap), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return {};
    QTime time(0, 0);
    if (gap >= 0) {
        const QString clock = t.mid(gap + 1).trimmed();
        time = QTime();
        for (const char *format : {"hh:mm:ss", "hh:mm", "h:mm:ss", "h:mm"}) {
            time = QTime::fromString(clock, QLatin1String(format));
            if (time.isValid())
                break;
        }
        if (!time.isValid())
            return {};
    }
    return day.toString(QStringLiteral("yyyy-MM-dd ")) + time.toString(QStringLiteral("HH:mm:ss"));
}

namespace {
// This holds a function-local static, which is empty by default, so the current time is used until
// SetEntryClock sets a clock.
std::function<QDateTime()> &entryClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

QString ProposedCheckIn()
{
    const auto &clock = entryClock();
    return FormatStayTime(clock ? clock() : QDateTime::currentDateTime());
}

void SetEntryClock(std::function<QDateTime()> clock)
{
    entryClock() = std::move(clock);
}

std::optional<int> StayQuantity(const QString &checkIn, const QString &checkOut, bool calchours)
{
    const QDateTime in = ParseStayTime(checkIn);
    const QDateTime out = ParseStayTime(checkOut);
    if (!in.isValid() || !out.isValid())
        return std::nullopt;
    int qty = 0;
    // On different dates only the whole days between the dates count, and the times are ignored.
    // On the same date, with calchours, the hours are rounded down: 10:00 to 13:59 gives 3.
    // Without calchours, the same date gives 1.
    if (in.date() != out.date())
        qty = int(std::llabs(in.date().daysTo(out.date())));
    else if (calchours)
        qty = int(std::llabs(in.secsTo(out)) / 3600);
    else
        qty = 1;
    // The count is negative when check-out is before check-in.
    return in > out ? -qty : qty;
}

std::optional<QString> LineAmountText(const QString &formula, const QString &qty, const QString &price)
{
    // The tokens 数量 and 单价 become the trimmed text when it parses as an amount, and "0" otherwise.
    auto numberOrZero = [](const QString &t) { return ParseAmount(t) ? t.trimmed() : QStringLiteral("0"); };
    QString f = formula;
    f.replace(QStringLiteral("数量"), numberOrZero(qty));
    f.replace(QStringLiteral("单价"), numberOrZero(price));
    const QString result = EvalFormula(f);
    bool ok = false;
    const double v = result.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return FormatAmount(v);
}

// Once one text fails to parse, that value and every later value are 0: for example, {"5", "x",
// "3"} gives 5, 0, 0.
QList<double> AmountsInOrder(const QStringList &texts)
{
    QList<double> values;
    bool failed = false;
    for (const QString &t : texts) {
        const std::optional<double> v = failed ? std::nullopt : ParseAmount(t);
        if (!v)
            failed = true;
        values << (v ? *v : 0.0);
    }
    return values;
}

QString AmountTextOrZero(const QString &text)
{
    // A valid text is returned as given, without trimming.
    return ParseAmount(text) ? text : QStringLiteral("0");
}

double SumLineAmounts(const QList<GridAmount> &rows)
{
    double sum = 0;
    for (const GridAmount &r : rows) {
        // Rows missing a room or an amount are skipped; an amount that does not parse adds 0.
        if (r.room.trimmed().isEmpty() || r.amt.trimmed().isEmpty())
            continue;
        sum += ParseAmount(r.amt).value_or(0.0);
    }
    return CleanAmount(sum);
}

QString AmountDue(double amt, const QString &otheramt, const QString &yjamt, const QString &discamt)
{
    const QList<double> v = AmountsInOrder({otheramt, yjamt, discamt});
    // The result is amt + otheramt + yjamt - discamt, with the in-order parsing rule of
    // AmountsInOrder.
    return FormatAmount(amt + v[0] + v[1] - v[2]);
}

QString AmountDueOneRoom(const QString &qty, const QString &price, const QString &otheramt, const QString &yjamt,
                         const QString &discamt)
{
    const QList<double> v = AmountsInOrder({qty, price, otheramt, yjamt, discamt});
    return FormatAmount(v[0] * v[1] + v[2] + v[3] - v[4]);
}

void EntryCaptions::load(TShareDM1 &dm)
{
    m_pairs.clear();
    QSqlQuery &q = dm.readOrThrow(QStringLiteral(
        "select colcaption,defaultcaption from g_config where gridname='单据查询主表' order by colno asc,recid asc"));
    // At most kCapacity pairs (custom caption, default caption) are kept, in column order.
    while (q.next() && m_pairs.size() < kCapacity)
        m_pairs.append({q.value(0).toString(), q.value(1).toString()});
}

QString EntryCaptions::captionFor(const QString &defaultCaption) const
{
    for (const auto &pair : m_pairs) {
        // The first pair whose default matches wins; an empty custom caption falls back to the
        // default.
        if (pair.second == defaultCaption)
            return pair.first.isEmpty() ? defaultCaption : pair.first;
    }
    return defaultCaption;
}

QList<EntryGridColumn> LoadEntryGridColumns(TShareDM1 &dm)
{
    QList<EntryGridColumn> columns;
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select colwidth,colcaption,defaultcaption from g_config "
                                                 "where gridname='单据录入明细' order by colno asc,recid asc"));
    while (q.next())
        columns.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    return columns;
}

QString BillCodeForSwitch(TShareDM1 &dm, const QString &billcode)
{
    const qint64 used
        = dm.scalarOrThrow(QStringLiteral("select count(saleid) as iCnt from ss_sale where billcode=?"), {billcode})
              .toLongLong();
    // When the code already exists in ss_sale, a fresh one is made from rule 4.
    return used != 0 ? NextCode(dm, 4) : billcode;
}

// This writes cfgvalues 1 (without lines) or 0 on account setting 4 and returns ExecUpdate's
// result.
bool StoreReceiptSample(TShareDM1 &dm, bool withoutLines)
{
    return dm.ExecUpdate(QStringLiteral("xt_accountset"),
                         withoutLines ? QStringLiteral("cfgvalues=1") : QStringLiteral("cfgvalues=0"),
                         QStringLiteral("accountsetid=4"));
}

int ReceiptPrintCount(TShareDM1 &dm, qint64 saleid)
{
    return dm.scalarOrThrow(QStringLiteral("select printqty from ss_sale where saleid=?"), {saleid}).toInt();
}

PrintedReceiptEdit PrintedReceiptEditRule(int printCount, bool printedit, bool administrator)
{
    // A receipt not yet printed may be edited. Once printed, it is refused when printedit is set
    // and the user is not an administrator; otherwise the user is asked first.
    if (printCount <= 0)
        return PrintedReceiptEdit::Allowed;
    if (printedit && !administrator)
        return PrintedReceiptEdit::Refused;
    return PrintedReceiptEdit::AskFirst;
}

QString PrintedReceiptEditText(PrintedReceiptEdit rule)
{
    switch (rule) {
    // Allowed has no message, so it falls through to the empty text.
    case PrintedReceiptEdit::Allowed: break;
    case PrintedReceiptEdit::AskFirst: return QStringLiteral("单据已被打印，是否确定再次修改？");
    case PrintedReceiptEdit::Refused:
        return QStringLiteral(
            "单据已被打印，不能修改单据，操作被阻止！原因：您没有此项权限！建议：请用管理员权限登陆！");
    }
    return {};
}

} // namespace qelvo
