/*
 * Runs a private CUPS scheduler with two file-backed queues, points this process at it, and prints
 * a saved receipt through Qt's printer support. The checks cover which queue gets the job and
 * whether the printed PDF matches the PDF export in paper size, text and word positions shifted by
 * the template offset. PrivateCups writes its configuration, a pass-through filter and a PPD into
 * a temporary folder, starts cupsd in the foreground and creates the queues. initTestCase must
 * start it and set CUPS_SERVER before any printer call. init makes a fresh data folder with the
 * built-in styles and one saved receipt per test, and cleanup restores the print targets.
 */
#include "PdfTools.h"
#include "TestSupport.h"

#include "operators/CurrentOperator.h"
#include "printing/PrintStyles.h"
#include "printing/ReceiptPrintData.h"
#include "printing/report/Report.h"
#include "printing/report/ui/ReportPrinting.h"
#include "printing/ui/PrintReceipt.h"
#include "receipts/Amounts.h"
#include "receipts/Receipt.h"
#include "store/CompanyInfo.h"
#include "store/ProgramFolder.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

using namespace qelvo;

namespace {

// Writes the whole text; empty permissions leave the file's mode alone, otherwise the result also
// depends on setting them.
bool writeText(const QString &path, const QByteArray &text, QFileDevice::Permissions perms = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    return perms == QFileDevice::Permissions() || QFile::setPermissions(path, perms);
}

// A virtual printer: takes the PDF Qt sends and writes it unchanged to the queue's file.
const QByteArray kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "QELVOPDF.PPD"
*Manufacturer: "Qelvo"
*Product: "(Virtual PDF)"
*ModelName: "Virtual PDF printer"
*ShortNickName: "Virtual PDF printer"
*NickName: "Virtual PDF printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 qelvo-pdf"
*OpenUI *PageSize: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageSize A5/A5: "<</PageSize[420 595]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageRegion A5/A5: "<</PageSize[420 595]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea A5/A5: "0 0 420 595"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension A5/A5: "420 595"
*VariablePaperSize: True
*MaxMediaWidth: "1000"
*MaxMediaHeight: "2000"
*HWMargins: 0 0 0 0
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points 36 1000
*ParamCustomPageSize Height: 2 points 36 2000
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
)PPD";

// A cupsd of the test's own: private port, configuration, spool and filter folder, two
// queues ("qelvo-front" and the default "qelvo-default") writing PDF files. The machine's
// CUPS is never asked: every client call of this process goes to this server.
class PrivateCups
{
public:
    QString error; // why it could not start
    QString server;

    // Returns false with error set at the first step that fails; initTestCase treats only the
    // missing-cupsd text as a skip. Order: pick a port, lay out folders, write filter and
    // configuration, start cupsd, wait for the scheduler, add both queues, then set the default.
    bool start()
    {
        const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
        if (!QFileInfo(cupsd).isExecutable()) {
            error = QStringLiteral("cupsd is not installed (package cups-daemon)");
            return false;
        }
        // Listening on port 0 lets the system pick a free port; closing at the end of the block
        // leaves the number for cupsd to bind.
        quint16 port = 0;
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost))
                return fail(QStringLiteral("no free port"));
            port = probe.serverPort();
        }
        server = QStringLiteral("127.0.0.1:%1").arg(port);
        const QString root = m_dir.path();
        // Filters run as the lp user when cupsd runs as root: they must reach their files.
        QFile::setPermissions(root,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                  | QFileDevice::ExeOther);
        // cups-files.conf below points every server folder inside this temporary root, so none of
        // the machine's CUPS state is touched.
        for (const char *sub : {"conf", "spool/tmp", "cache", "state", "log", "bin/filter", "out"})
            QDir().mkpath(root + "/" + QString::fromLatin1(sub));
        QFile::setPermissions(root + "/out", QFileDevice::Permissions(0x7777));
        // ServerBin below is this bin folder, so the system's daemon helpers and backends are
        // linked in beside the test filter.
        QFile::link("/usr/lib/cups/daemon", root + "/bin/daemon");
        QFile::link("/usr/lib/cups/backend", root + "/bin/backend");
        const auto exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        bool ok = writeText(root + "/bin/filter/qelvo-pdf",
                            "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n", exec)
            && writeText(root + "/conf/cupsd.conf",
                         QStringLiteral("Listen %1\nLogLevel info\nBrowsing Off\n"
                                        "DefaultAuthType None\nWebInterface No\n"
                                        "<Location />\n  Order allow,deny\n  Allow all\n"
                                        "</Location>\n<Policy default>\n  <Limit All>\n"
                                        "    Order deny,allow\n  </Limit>\n</Policy>\n")
                             .arg(server)
                             .toUtf8())
            && writeText(root + "/conf/cups-files.conf",
                         QStringLiteral("FileDevice Yes\nServerRoot %1/conf\nServerBin %1/bin\nStateDir %1/state\n"
                                        "CacheDir %1/cache\nRequestRoot %1/spool\nTempDir %1/spool/tmp\n"
                                        "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                                        "PageLog %1/log/page_log\nSandboxing Relaxed\n")
                             .arg(root)
                             .toUtf8())
            && writeText(root + "/qelvo-pdf.ppd", kPpd);
        if (!ok)
            return fail(QStringLiteral("cannot write the configuration"));

        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        // -f keeps cupsd in the foreground as a child of this QProcess; -c and -s name the two
        // configuration files.
        m_cupsd.start(cupsd, {"-f", "-c", root + "/conf/cupsd.conf", "-s", root + "/conf/cups-files.conf"});
        if (!m_cupsd.waitForStarted())
            return fail(QStringLiteral("cupsd does not start"));
        QElapsedTimer clock;
        clock.start();
        // Polls lpstat -r every 100 ms; if cupsd exits or 15 seconds pass without an answer, the
        // failure carries its output and the tail of its error log.
        while (!lpstat({"-r"}).contains("scheduler is running")) {
            if (m_cupsd.state() != QProcess::Running || clock.elapsed() > 15000)
                return fail(QStringLiteral("cupsd ended or did not answer: ") + QString::fromUtf8(m_cupsd.readAll())
                            + log());
            QTest::qWait(100);
        }
        // Each queue is enabled with -E and writes through the PPD's filter to its own PDF under
        // out/. lpadmin's result is not checked here but through the lpstat listing below.
        for (const QString &queue : {QStringLiteral("qelvo-front"), QStringLiteral("qelvo-default")}) {
            QString err;
            test::RunTool(
                "lpadmin",
                {"-h", server, "-p", queue, "-E", "-v", "file://" + outFile(queue), "-P", root + "/qelvo-pdf.ppd"},
                &err);
        }
        // qelvo-default becomes the server's default destination, which QPrinterInfo reports once
        // CUPS_SERVER points here.
        test::RunTool("lpadmin", {"-h", server, "-d", "qelvo-default"});
        const QString queues = lpstat({"-p", "-d"});
        if (!queues.contains("qelvo-front") || !queues.contains("system default destination: qelvo-default"))
            return fail(QStringLiteral("queues not created: ") + queues + log());
        return true;
    }

    ~PrivateCups()
    {
        // Asks cupsd to stop, kills it after 5 seconds, then waits for it so no process outlives
        // the test.
        if (m_cupsd.state() == QProcess::Running) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(5000))
                m_cupsd.kill();
            m_cupsd.waitForFinished();
        }
    }

    // One PDF per queue; whether it exists shows which queue received a job.
    QString outFile(const QString &queue) const { return m_dir.path() + "/out/" + queue + ".pdf"; }

    QString lpstat(const QStringList &args) { return test::RunTool("lpstat", QStringList{"-h", server} + args); }

    // Waits until every job is done and returns the queue's file (empty when none came).
    QString waitForOutput(const QString &queue)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            // All three must hold: the file exists, lpstat lists no unfinished job, and the PDF
            // has a page. A file still being written is therefore not returned.
            if (QFileInfo::exists(outFile(queue)) && lpstat({"-W", "not-completed", "-o"}).trimmed().isEmpty()
                && test::PdfPages(outFile(queue)) > 0)
                return outFile(queue);
            QTest::qWait(100);
        }
        // On the 30-second timeout the error log tail is printed to show why nothing came.
        qWarning().noquote() << log();
        return QString();
    }

    // Forgets what earlier jobs wrote.
    void clearOutput()
    {
        for (const QString &queue : {QStringLiteral("qelvo-front"), QStringLiteral("qelvo-default")})
            QFile::remove(outFile(queue));
    }

    QString log() const
    {
        QFile f(m_dir.path() + "/log/error_log");
        // Only the last 4000 bytes, to keep failure output short.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }

private:
    bool fail(const QString &why)
    {
        error = why;
        return false;
    }
    QTemporaryDir m_dir;
    QProcess m_cupsd;
};

// Builds one room line; amt is qty times price formatted to two decimals, so 2 and 188 give 376.
ReceiptLine roomLine(const QString &room, const QString &qty, const QString &price)
{
    ReceiptLine l;
    l.room = room;
    l.qty = qty;
    l.price = price;
    l.amt = FormatAmount(qty.toDouble() * price.toDouble(), 2);
    l.unit = QStringLiteral("天");
    return l;
}

// One receipt for two nights in one room.
qint64 saveReceipt(TShareDM1 &dm)
{
    Receipt r;
    r.header.billdate = QDate(2026, 12, 1);
    r.header.billcode = QStringLiteral("SK-CUPS-1");
    r.header.companyname = QStringLiteral("前台打印测试公司");
    r.header.skrname = QStringLiteral("收款丁");
    r.header.skfsname = QStringLiteral("现金");
    r.lines << roomLine(QStringLiteral("C301"), QStringLiteral("2"), QStringLiteral("188"));
    // Totals are set by hand to match the single line, 2 x 188 = 376.
    r.header.amt = 376;
    r.header.totalamt = FormatAmount(376, 2);
    r.header.factamt = FormatAmount(376, 2);
    // On failure the message is logged, and init's check for a positive id fails.
    const SaveResult s = SaveReceipt(dm, r);
    if (!s.ok)
        qWarning() << s.message << s.error;
    return s.saleid;
}

// Sets the page attributes of a style's template in the data folder.
bool setTemplatePage(const QString &file, const QString &printer, double offsetX, double offsetY)
{
    // Edits the template copied into the data folder, not the built-in one.
    const QString path = ProgramPath("Print/" + file);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QString xml = QString::fromUtf8(f.readAll());
    f.close();
    // Each pattern replaces every occurrence of its attribute in the file; an attribute that is
    // absent is not added.
    xml.replace(QRegularExpression(R"(printer="[^"]*")"), QStringLiteral("printer=\"%1\"").arg(printer));
    xml.replace(QRegularExpression(R"(offsetX="[^"]*")"), QStringLiteral("offsetX=\"%1\"").arg(offsetX));
    xml.replace(QRegularExpression(R"(offsetY="[^"]*")"), QStringLiteral("offsetY=\"%1\"").arg(offsetY));
    return writeText(path, xml.toUtf8());
}

// Returns the top-left, in millimetres, of the first word on page 1 that contains text; (-1000,
// -1000) means not found, which the caller checks.
QPointF wordAt(const QString &pdf, const QString &text)
{
    for (const test::PdfWord &w : test::PdfWords(pdf, 1))
        if (w.text.contains(text))
            return w.rectMm.topLeft();
    return QPointF(-1000, -1000);
}

} // namespace

class TestCupsPrinting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void receiptToTheTemplatesPrinterThenTheDefault_data();
    void receiptToTheTemplatesPrinterThenTheDefault();
    void printDialogPath();

private:
    // Created in initTestCase and stopped when the test object is destroyed.
    std::unique_ptr<PrivateCups> m_cups;
    std::unique_ptr<test::DataFolderFixture> m_folder;
    // The targets in effect at start, restored after each test because printDialogPath replaces
    // the preview.
    ReceiptPrintTargets m_targets;
    qint64 m_saleid = 0;
};

void TestCupsPrinting::initTestCase()
{
    // Registers the compiled-in resource named print.
    Q_INIT_RESOURCE(print);
    m_cups = std::make_unique<PrivateCups>();
    // Before the first printer call: libcups reads the server once.
    if (!m_cups->start()) {
        if (m_cups->error.startsWith("cupsd is not installed"))
            QSKIP(qPrintable(m_cups->error));
        QFAIL(qPrintable(m_cups->error));
    }
    // Set after start so server holds the chosen port; PRINTER and LPDEST are removed because they
    // would override the default destination.
    qputenv("CUPS_SERVER", m_cups->server.toUtf8());
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    // Proves Qt's printer queries reach the private server: its default and its queues are
    // visible.
    QCOMPARE(QPrinterInfo::defaultPrinterName(), QString("qelvo-default"));
    QVERIFY(QPrinterInfo::availablePrinterNames().contains("qelvo-front"));
    m_targets = CurrentReceiptPrintTargets();
}

void TestCupsPrinting::init()
{
    m_folder = std::make_unique<test::DataFolderFixture>();
    m_folder->loginAdministrator();
    // Printing goes straight to the printer rather than through the preview, except where
    // printDialogPath turns it on.
    CurrentOperator().printPreview = false;
    LoadCompanyInfo(m_folder->dm());
    RegisterReceiptReportFunctions();
    QVERIFY(EnsurePrintFolders()); // the styles built into the program
    QVERIFY(QFileInfo::exists(ProgramPath("Print/ss_sale2.qrt")));
    // An empty output file means real printing; the export pass sets a path and clears it again.
    SetPrintOutputFile(QString());
    m_saleid = saveReceipt(m_folder->dm());
    QVERIFY(m_saleid > 0);
    // Removes earlier output so the existence checks see only this test's job.
    m_cups->clearOutput();
}

void TestCupsPrinting::cleanup()
{
    SetPrintOutputFile(QString());
    SetReceiptPrintTargets(m_targets);
    m_folder.reset();
}

// Sizes are in points: A5 is 420 x 595, so landscape reads 595x420. The 241 x 93 mm form gives 241
// / 25.4 x 72 = 683.1 and 93 / 25.4 x 72 = 263.6, rounded to 683x264.
void TestCupsPrinting::receiptToTheTemplatesPrinterThenTheDefault_data()
{
    QTest::addColumn<qint64>("style");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("printer"); // the template's printer name
    QTest::addColumn<QString>("queue"); // where the job must arrive
    QTest::addColumn<QString>("pageSize"); // points, as pdfinfo reports
    QTest::addColumn<QString>("orientation");
    // Style 1: A5 landscape; style 2: the 241 x 93 mm pre-printed form, a custom size.
    QTest::newRow("template's printer, A5 landscape") << qint64(1) << "ss_sale1.qrt"
                                                      << "qelvo-front"
                                                      << "qelvo-front"
                                                      << "595x420"
                                                      << "landscape";
    // A printer name the server does not know falls back to its default queue.
    QTest::newRow("unknown printer: the default") << qint64(1) << "ss_sale1.qrt"
                                                  << "no-such-queue"
                                                  << "qelvo-default"
                                                  << "595x420"
                                                  << "landscape";
    QTest::newRow("no printer named: the default, custom form") << qint64(2) << "ss_sale2.qrt"
                                                                << ""
                                                                << "qelvo-default"
                                                                << "683x264"
                                                                << "landscape";
}

// Printed through CUPS, the page is what the PDF export gives: same paper, text at the same
// places, shifted by the template's print offset.
void TestCupsPrinting::receiptToTheTemplatesPrinterThenTheDefault()
{
    QFETCH(qint64, style);
    QFETCH(QString, file);
    QFETCH(QString, printer);
    QFETCH(QString, queue);
    QFETCH(QString, pageSize);
    QFETCH(QString, orientation);

    // First pass with zero offsets, exported to a PDF file as the reference for page size, text
    // and word positions.
    QVERIFY(setTemplatePage(file, printer, 0, 0));
    const QString exported = m_folder->folder() + "/export.pdf";
    SetPrintOutputFile(exported);
    PrintReceipt(m_folder->dm(), false, m_saleid, "SK-CUPS-1", style, 1);
    // Cleared right away so the second PrintReceipt goes to CUPS.
    SetPrintOutputFile(QString());
    QCOMPARE(test::PdfPageSizes(exported), QStringList{pageSize});

    // 8 mm right and 5 mm down, applied only to the CUPS print, so each word must move by that
    // much against the export.
    const QPointF offset(8, 5);
    QVERIFY(setTemplatePage(file, printer, offset.x(), offset.y()));
    test::MessageBoxAnswerer answers;
    PrintReceipt(m_folder->dm(), false, m_saleid, "SK-CUPS-1", style, 1);
    // No message box may appear during the real print.
    QVERIFY2(answers.texts.isEmpty(), qPrintable(answers.texts.join('\n')));
    const QString printed = m_cups->waitForOutput(queue);
    QVERIFY2(!printed.isEmpty(), qPrintable(queue));
    // The other queue's file must not exist, so the job reached exactly one queue.
    const QString other = queue == "qelvo-front" ? "qelvo-default" : "qelvo-front";
    QVERIFY(!QFileInfo::exists(m_cups->outFile(other)));

    QCOMPARE(test::PdfPages(printed), 1);
    QCOMPARE(test::PdfPageSizes(printed), QStringList{pageSize});
    const QStringList size = pageSize.split('x');
    // Orientation follows from the size: 595x420 has width 595 greater than height 420, so
    // landscape.
    QCOMPARE(size[0].toInt() > size[1].toInt() ? QString("landscape") : QString("portrait"), orientation);
    const QString text = test::PdfText(printed);
    for (const char *expected : {"前台打印测试公司", "SK-CUPS-1", "C301", "收款丁"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
    // simplified() evens out whitespace between the two extractions before comparing.
    QCOMPARE(text.simplified(), test::PdfText(exported).simplified());
    for (const QString &word : {QStringLiteral("SK-CUPS-1"), QStringLiteral("C301")}) {
        const QPointF at = wordAt(exported, word);
        QVERIFY2(at.x() > -1000, qPrintable(word));
        const QPointF shifted = wordAt(printed, word) - at;
        // Allows 0.3 mm of rounding; a word at x = 20 in the export must land between 27.7 and
        // 28.3 in the print.
        QVERIFY2(qAbs(shifted.x() - offset.x()) < 0.3 && qAbs(shifted.y() - offset.y()) < 0.3,
                 qPrintable(QStringLiteral("%1 moved by %2,%3 mm").arg(word).arg(shifted.x()).arg(shifted.y())));
    }
    // Printing counts as printing: logged once.
    QCOMPARE(m_folder->scalarOrThrow("select printqty from ss_sale where saleid=?", {m_saleid}).toInt(), 2);
}

// The preview's print button: the dialog chooses a printer on the QPrinter, then the pages
// go through the same printing code. Here the choice is made on the QPrinter directly.
void TestCupsPrinting::printDialogPath()
{
    // No printer in the template, so without the choice made below the job would reach the default
    // queue.
    QVERIFY(setTemplatePage("ss_sale1.qrt", "", 0, 0));
    ReceiptPrintTargets t = m_targets;
    QString error;
    bool sent = false;
    // Replaces the preview with what the dialog's print button does: a full-page, high-resolution
    // printer set to qelvo-front, laid out from the first page, then PrintDocument. The result and
    // error are captured for the checks.
    t.preview = [&](report::Report &r, QWidget *) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName("qelvo-front"); // what choosing it in the dialog does
        printer.setFullPage(true);
        report::ApplyPrintLayout(printer, report::PrintLayoutFor(r.document().pages.first()));
        sent = report::PrintDocument(printer, r.document(), report::PrintJobOptions(), &error);
    };
    SetReceiptPrintTargets(t);
    // With preview on, PrintReceipt goes through t.preview instead of printing directly.
    CurrentOperator().printPreview = true;
    PrintReceipt(m_folder->dm(), false, m_saleid, "SK-CUPS-1", 1, 1);
    QVERIFY2(sent, qPrintable(error));
    const QString printed = m_cups->waitForOutput("qelvo-front");
    QVERIFY(!printed.isEmpty());
    QVERIFY(!QFileInfo::exists(m_cups->outFile("qelvo-default")));
    // Style 1 is A5 landscape, the same as in the data rows.
    QCOMPARE(test::PdfPageSizes(printed), QStringList{"595x420"});
    QVERIFY(test::PdfText(printed).contains("前台打印测试公司"));
}

QTEST_MAIN(TestCupsPrinting)
#include "tst_CupsPrinting.moc"
