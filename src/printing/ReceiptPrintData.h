#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace qelvo {

class TShareDM1;
namespace report {
class Report;
}

// User names of the two datasets a receipt template binds to.
inline constexpr const char *kHeaderDataset = "frxDBDataset1";
inline constexpr const char *kLineDataset = "frxDBDataset2";
// The template object that takes the company name and the style's title.
inline constexpr const char *kTitleObject = "Title";

// The header row of a receipt (frxDBDataset1) and its lines (frxDBDataset2), with the
// Chinese field names the templates use, in their fixed order.
QString HeaderDatasetSql(qint64 saleid);
QString LineDatasetSql(qint64 saleid);
QStringList HeaderDatasetFields();
QStringList LineDatasetFields();
// Binds both datasets of one receipt to the report (empty ones for a saleid without rows).
// They are read through queries of their own, so printing never disturbs a caller that is
// walking the shared read query. Throws DbError.
void BindReceiptDatasets(TShareDM1 &dm, report::Report &r, qint64 saleid);

// What printing says when the receipt to print is no longer there (deleted, or the data
// cleared), and the check: the key still holds the receipt with that number (a key alone
// may have been given again after a clear; an empty number checks the key only). A database
// error counts as "there": printing then reports it.
inline constexpr const char *kReceiptGoneForPrint = "单据已不存在（已被删除或清空），不能打印！";
bool ReceiptStillThere(TShareDM1 &dm, qint64 saleid, const QString &billcode);

// The repeat-print rule: true when the receipt must be skipped (repeat printing is off
// and the receipt was printed before). A database error does not block printing.
bool RepeatPrintBlocked(TShareDM1 &dm, qint64 saleid, bool repeatprint);
bool RepeatPrintBlocked(TShareDM1 &dm, qint64 saleid); // with Settings().repeatprint

// The operation-log row "【打印】单据【style】" (or "【打印】空白单据【style】" for a saleid
// below 1) and printqty + 1, in one transaction; a receipt that is gone by then is neither
// logged nor counted. A failure is rolled back and written to the error log; nothing is
// thrown or shown.
void RecordReceiptPrinted(TShareDM1 &dm, qint64 saleid, const QString &billcode, const QString &stylename);
// The same for several printed receipts (saleid, billcode), all in one transaction: either
// every receipt is logged and counted or, on an error, none is.
void RecordReceiptsPrinted(TShareDM1 &dm, const QList<QPair<qint64, QString>> &receipts, const QString &stylename);

// The text of the Title object: company name directly followed by the style's title.
QString ReceiptTitleText(const QString &mydefineName);

// Leaving the copies field of the blank-receipt dialog: a text that is not an integer,
// or an integer below 1, becomes "1".
QString NormalizeCopies(const QString &text);

// Registers AmtToCN and NumToCN with the report engine's function registry (once per
// process; later calls do nothing).
void RegisterReceiptReportFunctions();

} // namespace qelvo
