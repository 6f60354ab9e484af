#pragma once

#include <QPair>
#include <QString>
#include <QVector>

#include <functional>

class QWidget;

namespace qelvo {

class TShareDM1;

namespace report {
class Report;
}

// Prints, previews or designs one receipt through the style whose RecID is styleId.
// A saleid below 1 prints blank forms (empty datasets); a receipt that is no longer there
// is refused with a message, nothing printed or logged. Copies above 1 print every page
// that many times. Printing (or closing the preview) writes the log row and raises the
// receipt's print counter; designing changes neither. Errors are shown, never thrown.
void PrintReceipt(TShareDM1 &dm, bool design, qint64 saleid, const QString &billcode, qint64 styleId, int copies,
                  QWidget *parent = nullptr);

// The receipts (saleid, billcode), in list order, as one document through one style: one
// copy each, no repeat-print rule. Once the document has been printed (or previewed), each
// receipt's row is marked through printed(i) (the bill query shows its icon) and all of
// them are logged and counted in one transaction; when preparing or printing fails, none is.
void PrintReceiptsCombined(TShareDM1 &dm, const QVector<QPair<qint64, QString>> &receipts, qint64 styleId,
                           QWidget *parent = nullptr, const std::function<void(int index)> &printed = {});

// What a print from the entry screen with line details or from the bill query does
// afterwards: queue the notification when the send type is 2 (QueueReceiptSmsAfterPrint,
// which the combined print calls for each receipt itself).
void QueueSmsAfterPrint(TShareDM1 &dm, qint64 saleid, const QString &billcode);

// Where the pipeline hands a report: the preview window (modal, shows the prepared pages
// and returns when it closes), the printer (the prepared pages to the template's printer
// without a dialog; false when nothing was sent) and the designer (modal, on the loaded
// template; saving writes the template file).
struct ReceiptPrintTargets
{
    std::function<void(report::Report &report, QWidget *parent)> preview;
    std::function<bool(report::Report &report, QWidget *parent)> print;
    std::function<void(report::Report &report, QWidget *parent)> design;
};
// The engine's preview window, direct printing and designer are installed from the start.
void SetReceiptPrintTargets(const ReceiptPrintTargets &targets);
ReceiptPrintTargets CurrentReceiptPrintTargets();

// Sends every preview or print to this PDF file instead (each print replaces it); an empty
// path restores the preview window and the printer. At start-up the environment variable
// QELVO_PRINT_TO_PDF gives the initial value.
void SetPrintOutputFile(const QString &pdfPath);
QString PrintOutputFile();

} // namespace qelvo
