/*
 * Writes SMS messages into the sm_sms queue as rows in billstate 0 with no attempts. These are
 * receipt messages filled from a template after saving or printing, manual messages to typed
 * recipients, and batch rows passed to InsertSmsRow. Templates are filled from the receipt's
 * ss_sale row and, for the detail placeholder, its ss_saledetail lines; every mobile number passes
 * NormalizeMobile before a row is written. The retry pause and state texts describe how these rows
 * are read afterwards.
 */
#include "sms/SmsQueue.h"

#include "operators/CurrentOperator.h"
#include "store/ErrorLog.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qelvo {

namespace {

// A stored value as the message shows it; date-times keep the minutes only where asked.
QString fieldText(const QSqlRecord &rec, const char *column)
{
    const QVariant v = rec.value(QLatin1String(column));
    // A null column gives an empty text rather than a converted default.
    return v.isNull() ? QString() : v.toString();
}

QString stayTime(const QSqlRecord &rec, const char *column, int length)
{
    const QString t = fieldText(rec, column).trimmed();
    // For a text in yyyy-MM-dd HH:mm:ss form, 16 keeps the date and minutes and 10 the date alone.
    return t.isEmpty() ? QString() : t.left(length);
}

QString fillLines(TShareDM1 &dm, qint64 saleid, const QString &lineTemplet)
{
    QStringList parts;
    QSqlQuery &q
        = dm.readOrThrow(QStringLiteral("select * from ss_saledetail where saleid=? order by saledetailid"), {saleid});
    while (q.next()) {
        const QSqlRecord r = q.record();
        QString t = lineTemplet;
        t.replace(QStringLiteral("<房号>"), fieldText(r, "tablecode"));
        t.replace(QStringLiteral("<入住时间>"), stayTime(r, "indate", 16));
        t.replace(QStringLiteral("<入住日期>"), stayTime(r, "indate", 10));
        t.replace(QStringLiteral("<退房时间>"), stayTime(r, "outdate", 16));
        t.replace(QStringLiteral("<退房日期>"), stayTime(r, "outdate", 10));
        t.replace(QStringLiteral("<数量>"), fieldText(r, "qty"));
        t.replace(QStringLiteral("<单位>"), fieldText(r, "unit_name"));
        t.replace(QStringLiteral("<单价>"), fieldText(r, "price"));
        t.replace(QStringLiteral("<房费>"), fieldText(r, "amt"));
        t.replace(QStringLiteral("<备注>"), fieldText(r, "remark"));
        parts << t;
    }
    q.finish();
    return parts.join(QStringLiteral("、"));
}

// Empty texts are stored as '' rather than null, so lists and filters see them as text.
QString nonNull(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QString NormalizeMobile(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char(' '));
    // Only blanks are removed and ten characters or fewer are rejected: "138 1234 5678" becomes
    // "13812345678", while "138-1234-5678" fails later on the '-'.
    if (s.size() <= 10)
        return QString();
    static const QStringList prefixes = {QStringLiteral("13"), QStringLiteral("15"), QStringLiteral("16"),
                                         QStringLiteral("17"), QStringLiteral("18"), QStringLiteral("19")};
    if (!prefixes.contains(s.left(2)))
        return QString();
    static const QStringList blocked
        = {QStringLiteral("121"), QStringLiteral("195"), QStringLiteral("193"), QStringLiteral("162")};
    // The three-character blocks are checked after the two-character prefixes, so they only narrow
    // what those admit.
    if (blocked.contains(s.left(3)))
        return QString();
    // Characters after the eleventh are dropped: "13812345678x" passes as "13812345678".
    s = s.left(11);
    // Characters 3 to 11 must read as a whole number (no sign, no blanks).
    const QString rest = s.mid(2);
    for (const QChar c : rest) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    }
    return s;
}

QString SmsTemplate(const SmsSettings &config, int index)
{
    // Index 0 to 5 selects templet1 to templet6; any other index yields an empty template.
    return index >= 0 && index < 6 ? config.templet[index] : QString();
}

namespace {

QSqlRecord readReceipt(TShareDM1 &dm, qint64 saleid, bool &found)
{
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select * from ss_sale where saleid=?"), {saleid});
    QSqlRecord r;
    found = q.next();
    if (found)
        r = q.record();
    q.finish();
    return r;
}

QString recipientOf(const QSqlRecord &r)
{
    const QString m = NormalizeMobile(fieldText(r, "phone"));
    const QString linkman = fieldText(r, "linkman");
    // "mobile,contact" is the form ParseSmsRecipient splits; without a usable number the result is
    // empty whatever the contact.
    return !m.isEmpty() && !linkman.isEmpty() ? m + QLatin1Char(',') + linkman : m;
}

QString filledFrom(TShareDM1 &dm, const QSqlRecord &r, bool found, qint64 saleid, const QString &templet,
                   const SmsSettings &config)
{
    static const std::pair<const char *, const char *> placeholders[] = {
        {"<客户名称>", "companyname"}, {"<联系人>", "linkman"},    {"<联系电话>", "phone"},    {"<地址>", "adr"},
        {"<证件号码>", "idcard"},      {"<主管>", "zgname"},       {"<会计>", "kjname"},       {"<收款人>", "skrname"},
        {"<收款方式>", "skfsname"},    {"<房费>", "amt"},          {"<其它费用>", "otheramt"}, {"<押金>", "yjamt"},
        {"<优惠金额>", "discamt"},     {"<应收金额>", "totalamt"}, {"<实收金额>", "factamt"},  {"<大写金额>", "cnamt"},
        {"<备注>", "remark"},          {"<开单日期>", "billdate"}, {"<单据编号>", "billcode"},
    };
    QString text = templet;
    for (const auto &[placeholder, column] : placeholders) {
        const QString name = QString::fromUtf8(placeholder);
        if (text.contains(name))
            text.replace(name, found ? fieldText(r, column) : QString());
    }
    // Has no angle brackets, so these words are replaced wherever they occur.
    text.replace(QStringLiteral("公司简称"), config.companyname);

    const QString lines = QStringLiteral("<入住明细>");
    // Expanded last, so <房费> and <备注> inside the inserted lines are filled from each detail row,
    // not from the receipt.
    if (text.contains(lines))
        text.replace(lines, fillLines(dm, saleid, SmsTemplate(config, 5)));
    return text;
}

} // namespace

QString FillSmsTemplate(TShareDM1 &dm, int mode, qint64 saleid, const QString &templet, const SmsSettings &config)
{
    bool found = false;
    const QSqlRecord r = readReceipt(dm, saleid, found);
    // Mode 0 asks for the recipient line; any other mode fills the template.
    if (mode == 0)
        return found ? recipientOf(r) : QString();
    return filledFrom(dm, r, found, saleid, templet, config);
}

SmsRecipient ParseSmsRecipient(const QString &line)
{
    SmsRecipient r;
    const int comma = line.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        // Only the first comma splits; the contact keeps the rest, further commas included.
        r.mobile = NormalizeMobile(line.left(comma));
        r.contact = line.mid(comma + 1);
    } else {
        r.mobile = NormalizeMobile(line);
    }
    return r;
}

qint64 InsertSmsRow(TShareDM1 &dm, const SmsRow &row)
{
    const qint64 smsid = dm.NextTableKey(QStringLiteral("sm_sms"));
    // A free message has no bill, so it refers to its own new key.
    const qint64 refer = row.origin == SmsFree ? smsid : row.referbillid;
    // Bind order follows the column list; the literal zeros set billstate, sendtimes and billtype.
    dm.preparedOrThrow(
        QStringLiteral("insert into sm_sms(opname,createdate,billstate,sendtimes,billtype,content,mobile,"
                       "linkman,billcode,referbilltype,referbillid,smsid)values(?,?,0,0,0,?,?,?,?,?,?,?)"),
        {nonNull(CurrentOperator().name), nowText(), nonNull(row.content), nonNull(row.mobile), nonNull(row.contact),
         nonNull(row.billcode), row.origin, refer, smsid});
    return smsid;
}

qint64 QueueReceiptSms(TShareDM1 &dm, qint64 saleid, const QString &billcode, const AppSettings &settings)
{
    const SmsSettings &c = settings.sms;
    // 0 means nothing was queued: SMS is off, or a credential is empty.
    if (!settings.smstate || c.webname.isEmpty() || c.webpwd.isEmpty())
        return 0;
    // Either automatic send type passes here; the after-print entry narrows it to SmsAfterPrint.
    if (c.sendtype != SmsAfterSave && c.sendtype != SmsAfterPrint)
        return 0;
    try {
        // One read of the receipt serves the recipient and the template.
        bool found = false;
        const QSqlRecord r = readReceipt(dm, saleid, found);
        const SmsRecipient to = ParseSmsRecipient(found ? recipientOf(r) : QString());
        if (to.mobile.isEmpty())
            return 0;
        const QString content = filledFrom(dm, r, found, saleid, SmsTemplate(c, c.defaulttemplet), c) + c.signature;
        if (content.isEmpty())
            return 0;
        // The transaction opens only after all reads and checks, around the single insert.
        Transaction tx(dm);
        SmsRow row;
        row.content = content;
        row.mobile = to.mobile;
        row.contact = to.contact;
        row.billcode = billcode;
        row.origin = c.sendtype;
        row.referbillid = saleid;
        const qint64 smsid = InsertSmsRow(dm, row);
        tx.commit();
        return smsid;
    } catch (const DbError &e) {
        // No message for the operator: the receipt is saved, only its notification is missing.
        LogError(QStringLiteral("SMS"), e.message());
        return 0;
    }
}

qint64 QueueReceiptSms(TShareDM1 &dm, qint64 saleid, const QString &billcode)
{
    return QueueReceiptSms(dm, saleid, billcode, Settings());
}

qint64 QueueReceiptSmsAfterPrint(TShareDM1 &dm, qint64 saleid, const QString &billcode, const AppSettings &settings)
{
    if (settings.sms.sendtype != SmsAfterPrint)
        return 0;
    return QueueReceiptSms(dm, saleid, billcode, settings);
}

qint64 QueueReceiptSmsAfterPrint(TShareDM1 &dm, qint64 saleid, const QString &billcode)
{
    return QueueReceiptSmsAfterPrint(dm, saleid, billcode, Settings());
}

QString SmsSendText(const QString &content, const QString &signature)
{
    // "Hi\r\nthere " becomes "Hithere" before the signature is appended.
    QString text = content.trimmed();
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text + signature;
}

int QueueManualSms(TShareDM1 &dm, const QStringList &recipientLines, const QString &content, const QString &signature,
                   qint64 saleid, const QString &billcode, QStringList *skipped)
{
    const QString text = SmsSendText(content, signature);
    // skipped is cleared first, so it ends up holding only this call's rejected lines.
    if (skipped)
        skipped->clear();
    int queued = 0;
    Transaction tx(dm);
    for (const QString &line : recipientLines) {
        if (line.trimmed().isEmpty())
            continue;
        const SmsRecipient to = ParseSmsRecipient(line);
        if (to.mobile.isEmpty()) {
            if (skipped)
                *skipped << line.trimmed();
            continue;
        }
        SmsRow row;
        row.content = text;
        row.mobile = to.mobile;
        row.contact = to.contact;
        row.billcode = billcode;
        row.origin = saleid != 0 ? SmsSingleReceipt : SmsFree;
        row.referbillid = saleid;
        InsertSmsRow(dm, row);
        ++queued;
    }
    // If any insert throws, commit is not reached for any line.
    tx.commit();
    return queued;
}

qint64 SmsRetryPauseSeconds(int attempts)
{
    // 60 seconds times 4 for each attempt after the first: 1 gives 60, 2 gives 240, 3 gives 960;
    // zero or fewer also give 60.
    qint64 pause = 60;
    for (int i = 1; i < attempts; ++i)
        pause *= 4;
    return pause;
}

int RequeueFailedSms(TShareDM1 &dm, const QList<qint64> &smsids)
{
    int requeued = 0;
    Transaction tx(dm);
    for (qint64 smsid : smsids) {
        // Only rows still in state 2 are reset, so queued, sent or received messages are left
        // alone and not counted.
        QSqlQuery &q = dm.writeOrThrow(QStringLiteral("update sm_sms set billstate=0,sendtimes=0,nexttry=null,"
                                                      "failreason=null where smsid=? and billstate=2"),
                                       {smsid});
        requeued += q.numRowsAffected() > 0 ? 1 : 0;
    }
    tx.commit();
    return requeued;
}

QString SmsStateText(int billstate, int sendtimes)
{
    // Must match the state case in SmsListFields; billstate 2 with more than four attempts, and
    // unknown states, give empty text.
    if (billstate == 0 || (billstate == 2 && sendtimes < 4))
        return QStringLiteral("发送队列中");
    if (billstate == 1)
        return QStringLiteral("发送成功");
    if (billstate == 2 && sendtimes == 4)
        return QStringLiteral("发送失败");
    if (billstate == 3)
        return QStringLiteral("接收短信");
    return QString();
}

} // namespace qelvo
