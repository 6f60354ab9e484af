#pragma once

#include <QString>

class QPageLayout;
class QPrinter;

namespace qelvo::report {

class ReportDocument;
struct PreparedPage;

// The PDF file named by QELVO_PRINT_TO_PDF, which stands in for every printer (so output
// can be checked where no printer exists); empty when printing goes to real printers.
QString PrintToPdfFile();

struct PrintJobOptions
{
    int fromPage = 0; // 1-based, inclusive; 0: from the first page
    int toPage = 0; // 1-based, inclusive; 0: to the last page
    // When set, every page goes out on this layout (the preview's page setup) instead of
    // its own paper size and orientation.
    const QPageLayout *layout = nullptr;
};

// The paper a prepared page goes out on: its portrait size (a named size when it matches
// one) and landscape when the page is wider than tall, no margins.
QPageLayout PrintLayoutFor(const PreparedPage &page);
// Puts the layout's paper and orientation on the printer, with no margins.
void ApplyPrintLayout(QPrinter &printer, const QPageLayout &layout);

// Sends prepared pages to a printer that is already chosen: each page at its real size
// from the paper's corner, shifted by its print offset, on its own paper size and
// orientation, without the background picture. False (error set) when nothing could be sent.
bool PrintDocument(QPrinter &printer, const ReportDocument &document, const PrintJobOptions &options,
                   QString *error = nullptr);

// The same job written to a PDF file instead of a printer.
bool PrintDocumentToPdf(const ReportDocument &document, const QString &pdfPath, const PrintJobOptions &options,
                        QString *error = nullptr);

// Prints every page without a dialog on the printer named by its template page, or the
// default printer when that one does not exist. False with the message for the user when
// no printer is available or the job fails.
bool PrintPreparedReport(const ReportDocument &document, QString *error = nullptr);

inline constexpr const char *kNoPrinterMessage = "没有可用的打印机！";

} // namespace qelvo::report
