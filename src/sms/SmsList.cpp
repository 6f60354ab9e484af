/*
 * Builds the SMS list screen's where clause and field list, and turns selected receipts into
 * queued messages. SmsBatchRows reads each receipt, checks its number and fills the default
 * template. QueueSmsBatch then inserts the accepted rows through InsertSmsRow in one transaction.
 * Deletion hands a per-row delete of sm_sms to DeleteRows.
 */
#include "sms/SmsList.h"

#include "sms/SmsQueue.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QSqlQuery>

namespace qelvo {

SqlCondition SmsListCondition(Backend backend, const QString &opname, SmsPeriod period, const QString &keyword,
                              const QDate &today)
{
    // The operator filter always comes first, so a keyword or period only narrows one operator's
    // own messages.
    SqlCondition c{QStringLiteral("opname=?"), {opname}};
    if (!keyword.isEmpty())
        c = c
            && SqlDialect::containsAny(backend,
                                       {QStringLiteral("billcode"), QStringLiteral("content"), QStringLiteral("mobile"),
                                        QStringLiteral("linkman")},
                                       keyword);
    switch (period) {
    case SmsPeriod::Today: return c && SqlDialect::onDay(QStringLiteral("createdate"), today);
    case SmsPeriod::ThisMonth: return c && SqlDialect::inMonth(QStringLiteral("createdate"), today);
    case SmsPeriod::All: break;
    }
    // With no period, smsid>0 takes the place of a date test.
    return c && SqlCondition{QStringLiteral("smsid>0"), {}};
}

QString SmsListFields()
{
    // A failed message waiting for its next attempt says when (hh:mm; the pauses are minutes).
    return QStringLiteral("a.*,case when a.billstate=0 or (a.billstate=2 and a.sendtimes<4) then '发送队列中'"
                          " when a.billstate=1 then '发送成功' when a.billstate=2 and a.sendtimes=4 then '发送失败'"
                          " when a.billstate=3 then '接收短信' else '' end as by_billstate,"
                          "case when a.billstate<>2 then ''"
                          " when a.sendtimes<4 and a.nexttry is not null"
                          " then coalesce(a.failreason,'')||'（'||substr(a.nexttry,12,5)||' 重新发送）'"
                          " else coalesce(a.failreason,'') end as by_failreason");
}

QList<SmsBatchRow> SmsBatchRows(TShareDM1 &dm, const QList<qint64> &saleids, const SmsSettings &config,
                                const std::function<void()> &step, QStringList *leftOut)
{
    const auto leaveOut = [leftOut](const QString &line) {
        if (leftOut)
            *leftOut << line;
    };
    QList<SmsBatchRow> rows;
    for (qint64 saleid : saleids) {
        // step runs once per requested receipt, found or not, so a progress count can match
        // saleids.
        if (step)
            step();
        // The column order here fixes the q.value indexes 0 to 6 read below.
        dm.OpenSelect(QStringLiteral("ss_sale a"),
                      QStringLiteral("smsqty,adr,companyname,linkman,phone,billcode,saleid"),
                      QStringLiteral("saleid desc"), QStringLiteral(" and saleid=?"), {saleid});
        QSqlQuery &q = dm.ShareQuery1();
        SmsBatchRow r;
        const bool found = q.next();
        if (found) {
            r.smsqty = q.value(0).toInt();
            r.adr = q.value(1).toString();
            r.companyname = q.value(2).toString();
            r.linkman = q.value(3).toString();
            r.phone = q.value(4).toString();
            r.billcode = q.value(5).toString();
            r.saleid = q.value(6).toLongLong();
        }
        q.finish();
        // A receipt that no longer exists is dropped without adding a line to leftOut.
        if (!found)
            continue;
        r.mobile = NormalizeMobile(r.phone);
        if (r.mobile.isEmpty()) {
            leaveOut(r.billcode + QStringLiteral("：联系电话“") + r.phone + QStringLiteral("”不是有效的手机号码！"));
            continue;
        }
        // The default template filled for this receipt plus the signature, so the content is empty
        // only when both are empty.
        r.content
            = FillSmsTemplate(dm, 1, saleid, SmsTemplate(config, config.defaulttemplet), config) + config.signature;
        if (r.content.isEmpty()) {
            leaveOut(r.billcode + QStringLiteral("：短信内容为空！"));
            continue;
        }
        rows << r;
    }
    return rows;
}

void QueueSmsBatch(TShareDM1 &dm, const QList<SmsBatchRow> &rows, const std::function<void()> &step)
{
    // If an insert throws, commit is never reached for any row of the batch.
    Transaction tx(dm);
    for (const SmsBatchRow &r : rows) {
        SmsRow row;
        row.content = r.content;
        row.mobile = r.mobile;
        row.contact = r.linkman;
        row.billcode = r.billcode;
        row.origin = SmsBatchReceipts;
        row.referbillid = r.saleid;
        InsertSmsRow(dm, row);
        if (step)
            step();
    }
    tx.commit();
}

QString DeleteSmsRows(TShareDM1 &dm, const QList<DeleteTarget> &rows, const BatchProgress &progress)
{
    DeletePlan plan;
    // Only the delete of one row is supplied; DeleteRows decides the order and the report.
    plan.remove = [&dm](const DeleteTarget &r) {
        return dm.ExecDelete(QStringLiteral("sm_sms"), QStringLiteral("smsid=?"), {r.key});
    };
    return DeleteRows(dm, rows, plan, progress);
}

} // namespace qelvo
