/*
 * Prepares reports from templates built in code, exports them to PDF and images, and checks the
 * results by reading them back: text order with pdftotext, page sizes and counts, pixels of
 * rendered pages, word boxes, and the PDF's own structure. receiptTemplate builds a one-page
 * receipt whose title, lines and summary bands read two datasets: frxDBDataset1 holds a single
 * header row (see header) and frxDBDataset2 holds the lines (see lines). Other tests assemble
 * smaller pages with band, textObject and exportPage. initTestCase registers the CapTest function
 * that the receipt's summary calls. Report::prepare(true) starts a new document while
 * prepare(false) appends pages to it, and several tests build on that.
 */
#include "PdfTools.h"
#include "printing/report/Report.h"
#include "printing/report/ReportExport.h"
#include "printing/report/ReportExpression.h"

#include <QImageReader>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace qelvo::report;

namespace {

// Texts must appear in this order (each after the previous one).
bool inOrder(const QString &text, const QStringList &parts, QString *why)
{
    // at moves past the end of each match, so every part must be found after the previous one, and
    // two equal parts need two occurrences; for example, "ab" with parts "a", "a" fails.
    qsizetype at = 0;
    for (const QString &p : parts) {
        const qsizetype found = text.indexOf(p, at);
        if (found < 0) {
            *why = QStringLiteral("“%1” missing after position %2 in:\n%3").arg(p).arg(at).arg(text);
            return false;
        }
        at = found + p.size();
    }
    return true;
}

ReportObject textObject(const QString &name, const QRectF &geometry, const QString &text)
{
    // Word wrap is turned off so each text is drawn on a single line at the object's geometry.
    ReportObject o = makeObject(ObjectType::Text, name, geometry);
    o.text = text;
    o.wordWrap = false;
    return o;
}

ReportBand band(BandType type, const QString &name, double height, const QString &dataset = QString())
{
    // The dataset name stays empty except for data bands, which print once per row of the named
    // dataset.
    ReportBand b;
    b.type = type;
    b.name = name;
    b.heightMm = height;
    b.datasetName = dataset;
    return b;
}

// A receipt laid out the way the shipped templates are: title, header fields, a lines table,
// a capital amount and signatories.
ReportTemplate receiptTemplate(QSizeF paperMm = QSizeF(241, 93))
{
    ReportPage page;
    page.name = QStringLiteral("Page1");
    // The default paper is 241 x 93 mm, which is 683 x 264 pt in the PDF (241 / 25.4 * 72 = 683.1,
    // 93 / 25.4 * 72 = 263.6).
    page.paperSizeMm = paperMm;
    page.marginsMm = QMarginsF(5, 5, 5, 5);
    // Printer name and print offset are carried onto each prepared page, as receiptTextsInOrder
    // checks, the negative offset included.
    page.printerName = QStringLiteral("前台票据打印机");
    page.printOffsetMm = QPointF(1.5, -2);

    ReportBand title = band(BandType::ReportTitle, QStringLiteral("ReportTitle1"), 20);
    ReportObject t = textObject(QStringLiteral("Title"), QRectF(0, 0, 200, 8), QString());
    // The title starts hidden and empty. receiptTextsInOrder shows it once it is made visible and
    // given text; titleStaysHiddenUnlessSet shows that text alone does not make it appear.
    t.visible = false;
    t.hAlign = HAlign::Center;
    t.font.sizePt = 14;
    title.objects << t;
    title.objects << textObject(QStringLiteral("Customer"), QRectF(0, 10, 120, 6),
                                QStringLiteral("客户名称：[frxDBDataset1.\"客户名称\"]"));
    title.objects << textObject(QStringLiteral("BillCode"), QRectF(125, 10, 100, 6),
                                QStringLiteral("No.[<frxDBDataset1.\"单据编号\">]"));

    ReportBand lines = band(BandType::MasterData, QStringLiteral("MasterData1"), 6, QStringLiteral("frxDBDataset2"));
    lines.objects << textObject(QStringLiteral("Room"), QRectF(0, 0, 40, 6),
                                QStringLiteral("[frxDBDataset2.\"房号\"]"));
    lines.objects << textObject(QStringLiteral("Amount"), QRectF(50, 0, 40, 6),
                                QStringLiteral("[FormatFloat('0.00', <frxDBDataset2.\"房费\">)]"));
    // A header field inside the lines band reads the header's (only) row.
    lines.objects << textObject(QStringLiteral("LineBill"), QRectF(100, 0, 60, 6),
                                QStringLiteral("[<frxDBDataset1.\"单据编号\">]-[Line]"));

    ReportBand summary = band(BandType::Summary, QStringLiteral("ReportSummary1"), 14);
    // Calls the function registered in initTestCase as CapTest; the differently cased name here
    // still resolves, as the expected texts in receiptTextsInOrder show.
    summary.objects << textObject(QStringLiteral("Capital"), QRectF(0, 0, 150, 6),
                                  QStringLiteral("大写：[capTest(<frxDBDataset1.\"实收金额\">)]"));
    summary.objects << textObject(QStringLiteral("Signers"), QRectF(0, 7, 150, 6),
                                  QStringLiteral("收款人：[frxDBDataset1.\"收款人\"]"));
    page.bands << title << lines << summary;

    ReportTemplate tpl;
    tpl.pages << page;
    return tpl;
}

ReportDataset header(const QString &customer, const QString &bill, double amount)
{
    // Exactly one row; the last field is always the same collector name, which
    // emptyDatasetsPrintTheForm looks for to prove the row is absent.
    return ReportDataset(
        {QStringLiteral("客户名称"), QStringLiteral("单据编号"), QStringLiteral("实收金额"), QStringLiteral("收款人")},
        {{customer, bill, amount, QStringLiteral("李四")}});
}

ReportDataset lines(const QStringList &rooms)
{
    // Two fields and no rows to start. Each room gets an amount starting at 100 and growing by 0.5
    // per row: 100, 100.5, 101, and so on.
    ReportDataset ds({QStringLiteral("房号"), QStringLiteral("房费")}, {});
    double amount = 100;
    for (const QString &r : rooms) {
        ds.appendRow({r, amount});
        amount += 0.5;
    }
    return ds;
}

// Prepares a template of one page with the objects on it and exports it to path; false when
// either fails.
bool exportPage(QSizeF paperMm, QMarginsF marginsMm, const QList<ReportObject> &objects, const QString &path)
{
    // The objects go straight onto the page with no bands and are placed from the page's margin
    // corner.
    ReportPage page;
    page.paperSizeMm = paperMm;
    page.marginsMm = marginsMm;
    page.objects = objects;
    ReportTemplate tpl;
    tpl.pages << page;
    Report r;
    r.setTemplate(tpl);
    // Export is not attempted when prepare fails, and either failure gives false.
    return r.prepare(true) && ExportPdf(r.document(), path);
}

QImage solidImage(const QColor &color, const QSize &size = QSize(40, 40))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

int countPixels(const QImage &image, const std::function<bool(QRgb)> &match)
{
    int n = 0;
    // Converting to RGB32 makes every scan line an array of QRgb whatever the input format, which
    // the reinterpret_cast below depends on.
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        // constScanLine reads without detaching the image.
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            n += match(line[x]) ? 1 : 0;
    }
    return n;
}

bool isMagenta(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) > 200;
}

bool isGreen(QRgb c)
{
    return qRed(c) < 60 && qGreen(c) > 200 && qBlue(c) < 60;
}

} // namespace

class tst_ReportRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void receiptTextsInOrder();
    void titleStaysHiddenUnlessSet();
    void copiesAndPageSizes();
    void rowsOverflowOntoNewPagesWithHeaderRepeated();
    void preparingWithoutClearingAccumulates();
    void emptyDatasetsPrintTheForm();
    void datasetFromQueryUsesAliases();
    void malformedExpressionPrintsRawAndWarns();
    void documentInformation();
    void backgroundIsShownButNeverExported();
    void imageExports_data();
    void imageExports();
    void gifEncodingIsLossless_data();
    void gifEncodingIsLossless();
    void barcodes();
    void missingPictureShowsItsPlace();
    void pageCountInExpressions();
    void blankRowsWhenTheDatasetIsEmpty();
    void textShrinksIntoItsCell_data();
    void textShrinksIntoItsCell();
    void alignedTextMeetsItsEdgeInThePdf_data();
    void alignedTextMeetsItsEdgeInThePdf();
    void textsChangedBetweenPreparesPrintAnew();

private:
    // Holds every template, PNG and PDF the tests write, removed with the test object. File names
    // are reused between tests and data rows, so a later write replaces earlier output.
    QTemporaryDir m_dir;
};

void tst_ReportRender::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The registered function formats its first argument as a double, so 301.5 gives "金额301.5整". A
    // missing or empty value converts to 0, giving "金额0整" in emptyDatasetsPrintTheForm.
    RegisterFunction(
        QStringLiteral("CapTest"), QStringLiteral("测试"), QString(),
        [](const QVariantList &a) -> QVariant { return QStringLiteral("金额%1整").arg(a.value(0).toDouble()); });
    // Checked once here because the tests read exported PDFs back through the poppler tools.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(), "poppler-utils needed");
}

void tst_ReportRender::receiptTextsInOrder()
{
    Report r;
    r.setTemplate(receiptTemplate());
    r.setDataset(QStringLiteral("frxDBDataset1"), header(QStringLiteral("张三"), QStringLiteral("SK0001"), 301.5));
    r.setDataset(QStringLiteral("frxDBDataset2"), lines({QStringLiteral("8101"), QStringLiteral("8102")}));
    // findObject returns a pointer into the report's own template, so changes made before prepare
    // change what is printed.
    ReportObject *title = r.findObject(QStringLiteral("Title"));
    QVERIFY(title);
    title->visible = true;
    title->text = QStringLiteral("海景大酒店收款收据");
    QVERIFY(r.prepare(true));
    // One page: the 20 mm title, two 6 mm rows and the 14 mm summary, 46 mm in all, fit in the 83
    // mm between the margins.
    QCOMPARE(r.pageCount(), 1);
    // An empty warning list means every expression, the CapTest call included, was evaluated.
    QVERIFY2(r.prepareWarnings().isEmpty(), qPrintable(r.prepareWarnings().join(u'\n')));
    // What printing needs travels with the page.
    QCOMPARE(r.document().pages[0].printerName, QStringLiteral("前台票据打印机"));
    QCOMPARE(r.document().pages[0].printOffsetMm, QPointF(1.5, -2));
    QCOMPARE(r.document().pages[0].sizeMm, QSizeF(241, 93));

    const QString pdf = m_dir.filePath(QStringLiteral("receipt.pdf"));
    QString error;
    QVERIFY2(ExportPdf(r.document(), pdf, PdfExportOptions(), &error), qPrintable(error));
    const QString text = qelvo::test::PdfText(pdf);
    QString why;
    // Expected order: title, customer, then room, amount and bill-line label for each row, then
    // the capital amount and the collector. The amounts come from lines(), and 301.5 from
    // header().
    QVERIFY2(
        inOrder(text,
                {QStringLiteral("海景大酒店收款收据"), QStringLiteral("客户名称：张三"), QStringLiteral("8101"),
                 QStringLiteral("100.00"), QStringLiteral("SK0001-1"), QStringLiteral("8102"), QStringLiteral("100.50"),
                 QStringLiteral("SK0001-2"), QStringLiteral("大写：金额301.5整"), QStringLiteral("收款人：李四")},
                &why),
        qPrintable(why));
    // Checked with contains only, because its position relative to the texts above is not part of
    // the expected order.
    QVERIFY2(text.contains(QStringLiteral("No.SK0001")), qPrintable(text));
}

void tst_ReportRender::titleStaysHiddenUnlessSet()
{
    ReportTemplate tpl = receiptTemplate();
    // The text is set on the template, but the object stays invisible.
    tpl.findObject(QStringLiteral("Title"))->text = QStringLiteral("隐藏的标题");
    Report r;
    r.setTemplate(tpl);
    // No datasets are set; the form still prepares, with empty fields.
    r.prepare(true);
    const QString pdf = m_dir.filePath(QStringLiteral("notitle.pdf"));
    QVERIFY(ExportPdf(r.document(), pdf));
    const QString text = qelvo::test::PdfText(pdf);
    // The other objects of the title band still print.
    QVERIFY2(text.contains(QStringLiteral("客户名称：")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("隐藏的标题")), qPrintable(text));
}

void tst_ReportRender::copiesAndPageSizes()
{
    ReportTemplate tpl = receiptTemplate();
    ReportPage second;
    second.name = QStringLiteral("Page2");
    // standardSizeMm gives portrait A5 paper, which the orientation turns to landscape: 595 x 420
    // pt.
    second.paperSizeMm = ReportPage::standardSizeMm(QPageSize::A5);
    second.orientation = Orientation::Landscape;
    second.objects << textObject(QStringLiteral("Second"), QRectF(0, 0, 60, 8), QStringLiteral("第二页"));
    tpl.pages << second;

    Report r;
    r.setTemplate(tpl);
    // Every template page is repeated three times, so two pages give six.
    r.setPageCopies(3);
    r.prepare(true);
    QCOMPARE(r.pageCount(), 6);
    const QString pdf = m_dir.filePath(QStringLiteral("copies.pdf"));
    QVERIFY(ExportPdf(r.document(), pdf));
    QCOMPARE(qelvo::test::PdfPages(pdf), 6);
    // 241 x 93 mm continuous form, then A5 landscape; each page keeps its own size.
    QCOMPARE(qelvo::test::PdfPageSizes(pdf),
             (QStringList{QStringLiteral("683x264"), QStringLiteral("683x264"), QStringLiteral("683x264"),
                          QStringLiteral("595x420"), QStringLiteral("595x420"), QStringLiteral("595x420")}));
    // Copies of a page follow each other.
    QVERIFY(qelvo::test::PdfText(pdf, 3).contains(QStringLiteral("客户名称")));
    // Page 3 is still the receipt and page 4 already the second template page: all copies of one
    // page come before the next page.
    QVERIFY(qelvo::test::PdfText(pdf, 4).contains(QStringLiteral("第二页")));

    // Without setting copies, each page prints once.
    Report once;
    once.setTemplate(tpl);
    once.prepare(true);
    // Without setPageCopies, each template page prints once.
    QCOMPARE(once.pageCount(), 2);
}

void tst_ReportRender::rowsOverflowOntoNewPagesWithHeaderRepeated()
{
    // A5 portrait, 10 mm margins: 190 mm for bands. Header and footer 10 mm each leave 170 mm;
    // the title takes 15 mm on the first page. 10 mm rows: 15 on page 1, 17 on page 2, 8 on page 3.
    ReportPage page;
    page.paperSizeMm = ReportPage::standardSizeMm(QPageSize::A5);
    page.marginsMm = QMarginsF(10, 10, 10, 10);
    ReportBand title = band(BandType::ReportTitle, QStringLiteral("T"), 15);
    title.objects << textObject(QStringLiteral("TitleText"), QRectF(0, 0, 100, 8), QStringLiteral("明细清单"));
    ReportBand head = band(BandType::PageHeader, QStringLiteral("H"), 10);
    head.objects << textObject(QStringLiteral("HeadText"), QRectF(0, 0, 100, 8), QStringLiteral("房号表头"));
    ReportBand data = band(BandType::MasterData, QStringLiteral("D"), 10, QStringLiteral("frxDBDataset2"));
    data.objects << textObject(QStringLiteral("RoomText"), QRectF(0, 0, 100, 8),
                               QStringLiteral("R[frxDBDataset2.\"房号\"]"));
    ReportBand foot = band(BandType::PageFooter, QStringLiteral("F"), 10);
    foot.objects << textObject(QStringLiteral("FootText"), QRectF(0, 0, 100, 8), QStringLiteral("页脚第[Page]页"));
    ReportBand sum = band(BandType::Summary, QStringLiteral("S"), 10);
    sum.objects << textObject(QStringLiteral("SumText"), QRectF(0, 0, 100, 8), QStringLiteral("合计完"));
    // Bands in an unusual order in the file: layout goes by band type.
    page.bands << foot << data << sum << head << title;
    ReportTemplate tpl;
    tpl.pages << page;

    QStringList rooms;
    for (int i = 1; i <= 40; ++i)
        rooms << QStringLiteral("%1").arg(1000 + i);
    Report r;
    r.setTemplate(tpl);
    r.setDataset(QStringLiteral("frxDBDataset2"), lines(rooms));
    r.prepare(true);
    QCOMPARE(r.pageCount(), 3);

    const QString pdf = m_dir.filePath(QStringLiteral("overflow.pdf"));
    QVERIFY(ExportPdf(r.document(), pdf));
    QCOMPARE(qelvo::test::PdfPages(pdf), 3);
    // Rows per page as worked out above. next keeps counting across pages, so rows must continue
    // with no gap and no repeat.
    const int expectedRows[] = {15, 17, 8};
    int next = 1001;
    for (int p = 1; p <= 3; ++p) {
        const QString text = qelvo::test::PdfText(pdf, p);
        QStringList order;
        if (p == 1)
            order << QStringLiteral("明细清单");
        // The page header comes first on every page, ahead of the rows.
        order << QStringLiteral("房号表头");
        for (int k = 0; k < expectedRows[p - 1]; ++k)
            order << QStringLiteral("R%1").arg(next++);
        // The summary follows the last row on page 3, ahead of the footer.
        if (p == 3)
            order << QStringLiteral("合计完");
        // Each page ends with its footer and its own page number.
        order << QStringLiteral("页脚第%1页").arg(p);
        QString why;
        QVERIFY2(inOrder(text, order, &why), qPrintable(QStringLiteral("page %1: ").arg(p) + why));
        // The header repeats on each page but is drawn only once per page.
        QCOMPARE(text.count(QStringLiteral("房号表头")), 1);
        // The pattern matches only the row texts R1001..R1040, so the count is the number of rows
        // on this page.
        QCOMPARE(text.count(QRegularExpression(QStringLiteral("R10\\d\\d"))), expectedRows[p - 1]);
        QCOMPARE(text.contains(QStringLiteral("明细清单")), p == 1);
        QCOMPARE(text.contains(QStringLiteral("合计完")), p == 3);
    }
}

void tst_ReportRender::preparingWithoutClearingAccumulates()
{
    Report r;
    r.setTemplate(receiptTemplate());
    const QStringList customers{QStringLiteral("甲公司"), QStringLiteral("乙公司"), QStringLiteral("丙公司")};
    for (int i = 0; i < customers.size(); ++i) {
        r.setDataset(QStringLiteral("frxDBDataset1"), header(customers[i], QStringLiteral("SK%1").arg(i), 10));
        r.setDataset(QStringLiteral("frxDBDataset2"), lines({QStringLiteral("R%1").arg(i)}));
        // Only the first preparation clears; the next two each append their page to the same
        // document.
        r.prepare(i == 0);
    }
    QCOMPARE(r.pageCount(), 3);
    const QString pdf = m_dir.filePath(QStringLiteral("combined.pdf"));
    QVERIFY(ExportPdf(r.document(), pdf));
    QCOMPARE(qelvo::test::PdfPages(pdf), 3);
    for (int i = 0; i < 3; ++i) {
        const QString text = qelvo::test::PdfText(pdf, i + 1);
        QVERIFY2(text.contains(customers[i]) && text.contains(QStringLiteral("SK%1-1").arg(i)), qPrintable(text));
        for (int j = 0; j < 3; ++j)
            if (j != i)
                QVERIFY(!text.contains(customers[j]));
    }
    // Clearing starts over.
    r.prepare(true);
    QCOMPARE(r.pageCount(), 1);
}

void tst_ReportRender::emptyDatasetsPrintTheForm()
{
    Report r;
    r.setTemplate(receiptTemplate());
    // The field names are kept but there are no rows, so every header field has no value.
    r.setDataset(QStringLiteral("frxDBDataset1"), ReportDataset(header(QString(), QString(), 0).fieldNames(), {}));
    r.setDataset(QStringLiteral("frxDBDataset2"), lines({}));
    // Two copies of the single page.
    r.setPageCopies(2);
    QVERIFY(r.prepare(true));
    QCOMPARE(r.pageCount(), 2);
    // Empty datasets are not a reason to warn.
    QVERIFY(r.prepareWarnings().isEmpty());
    const QString pdf = m_dir.filePath(QStringLiteral("blank.pdf"));
    QVERIFY(ExportPdf(r.document(), pdf));
    const QString text = qelvo::test::PdfText(pdf, 1);
    QString why;
    // Labels print with empty values, and CapTest, given no value, formats it as 0.
    QVERIFY2(inOrder(text, {QStringLiteral("客户名称："), QStringLiteral("大写：金额0整"), QStringLiteral("收款人：")},
                     &why),
             qPrintable(why));
    // Row 1 would print its bill-line label ending in "-1", so its absence shows the lines band
    // printed no row.
    QVERIFY2(!text.contains(QStringLiteral("-1")), qPrintable(text)); // no line printed
    // The collector name exists only in header()'s row, which this dataset lacks.
    QVERIFY(!text.contains(QStringLiteral("李四")));
}

void tst_ReportRender::datasetFromQueryUsesAliases()
{
    {
        // A named connection keeps the test away from the default connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reportq"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Three rows: two for sale 7 and one for sale 8.
        QVERIFY(q.exec(QStringLiteral("create table ss_saledetail (saleid int, tablecode text, amt real)")));
        QVERIFY(q.exec(QStringLiteral("insert into ss_saledetail values (7,'8201',88.5),(7,'8202',99),(8,'9999',1)")));
        QVERIFY(q.exec(QStringLiteral(
            "select tablecode as 房号,amt as 房费 from ss_saledetail where saleid=7 order by tablecode asc")));
        const ReportDataset ds = ReportDataset::fromQuery(q);
        QCOMPARE(ds.fieldNames(), (QStringList{QStringLiteral("房号"), QStringLiteral("房费")}));
        QCOMPARE(ds.rowCount(), 2);
        // Rows are indexed from 0.
        QCOMPARE(ds.value(1, QStringLiteral("房号")).toString(), QStringLiteral("8202"));
        // A row past the end, or a field that does not exist, yields an invalid QVariant instead
        // of failing.
        QVERIFY(!ds.value(2, QStringLiteral("房号")).isValid());
        QVERIFY(!ds.value(0, QStringLiteral("无")).isValid());

        Report r;
        r.setTemplate(receiptTemplate());
        // Only the lines dataset is set; the header fields print empty.
        r.setDataset(QStringLiteral("frxDBDataset2"), ds);
        r.prepare(true);
        const QString pdf = m_dir.filePath(QStringLiteral("query.pdf"));
        QVERIFY(ExportPdf(r.document(), pdf));
        QString why;
        QVERIFY2(
            inOrder(qelvo::test::PdfText(pdf),
                    {QStringLiteral("8201"), QStringLiteral("88.50"), QStringLiteral("8202"), QStringLiteral("99.00")},
                    &why),
            qPrintable(why));
        // Sale 8's row was filtered out by the query and must not print.
        QVERIFY(!qelvo::test::PdfText(pdf).contains(QStringLiteral("9999")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reportq"));
}

void tst_ReportRender::malformedExpressionPrintsRawAndWarns()
{
    ReportTemplate tpl = receiptTemplate();
    // One expression that fails to parse and one bracket that is never closed, both as page
    // objects outside any band.
    tpl.pages[0].objects << textObject(QStringLiteral("BadMemo"), QRectF(0, 60, 100, 6), QStringLiteral("金额[1 +]元"));
    tpl.pages[0].objects << textObject(QStringLiteral("NoClose"), QRectF(100, 60, 100, 6),
                                       QStringLiteral("括号[未闭合"));
    Report r;
    r.setTemplate(tpl);
    r.setDataset(QStringLiteral("frxDBDataset2"), lines({QStringLiteral("1"), QStringLiteral("2")}));
    r.prepare(true);
    const QStringList warnings = r.prepareWarnings();
    QCOMPARE(warnings.size(), 1); // once per object, not once per page or row
    // Only BadMemo warns: the unclosed bracket is not taken as an expression, so NoClose prints as
    // plain text without a warning.
    QVERIFY2(warnings[0].contains(QStringLiteral("BadMemo")), qPrintable(warnings[0]));
    const QString pdf = m_dir.filePath(QStringLiteral("bad.pdf"));
    QVERIFY(ExportPdf(r.document(), pdf));
    const QString text = qelvo::test::PdfText(pdf);
    // Both texts print raw, brackets included.
    QVERIFY2(text.contains(QStringLiteral("金额[1 +]元")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("括号[未闭合")), qPrintable(text));
}

void tst_ReportRender::documentInformation()
{
    Report r;
    r.setTemplate(receiptTemplate());
    r.prepare(true);
    const QString pdf = m_dir.filePath(QStringLiteral("info.pdf"));
    QVERIFY(ExportPdf(r.document(), pdf));
    QString errors;
    // pdfinfo must parse the file without writing anything to stderr.
    const QString info = qelvo::test::RunTool(QStringLiteral("pdfinfo"), {pdf}, &errors);
    QVERIFY2(errors.trimmed().isEmpty(), qPrintable(errors)); // the appended update is well-formed
    // The default document information and the PDF version the file declares.
    for (const char *line : {"Title:\\s+Qelvo\\n", "Author:\\s+Qelvo\\n", "Creator:\\s+Qelvo\\n",
                             "Producer:\\s+Qelvo\\n", "Subject:\\s+Qelvo PDF export\\n", "PDF version:\\s+1\\.7\\n"})
        QVERIFY2(info.contains(QRegularExpression(QString::fromLatin1(line))),
                 qPrintable(QString::fromLatin1(line) + info));

    // The last cross-reference section and the object it lists are where they claim to be.
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("%PDF-1.7"));
    // The keyword startxref is followed by the byte offset of the last cross-reference section.
    const qsizetype sx = bytes.lastIndexOf("startxref");
    // Skips the 9 characters of "startxref" and takes the number on the following line.
    const qint64 xrefAt = bytes.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
    // The offset must point exactly at the xref keyword.
    QVERIFY(bytes.mid(xrefAt).startsWith("xref\n"));
    const QList<QByteArray> xref = bytes.mid(xrefAt).split('\n');
    // The line after xref is the subsection header "first count", and its first number is the
    // object the first entry describes.
    const QByteArray objectNumber = xref.value(1).split(' ').value(0);
    // The next line is that object's entry, starting with a 10-digit byte offset, which must point
    // at "N 0 obj" for the same number.
    const qint64 objectAt = xref.value(2).left(10).toLongLong();
    QVERIFY(bytes.mid(objectAt).startsWith(objectNumber + " 0 obj"));
    // The trailer after this section must name that same object as /Info, so the last section is
    // the one that holds the information dictionary.
    QVERIFY(bytes.mid(xrefAt).contains("/Info " + objectNumber + " 0 R"));

    // Fonts are embedded ("emb" column), and only the glyphs used: the CJK font file is
    // about 16 MB, the whole PDF stays small.
    const QString fonts = qelvo::test::RunTool(QStringLiteral("pdffonts"), {pdf});
    // pdffonts prints two header lines, then one line per font.
    const QStringList fontLines = fonts.split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!fontLines.isEmpty());
    for (const QString &l : fontLines)
        QVERIFY2(l.contains(QRegularExpression(QStringLiteral("Identity-H\\s+yes\\b"))), qPrintable(fonts));
    QVERIFY2(QFileInfo(pdf).size() < 300 * 1024, qPrintable(QString::number(QFileInfo(pdf).size())));

    // Non-ASCII information survives too.
    PdfExportOptions o;
    o.title = QStringLiteral("收款收据 (副本)");
    const QString pdf2 = m_dir.filePath(QStringLiteral("info2.pdf"));
    QVERIFY(ExportPdf(r.document(), pdf2, o));
    // The parentheses are escaped in the pattern so they match literally.
    QVERIFY(qelvo::test::PdfInfo(pdf2).contains(QRegularExpression(QStringLiteral("Title:\\s+收款收据 \\(副本\\)\n"))));
}

void tst_ReportRender::backgroundIsShownButNeverExported()
{
    // Magenta form scan as background; a green picture object as a control that images do
    // reach the output when they belong there.
    QVERIFY(solidImage(QColor(255, 0, 255), QSize(241, 93)).save(m_dir.filePath(QStringLiteral("form.png"))));
    QVERIFY(solidImage(QColor(0, 255, 0)).save(m_dir.filePath(QStringLiteral("green.png"))));
    ReportTemplate tpl = receiptTemplate();
    tpl.pages[0].backgroundPicture = QStringLiteral("form.png");
    // A 20 x 20 mm picture at 180, 40 mm from the margin corner.
    ReportObject pic = makeObject(ObjectType::Picture, QStringLiteral("Logo"), QRectF(180, 40, 20, 20));
    pic.picturePath = QStringLiteral("green.png");
    tpl.pages[0].objects << pic;
    const QString tplPath = m_dir.filePath(QStringLiteral("bg.qrt"));
    // Saved and loaded again, so the background and picture names go through the template file
    // before preparing.
    QVERIFY(tpl.saveFile(tplPath));

    Report r;
    QVERIFY(r.loadFromFile(tplPath));
    r.setDataset(QStringLiteral("frxDBDataset2"), lines({QStringLiteral("8101")}));
    r.prepare(true);
    QVERIFY2(r.prepareWarnings().isEmpty(), qPrintable(r.prepareWarnings().join(u'\n')));
    const ReportDocument &doc = r.document();
    // The prepared page holds the loaded background.
    QVERIFY(!doc.pages[0].background.isNull());

    // Preview shows it...
    const QImage preview = doc.pageImage(0, 50, true);
    // More than half of the preview is magenta.
    QVERIFY(countPixels(preview, isMagenta) > preview.width() * preview.height() / 2);
    // ... export and print leave it out.
    const QImage exported = doc.pageImage(0, 50, false);
    QCOMPARE(countPixels(exported, isMagenta), 0);
    // 20 mm at 50 dpi is about 39 px a side, around 1500 green pixels, far more than 100.
    QVERIFY(countPixels(exported, isGreen) > 100);

    const QString pdf = m_dir.filePath(QStringLiteral("bg.pdf"));
    QVERIFY(ExportPdf(doc, pdf));
    const QString prefix = m_dir.filePath(QStringLiteral("bgpage"));
    // Renders page 1 of the PDF at 40 dpi into prefix.png.
    qelvo::test::RunTool(QStringLiteral("pdftoppm"),
                         {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"),
                          QStringLiteral("-singlefile"), pdf, prefix});
    const QImage raster(prefix + QStringLiteral(".png"));
    QVERIFY(!raster.isNull());
    QCOMPARE(countPixels(raster, isMagenta), 0);
    // 20 mm at 40 dpi is about 31 px a side, around 990 green pixels.
    QVERIFY(countPixels(raster, isGreen) > 50);
    // Exactly one image in the file: the picture object.
    const QString images = qelvo::test::RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // pdfimages -list prints two header lines, then one line per image.
    QCOMPARE(images.split(u'\n', Qt::SkipEmptyParts).size() - 2, 1);

    // With the default arguments every page is exported, and a single page gives a single file.
    const QStringList files = ExportImages(doc, m_dir.filePath(QStringLiteral("bgexport.png")));
    QCOMPARE(files.size(), 1);
    QCOMPARE(countPixels(QImage(files[0]), isMagenta), 0);
}

void tst_ReportRender::imageExports_data()
{
    QTest::addColumn<QString>("suffix");
    // lossy lets JPEG miss up to 5 % of the block's dark pixels.
    QTest::addColumn<bool>("lossy");
    QTest::newRow("png") << QStringLiteral("png") << false;
    QTest::newRow("jpg") << QStringLiteral("jpg") << true;
    QTest::newRow("jpeg") << QStringLiteral("jpeg") << true;
    QTest::newRow("bmp") << QStringLiteral("bmp") << false;
    QTest::newRow("tiff") << QStringLiteral("tiff") << false;
    QTest::newRow("tif") << QStringLiteral("tif") << false;
    QTest::newRow("gif") << QStringLiteral("gif") << false;
}

void tst_ReportRender::imageExports()
{
    QFETCH(QString, suffix);
    QFETCH(bool, lossy);
    // Two pages; each has a black block at a page-specific place (page objects are placed
    // from the margin corner: 5 mm + x).
    ReportTemplate tpl = receiptTemplate();
    // A black 20 x 10 mm filled rectangle at 20, 30 mm from the margin corner.
    ReportObject block = makeObject(ObjectType::Rectangle, QStringLiteral("Block"), QRectF(20, 30, 20, 10));
    block.fill = Qt::black;
    tpl.pages[0].objects << block;
    // The second page copies the first, then moves its last object, the block just appended, to x
    // 100 mm.
    ReportPage second = tpl.pages[0];
    second.name = QStringLiteral("Page2");
    second.objects.last().geometry.moveTo(100, 30);
    tpl.pages << second;
    Report r;
    r.setTemplate(tpl);
    r.prepare(true);
    QCOMPARE(r.pageCount(), 2);

    ImageExportOptions o;
    o.dpi = 100;
    // 100 dpi / 25.4 ≈ 3.937 px a millimetre.
    const double k = o.dpi / 25.4;
    const QString one = m_dir.filePath(QStringLiteral("one.") + suffix);
    QString error;
    // The page argument counts from 0: 1 exports only the second page, to exactly the given name
    // with no number added.
    QCOMPARE(ExportImages(r.document(), one, 1, o, &error), QStringList{one});
    const QString base = m_dir.filePath(QStringLiteral("all.") + suffix);
    // -1 exports every page, inserting _1, _2 before the suffix.
    const QStringList all = ExportImages(r.document(), base, -1, o, &error);
    QCOMPARE(all,
             (QStringList{m_dir.filePath(QStringLiteral("all_1.") + suffix),
                          m_dir.filePath(QStringLiteral("all_2.") + suffix)}));

    auto dark = [](QRgb c) { return qGray(c) < 64; };
    auto check = [&](const QString &file, double blockXmm) {
        QImageReader reader(file);
        const QImage img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(file + u' ' + reader.errorString()));
        // 241 * 3.937 = 948.8 rounds to 949, and 93 * 3.937 = 366.1 rounds to 366.
        QCOMPARE(img.size(), QSize(qRound(241 * k), qRound(93 * k)));
        // Inside the block: black; a block-sized area beside it: white.
        const QRect inside(qRound((5 + blockXmm + 2) * k), qRound((5 + 30 + 2) * k), qRound(16 * k), qRound(6 * k));
        // The same area 40 mm lower, at 77..83 mm, clear of the block, which ends at 45 mm.
        const QRect beside = inside.translated(0, qRound(40 * k));
        const QImage in = img.copy(inside), out = img.copy(beside);
        const int area = inside.width() * inside.height();
        // Lossless formats must keep every pixel of the area dark; JPEG may lose 5 %.
        QVERIFY2(countPixels(in, dark) >= (lossy ? area * 95 / 100 : area), qPrintable(file));
        QCOMPARE(countPixels(out, dark), 0);
    };
    // one.* holds the second page, whose block is at 100 mm.
    check(one, 100);
    check(all[0], 20);
    check(all[1], 100);

    // An unknown suffix exports nothing, and the error names the suffix.
    QVERIFY(ExportImages(r.document(), m_dir.filePath(QStringLiteral("x.xyz")), -1, o, &error).isEmpty());
    QVERIFY(error.contains(QStringLiteral("xyz")));
    // Asking for a page that does not exist in this two-page document exports nothing.
    QVERIFY(ExportImages(r.document(), one, 5, o, &error).isEmpty());
}

void tst_ReportRender::gifEncodingIsLossless_data()
{
    QTest::addColumn<QImage>("image");
    // A two-colour image (smallest code size) and a noisy 256-colour one that fills the code
    // table many times over, forcing code size growth and table resets.
    QImage two(37, 21, QImage::Format_Indexed8);
    two.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < two.height(); ++y)
        for (int x = 0; x < two.width(); ++x)
            two.setPixel(x, y, (x * y + x) % 3 == 0 ? 1 : 0);
    QTest::newRow("two colours") << two;

    QImage noisy(613, 401, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << qRgb(i, 255 - i, (i * 7) & 255);
    noisy.setColorTable(table);
    // A fixed seed makes the noise the same on every run, so a failing pixel reproduces.
    QRandomGenerator rng(7);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, (y % 50 < 25) ? rng.bounded(256) : (x / 8) % 256);
    QTest::newRow("256 colours noise and runs") << noisy;

    // One pixel with a one-entry palette, the smallest possible image.
    QImage single(1, 1, QImage::Format_Indexed8);
    single.setColorTable({qRgb(10, 20, 30)});
    single.setPixel(0, 0, 0);
    QTest::newRow("one pixel") << single;
}

void tst_ReportRender::gifEncodingIsLossless()
{
    QFETCH(QImage, image);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    QVERIFY(WriteGif(image, &buffer));
    // Rewinds so the reader starts at the first byte; the format is forced to gif.
    buffer.seek(0);
    QImageReader reader(&buffer, "gif");
    const QImage back = reader.read();
    QVERIFY2(!back.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(back.size(), image.size());
    // Compared as RGB32 colours, so the written palette may differ in order or size from the
    // original as long as every pixel keeps its colour.
    const QImage a = image.convertToFormat(QImage::Format_RGB32);
    const QImage b = back.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
}

void tst_ReportRender::barcodes()
{
    ReportPage page;
    page.paperSizeMm = QSizeF(120, 60);
    page.marginsMm = QMarginsF(0, 0, 0, 0);
    // No barcodeType is set, so the object uses its default type; the comment below takes that to
    // be Code 128.
    ReportObject code = makeObject(ObjectType::Barcode, QStringLiteral("BillBarcode"), QRectF(10, 5, 90, 20));
    // The value is the bill number from header(), SK20240001.
    code.text = QStringLiteral("[frxDBDataset1.\"单据编号\"]");
    page.objects << code;
    ReportObject bad = makeObject(ObjectType::Barcode, QStringLiteral("BadBarcode"), QRectF(10, 35, 90, 20));
    // EAN-13 encodes digits only, so this text cannot be encoded.
    bad.barcodeType = QStringLiteral("EAN13");
    bad.text = QStringLiteral("不是数字");
    page.objects << bad;
    ReportTemplate tpl;
    tpl.pages << page;

    Report r;
    r.setTemplate(tpl);
    r.setDataset(QStringLiteral("frxDBDataset1"), header(QStringLiteral("x"), QStringLiteral("SK20240001"), 1));
    r.prepare(true);
    // Only the barcode that could not be encoded warns.
    QCOMPARE(r.prepareWarnings().size(), 1);
    QVERIFY2(r.prepareWarnings()[0].contains(QStringLiteral("BadBarcode")), qPrintable(r.prepareWarnings()[0]));

    // 300 dpi / 25.4 ≈ 11.81 px a millimetre; with no margins, page millimetres equal the object
    // coordinates.
    const double dpi = 300, k = dpi / 25.4;
    const QImage img = r.document().pageImage(0, dpi).convertToFormat(QImage::Format_RGB32);
    // A scan line through the bars alternates dark and light many times (Code 128 of ten
    // characters has well over 30 bars).
    auto transitions = [&](double yMm) {
        int n = 0;
        bool prevDark = false;
        const int y = qRound(yMm * k);
        for (int x = 0; x < img.width(); ++x) {
            const bool d = qGray(img.pixel(x, y)) < 128;
            if (x > 0 && d != prevDark)
                ++n;
            prevDark = d;
        }
        return n;
    };
    // 10 mm falls within the bars at 5..25 mm; more than 60 changes means more than 30 bars.
    QVERIFY(transitions(10) > 60);
    // The human-readable line is drawn below the bars, and the failed code leaves its area blank.
    QVERIFY(transitions(45) == 0);
    const QString pdf = m_dir.filePath(QStringLiteral("barcode.pdf"));
    QVERIFY(ExportPdf(r.document(), pdf));
    // The readable line below the bars reaches the PDF as searchable text.
    QVERIFY2(qelvo::test::PdfText(pdf).contains(QStringLiteral("SK20240001")), qPrintable(qelvo::test::PdfText(pdf)));
}

void tst_ReportRender::missingPictureShowsItsPlace()
{
    ReportPage page;
    page.name = QStringLiteral("Page1");
    page.paperSizeMm = QSizeF(100, 60);
    page.marginsMm = QMarginsF(0, 0, 0, 0);
    ReportObject missing = makeObject(ObjectType::Picture, QStringLiteral("Logo"), QRectF(10, 10, 40, 30));
    // Names a file that does not exist.
    missing.picturePath = QStringLiteral("没有这个文件.png");
    page.objects << missing;
    // No picture path at all.
    ReportObject unset = makeObject(ObjectType::Picture, QStringLiteral("Empty"), QRectF(55, 10, 40, 30));
    page.objects << unset;
    ReportTemplate tpl;
    tpl.pages << page;
    Report r;
    r.setTemplate(tpl);
    // A missing file does not make prepare fail.
    QVERIFY(r.prepare(true));
    // One warning, for Logo only: a picture object without a path is not an error.
    QCOMPARE(r.prepareWarnings().size(), 1);
    QVERIFY(r.prepareWarnings()[0].contains(QStringLiteral("Logo")));

    // 150 dpi / 25.4 ≈ 5.91 px a millimetre.
    const double dpi = 150, k = dpi / 25.4;
    const QImage img = r.document().pageImage(0, dpi).convertToFormat(QImage::Format_RGB32);
    auto darkPixels = [&](const QRectF &mm) {
        int n = 0;
        // The millimetre rectangle in pixels; the loops include its bottom and right rows.
        const QRect px(qRound(mm.x() * k), qRound(mm.y() * k), qRound(mm.width() * k), qRound(mm.height() * k));
        for (int y = px.top(); y <= px.bottom(); ++y)
            for (int x = px.left(); x <= px.right(); ++x)
                n += qGray(img.pixel(x, y)) < 200;
        return n;
    };
    QVERIFY(darkPixels(QRectF(10, 10, 40, 30)) > 100); // the placeholder is drawn
    // Empty's area 55..95 x 10..40 mm shrunk by 1 mm on every side, clear of its edge pixels.
    QCOMPARE(darkPixels(QRectF(56, 11, 38, 28)), 0); // a picture object without a file stays empty
}

void tst_ReportRender::pageCountInExpressions()
{
    // 40 rows of 10 mm on A5 (see rowsOverflowOntoNewPagesWithHeaderRepeated): three pages.
    ReportPage page;
    page.paperSizeMm = ReportPage::standardSizeMm(QPageSize::A5);
    page.marginsMm = QMarginsF(10, 10, 10, 10);
    ReportBand data = band(BandType::MasterData, QStringLiteral("D"), 10, QStringLiteral("frxDBDataset2"));
    data.objects << textObject(QStringLiteral("RoomText"), QRectF(0, 0, 100, 8),
                               QStringLiteral("R[frxDBDataset2.\"房号\"]"));
    ReportBand foot = band(BandType::PageFooter, QStringLiteral("F"), 10);
    foot.objects << textObject(QStringLiteral("FootText"), QRectF(0, 0, 150, 8),
                               QStringLiteral("第[Page]页共[TotalPages]页[IIF(IsLastPage, '完', '续')]"));
    // With no title or header, 190 mm less the 10 mm footer leaves 180 mm, 18 rows a page: 18, 18
    // and 4.
    page.bands << data << foot;
    // An object on the page itself sees the same numbers.
    page.objects << textObject(QStringLiteral("Mark"), QRectF(120, 0, 60, 8),
                               QStringLiteral("[IIF(isLastPage, '合计1234', '承上')]"));
    ReportTemplate tpl;
    tpl.pages << page;
    QStringList rooms;
    for (int i = 1; i <= 40; ++i)
        rooms << QString::number(1000 + i);

    Report r;
    r.setTemplate(tpl);
    r.setDataset(QStringLiteral("frxDBDataset2"), lines(rooms));
    r.setPageCopies(2); // copies repeat a page; they do not add to the count
    QVERIFY(r.prepare(true));
    // Three report pages times two copies.
    QCOMPARE(r.pageCount(), 6);
    QVERIFY2(r.prepareWarnings().isEmpty(), qPrintable(r.prepareWarnings().join(u'\n')));
    const QString pdf = m_dir.filePath(QStringLiteral("pagecount.pdf"));
    QVERIFY(ExportPdf(r.document(), pdf));
    for (int p = 1; p <= 6; ++p) {
        // PDF pages 1 and 2 are report page 1, pages 3 and 4 report page 2, and pages 5 and 6
        // report page 3.
        const int n = (p + 1) / 2;
        const QString text = qelvo::test::PdfText(pdf, p);
        const bool last = n == 3;
        QVERIFY2(text.contains(
                     QStringLiteral("第%1页共3页%2").arg(n).arg(last ? QStringLiteral("完") : QStringLiteral("续"))),
                 qPrintable(text));
        // The page object sees the same last-page flag as the footer.
        QCOMPARE(text.contains(QStringLiteral("合计1234")), last);
        QCOMPARE(text.contains(QStringLiteral("承上")), !last);
    }

    // Prepared again without clearing (combined printing): each preparation counts its own pages.
    r.setPageCopies(1);
    // One row gives a one-page first preparation, then 40 rows append three more: four pages.
    r.setDataset(QStringLiteral("frxDBDataset2"), lines({QStringLiteral("1")}));
    r.prepare(true);
    r.setDataset(QStringLiteral("frxDBDataset2"), lines(rooms));
    r.prepare(false);
    QCOMPARE(r.pageCount(), 4);
    QVERIFY(ExportPdf(r.document(), pdf));
    // The first preparation counts only itself: page 1 of 1, and last.
    QVERIFY(qelvo::test::PdfText(pdf, 1).contains(QStringLiteral("第1页共1页完")));
    // The appended preparation starts again at page 1, with a total of 3.
    QVERIFY(qelvo::test::PdfText(pdf, 2).contains(QStringLiteral("第1页共3页续")));
    QVERIFY(qelvo::test::PdfText(pdf, 4).contains(QStringLiteral("第3页共3页完")));
}

void tst_ReportRender::blankRowsWhenTheDatasetIsEmpty()
{
    ReportTemplate tpl = receiptTemplate();
    // bands[1] is the lines band in receiptTemplate's order; the QCOMPARE guards against a change
    // to that order.
    ReportBand &data = tpl.pages[0].bands[1];
    QCOMPARE(data.type, BandType::MasterData);
    // Four blank rows.
    data.blankRows = 4;
    // Row-number label at x 170 mm, beside the existing objects.
    data.objects << textObject(QStringLiteral("RowNo"), QRectF(170, 0, 20, 6), QStringLiteral("行[Line]"));

    struct Case
    {
        QStringList rooms;
        int rowsPrinted;
    };
    // An empty dataset prints four blank rows numbered 1..4; two rows print just those two, with
    // no blank rows added.
    for (const Case &c : {Case{{}, 4}, Case{{QStringLiteral("A1"), QStringLiteral("A2")}, 2}}) {
        Report r;
        r.setTemplate(tpl);
        r.setDataset(QStringLiteral("frxDBDataset1"), header(QStringLiteral("某客户"), QStringLiteral("SK1"), 10));
        r.setDataset(QStringLiteral("frxDBDataset2"), lines(c.rooms));
        QVERIFY(r.prepare(true));
        QCOMPARE(r.pageCount(), 1);
        const QString pdf = m_dir.filePath(QStringLiteral("blankrows.pdf"));
        QVERIFY(ExportPdf(r.document(), pdf));
        const QString text = qelvo::test::PdfText(pdf, 1);
        // Numbers up to 5 are checked, so one row too many would be caught as well.
        for (int i = 1; i <= 5; ++i)
            QVERIFY2(text.contains(QStringLiteral("行%1").arg(i)) == (i <= c.rowsPrinted), qPrintable(text));
        // Blank rows carry no values: no amount, and the summary follows below them.
        if (c.rooms.isEmpty()) {
            // The first real row would show the amount 100.00.
            QVERIFY2(!text.contains(QStringLiteral("100.00")), qPrintable(text));
            QString why;
            QVERIFY2(inOrder(text, {QStringLiteral("行4"), QStringLiteral("大写：")}, &why), qPrintable(why));
        }
    }
}

void tst_ReportRender::textShrinksIntoItsCell_data()
{
    QTest::addColumn<int>("align");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    const QString room = QStringLiteral("豪华商务套房8100");
    // A label followed by 32 copies of one character, the first six replaced by other text: 37
    // characters in all.
    const QString name
        = QStringLiteral("交款单位：") + QString(32, QChar(0x5929)).replace(0, 6, QStringLiteral("北京远方国际"));
    // The same room text at three alignments in a 22 mm by 7 mm cell.
    QTest::newRow("centred room") << int(HAlign::Center) << false << room << 22.0 << 7.0;
    QTest::newRow("left room") << int(HAlign::Left) << false << room << 22.0 << 7.0;
    QTest::newRow("right room") << int(HAlign::Right) << false << room << 22.0 << 7.0;
    QTest::newRow("long customer") << int(HAlign::Left) << false << name << 120.0 << 7.0;
    // Wrapping allowed, in an 80 x 9 mm cell.
    QTest::newRow("long customer wrapping") << int(HAlign::Left) << true << name << 80.0 << 9.0;
    // 60 copies of one character in a 42 mm cell.
    QTest::newRow("very long remark in a short cell")
        << int(HAlign::Left) << false << QString(60, QChar(0x5907)) << 42.0 << 7.0;
}

void tst_ReportRender::textShrinksIntoItsCell()
{
    QFETCH(int, align);
    QFETCH(bool, wrap);
    QFETCH(QString, text);
    QFETCH(double, width);
    QFETCH(double, height);
    // The cell with a neighbour right after it, at 20 mm from the page's left edge.
    ReportObject cell = textObject(QStringLiteral("Cell"), QRectF(0, 0, width, height), text);
    cell.hAlign = HAlign(align);
    cell.wordWrap = wrap;
    cell.font.sizePt = 10;
    cell.frame.lines = FrameAll;
    cell.shrinkToFit = true;
    // The neighbour starts exactly at the cell's right edge, so any text spilling out of the cell
    // would reach into it.
    ReportObject next = textObject(QStringLiteral("Next"), QRectF(width, 0, 40, height), QStringLiteral("右邻格"));
    const QString pdf = m_dir.filePath(QStringLiteral("shrink.pdf"));
    // A 297 x 60 mm page with a 20 mm left margin and a 10 mm top margin.
    QVERIFY(exportPage(QSizeF(297, 60), QMarginsF(20, 10, 10, 10), {cell, next}, pdf));

    // Every character drawn, and drawn inside the cell (pdftotext reports the full extent of
    // a text even where a clip hides it).
    QString drawn;
    // The cell in page millimetres, the coordinates that PdfWords reports.
    const QRectF cellMm(20, 10, width, height);
    for (const qelvo::test::PdfWord &w : qelvo::test::PdfWords(pdf, 1)) {
        if (w.text == u"右邻格") {
            // The neighbour must not have moved into the cell.
            QVERIFY(w.rectMm.left() >= cellMm.right() - 0.01);
            continue;
        }
        drawn += w.text;
        // Each word must lie within the cell, to 0.01 mm across and 0.3 mm vertically.
        QVERIFY2(w.rectMm.left() >= cellMm.left() - 0.01 && w.rectMm.right() <= cellMm.right() + 0.01
                     && w.rectMm.top() >= cellMm.top() - 0.3 && w.rectMm.bottom() <= cellMm.bottom() + 0.3,
                 qPrintable(QStringLiteral("%1 at %2,%3-%4,%5 mm")
                                .arg(w.text)
                                .arg(w.rectMm.left())
                                .arg(w.rectMm.top())
                                .arg(w.rectMm.right())
                                .arg(w.rectMm.bottom())));
    }
    // pdftotext splits words at spaces, so the joined words must equal the text without its
    // spaces: no character dropped.
    QCOMPARE(drawn, QString(text).remove(u' '));
}

void tst_ReportRender::alignedTextMeetsItsEdgeInThePdf_data()
{
    QTest::addColumn<int>("align");
    QTest::addColumn<double>("sizePt");
    QTest::addColumn<QString>("text");
    // None of these texts contains a space, so each comes back from pdftotext as a single word.
    QTest::newRow("right, bill number") << int(HAlign::Right) << 10.0 << QStringLiteral("No.SK20240611000123");
    QTest::newRow("right, amount, large") << int(HAlign::Right) << 16.0 << QStringLiteral("¥1,280.50");
    QTest::newRow("right, capital amount") << int(HAlign::Right) << 9.0 << QStringLiteral("壹仟贰佰捌拾元伍角整");
    QTest::newRow("centre, title") << int(HAlign::Center) << 16.0 << QStringLiteral("Seaview-Hotel-Receipt");
    QTest::newRow("left, room") << int(HAlign::Left) << 10.0 << QStringLiteral("8101-8102-8103");
}

// The exported text is laid out for the PDF itself: right-aligned amounts end at the cell's
// edge and centred titles sit in the middle, at every size.
void tst_ReportRender::alignedTextMeetsItsEdgeInThePdf()
{
    QFETCH(int, align);
    QFETCH(double, sizePt);
    QFETCH(QString, text);
    // A fractional position and width, so any rounding to points or pixels would show as an
    // offset.
    const QRectF cellMm(20.3, 10, 97.1, 12);
    ReportObject o = textObject(QStringLiteral("Cell"), cellMm, text);
    o.hAlign = HAlign(align);
    o.vAlign = VAlign::Center;
    o.font.sizePt = sizePt;
    const QString pdf = m_dir.filePath(QStringLiteral("aligned.pdf"));
    // With no margins, page millimetres equal the cell's coordinates.
    QVERIFY(exportPage(QSizeF(150, 40), QMarginsF(0, 0, 0, 0), {o}, pdf));

    const QList<qelvo::test::PdfWord> words = qelvo::test::PdfWords(pdf, 1);
    QCOMPARE(words.size(), 1);
    const QRectF w = words[0].rectMm;
    QCOMPARE(words[0].text, text);
    const double gap = 0.5; // the padding between frame and text
    // Right alignment puts the word's right edge at 117.4 - 0.5 = 116.9 mm, centring puts its
    // centre at the cell centre of 68.85 mm, and left alignment starts it at 20.3 + 0.5 = 20.8 mm.
    const double off = align == int(HAlign::Right) ? w.right() - (cellMm.right() - gap)
        : align == int(HAlign::Center)             ? w.center().x() - cellMm.center().x()
                                                   : w.left() - (cellMm.left() + gap);
    // Within 0.1 mm at every font size.
    QVERIFY2(qAbs(off) < 0.1,
             qPrintable(QStringLiteral("%1 mm off (text %2-%3 mm)").arg(off).arg(w.left()).arg(w.right())));
}

// Parsed texts are kept between prepares; a text changed in between prints as changed.
void tst_ReportRender::textsChangedBetweenPreparesPrintAnew()
{
    Report r;
    r.setTemplate(receiptTemplate());
    r.setDataset(QStringLiteral("frxDBDataset1"), header(QStringLiteral("张三"), QStringLiteral("SK0001"), 1));
    r.setDataset(QStringLiteral("frxDBDataset2"), lines({QStringLiteral("8101")}));
    QVERIFY(r.prepare(true));
    // The pointer taken after prepare still belongs to the template used by the next prepare.
    ReportObject *customer = r.findObject(QStringLiteral("Customer"));
    QVERIFY(customer);
    // The changed label must print on page 2.
    customer->text = QStringLiteral("付款单位：[frxDBDataset1.\"客户名称\"]");
    r.setDataset(QStringLiteral("frxDBDataset1"), header(QStringLiteral("李四"), QStringLiteral("SK0002"), 2));
    // Appends page 2 for the second customer.
    QVERIFY(r.prepare(false));
    // With its bracket never closed, the text prints raw and without a warning on page 3.
    customer->text = QStringLiteral("[frxDBDataset1.\"客户名称\"");
    QVERIFY(r.prepare(false));
    // No warnings from the three preparations, the unclosed bracket included.
    QCOMPARE(r.prepareWarnings().size(), 0);
    QCOMPARE(r.pageCount(), 3);
    const QString pdf = m_dir.filePath(QStringLiteral("changed.pdf"));
    QVERIFY(ExportPdf(r.document(), pdf));
    QVERIFY2(qelvo::test::PdfText(pdf, 1).contains(QStringLiteral("客户名称：张三")),
             qPrintable(qelvo::test::PdfText(pdf, 1)));
    QVERIFY2(qelvo::test::PdfText(pdf, 2).contains(QStringLiteral("付款单位：李四")),
             qPrintable(qelvo::test::PdfText(pdf, 2)));
    QVERIFY2(qelvo::test::PdfText(pdf, 3).contains(QStringLiteral("[frxDBDataset1.\"客户名称\"")),
             qPrintable(qelvo::test::PdfText(pdf, 3)));
}

// Creates the application object and runs every private slot as a test; the moc include that
// follows is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(tst_ReportRender)
#include "tst_ReportRender.moc"
