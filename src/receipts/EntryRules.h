#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qelvo {

class TShareDM1;

// What the entry screens compute while the operator types; no window needed.

// A check-in or check-out text: "yyyy-mm-dd hh:mm" (seconds allowed). Invalid → null.
QDateTime ParseStayTime(const QString &text);
QString FormatStayTime(const QDateTime &time); // "yyyy-MM-dd hh:mm"
// A stay time as the data file keeps it: "yyyy-MM-dd HH:mm:ss", so that text order is time
// order. Besides what ParseStayTime takes, a "T" between date and time and a date alone (its
// midnight) are read, as older files may hold them. Empty when the text is no date-time.
QString StayTimeToStore(const QString &text);
// The check-in the screens propose: now, to the minute.
QString ProposedCheckIn();
// The clock behind the proposal; an empty function restores the system clock.
void SetEntryClock(std::function<QDateTime()> clock);

// The quantity a stay gives: whole days between the dates, or on the same day 1 (with
// calchours the whole hours, truncated); negative when check-in is after check-out.
// Nothing when either text is not a date-time.
std::optional<int> StayQuantity(const QString &checkIn, const QString &checkOut, bool calchours);

// The line amount: formula ("数量*单价") with the quantity and price texts put in (a text that
// is not a number counts as 0), through EvalFormula, as FormatAmount text. Nothing when the
// formula gives an error text.
std::optional<QString> LineAmountText(const QString &formula, const QString &qty, const QString &price);

// Reads the texts as amounts in their order; the first that is not a number turns itself and
// every one after it into 0.
QList<double> AmountsInOrder(const QStringList &texts);

// What a field left with a text that is not a number shows instead.
QString AmountTextOrZero(const QString &text);

// Room charges of the grid: the clean sum of the amounts of rows with a room and an amount.
struct GridAmount
{
    QString room;
    QString amt;
};
double SumLineAmounts(const QList<GridAmount> &rows);

// Amount due of the screen with line details: amt + other fees + deposit − discount.
QString AmountDue(double amt, const QString &otheramt, const QString &yjamt, const QString &discamt);
// Amount due of the screen without line details: quantity × price + fees + deposit − discount.
QString AmountDueOneRoom(const QString &qty, const QString &price, const QString &otheramt, const QString &yjamt,
                         const QString &discamt);

// The caption store of the entry screens: at most 22 (caption, default caption) pairs of grid
// "单据查询主表". CaptionFor gives the configured caption of a field, or the default itself.
class EntryCaptions
{
public:
    static constexpr int kCapacity = 22;
    void load(TShareDM1 &dm); // throws DbError
    QString captionFor(const QString &defaultCaption) const;
    QString labelFor(const QString &defaultCaption) const { return captionFor(defaultCaption) + QStringLiteral("："); }

private:
    QList<QPair<QString, QString>> m_pairs;
};

// One column of the line grid as configured in "单据录入明细" (in configured order).
struct EntryGridColumn
{
    int width = 0;
    QString caption;
    QString key; // default caption
};
QList<EntryGridColumn> LoadEntryGridColumns(TShareDM1 &dm); // throws DbError

// The bill number the other entry screen keeps, or a fresh one when it is already used.
// Throws DbError or BillNumberError.
QString BillCodeForSwitch(TShareDM1 &dm, const QString &billcode);

// Stores the entry mode last used (receiptsample); false when writing failed.
bool StoreReceiptSample(TShareDM1 &dm, bool withoutLines);

// How often a receipt was printed (printqty); 0 for a receipt that is not there. Throws DbError.
int ReceiptPrintCount(TShareDM1 &dm, qint64 saleid);

// Modifying a receipt that was printed: never printed, go ahead; printed, ask first; printed
// while printedit ("单据打印后不允许修改(管理员除外)") is on and the operator is no
// administrator, refused. text() gives what the operator is told or asked.
enum class PrintedReceiptEdit { Allowed, AskFirst, Refused };
PrintedReceiptEdit PrintedReceiptEditRule(int printCount, bool printedit, bool administrator);
QString PrintedReceiptEditText(PrintedReceiptEdit rule);

} // namespace qelvo
