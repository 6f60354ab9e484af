/*
 * Checks the report preview dialog and the printing entry points against one four-page document,
 * prepared once in initTestCase and shared through m_doc. Tests find the dialog's parts by object
 * name with findChild, or by toolbar action with buttonFor, and drive them as a user would. Modal
 * dialogs are answered by callbacks that are registered with WhenModalShown before the call that
 * opens them. QELVO_PRINT_TO_PDF is set or removed for each test through EnvGuard, which decides
 * whether printing goes straight to a PDF file or through a real print dialog. The resulting files
 * are checked with the PdfTools helpers and rendered pages, and tests that depend on installed
 * printers or on the names of Qt's dialog widgets skip instead of failing.
 */
#include "printing/report/Report.h"
#include "printing/report/ReportExport.h"
#include "printing/report/ui/ReportPreview.h"
#include "printing/report/ui/ReportPrinting.h"

#include "PdfTools.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>
#include <QtWidgets>

using namespace qelvo::report;

namespace {

// Pure red fill for the fixture's background picture. isBackground matches it with loose
// thresholds (red above 200, green and blue below 60), so a preview pixel softened by scaling
// still counts.
const QColor BackgroundColor(255, 0, 0);

// Page of a PDF at 254 dpi: 10 pixels per millimetre.
QImage renderPdfPage(const QString &pdf, int page, const QString &dir)
{
    // The prefix depends only on the page, so checkPrintedPdf's two renders of page 1 write the
    // same file. That works only because each PNG is loaded into a QImage before the next render
    // replaces it.
    const QString prefix = dir + QStringLiteral("/render_%1").arg(page);
    // 254 dpi divided by 25.4 mm per inch gives the 10 pixels per millimetre the callers measure
    // in. -f and -l with the same number limit the output to that page, and -singlefile makes
    // pdftoppm write prefix.png with no page suffix, the name the return line opens.
    qelvo::test::RunTool(QStringLiteral("pdftoppm"),
                         {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-f"), QString::number(page),
                          QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"),
                          QStringLiteral("-png"), pdf, prefix});
    // If the tool produced no file this is a null QImage, which checkPrintedPdf tests with isNull
    // before measuring.
    return QImage(prefix + QStringLiteral(".png"));
}

// The top-most dark row and the left-most dark pixel in it: the rule of the fixture,
// which lies above and right of everything else printed on its page.
QPoint firstDark(const QImage &image)
{
    // The scan is row by row, so the first pixel darker than grey 128 is in the top-most dark row
    // and is the left-most one there. This is why the rule must lie above and right of all other
    // ink on the page.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return QPoint(x, y);
    }
    // With no dark pixel at all, the point (-1, -1) fails the distance checks in checkPrintedPdf
    // instead of matching by chance.
    return QPoint(-1, -1);
}

bool isBackground(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

// Four prepared pages: three A5 landscape pages (a header with a rule at 30..90 mm across,
// 20 mm down, then two 50 mm rows a page) with a red background picture and a print
// offset of 5 mm right and 3 mm down, then one 80 x 120 mm portrait page.
ReportDocument makeDocument(const QString &dir)
{
    // 210 x 148 pixels has the proportions of the A5 landscape page (210 x 148 mm), so the picture
    // covers the page without distortion at any scale.
    QImage bg(210, 148, QImage::Format_RGB32);
    bg.fill(BackgroundColor);
    // Written next to doc.qrt (set below), in the directory where the relative name bg.png given
    // to the page is looked up. initTestCase checks that the first prepared page did get its
    // background.
    bg.save(dir + QStringLiteral("/bg.png"));

    ReportTemplate t;
    t.setFileName(dir + QStringLiteral("/doc.qrt"));
    ReportPage a5;
    a5.name = QStringLiteral("Page1");
    // Portrait A5 paper turned landscape makes the prepared pages 210 x 148 mm, which is 595 x 420
    // pt in the PDF (210 / 25.4 * 72 = 595.3, 148 / 25.4 * 72 = 419.5).
    a5.paperSizeMm = QSizeF(148, 210);
    a5.orientation = Orientation::Landscape;
    a5.marginsMm = QMarginsF(10, 10, 10, 10);
    a5.backgroundPicture = QStringLiteral("bg.png");
    // At 10 px a millimetre, checkPrintedPdf expects the printed rule 50 px right of the exported
    // one and 30 px below it.
    a5.printOffsetMm = QPointF(5, 3);
    ReportBand header;
    header.type = BandType::PageHeader;
    header.name = QStringLiteral("PageHeader1");
    header.heightMm = 20;
    // Band coordinates start at the margin corner. x 20 + 10 mm margin puts the rule at 30..90 mm
    // across, and y 10 + 10 mm margin puts it 20 mm down. With zero height and a 1 pt frame it
    // draws one horizontal line.
    ReportObject rule = makeObject(ObjectType::Line, QStringLiteral("Rule"), QRectF(20, 10, 60, 0));
    rule.frame.widthPt = 1;
    header.objects << rule;
    ReportBand rows;
    rows.type = BandType::MasterData;
    rows.name = QStringLiteral("MasterData1");
    // 148 mm less 20 mm of margins leaves 128 mm, and the 20 mm header leaves 108 mm: room for two
    // 50 mm rows. Six rows therefore fill three A5 pages, and the small page makes four.
    rows.heightMm = 50;
    rows.datasetName = QStringLiteral("lines");
    ReportObject text = makeObject(ObjectType::Text, QStringLiteral("Row"), QRectF(0, 0, 100, 8));
    // Prints the value of field n of dataset lines on each row.
    text.text = QStringLiteral("行 [lines.\"n\"]");
    rows.objects << text;
    a5.bands << header << rows;

    ReportPage small;
    small.name = QStringLiteral("Page2");
    // 80 x 120 mm portrait, which is 227 x 340 pt in the PDF (80 / 25.4 * 72 = 226.8, 120 / 25.4 *
    // 72 = 340.2).
    small.paperSizeMm = QSizeF(80, 120);
    small.marginsMm = QMarginsF(5, 5, 5, 5);
    ReportBand title;
    title.type = BandType::ReportTitle;
    title.name = QStringLiteral("ReportTitle1");
    title.heightMm = 10;
    ReportObject end = makeObject(ObjectType::Text, QStringLiteral("End"), QRectF(0, 0, 60, 8));
    end.text = QStringLiteral("结束");
    title.objects << end;
    small.bands << title;
    t.pages << a5 << small;

    Report r;
    r.setTemplate(t);
    QList<QVariantList> values;
    // Six one-field rows, n = 1..6.
    for (int i = 1; i <= 6; ++i)
        values << QVariantList{i};
    r.setDataset(QStringLiteral("lines"), ReportDataset({QStringLiteral("n")}, values));
    // true clears any earlier result before preparing. The function returns a ReportDocument by
    // value, so the result outlives r.
    r.prepare(true);
    return r.document();
}

QWidget *buttonFor(QDialog &dialog, const char *actionName)
{
    // Finds the action by object name and asks the first toolbar found for the widget that shows
    // it. The result is null when either is missing, which navigation checks with QVERIFY.
    auto *action = dialog.findChild<QAction *>(QLatin1String(actionName));
    auto *bar = dialog.findChild<QToolBar *>();
    return action && bar ? bar->widgetForAction(action) : nullptr;
}

// Sets or removes one environment variable for the guard's lifetime and restores the earlier state
// at scope exit, so one test's choice of QELVO_PRINT_TO_PDF cannot leak into the next.
class EnvGuard
{
public:
    EnvGuard(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        // A null QByteArray means remove the variable; an empty but non-null one would set it to
        // an empty value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard()
    {
        // m_had tells an unset variable from one set to empty, which qgetenv alone cannot, so the
        // destructor puts back exactly what was there.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Keeps the caller's pointer, not a copy; every caller passes a string literal, which lives
    // for the whole run.
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace

class tst_ReportPreview : public QObject
{
    Q_OBJECT

private:
    // Holds bg.png, doc.qrt and every PDF and PNG the tests write; all of it goes when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    // Prepared once in initTestCase and read by every test; directPrintingWithoutPrinter, the only
    // test that edits pages, works on a copy.
    ReportDocument m_doc;

    // What a printed file must look like: every page with its own paper, no background
    // picture, and the rule moved by the print offset against the plain export.
    void checkPrintedPdf(const QString &pdf)
    {
        QVERIFY2(QFileInfo(pdf).size() > 0, qPrintable(pdf));
        // Each page keeps its own paper, in points: three A5 landscape pages, then the 80 x 120 mm
        // page.
        QCOMPARE(qelvo::test::PdfPages(pdf), 4);
        QCOMPARE(qelvo::test::PdfPageSizes(pdf),
                 QStringList({QStringLiteral("595x420"), QStringLiteral("595x420"), QStringLiteral("595x420"),
                              QStringLiteral("227x340")}));
        // No embedded image: the red background picture is left out of print.
        QCOMPARE(qelvo::test::PdfImageCount(pdf), 0);

        // A plain export of the same document is the reference, so the offset is measured as a
        // difference and does not depend on margins or rendering details.
        const QString plain = m_dir.filePath(QStringLiteral("plain.pdf"));
        QVERIFY(ExportPdf(m_doc, plain));
        const QImage printed = renderPdfPage(pdf, 1, m_dir.path());
        const QImage exported = renderPdfPage(plain, 1, m_dir.path());
        QVERIFY(!printed.isNull() && !exported.isNull());
        // Both points come from page 1, the first A5 page, where the rule is the top-left-most
        // dark ink.
        const QPoint p = firstDark(printed);
        const QPoint e = firstDark(exported);
        // Without offset the rule starts 30 mm in and 20 mm down (10 px a millimetre).
        QVERIFY2(qAbs(e.x() - 300) <= 3 && qAbs(e.y() - 200) <= 3,
                 qPrintable(QStringLiteral("%1,%2").arg(e.x()).arg(e.y())));
        // The print offset must show as 50 px (5 mm) to the right and, below, 30 px (3 mm) down,
        // within 2 px each.
        QVERIFY2(qAbs(p.x() - e.x() - 50) <= 2, qPrintable(QStringLiteral("dx %1").arg(p.x() - e.x())));
        QVERIFY2(qAbs(p.y() - e.y() - 30) <= 2, qPrintable(QStringLiteral("dy %1").arg(p.y() - e.y())));
        // The background is red on screen only: the printed page stays white there.
        QCOMPARE(QColor(printed.pixel(printed.width() - 20, printed.height() - 20)), QColor(Qt::white));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Every test after this one relies on these four pages.
        m_doc = makeDocument(m_dir.path());
        QCOMPARE(m_doc.pageCount(), 4);
        // Without a loaded background, the checks that print leaves it out would pass trivially.
        QVERIFY(!m_doc.pages[0].background.isNull());
    }

    void opensWithTitleAndBackground()
    {
        // The third constructor argument becomes the window title unchanged.
        ReportPreviewDialog titled(m_doc, nullptr, QStringLiteral("收据 No.1"));
        QCOMPARE(titled.windowTitle(), QStringLiteral("收据 No.1"));

        ReportPreviewDialog dialog(m_doc);
        // With no title argument the dialog uses its default title.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("预览"));
        dialog.show();
        // Waiting for exposure lets the page view take its final size before any geometry is read.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.pageCount(), 4);
        // currentPage counts from 0, while the status label below counts from 1.
        QCOMPARE(dialog.currentPage(), 0);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("previewStatus"))->text(),
                 QStringLiteral("第 1 页，共 4 页"));
        // The whole first page fits the window, and shows the pre-printed form.
        const QRect page = dialog.pageView()->pageRect();
        const QRect viewport = dialog.findChild<QScrollArea *>()->viewport()->rect();
        QVERIFY(page.width() <= viewport.width() && page.height() <= viewport.height());
        // grab renders the page view itself into a pixmap, whatever else is on screen.
        const QImage shot = dialog.pageView()->grab().toImage();
        // Five pixels inside the page's bottom-right corner lies within the red background, away
        // from the rule and the row texts.
        const QPoint corner = page.bottomRight() - QPoint(5, 5);
        // The grabbed image is in device pixels, so the widget-coordinate point is scaled by the
        // device pixel ratio before sampling.
        QVERIFY2(isBackground(shot.pixel(corner * shot.devicePixelRatio())),
                 qPrintable(QColor(shot.pixel(corner)).name()));
    }

    void navigation()
    {
        ReportPreviewDialog dialog(m_doc);
        dialog.show();
        // Waits for activation, not just exposure, because the key clicks below need the window to
        // have focus.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto *pageBox = dialog.findChild<QSpinBox *>(QStringLiteral("pageNumber"));
        QWidget *next = buttonFor(dialog, "actionNextPage");
        QWidget *prev = buttonFor(dialog, "actionPreviousPage");
        QWidget *first = buttonFor(dialog, "actionFirstPage");
        QWidget *last = buttonFor(dialog, "actionLastPage");
        QVERIFY(pageBox && next && prev && first && last);
        // On the first page, the first-page and previous-page buttons are disabled.
        QVERIFY(!first->isEnabled() && !prev->isEnabled());

        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(dialog.currentPage(), 1);
        // The spin box shows the 1-based number of currentPage.
        QCOMPARE(pageBox->value(), 2);
        QWidget *scroll = dialog.findChild<QScrollArea *>();
        // Page Down on the scroll area moves to the next page instead of only scrolling.
        QTest::keyClick(scroll, Qt::Key_PageDown);
        QCOMPARE(dialog.currentPage(), 2);
        QTest::keyClick(scroll, Qt::Key_PageDown);
        QCOMPARE(dialog.currentPage(), 3);
        // On the last page, the next-page and last-page buttons are disabled.
        QVERIFY(!next->isEnabled() && !last->isEnabled());
        // Past the end nothing moves.
        QTest::keyClick(scroll, Qt::Key_PageDown);
        QCOMPARE(dialog.currentPage(), 3);
        QTest::keyClick(scroll, Qt::Key_PageUp);
        QCOMPARE(dialog.currentPage(), 2);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(dialog.currentPage(), 0);
        QTest::mouseClick(last, Qt::LeftButton);
        QCOMPARE(dialog.currentPage(), 3);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("previewStatus"))->text(),
                 QStringLiteral("第 4 页，共 4 页"));
        // The last page is the small portrait one: the view takes its proportions.
        const QRect r = dialog.pageView()->pageRect();
        // Width over height must match 80 / 120 = 0.667 within 0.02.
        QVERIFY2(qAbs(double(r.width()) / r.height() - 80.0 / 120.0) < 0.02, qPrintable(QString::number(r.width())));
        QTest::mouseClick(prev, Qt::LeftButton);
        QCOMPARE(dialog.currentPage(), 2);

        // Typing a page number.
        pageBox->setFocus();
        // Selecting everything first makes the typed 2 replace the shown 3 instead of being
        // appended to it.
        pageBox->selectAll();
        QTest::keyClicks(pageBox, QStringLiteral("2"));
        // Return commits the number; page 2 in 1-based terms is currentPage 1.
        QTest::keyClick(pageBox, Qt::Key_Return);
        QCOMPARE(dialog.currentPage(), 1);
        // Ctrl+Home and Ctrl+End on the scroll area jump to the first and last page.
        QTest::keyClick(scroll, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(dialog.currentPage(), 0);
        QTest::keyClick(scroll, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(dialog.currentPage(), 3);
    }

    void zoom()
    {
        ReportPreviewDialog dialog(m_doc);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The page size at a zoom of 1.0, the reference for the pixel width checked next.
        const QSizeF at100 = dialog.pageView()->pageSizeAt100();

        // setZoom takes a factor, where 1.0 is 100 %.
        dialog.setZoom(1.0);
        QCOMPARE(dialog.pageView()->pageRect().width(), qRound(at100.width()));
        // Factors out of range are clamped: 9.0 ends at 4.0, and 0.1 at 0.5.
        dialog.setZoom(9.0);
        QCOMPARE(dialog.zoom(), 4.0);
        dialog.setZoom(0.1);
        QCOMPARE(dialog.zoom(), 0.5);

        // Ctrl+wheel steps the zoom; a plain wheel scrolls and leaves it.
        QWidget *viewport = dialog.findChild<QScrollArea *>()->viewport();
        // Sends a synthetic wheel event straight to the viewport at (50, 50). delta is the
        // vertical angle delta, and 120 is one notch of a standard wheel.
        auto wheel = [viewport](int delta, Qt::KeyboardModifiers mods) {
            QWheelEvent e(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &e);
        };
        // Starting from the 0.5 left by the clamp check, one notch up gives 0.75 and another gives
        // 1.0; one notch down returns to 0.75. That is steps of 0.25 in this range.
        wheel(120, Qt::ControlModifier);
        QCOMPARE(dialog.zoom(), 0.75);
        wheel(120, Qt::ControlModifier);
        QCOMPARE(dialog.zoom(), 1.0);
        wheel(-120, Qt::ControlModifier);
        QCOMPARE(dialog.zoom(), 0.75);
        // Without Ctrl the wheel leaves the zoom at 0.75.
        wheel(120, Qt::NoModifier);
        QCOMPARE(dialog.zoom(), 0.75);

        auto *box = dialog.findChild<QComboBox *>(QStringLiteral("zoom"));
        // Selecting the combo box text makes the typed value replace it.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("150%"));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        // "150%" becomes the factor 1.5, and typing a value leaves any fit mode for Fixed.
        QCOMPARE(dialog.zoom(), 1.5);
        QCOMPARE(dialog.zoomMode(), ReportPreviewDialog::ZoomMode::Fixed);

        // setCurrentIndex does not emit textActivated, because Qt emits that only on user
        // interaction. The test therefore emits it itself, acting as a user who picks the
        // fit-width entry.
        box->setCurrentIndex(box->findText(QStringLiteral("适合宽度")));
        Q_EMIT box->textActivated(box->currentText());
        QCOMPARE(dialog.zoomMode(), ReportPreviewDialog::ZoomMode::FitWidth);
        const int viewWidth = dialog.findChild<QScrollArea *>()->contentsRect().width();
        const int pageWidth = dialog.pageView()->pageRect().width();
        // Fit width must not overflow the view and must fill it to within 80 px.
        QVERIFY2(pageWidth <= viewWidth && pageWidth > viewWidth - 80,
                 qPrintable(QStringLiteral("%1 in %2").arg(pageWidth).arg(viewWidth)));

        // fitPage switches to fitting the whole page into the area.
        dialog.fitPage();
        const QRect page = dialog.pageView()->pageRect();
        const QRect area = dialog.findChild<QScrollArea *>()->contentsRect();
        QVERIFY(page.width() <= area.width() && page.height() <= area.height());
        // Growing the window keeps the page fitted.
        dialog.resize(dialog.width() + 200, dialog.height() + 200);
        QTRY_VERIFY(dialog.pageView()->pageRect().height() > page.height());
    }

    void exportFiles_data()
    {
        // format is both the suffix of the export action's name and the suffix of the written
        // file. readerFormat is what QImageReader must detect in the file; it is empty for PDF,
        // which is checked with the PDF tools instead.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("readerFormat");
        QTest::newRow("pdf") << QStringLiteral("pdf") << QByteArray();
        QTest::newRow("png") << QStringLiteral("png") << QByteArray("png");
        // The jpg entry writes .jpg files, which QImageReader reports as jpeg.
        QTest::newRow("jpeg") << QStringLiteral("jpg") << QByteArray("jpeg");
        QTest::newRow("bmp") << QStringLiteral("bmp") << QByteArray("bmp");
        QTest::newRow("tiff") << QStringLiteral("tiff") << QByteArray("tiff");
        QTest::newRow("gif") << QStringLiteral("gif") << QByteArray("gif");
    }

    void exportFiles()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, readerFormat);
        ReportPreviewDialog dialog(m_doc);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTemporaryDir out;
        // Chosen without a suffix: the format of the menu entry adds it.
        qelvo::test::FileNameAnswerer fileNames({out.filePath(QStringLiteral("收据"))});
        // The export actions are named export_ followed by the format.
        auto *action = dialog.findChild<QAction *>(QStringLiteral("export_") + format);
        QVERIFY(action);
        action->trigger();

        // PDF export writes one file holding all four pages and no background image.
        if (format == u"pdf") {
            const QString pdf = out.filePath(QStringLiteral("收据.pdf"));
            QCOMPARE(qelvo::test::PdfPages(pdf), 4);
            QCOMPARE(qelvo::test::PdfImageCount(pdf), 0);
            return;
        }
        // One file per page, each a readable picture of the page at its size.
        for (int i = 1; i <= 4; ++i) {
            // Image formats write one file per page, named base_N.suffix with N counting from 1.
            const QString file = out.filePath(QStringLiteral("收据_%1.%2").arg(i).arg(format));
            QImageReader reader(file);
            // format() inspects the content, so a file with the right suffix but a different
            // encoding fails here.
            QCOMPARE(reader.format(), readerFormat);
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(file + u' ' + reader.errorString()));
            const QSizeF mm = m_doc.pages[i - 1].sizeMm;
            // The picture must have its page's proportions within 0.01: 210 / 148 for pages 1 to
            // 3, and 80 / 120 for page 4.
            QVERIFY(qAbs(image.width() / double(image.height()) - mm.width() / mm.height()) < 0.01);
        }
        // No file is written beyond the document's four pages.
        QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("收据_5.") + format)));
    }

    void printThroughTheDialog_data()
    {
        // range is the object name of the print dialog's radio button to check, and an empty range
        // cancels the dialog. sizes lists the page sizes expected in the resulting PDF.
        QTest::addColumn<QString>("range");
        QTest::addColumn<QStringList>("sizes");
        QTest::newRow("all pages") << QStringLiteral("printAll")
                                   << QStringList({QStringLiteral("595x420"), QStringLiteral("595x420"),
                                                   QStringLiteral("595x420"), QStringLiteral("227x340")});
        // The test moves to the last page before printing, so the current page is the 80 x 120 mm
        // one.
        QTest::newRow("current page") << QStringLiteral("printCurrentPage") << QStringList({QStringLiteral("227x340")});
        // Pages 3 to 4 are the third A5 page and the small page.
        QTest::newRow("pages 3 to 4") << QStringLiteral("printRange")
                                      << QStringList({QStringLiteral("595x420"), QStringLiteral("227x340")});
        QTest::newRow("cancelled") << QString() << QStringList();
    }

    void printThroughTheDialog()
    {
        QFETCH(QString, range);
        QFETCH(QStringList, sizes);
        // The steps below assume the PDF printer is the only one the dialog offers.
        if (!QPrinterInfo::availablePrinters().isEmpty())
            QSKIP("this machine has printers; the dialog would offer them");
        // With the variable removed, print() opens the real print dialog instead of writing
        // straight to a file.
        EnvGuard env("QELVO_PRINT_TO_PDF", QByteArray());
        const QString pdf = m_dir.filePath(QStringLiteral("dialog.pdf"));
        // Removing any earlier file makes the existence checks below refer to this run only.
        QFile::remove(pdf);
        ReportPreviewDialog dialog(m_doc);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Makes page 4 the current page, which the current-page row relies on.
        dialog.lastPage();
        // The print dialog's own widgets, as a user fills them in: the file of the PDF
        // printer (the only one here) and the range.
        bool found = false;
        qelvo::test::WhenModalShown([&](QWidget *w) {
            auto *print = qobject_cast<QPrintDialog *>(w);
            if (!print)
                return false;
            auto *file = w->findChild<QLineEdit *>(QStringLiteral("filename"));
            auto *choice = range.isEmpty() ? nullptr : w->findChild<QRadioButton *>(range);
            // found records whether the widgets this test drives exist: the file-name field and,
            // when a range is given, its radio button.
            found = file && (range.isEmpty() || choice);
            if (!found || range.isEmpty()) {
                // Queued, so reject or accept runs from the dialog's own event loop after this
                // callback has returned.
                QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
                return true;
            }
            file->setText(pdf);
            choice->setChecked(true);
            if (range == u"printRange") {
                // The from and to spin boxes take 1-based page numbers.
                w->findChild<QSpinBox *>(QStringLiteral("from"))->setValue(3);
                w->findChild<QSpinBox *>(QStringLiteral("to"))->setValue(4);
            }
            QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
            return true;
        });
        const bool printed = dialog.print();
        // Whether the widgets were found is known only once the dialog has been shown, so this
        // skip has to come after print() returns.
        if (!found)
            QSKIP("the print dialog of this Qt version has other widgets");
        // Printing happens exactly when a range was chosen, and printed() must agree with
        // print()'s result.
        QCOMPARE(printed, !range.isEmpty());
        QCOMPARE(dialog.printed(), printed);
        if (!printed) {
            // Cancelling writes no file.
            QVERIFY(!QFileInfo::exists(pdf));
            return;
        }
        QCOMPARE(qelvo::test::PdfPageSizes(pdf), sizes);
        QCOMPARE(qelvo::test::PdfImageCount(pdf), 0);
    }

    void pageSetupAppliesToEveryPage_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("sizes");
        // When accepted, all four pages become A4 portrait (595 x 842 pt), the 80 x 120 mm page
        // included.
        QTest::newRow("A4 portrait chosen") << true
                                            << QStringList({QStringLiteral("595x842"), QStringLiteral("595x842"),
                                                            QStringLiteral("595x842"), QStringLiteral("595x842")});
        // When cancelled, each page keeps its own size.
        QTest::newRow("cancelled") << false
                                   << QStringList({QStringLiteral("595x420"), QStringLiteral("595x420"),
                                                   QStringLiteral("595x420"), QStringLiteral("227x340")});
    }

    void pageSetupAppliesToEveryPage()
    {
        QFETCH(bool, accept);
        QFETCH(QStringList, sizes);
        const QString pdf = m_dir.filePath(QStringLiteral("setup.pdf"));
        // With the variable set, print() writes to this file without a print dialog, so the page
        // setup dialog is the only one to answer.
        EnvGuard env("QELVO_PRINT_TO_PDF", pdf.toLocal8Bit());
        ReportPreviewDialog dialog(m_doc);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QString shownSize;
        bool shownLandscape = false;
        bool found = false;
        qelvo::test::WhenModalShown([&](QWidget *w) {
            auto *size = w->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
            auto *portrait = w->findChild<QRadioButton *>(QStringLiteral("portrait"));
            auto *landscape = w->findChild<QRadioButton *>(QStringLiteral("landscape"));
            // If the page size combo box or either orientation button is missing, the dialog is
            // closed and found stays false, which makes the test skip.
            if (!size || !portrait || !landscape) {
                QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
                return true;
            }
            found = true;
            // Recorded before the callback changes them, to check what the dialog opened with.
            shownSize = size->currentText();
            shownLandscape = landscape->isChecked();
            size->setCurrentIndex(size->findText(QStringLiteral("A4")));
            portrait->click();
            QMetaObject::invokeMethod(w, accept ? "accept" : "reject", Qt::QueuedConnection);
            return true;
        });
        // The click opens page setup modally and returns after the callback has accepted or
        // rejected it.
        QTest::mouseClick(buttonFor(dialog, "actionPageSetup"), Qt::LeftButton);
        if (!found)
            QSKIP("the page setup dialog of this Qt version has other widgets");
        // It opens on the paper of the page in view.
        QCOMPARE(shownSize, QStringLiteral("A5"));
        QVERIFY(shownLandscape);
        // The choice made in page setup applies to every page printed, not only to the page that
        // was in view.
        QVERIFY(dialog.print());
        QCOMPARE(qelvo::test::PdfPageSizes(pdf), sizes);
    }

    void printFromPreview()
    {
        const QString pdf = m_dir.filePath(QStringLiteral("preview-print.pdf"));
        EnvGuard env("QELVO_PRINT_TO_PDF", pdf.toLocal8Bit());
        ReportPreviewDialog dialog(m_doc);
        dialog.show();
        // Waits for activation because the click below goes through the window.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // printed() stays false until this dialog has printed something.
        QVERIFY(!dialog.printed());
        QTest::mouseClick(buttonFor(dialog, "actionPrint"), Qt::LeftButton);
        QVERIFY(dialog.printed());
        checkPrintedPdf(pdf);
    }

    void showPreparedReportTellsWhetherPrinted_data()
    {
        QTest::addColumn<bool>("print");
        QTest::newRow("closed without printing") << false;
        QTest::newRow("printed, then closed") << true;
    }

    void showPreparedReportTellsWhetherPrinted()
    {
        QFETCH(bool, print);
        const QString pdf = m_dir.filePath(QStringLiteral("shown.pdf"));
        // Removing any earlier file lets the existence check at the end tell whether this run
        // printed.
        QFile::remove(pdf);
        EnvGuard env("QELVO_PRINT_TO_PDF", pdf.toLocal8Bit());
        bool seen = false;
        // The preview opens modally inside ShowPreparedReport, so its checks and actions have to
        // run from this callback.
        qelvo::test::WhenModalShown([&](QWidget *w) {
            auto *preview = qobject_cast<ReportPreviewDialog *>(w);
            if (!preview)
                return false;
            seen = preview->pageCount() == 4 && preview->windowTitle() == u"收据";
            if (print)
                preview->findChild<QAction *>(QStringLiteral("actionPrint"))->trigger();
            QTest::keyClick(preview, Qt::Key_Escape);
            return true;
        });
        // ShowPreparedReport reports whether the preview printed before it was closed.
        QCOMPARE(ShowPreparedReport(m_doc, nullptr, QStringLiteral("收据")), print);
        QVERIFY(seen);
        QCOMPARE(QFileInfo::exists(pdf), print);
    }

    void directPrinting()
    {
        const QString pdf = m_dir.filePath(QStringLiteral("direct.pdf"));
        EnvGuard env("QELVO_PRINT_TO_PDF", pdf.toLocal8Bit());
        QString error;
        // Prints with no dialog into the file named in the environment; on failure, error holds
        // the message shown here.
        QVERIFY2(PrintPreparedReport(m_doc, &error), qPrintable(error));
        checkPrintedPdf(pdf);
    }

    void directPrintingWithoutPrinter_data()
    {
        QTest::addColumn<QString>("printerName");
        QTest::newRow("default printer") << QString();
        QTest::newRow("named printer that is not installed") << QStringLiteral("前台票据打印机");
    }

    void directPrintingWithoutPrinter()
    {
        QFETCH(QString, printerName);
        if (!QPrinterInfo::availablePrinters().isEmpty())
            QSKIP("this machine has printers");
        // With the variable removed, printing needs a real printer, and the check above made sure
        // there is none.
        EnvGuard env("QELVO_PRINT_TO_PDF", QByteArray());
        ReportDocument doc = m_doc;
        // Every page names the same printer; the empty name stands for the default printer.
        for (PreparedPage &p : doc.pages)
            p.printerName = printerName;
        QString error;
        QVERIFY(!PrintPreparedReport(doc, &error));
        // The same message appears when there is no printer at all and when the named one is not
        // installed.
        QCOMPARE(error, QStringLiteral("没有可用的打印机！"));
    }

    void nothingToPrint()
    {
        const QString pdf = m_dir.filePath(QStringLiteral("empty.pdf"));
        EnvGuard env("QELVO_PRINT_TO_PDF", pdf.toLocal8Bit());
        QString error;
        // An empty document fails with a message and writes no file.
        QVERIFY(!PrintPreparedReport(ReportDocument(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(pdf));

        // An empty preview opens, but offers nothing to print or export.
        ReportPreviewDialog dialog{ReportDocument()};
        // With no pages, the print and export actions are disabled.
        QVERIFY(!dialog.findChild<QAction *>(QStringLiteral("actionPrint"))->isEnabled());
        QVERIFY(!dialog.findChild<QAction *>(QStringLiteral("actionExport"))->isEnabled());
        // print() on the empty preview returns false and writes nothing.
        QVERIFY(!dialog.print());
        QVERIFY(!QFileInfo::exists(pdf));
    }
};

// Creates the application object and runs every private slot as a test; the moc include that
// follows is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(tst_ReportPreview)
#include "tst_ReportPreview.moc"
