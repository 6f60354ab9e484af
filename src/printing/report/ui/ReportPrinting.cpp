/*
 * Sends prepared report pages to printers or to a PDF file. PrintDocument is the core: it checks
 * the page range, puts each page's paper on the printer through PrintLayoutFor and
 * ApplyPrintLayout, and paints the pages with one QPainter on a printer the caller has already set
 * up. PrintDocumentToPdf wraps it with a high-resolution PDF printer. PrintPreparedReport splits a
 * document into runs of neighbouring pages that name the same printer, finds an installed printer
 * for each run and prints it as its own job, unless an environment variable sends everything to
 * one PDF file.
 */
#include "printing/report/ui/ReportPrinting.h"

#include "printing/report/ReportDocument.h"
#include "printing/report/ReportPainter.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace qelvo::report {

namespace {

// Writes the message only when the caller asked for one, so every failure path below accepts a
// null error pointer.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Names the target in user messages: the output file for a PDF printer, the printer name
// otherwise.
QString printerLabel(const QPrinter &printer)
{
    return printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : printer.printerName();
}

} // namespace

// Paper, orientation and margins one by one: a printer refuses a whole layout whose
// margins lie below its own minimum, and would then keep its previous paper.
void ApplyPrintLayout(QPrinter &printer, const QPageLayout &layout)
{
    printer.setPageSize(layout.pageSize());
    printer.setPageOrientation(layout.orientation());
    // Margins are set to zero, not taken from the layout, so the whole sheet is the drawing area.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// A named size lets the driver pick the right tray.
QPageLayout PrintLayoutFor(const PreparedPage &page)
{
    const QSizeF s = page.sizeMm;
    // A page wider than tall is stored as its portrait size plus landscape orientation: 297×210 mm
    // becomes a 210×297 size, landscape.
    const bool landscape = s.width() > s.height();
    const QPageSize size(landscape ? s.transposed() : s, QPageSize::Millimeter);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

QString PrintToPdfFile()
{
    return qEnvironmentVariable("QELVO_PRINT_TO_PDF");
}

bool PrintDocument(QPrinter &printer, const ReportDocument &document, const PrintJobOptions &options, QString *error)
{
    const int count = document.pageCount();
    // Example with 5 pages: fromPage 0 and toPage 9 give pages 1 to 5. fromPage 7 with toPage 0
    // gives from 7 > to 5, which fails just below.
    const int from = options.fromPage > 0 ? options.fromPage : 1;
    const int to = options.toPage > 0 ? qMin(options.toPage, count) : count;
    if (count == 0 || from > to) {
        setError(error, QStringLiteral("没有可打印的页面！"));
        return false;
    }
    // Offsets and the pre-printed form are measured from the paper's edge, not the
    // printable area the driver reports.
    printer.setFullPage(true);
    // The first page's paper has to be on the printer before begin() opens the job. Later pages
    // change it just before newPage().
    ApplyPrintLayout(printer, options.layout ? *options.layout : PrintLayoutFor(document.pages[from - 1]));
    QPainter painter;
    if (!painter.begin(&printer)) {
        setError(error, QStringLiteral("打印机“%1”无法开始打印！").arg(printerLabel(printer)));
        return false;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (int i = from - 1; i < to; ++i) {
        const PreparedPage &page = document.pages[i];
        // Every page after the first starts a new sheet. The page's own layout is applied first so
        // the sheet takes that paper, unless an override fixes one layout for all pages.
        if (i > from - 1) {
            if (!options.layout)
                ApplyPrintLayout(printer, PrintLayoutFor(page));
            if (!printer.newPage()) {
                painter.end();
                setError(error, QStringLiteral("打印机“%1”打印失败！").arg(printerLabel(printer)));
                return false;
            }
        }
        // save/restore keeps each page's offset translation from adding onto the next page.
        painter.save();
        painter.translate(MmToUnits(&painter, page.printOffsetMm.x()), MmToUnits(&painter, page.printOffsetMm.y()));
        document.renderPage(&painter, i, false);
        painter.restore();
    }
    painter.end();
    // A failure while the job is spooled or finished shows only in the printer's state after
    // end(), so it is checked once the painter is closed.
    if (printer.printerState() == QPrinter::Error) {
        setError(error, QStringLiteral("打印机“%1”打印失败！").arg(printerLabel(printer)));
        return false;
    }
    return true;
}

bool PrintDocumentToPdf(const ReportDocument &document, const QString &pdfPath, const PrintJobOptions &options,
                        QString *error)
{
    // A fresh high-resolution PDF printer is made for each call, and the job writes the file at
    // pdfPath.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    printer.setDocName(QStringLiteral("Qelvo"));
    return PrintDocument(printer, document, options, error);
}

bool PrintPreparedReport(const ReportDocument &document, QString *error)
{
    if (document.isEmpty()) {
        setError(error, QStringLiteral("没有可打印的页面！"));
        return false;
    }
    // When the environment names a PDF file, the whole document goes there in one job and no
    // printer is looked up.
    const QString pdf = PrintToPdfFile();
    if (!pdf.isEmpty())
        return PrintDocumentToPdf(document, pdf, PrintJobOptions(), error);

    // Pages that name the same printer one after another go out as one job.
    for (int start = 0; start < document.pageCount();) {
        const QString name = document.pages[start].printerName;
        int end = start;
        while (end + 1 < document.pageCount() && document.pages[end + 1].printerName == name)
            ++end;
        // An empty name goes straight to the default printer. An unknown name falls back the same
        // way, and then to the first installed printer.
        QPrinterInfo info = name.isEmpty() ? QPrinterInfo() : QPrinterInfo::printerInfo(name);
        if (info.isNull())
            info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            const QList<QPrinterInfo> all = QPrinterInfo::availablePrinters();
            if (!all.isEmpty())
                info = all.first();
        }
        if (info.isNull()) {
            setError(error, QString::fromUtf8(kNoPrinterMessage));
            return false;
        }
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setDocName(QStringLiteral("Qelvo"));
        PrintJobOptions options;
        options.fromPage = start + 1;
        options.toPage = end + 1;
        // The first failing run stops the loop, and runs already sent stay printed.
        if (!PrintDocument(printer, document, options, error))
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace qelvo::report
