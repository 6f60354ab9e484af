/*
 * Builds the two datasets a receipt template prints from: the ss_sale header row and its
 * ss_saledetail lines. It also handles the bookkeeping around printing. The columns come from
 * static tables of SQL expression and alias pairs that are joined once into header and line lists.
 * The same lists produce both the select statements and the field names offered to templates, so
 * the two stay in step. Other functions check whether a receipt still exists or was already
 * printed, count prints together with operation-log entries in one transaction, build the title
 * and copies text, and register the amount-in-words report functions once per process.
 */
#include "printing/ReceiptPrintData.h"

#include "operators/CurrentOperator.h"
#include "printing/report/Report.h"
#include "printing/report/ReportExpression.h"
#include "receipts/Amounts.h"
#include "store/CompanyInfo.h"
#include "store/DbError.h"
#include "store/ErrorLog.h"
#include "store/OpLog.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QSqlQuery>

namespace qelvo {

namespace {

// expr goes into the select list as written and alias becomes the column name that templates see;
// both are UTF-8 literals converted where they are used.
struct Field
{
    const char *expr;
    const char *alias;
};

// The place-value boxes from hundred-billions down to fen.
const Field kDigitFields[] = {
    {"qy1", "千亿"}, {"by1", "百亿"}, {"sy1", "十亿"}, {"yy1", "亿"}, {"qw1", "千万"}, {"bw1", "百万"}, {"sw1", "十万"},
    {"w1", "万"},    {"q1", "千"},    {"b1", "百"},    {"s1", "十"},  {"y1", "元"},    {"j1", "角"},    {"f1", "分"},
};

// billdate is stored "yyyy-mm-dd", so its parts are fixed slices of the text.
const Field kHeadBefore[] = {
    {"billdate", "收款日期"},
    {"billcode", "单据编号"},
    {"opname", "开单人"},
    {"companyname", "客户名称"},
    {"substr(billdate,1,4)", "年"},
    {"substr(billdate,6,2)", "月"},
    {"substr(billdate,9,2)", "日"},
    {"zgname", "主管"},
    {"kjname", "会计"},
    {"skrname", "收款人"},
    {"skfsname", "收款方式"},
    {"amt", "房费"},
    {"otheramt", "其它费用"},
    {"yjamt", "押金"},
    {"discamt", "优惠金额"},
    {"totalamt", "应收金额"},
    {"factamt", "实收金额"},
    {"cnamt", "大写人民币"},
    {"printqty", "打印次数"},
};
const Field kHeadAfter[] = {
    {"linkman", "联系人"}, {"phone", "联系电话"}, {"adr", "地址"}, {"remark", "备注"}, {"idcard", "证件号码"},
};

// Stay times are stored "yyyy-mm-dd hh:mm[:ss]"; a missing one reaches the template as "".
const Field kLineBefore[] = {
    {"tablecode", "房号"},
    {"unit_name", "单位"},
    {"price", "单价"},
    {"coalesce(substr(indate,1,16),'')", "入住时间"},
    {"coalesce(substr(indate,1,10),'')", "入住日期"},
    {"coalesce(substr(outdate,1,16),'')", "退房时间"},
    {"coalesce(substr(outdate,1,10),'')", "退房日期"},
    {"amt", "房费"},
    {"remark", "备注"},
};
const Field kLineAfter[] = {
    {"qty", "数量"},         {"otheramt", "其它费用"}, {"yjamt", "押金"},
    {"discamt", "优惠金额"}, {"totalamt", "应收金额"}, {"factamt", "实收金额"},
};

// A fold over an immediately invoked lambda appends each list in argument order. For example, the
// header join gives 19 + 14 + 5 = 38 fields and the line join 9 + 14 + 6 = 29.
template <typename... Lists> QList<Field> joinFields(const Lists &...lists)
{
    QList<Field> out;
    (..., [&] {
        for (const Field &f : lists)
            out.append(f);
    }());
    return out;
}

const QList<Field> &headerFields()
{
    // This is built on the first call and reused; C++ makes the initialization of a function-local
    // static thread-safe.
    static const QList<Field> fields = joinFields(kHeadBefore, kDigitFields, kHeadAfter);
    return fields;
}

const QList<Field> &lineFields()
{
    static const QList<Field> fields = joinFields(kLineBefore, kDigitFields, kLineAfter);
    return fields;
}

// Example: {"amt", "房费"} becomes "amt as 房费", and the items are joined with commas.
QString selectList(const QList<Field> &fields)
{
    QStringList items;
    for (const Field &f : fields)
        items << QString::fromUtf8(f.expr) + QStringLiteral(" as ") + QString::fromUtf8(f.alias);
    return items.join(QLatin1Char(','));
}

QStringList aliases(const QList<Field> &fields)
{
    QStringList out;
    for (const Field &f : fields)
        out << QString::fromUtf8(f.alias);
    return out;
}

} // namespace

QString HeaderDatasetSql(qint64 saleid)
{
    // The key is written in as digits from QString::number rather than bound, so the result is a
    // complete statement that readPrintDataset runs directly.
    return QStringLiteral("select ") + selectList(headerFields()) + QStringLiteral(" from ss_sale where saleid=")
        + QString::number(saleid) + QStringLiteral(" order by saleid asc");
}

QString LineDatasetSql(qint64 saleid)
{
    return QStringLiteral("select ") + selectList(lineFields()) + QStringLiteral(" from ss_saledetail where saleid=")
        + QString::number(saleid) + QStringLiteral(" order by saledetailid asc");
}

// The names come in the same order as the select list, because both are built from headerFields.
QStringList HeaderDatasetFields()
{
    return aliases(headerFields());
}

QStringList LineDatasetFields()
{
    return aliases(lineFields());
}

namespace {
report::ReportDataset readPrintDataset(TShareDM1 &dm, const QString &sql)
{
    // This uses its own forward-only query on the shared connection and leaves ShareQuery1
    // untouched. A failure throws DbError carrying the statement.
    QSqlQuery q(dm.ShareConn());
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DbError(q.lastError(), sql);
    return report::ReportDataset::fromQuery(q);
}
} // namespace

void BindReceiptDatasets(TShareDM1 &dm, report::Report &r, qint64 saleid)
{
    // The header is bound before the lines, so if the line query throws, the report may already
    // hold the header dataset.
    r.setDataset(QLatin1String(kHeaderDataset), readPrintDataset(dm, HeaderDatasetSql(saleid)));
    r.setDataset(QLatin1String(kLineDataset), readPrintDataset(dm, LineDatasetSql(saleid)));
}

bool ReceiptStillThere(TShareDM1 &dm, qint64 saleid, const QString &billcode)
{
    try {
        // An empty billcode checks only the key; otherwise both the key and the code must match.
        if (billcode.isEmpty())
            return dm.scalarOrThrow(QStringLiteral("select 1 from ss_sale where saleid=?"), {saleid}).isValid();
        return dm
            .scalarOrThrow(QStringLiteral("select 1 from ss_sale where saleid=? and billcode=?"), {saleid, billcode})
            .isValid();
    } catch (const DbError &e) {
        LogError(QStringLiteral("SQL"), e.message());
        // A failed check is logged and treated as the receipt still being there, so a database
        // error does not stop printing.
        return true;
    }
}

bool RepeatPrintBlocked(TShareDM1 &dm, qint64 saleid, bool repeatprint)
{
    // When repeat printing is allowed, the database is not read at all.
    if (repeatprint)
        return false;
    try {
        dm.OpenSelect(QStringLiteral("ss_sale "), QStringLiteral("printqty"), QStringLiteral("saleid asc"),
                      QStringLiteral(" and saleid=") + QString::number(saleid));
        QSqlQuery &q = dm.ShareQuery1();
        // A missing row or a null or zero printqty counts as not yet printed.
        const bool printed = q.next() && q.value(0).toLongLong() != 0;
        q.finish();
        return printed;
    } catch (const DbError &e) {
        LogError(QStringLiteral("SQL"), e.message());
        // A database error is logged and does not block printing.
        return false;
    }
}

bool RepeatPrintBlocked(TShareDM1 &dm, qint64 saleid)
{
    return RepeatPrintBlocked(dm, saleid, Settings().repeatprint);
}

void RecordReceiptPrinted(TShareDM1 &dm, qint64 saleid, const QString &billcode, const QString &stylename)
{
    RecordReceiptsPrinted(dm, {{saleid, billcode}}, stylename);
}

void RecordReceiptsPrinted(TShareDM1 &dm, const QList<QPair<qint64, QString>> &receipts, const QString &stylename)
{
    if (receipts.isEmpty())
        return;
    try {
        Transaction tx(dm);
        // For saleid below 1 the log entry is written whatever the update counted, using the
        // blank-form text; for a real key it is written only when the update counted a row.
        for (const auto &[saleid, billcode] : receipts) {
            const QString content
                = (saleid >= 1 ? QStringLiteral("【打印】单据【") : QStringLiteral("【打印】空白单据【")) + stylename
                + QStringLiteral("】");
            const int counted = dm.writeOrThrow(QStringLiteral("update ss_sale set printqty=printqty+1 where saleid=")
                                                + QString::number(saleid))
                                    .numRowsAffected();
            // Deleted while it was being printed: no history for a key that holds nothing.
            if (saleid >= 1 && counted == 0)
                continue;
            WriteOpLog(dm, CurrentOperator().name, content, billcode, saleid, 1);
        }
        // The commit comes only after every receipt has been handled. Errors are logged here and
        // never reach the caller.
        tx.commit();
    } catch (const DbError &e) {
        LogError(QStringLiteral("SQL"), e.message());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("PRINT"), QString::fromUtf8(e.what()));
    }
}

QString ReceiptTitleText(const QString &mydefineName)
{
    // There is no separator between the two parts; for example, company "A" and title "收据" give
    // "A收据".
    return CompanyName() + mydefineName;
}

QString NormalizeCopies(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    // Example: "3" is kept as it is, while "0", "-2" or "abc" become "1".
    return ok && n >= 1 ? text : QStringLiteral("1");
}

void RegisterReceiptReportFunctions()
{
    // The static is initialized by a lambda, so registration happens once per process and later
    // calls only touch the flag.
    static const bool registered = [] {
        report::RegisterFunction(QStringLiteral("AmtToCN"), QStringLiteral("小写金额转大写"),
                                 QStringLiteral("小写金额转大写的函数"), [](const QVariantList &args) -> QVariant {
                                     // A blank form's missing amount prints nothing, not "零元整".
                                     if (args.isEmpty() || args.first().isNull()
                                         || args.first().toString().trimmed().isEmpty())
                                         return QString();
                                     // The amount is read as a double, so a text amount such as
                                     // "12.5" is converted before it is spelled out.
                                     return AmtToCN(args.first().toDouble());
                                 });
        report::RegisterFunction(QStringLiteral("NumToCN"), QStringLiteral("数字转大写"),
                                 QStringLiteral("数字转大写的函数"), [](const QVariantList &args) -> QVariant {
                                     if (args.isEmpty())
                                         return QString();
                                     return NumToCN(args.first().toString());
                                 });
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace qelvo
