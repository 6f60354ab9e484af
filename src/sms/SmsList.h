#pragma once

#include "reports/BillQuery.h"
#include "store/BatchDelete.h"
#include "store/SqlCondition.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>

namespace qelvo {

class TShareDM1;
struct SmsSettings;

enum class SmsPeriod { Today = 0, ThisMonth = 1, All = 2 };

// The SMS list's filter: always the operator's own messages, then the keyword over bill
// code, content, mobile and contact, then the period.
SqlCondition SmsListCondition(Backend backend, const QString &opname, SmsPeriod period, const QString &keyword,
                              const QDate &today);

// The field list of the SMS list, with the state text computed by the query.
QString SmsListFields();

// One row of the batch window.
struct SmsBatchRow
{
    qint64 saleid = 0;
    int smsqty = 0;
    QString companyname;
    QString linkman;
    QString phone;
    QString adr;
    QString content;
    QString mobile; // normalised
    QString billcode;
};

// The rows of the batch window for these receipts: those with a usable mobile number and
// a non-empty message; each receipt left out for want of them adds a line to leftOut.
// Throws DbError.
QList<SmsBatchRow> SmsBatchRows(TShareDM1 &dm, const QList<qint64> &saleids, const SmsSettings &config,
                                const std::function<void()> &step = {}, QStringList *leftOut = nullptr);

// Queues every row with origin 4 in one transaction; throws DbError after rolling back.
void QueueSmsBatch(TShareDM1 &dm, const QList<SmsBatchRow> &rows, const std::function<void()> &step = {});

// Deletes queue rows (key smsid, label the bill code) from the last to the first, each on
// its own, without a log row; report lines bill code + "：删除失败！\r\n".
QString DeleteSmsRows(TShareDM1 &dm, const QList<DeleteTarget> &rows, const BatchProgress &progress = {});

} // namespace qelvo
