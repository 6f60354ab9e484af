/*
 * Runs a receipt through the report engine: load the style's template, bind the receipt's
 * datasets, prepare the pages, then hand them to a preview, a printer, the designer or a PDF file.
 * The three outputs live in one function-local ReceiptPrintTargets that can be replaced at run
 * time. A PDF path, read from the environment on first use, overrides both preview and printer.
 * PrintReceipt handles one receipt and PrintReceiptsCombined merges several into one document.
 * Both record the print only after present or presentPrepared reports success.
 */
#include "printing/ui/PrintReceipt.h"

#include "operators/CurrentOperator.h"
#include "printing/PrintStyles.h"
#include "printing/ReceiptPrintData.h"
#include "printing/report/Report.h"
#include "printing/report/ReportExport.h"
#include "printing/report/ui/ReportDesigner.h"
#include "printing/report/ui/ReportPreview.h"
#include "printing/report/ui/ReportPrinting.h"
#include "sms/SmsQueue.h"
#include "store/DbError.h"
#include "store/ErrorLog.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"
#include "widgets/WaitWindow.h"

#include <QFileInfo>

namespace qelvo {

namespace {

// The engine's preview window, direct printing and designer.
ReceiptPrintTargets engineTargets()
{
    ReceiptPrintTargets t;
    t.design = [](report::Report &r, QWidget *parent) { report::DesignReport(r, parent); };
    // The preview's own result is dropped here; callers count a preview as printed either way.
    t.preview = [](report::Report &r, QWidget *parent) { report::ShowPreparedReport(r.document(), parent); };
    t.print = [](report::Report &r, QWidget *parent) {
        QString error;
        if (report::PrintPreparedReport(r.document(), &error))
            return true;
        // An empty error means there is nothing to tell the user, so only the false result is
        // passed on.
        if (!error.isEmpty())
            ShowInfo(error, parent);
        return false;
    };
    return t;
}

ReceiptPrintTargets &targets()
{
    // Initialised once, on first use; SetReceiptPrintTargets assigns over this same object.
    static ReceiptPrintTargets t = engineTargets();
    return t;
}

QString &outputFile()
{
    // Read from the environment only on the first call. After that only SetPrintOutputFile changes
    // it.
    static QString path = qEnvironmentVariable("QELVO_PRINT_TO_PDF");
    return path;
}

void setTitle(report::Report &r, const PrintStyle &style)
{
    // A template without the title object is left as it is.
    if (report::ReportObject *title = r.findObject(QLatin1String(kTitleObject))) {
        title->visible = true;
        title->text = ReceiptTitleText(style.mydefineName);
    }
}

// Reads the style and loads its template. False when there is nothing to print: no such
// style (message empty) or a template that is missing or unreadable (message set).
bool loadStyle(TShareDM1 &dm, qint64 styleId, PrintStyle &style, report::Report &r, QString &message, bool &isError)
{
    isError = false;
    const std::optional<PrintStyle> found = LoadPrintStyle(dm, styleId);
    // A missing style returns with an empty message, which showProblem then keeps silent.
    if (!found)
        return false;
    style = *found;
    const QString path = StyleFilePath(style.printFile);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        message = QStringLiteral("报表文件不存在或丢失！");
        return false;
    }
    // Only an unreadable template counts as an error: it is logged and then shown as an error
    // rather than as information.
    if (!r.loadFromFile(path, &message)) {
        LogError(QStringLiteral("PRINT"), message);
        isError = true;
        return false;
    }
    return true;
}

void showProblem(const QString &message, bool isError, QWidget *parent)
{
    if (message.isEmpty())
        return;
    if (isError)
        ShowError(message, parent);
    else
        ShowInfo(message, parent);
}

// Prepared pages to the PDF file that stands in for preview and printer.
bool writeOutputFile(report::Report &r, bool prepare)
{
    // prepare is false when the combined print has already prepared the pages.
    if (prepare && !r.prepare(true))
        return false;
    QString error;
    if (!report::ExportPdf(r.document(), outputFile(), report::PdfExportOptions(), &error)) {
        LogError(QStringLiteral("PRINT"), error);
        return false;
    }
    return true;
}

bool noOutput()
{
    LogError(QStringLiteral("PRINT"), QStringLiteral("没有可用的打印预览或打印输出"));
    return false;
}

// Prepares, then previews or prints; true when the receipt counts as printed.
bool present(report::Report &r, QWidget *parent)
{
    // The output file takes precedence over preview, printer and the operator's preview setting.
    if (!outputFile().isEmpty())
        return writeOutputFile(r, true);
    const ReceiptPrintTargets &t = targets();
    // Preview needs both the operator's setting and an installed preview target. Otherwise the
    // printer target is used.
    const bool preview = CurrentOperator().printPreview && t.preview;
    if (!preview && !t.print)
        return noOutput();
    // Pages are prepared only after an output is known to exist, so a missing target costs no
    // preparation.
    if (!r.prepare(true))
        return false;
    if (preview) {
        t.preview(r, parent);
        return true;
    }
    return t.print(r, parent);
}

// Pages already prepared: preview them or send them to the printer; true when they count
// as printed (a preview always does).
bool presentPrepared(report::Report &r, QWidget *parent)
{
    if (!outputFile().isEmpty())
        return writeOutputFile(r, false);
    const ReceiptPrintTargets &t = targets();
    if (CurrentOperator().printPreview && t.preview) {
        t.preview(r, parent);
        return true;
    }
    if (t.print)
        return t.print(r, parent);
    return noOutput();
}

} // namespace

void QueueSmsAfterPrint(TShareDM1 &dm, qint64 saleid, const QString &billcode)
{
    QueueReceiptSmsAfterPrint(dm, saleid, billcode);
}

void SetReceiptPrintTargets(const ReceiptPrintTargets &t)
{
    targets() = t;
}

ReceiptPrintTargets CurrentReceiptPrintTargets()
{
    return targets();
}

void SetPrintOutputFile(const QString &pdfPath)
{
    outputFile() = pdfPath;
}

QString PrintOutputFile()
{
    return outputFile();
}

void PrintReceipt(TShareDM1 &dm, bool design, qint64 saleid, const QString &billcode, qint64 styleId, int copies,
                  QWidget *parent)
{
    // Designing and blank forms (saleid below 1) skip the check that the receipt still exists.
    if (!design && saleid >= 1 && !ReceiptStillThere(dm, saleid, billcode)) {
        ShowInfo(QString::fromUtf8(kReceiptGoneForPrint), parent);
        return;
    }
    PrintStyle style;
    report::Report r;
    QString message;
    bool isError = false;
    bool loaded = false;
    // When the wrapped work fails with a database error, the call returns false and nothing
    // further happens. Datasets are bound only after the template has loaded.
    if (!RunOrShowDbError(parent, [&] {
            loaded = loadStyle(dm, styleId, style, r, message, isError);
            if (loaded)
                BindReceiptDatasets(dm, r, saleid);
        }))
        return;
    if (!loaded) {
        showProblem(message, isError, parent);
        return;
    }
    // Copies are applied before the design branch, so the designer gets them too.
    if (copies > 1)
        r.setPageCopies(copies);
    // Designing skips the title and records nothing.
    if (design) {
        if (targets().design)
            targets().design(r, parent);
        else
            noOutput();
        return;
    }
    setTitle(r, style);
    // The receipt is recorded only when present reports it printed. A failed print, or a print
    // with no output, leaves no log row.
    if (present(r, parent))
        RecordReceiptPrinted(dm, saleid, billcode, style.stylename);
}

void PrintReceiptsCombined(TShareDM1 &dm, const QVector<QPair<qint64, QString>> &receipts, qint64 styleId,
                           QWidget *parent, const std::function<void(int index)> &printed)
{
    if (receipts.isEmpty())
        return;
    ShowWaitWindow(parent, QStringLiteral("正在准备报表，请稍候......"));
    PrintStyle style;
    report::Report r;
    QString message;
    bool isError = false;
    bool ready = false;
    // On a failure nothing has been printed: no receipt is marked, logged or counted.
    if (!RunOrShowDbError(parent, DbErrorReport().withCleanup([parent] { HideWaitWindow(parent); }), [&] {
            // The template is loaded once; every receipt's pages are added to one document.
            if (loadStyle(dm, styleId, style, r, message, isError)) {
                for (int i = 0; i < receipts.size(); ++i) {
                    BindReceiptDatasets(dm, r, receipts.at(i).first);
                    setTitle(r, style);
                    // Only the first receipt passes true. Later ones pass false so their pages
                    // join the same document.
                    r.prepare(i == 0);
                }
                ready = true;
            }
        }))
        return;
    // On success the wait window is hidden here. On a database error the cleanup passed above
    // hides it.
    HideWaitWindow(parent);
    if (!ready) {
        showProblem(message, isError, parent);
        return;
    }
    // An empty document or a failed output returns before any receipt is marked.
    if (r.document().isEmpty() || !presentPrepared(r, parent))
        return;
    // Only now are the receipts printed: mark, notify, then log and count them together.
    for (int i = 0; i < receipts.size(); ++i) {
        if (printed)
            printed(i);
        QueueReceiptSmsAfterPrint(dm, receipts.at(i).first, receipts.at(i).second);
    }
    RecordReceiptsPrinted(dm, receipts, style.stylename);
}

} // namespace qelvo
