#pragma once

#include "store/BatchDelete.h"
#include "store/SqlCondition.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace qelvo {

class TShareDM1;

// ---- the bill query ("单据查询")

enum class BillPeriod { Today, Month, All };
QStringList BillPeriodCaptions(); // "今日业务", "本月业务", "全部业务"
SqlCondition BillPeriodCondition(BillPeriod period, const QDate &today = QDate::currentDate());

// The 16 search fields, "按单据编号查询" .. "显示全部" (the last one, index 15).
QStringList BillSearchFieldCaptions();
inline constexpr int kBillSearchShowAll = 15;

// What "查询" filters by: the field's condition (an empty text: every receipt) and the
// period. "显示全部" with a text, or a text holding U+0000, gives no condition (the list stays
// as it is): *ok false.
SqlCondition BillSearchCondition(Backend backend, int field, const QString &text, BillPeriod period, bool *ok = nullptr,
                                 const QDate &today = QDate::currentDate());

// The advanced query: each filter takes part only when ticked (and a text filter only when
// its text is not empty). Header filters apply to the receipt "a", line filters to one line
// of it that must meet all of them together.
// The three date ranges the receipt filters share, each taking part only when ticked.
struct ReceiptDates
{
    bool billDateOn = true;
    QDate billFrom, billTo;
    bool inDateOn = false;
    QDate inFrom, inTo;
    bool outDateOn = false;
    QDate outFrom, outTo;

    // All three run from the first of the month to today.
    void setDefaultDates(const QDate &today);
    SqlCondition billDateCondition(const QString &column) const;
    SqlCondition stayCondition(const QString &inColumn, const QString &outColumn) const;
};

struct AdvancedQuery : ReceiptDates
{
    enum TextField {
        BillCode,
        OpName,
        CompanyName,
        Linkman,
        Phone,
        IdCard,
        ZgName,
        KjName,
        SkrName,
        SkfsName,
        Room,
        LineRemark,
        TextFieldCount
    };
    static QString columnOf(TextField field);

    bool textOn[TextFieldCount] = {};
    QString text[TextFieldCount];

    static AdvancedQuery withDefaults(const QDate &today = QDate::currentDate());
    SqlCondition condition(Backend backend) const;
};

// The receipts a batch works on: key and bill code, in list order.
struct ReceiptRef
{
    qint64 saleid = 0;
    QString billcode;
};

// Deletes receipts from the last to the first, each in one transaction of its own: the log
// row "【删除】单据", the header and its lines leave together or not at all. progress is
// called after each receipt with its index and whether it went. Returns the failure report,
// one line per receipt that stayed (bill code + "：删除失败！\r\n"); a receipt that was
// already gone is reported as such.
QString DeleteReceipts(TShareDM1 &dm, const QList<ReceiptRef> &receipts, const BatchProgress &progress = {});

bool ReceiptExists(TShareDM1 &dm, qint64 saleid);

// ---- the log viewers

enum class LogPeriod { Today, Month, All };
QStringList LogPeriodCaptions(); // "今日日志", "本月日志", "全部日志"
// The keyword (empty: every row) within the period.
SqlCondition SysLogCondition(Backend backend, LogPeriod period, const QString &keyword,
                             const QDate &today = QDate::currentDate());
// The history of one bill.
SqlCondition BillLogCondition(qint64 billid, int logflag);

struct LogRef
{
    qint64 logid = 0;
    QString billcode;
};
// Deletes log rows from the last to the first; report lines bill code + "：删除失败！\r\n". One
// log row in the operator's name records how many rows went (DeletedLogRowsText).
QString DeleteLogRows(TShareDM1 &dm, const QList<LogRef> &rows, const BatchProgress &progress = {});
QString DeletedLogRowsText(int rows); // "【删除】系统日志" + rows + "条"

// Receipt and line columns that sort by their own collation: dates, and codes and names the
// tables already compare without case. The indexes on them then deliver the order.
bool BillColumnSortsExactly(const QString &field);
// Receipt and line columns that hold money, shown with the amount decimals.
bool BillColumnIsAmount(const QString &field);
// The result field of the line grid's "编号": the line's place in its receipt (1, 2, 3 …),
// not its key, which a modify renews.
inline constexpr const char *kLinePositionField = "lineposition";
QString LinePositionExpression(); // "(…) as lineposition" over ss_saledetail

} // namespace qelvo
