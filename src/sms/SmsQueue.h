#pragma once

#include <QString>
#include <QStringList>

namespace qelvo {

class TShareDM1;
struct AppSettings;
struct SmsSettings;

// Where a queued message came from (sm_sms.referbilltype): decides the log text, the log
// flag and whether the receipt's smsqty is raised once it is sent.
enum SmsOrigin {
    SmsAfterSave = 1,
    SmsAfterPrint = 2,
    SmsSingleReceipt = 3,
    SmsBatchReceipts = 4,
    SmsFree = 5,
};

// An 11-digit mobile number or empty.
QString NormalizeMobile(const QString &text);

// Mode 0: the recipient of a receipt ("mobile" or "mobile,contact", or empty).
// Mode 1: the template with the receipt's placeholders filled in. Throws DbError.
QString FillSmsTemplate(TShareDM1 &dm, int mode, qint64 saleid, const QString &templet, const SmsSettings &config);

// Templates 0-5 (templet1 … templet6); any other index gives an empty text.
QString SmsTemplate(const SmsSettings &config, int index);

struct SmsRecipient
{
    QString mobile; // normalised; empty when the line holds no usable number
    QString contact;
};
// "mobile" or "mobile,contact" as typed in a recipient list or returned by FillSmsTemplate.
SmsRecipient ParseSmsRecipient(const QString &line);

struct SmsRow
{
    QString content;
    QString mobile;
    QString contact;
    QString billcode;
    int origin = SmsFree;
    qint64 referbillid = 0; // ignored for SmsFree: the row's own smsid
};
// Inserts one queue row inside the caller's transaction and returns its smsid; throws DbError.
qint64 InsertSmsRow(TShareDM1 &dm, const SmsRow &row);

// The automatic message of one receipt, queued with the current send type as origin.
// Returns the new smsid, or 0 when nothing was queued (SMS off, account incomplete, no
// usable mobile number, empty content, or a database error, which is rolled back silently).
qint64 QueueReceiptSms(TShareDM1 &dm, qint64 saleid, const QString &billcode, const AppSettings &settings);
qint64 QueueReceiptSms(TShareDM1 &dm, qint64 saleid, const QString &billcode);
// What printing a receipt does afterwards: QueueReceiptSms when the send type is
// SmsAfterPrint, else nothing (0).
qint64 QueueReceiptSmsAfterPrint(TShareDM1 &dm, qint64 saleid, const QString &billcode, const AppSettings &settings);
qint64 QueueReceiptSmsAfterPrint(TShareDM1 &dm, qint64 saleid, const QString &billcode);

// The text the send window queues for what was typed: trimmed, line breaks removed, the
// signature appended.
QString SmsSendText(const QString &content, const QString &signature);

// The send window: every recipient line with a usable number gets one row with the content
// (as SmsSendText makes it), all in one transaction. saleid 0 is a free message. Returns how
// many rows were queued; the non-empty lines without a usable number go to skipped. Throws
// DbError after rolling back.
int QueueManualSms(TShareDM1 &dm, const QStringList &recipientLines, const QString &content, const QString &signature,
                   qint64 saleid = 0, const QString &billcode = QString(), QStringList *skipped = nullptr);

// The message state a list shows for a row.
QString SmsStateText(int billstate, int sendtimes);

// A message is tried at most this many times; after a failed attempt it waits, longer after
// each one, before the sender takes it again.
inline constexpr int kSmsAttempts = 4;
// The pause after the given number of failed attempts (1, 2, 3): 1, 4 and 16 minutes.
qint64 SmsRetryPauseSeconds(int attempts);

// Puts failed messages back in the queue as new ones (attempts counted from 0). Messages that
// were sent or are still queued are left alone. Returns how many were put back; throws DbError
// after rolling back.
int RequeueFailedSms(TShareDM1 &dm, const QList<qint64> &smsids);

} // namespace qelvo
