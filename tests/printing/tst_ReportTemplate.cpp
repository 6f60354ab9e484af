/*
 * Saves and reloads report templates as XML through ReportTemplate and Report, and checks what
 * survives. A helper builds one template that sets every page, band and object property away from
 * its default. The tests save it to a temporary folder, load it back and compare it field by field
 * and then as a whole. Other cases cover hand-written XML with unknown attributes, elements and
 * values, damaged files whose error must name the file and line, a missing file, and editing a
 * loaded template in memory before saving it back. A fuzz loop damages the saved XML in six ways,
 * and each result must either load and lay out, or fail with the file named and no pages kept.
 */
#include "printing/report/Report.h"
#include "printing/report/ReportTemplate.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace qelvo::report;

namespace {

// A template that uses every kind of part and every property with a non-default value.
ReportTemplate fullTemplate()
{
    ReportTemplate t;
    ReportPage page;
    page.name = QStringLiteral("Page1");
    // The paper is wider than it is high and the orientation is Landscape, so the round-trip test
    // can check that pageSizeMm() swaps the sides to 93 x 241.
    page.paperSizeMm = QSizeF(241, 93);
    page.orientation = Orientation::Landscape;
    // The four sides differ and three of them are fractional, so a side that is swapped or rounded
    // on save shows up in the comparison.
    page.marginsMm = QMarginsF(5, 6.5, 7, 8.25);
    // A non-ASCII printer name checks that the text encoding survives the file.
    page.printerName = QStringLiteral("前台票据打印机");
    // A negative component checks that signed offsets are written and read back as they are.
    page.printOffsetMm = QPointF(-1.5, 2.25);
    page.copies = 3;
    // This path is relative; relativePicturesResolveAgainstTheTemplateFolder resolves it against
    // the folder of the loaded file.
    page.backgroundPicture = QStringLiteral("bg/收据.png");

    ReportBand title;
    title.type = BandType::ReportTitle;
    title.name = QStringLiteral("ReportTitle1");
    title.heightMm = 15.5;
    ReportObject t1 = makeObject(ObjectType::Text, QStringLiteral("Title"), QRectF(10, 1, 120.5, 8));
    t1.visible = false;
    t1.font = ReportFont{QStringLiteral("AR PL UMing CN"), 16.5, true, true, true, QColor(200, 0, 0)};
    t1.hAlign = HAlign::Center;
    t1.vAlign = VAlign::Bottom;
    t1.wordWrap = false;
    // The frame sides are a bit mask; setting only two sides checks that the exact combination is
    // kept, not just "some frame".
    t1.frame = ReportFrame{FrameLeft | FrameBottom, 1.25, QColor(0, 0, 255)};
    // The alpha of 128 must survive: the round trip compares against QColor(255, 255, 0, 128).
    t1.fill = QColor(255, 255, 0, 128);
    // Leading/trailing blanks, a line break, markup characters and an expression survive.
    t1.text = QStringLiteral("  收款收据 <&> \"x\" 'y'\n第二行 [frxDBDataset1.\"单据编号\"]  ");
    title.objects << t1;

    ReportBand header;
    header.type = BandType::PageHeader;
    header.name = QStringLiteral("PageHeader1");
    header.heightMm = 7;
    // The line has zero height, and its frame width is then changed on the element just appended,
    // through last().
    header.objects << makeObject(ObjectType::Line, QStringLiteral("Line1"), QRectF(0, 6.5, 200, 0));
    header.objects.last().frame.widthPt = 2;

    ReportBand data;
    data.type = BandType::MasterData;
    data.name = QStringLiteral("MasterData1");
    data.heightMm = 6;
    // The same dataset name is registered in the fuzz test, with a field matching the one in
    // Memo1's text below.
    data.datasetName = QStringLiteral("frxDBDataset2");
    ReportObject cell = makeObject(ObjectType::Text, QStringLiteral("Memo1"), QRectF(0, 0, 30, 6));
    cell.text = QStringLiteral("[<frxDBDataset2.\"房号\">]");
    cell.hAlign = HAlign::Justify;
    cell.vAlign = VAlign::Center;
    cell.shrinkToFit = true;
    data.objects << cell;
    data.blankRows = 6;
    ReportObject pic = makeObject(ObjectType::Picture, QStringLiteral("Picture1"), QRectF(31, 0, 10, 6));
    // The path is absolute, so resolvePath must return it unchanged.
    pic.picturePath = QStringLiteral("/abs/logo.png");
    pic.keepAspectRatio = false;
    data.objects << pic;

    ReportBand footer;
    footer.type = BandType::PageFooter;
    footer.name = QStringLiteral("PageFooter1");
    footer.heightMm = 5;
    // The footer is hidden; the round trip reads it back as bands[3].
    footer.visible = false;
    ReportBand summary;
    summary.type = BandType::Summary;
    summary.name = QStringLiteral("ReportSummary1");
    summary.heightMm = 12;
    ReportObject bc = makeObject(ObjectType::Barcode, QStringLiteral("Barcode1"), QRectF(1, 1, 60, 10));
    bc.text = QStringLiteral("[frxDBDataset1.\"单据编号\"]");
    bc.barcodeType = QStringLiteral("QRCode");
    bc.showBarcodeText = false;
    summary.objects << bc;

    // The band order fixes the indices used by the tests: bands[2] is the MasterData band holding
    // Memo1 and Picture1, which is why Memo1's reference is {0, 2, 0}.
    page.bands << title << header << data << footer << summary;
    // This object sits on the page itself, not in a band, so findObjectRef reports band -1 for it.
    ReportObject rect = makeObject(ObjectType::Rectangle, QStringLiteral("Shape1"), QRectF(0, 0, 221, 70));
    rect.frame.color = QColor(10, 20, 30);
    page.objects << rect;
    t.pages << page;

    // The second page keeps every default except the standard A5 size, so a page with default
    // values must round trip as well.
    ReportPage second;
    second.name = QStringLiteral("Page2");
    second.paperSizeMm = ReportPage::standardSizeMm(QPageSize::A5);
    t.pages << second;
    return t;
}

} // namespace

// QtTest runs each private slot as one test; a slot named X_data supplies the table rows for slot
// X.
class tst_ReportTemplate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripKeepsEveryProperty();
    void relativePicturesResolveAgainstTheTemplateFolder();
    void unknownPartsAreSkippedWithWarnings();
    void damagedFilesNameFileAndLine_data();
    void damagedFilesNameFileAndLine();
    void missingFileIsAnError();
    void editingInMemoryAndSavingBack();
    void randomlyDamagedTemplatesNeverCrash();
};

void tst_ReportTemplate::roundTripKeepsEveryProperty()
{
    QTemporaryDir dir;
    // The non-ASCII file name checks that saving and loading handle such paths.
    const QString path = dir.filePath(QStringLiteral("样式1.qrt"));
    ReportTemplate original = fullTemplate();
    QString error;
    QVERIFY2(original.saveFile(path, &error), qPrintable(error));

    ReportTemplate loaded;
    QStringList warnings;
    QVERIFY2(loaded.loadFile(path, &error, &warnings), qPrintable(error));
    // Any warning means the writer produced something the reader does not know, so the warning
    // list must be empty.
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    QCOMPARE(loaded.pages.size(), 2);
    // Field-by-field first, so a failure says which property was lost.
    const ReportPage &p = loaded.pages[0];
    const ReportPage &o = original.pages[0];
    QCOMPARE(p.paperSizeMm, o.paperSizeMm);
    QCOMPARE(p.orientation, Orientation::Landscape);
    // The stored paper size stays 241 x 93, while the size reported for Landscape is swapped.
    QCOMPARE(p.pageSizeMm(), QSizeF(93, 241));
    QCOMPARE(p.marginsMm, o.marginsMm);
    QCOMPARE(p.printerName, o.printerName);
    QCOMPARE(p.printOffsetMm, o.printOffsetMm);
    QCOMPARE(p.copies, 3);
    QCOMPARE(p.backgroundPicture, o.backgroundPicture);
    QCOMPARE(p.bands.size(), 5);
    const ReportObject &title = p.bands[0].objects[0];
    QCOMPARE(title.text, o.bands[0].objects[0].text);
    QVERIFY(title.font == o.bands[0].objects[0].font);
    QVERIFY(title.frame == o.bands[0].objects[0].frame);
    QCOMPARE(title.fill, QColor(255, 255, 0, 128));
    QCOMPARE(title.visible, false);
    QCOMPARE(p.bands[2].datasetName, QStringLiteral("frxDBDataset2"));
    QCOMPARE(p.bands[2].blankRows, 6);
    QCOMPARE(p.bands[2].objects[0].shrinkToFit, true);
    // Memo1 has shrinkToFit set; the title must still read back false, so one object's flag cannot
    // leak into another.
    QCOMPARE(title.shrinkToFit, false);
    QCOMPARE(p.bands[3].visible, false);
    // The whole-template comparison also catches properties that the field checks above do not
    // name.
    QVERIFY(loaded == original);

    // Saving what was loaded gives the same bytes: nothing drifts on repeated saves.
    QCOMPARE(loaded.toXml(), original.toXml());
    // The root element carries format version 1.
    QVERIFY(original.toXml().contains("<report version=\"1\""));
}

void tst_ReportTemplate::relativePicturesResolveAgainstTheTemplateFolder()
{
    QTemporaryDir dir;
    // The template is saved one folder down, so the relative paths below must resolve against
    // Print, not against the temporary folder.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Print")));
    const QString path = dir.filePath(QStringLiteral("Print/a.qrt"));
    ReportTemplate t = fullTemplate();
    QVERIFY(t.saveFile(path));
    ReportTemplate loaded;
    QVERIFY(loaded.loadFile(path));
    QCOMPARE(loaded.resolvePath(QStringLiteral("bg/收据.png")), dir.filePath(QStringLiteral("Print/bg/收据.png")));
    // A ".." segment is folded away: dir/Print/../x.png comes back as dir/x.png.
    QCOMPARE(loaded.resolvePath(QStringLiteral("../x.png")), dir.filePath(QStringLiteral("x.png")));
    QCOMPARE(loaded.resolvePath(QStringLiteral("/abs/logo.png")), QStringLiteral("/abs/logo.png"));
}

void tst_ReportTemplate::unknownPartsAreSkippedWithWarnings()
{
    // The trailing comments give each element's line number; the warnings must name these lines.
    const QByteArray xml
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<report version=\"7\" flavour=\"x\">\n" // 2
          "<page name=\"P\" paperWidth=\"241\" paperHeight=\"93\" colour=\"red\">\n" // 3
          "<band type=\"masterData\" name=\"B\" height=\"abc\" dataset=\"frxDBDataset2\">\n" // 4
          "<text name=\"T1\" x=\"1\" y=\"2\" width=\"30\" height=\"5\" glow=\"1\">A<b>bold</b>B</text>\n" // 5
          "<checkbox name=\"C1\" x=\"0\" y=\"0\" width=\"5\" height=\"5\"/>\n" // 6
          "</band>\n"
          "<script>begin end.</script>\n" // 8
          "<text name=\"T2\" x=\"1\" y=\"2\" width=\"30\" height=\"5\" hAlign=\"middle\">ok</text>\n" // 9
          "</page>\n"
          "</report>\n";
    ReportTemplate t;
    QString error;
    QStringList warnings;
    // loadData takes the bytes plus a file name, and that name is used in every message.
    QVERIFY2(t.loadData(xml, QStringLiteral("odd.qrt"), &error, &warnings), qPrintable(error));
    const QString all = warnings.join(u'\n');
    // Everything known is there.
    QCOMPARE(t.pages.size(), 1);
    QCOMPARE(t.pages[0].paperSizeMm, QSizeF(241, 93));
    QCOMPARE(t.pages[0].bands.size(), 1);
    // "abc" cannot be read as a height, so the band keeps its default of 10 mm, and a warning is
    // issued instead of failing the load.
    QCOMPARE(t.pages[0].bands[0].heightMm, 10.0); // unreadable value: default kept
    QCOMPARE(t.pages[0].bands[0].objects.size(), 1);
    // "A<b>bold</b>B" reads back as "AB": the unknown child element is dropped with its content,
    // and the text on either side is kept.
    QCOMPARE(t.pages[0].bands[0].objects[0].text, QStringLiteral("AB"));
    QCOMPARE(t.pages[0].objects.size(), 1);
    // "middle" is not a known alignment, so the object keeps Left.
    QCOMPARE(t.pages[0].objects[0].hAlign, HAlign::Left);
    // ... and every skipped part is reported with file and line.
    for (const char *needle :
         {"flavour", "colour", "height", "abc", "glow", "<b>", "<checkbox>", "<script>", "middle", "版本 7"})
        QVERIFY2(all.contains(QString::fromUtf8(needle)), needle);
    QVERIFY2(all.contains(QStringLiteral("“odd.qrt”第 6 行")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("第 8 行")), qPrintable(all));
    // Every warning, not only some of them, has to name the file.
    for (const QString &w : warnings)
        QVERIFY2(w.contains(QStringLiteral("odd.qrt")), qPrintable(w));
}

void tst_ReportTemplate::damagedFilesNameFileAndLine_data()
{
    // Each row gives a broken document and the line that the error message must name.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("line");

    QTest::newRow("unclosed element") << QByteArray(
        "<report version=\"1\">\n<page>\n<band type=\"summary\">\n</page>\n</report>")
                                      << 4;
    QTest::newRow("truncated") << QByteArray("<report version=\"1\">\n<page name=\"a\"\n") << 3;
    QTest::newRow("bad attribute quoting")
        << QByteArray("<report version=\"1\">\n\n<page name=a>\n</page></report>") << 3;
    QTest::newRow("wrong root") << QByteArray("<?xml version=\"1.0\"?>\n<html><body/></html>") << 2;
    QTest::newRow("empty") << QByteArray() << 1;
    // A second element after the closed root is an error on the line where it starts.
    QTest::newRow("junk after root") << QByteArray("<report version=\"1\"></report>\n<more/>") << 2;
}

void tst_ReportTemplate::damagedFilesNameFileAndLine()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("坏文件.qrt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(xml);
    f.close();

    // Starting from a saved full template gives the object pages and a file name, so the failed
    // load below must visibly clear both.
    ReportTemplate t = fullTemplate();
    QVERIFY(t.saveFile(dir.filePath(QStringLiteral("good.qrt"))));
    QString error;
    QVERIFY(!t.loadFile(path, &error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("第 %1 行").arg(line)), qPrintable(error));
    QVERIFY(t.pages.isEmpty()); // never half a template
    QVERIFY(t.fileName().isEmpty());
    // With the file name cleared, a save with no path has nowhere to write and must fail.
    QVERIFY(!t.saveFile()); // nothing to save over
}

void tst_ReportTemplate::missingFileIsAnError()
{
    Report r;
    QString error;
    // A path that does not exist must fail with the path quoted, and preparing afterwards must
    // produce no pages.
    QVERIFY(!r.loadFromFile(QStringLiteral("/nonexistent/Print/无.qrt"), &error));
    QVERIFY2(error.contains(QStringLiteral("/nonexistent/Print/无.qrt")), qPrintable(error));
    QVERIFY(!r.prepare(true));
    QCOMPARE(r.pageCount(), 0);
}

void tst_ReportTemplate::editingInMemoryAndSavingBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edit.qrt"));
    QVERIFY(fullTemplate().saveFile(path));

    Report r;
    QVERIFY(r.loadFromFile(path));
    // findObject returns a pointer into the loaded template, and names are matched exactly,
    // including case.
    ReportObject *title = r.findObject(QStringLiteral("Title"));
    QVERIFY(title);
    QCOMPARE(title->visible, false);
    QVERIFY(!r.findObject(QStringLiteral("title"))); // names are exact
    QVERIFY(!r.findObject(QStringLiteral("Nothing")));

    ReportTemplate &t = r.reportTemplate();
    const ObjectRef ref = t.findObjectRef(QStringLiteral("Memo1"));
    // The three numbers are read here as page, band (-1 for objects placed on the page itself) and
    // index within that list.
    QCOMPARE(ref, (ObjectRef{0, 2, 0}));
    // The object is changed through the returned pointer, so the edit lands in r's template, which
    // is saved below.
    t.object(ref)->geometry.moveTo(5, 1);
    QCOMPARE(t.findObjectRef(QStringLiteral("Shape1")), (ObjectRef{0, -1, 0}));
    QVERIFY(t.removeObject(t.findObjectRef(QStringLiteral("Picture1"))));
    // There is no band 9, so removal reports false instead of touching anything.
    QVERIFY(!t.removeObject(ObjectRef{0, 9, 0}));
    // Memo1 is already taken, and the test expects Memo2 as the first free name.
    const QString name = t.uniqueName(QStringLiteral("Memo"));
    QCOMPARE(name, QStringLiteral("Memo2"));
    t.pages[0].bands[2].objects << makeObject(ObjectType::Text, name, QRectF(40, 0, 20, 6));
    // setPageCopies applies to every page: 0 is stored as 1 on the second page too, and the final
    // 4 reaches both pages in the reloaded file.
    r.setPageCopies(2);
    r.setPageCopies(0); // below 1 counts as 1
    QCOMPARE(t.pages[1].copies, 1);
    r.setPageCopies(4);
    // With no path given, saveToFile writes back to the file the report was loaded from.
    QVERIFY(r.saveToFile());

    ReportTemplate again;
    QVERIFY(again.loadFile(path));
    QCOMPARE(again.findObject(QStringLiteral("Memo1"))->geometry.topLeft(), QPointF(5, 1));
    QVERIFY(!again.findObject(QStringLiteral("Picture1")));
    QVERIFY(again.findObject(QStringLiteral("Memo2")));
    QCOMPARE(again.pages[0].copies, 4);
    QCOMPARE(again.pages[1].copies, 4);
}

void tst_ReportTemplate::randomlyDamagedTemplatesNeverCrash()
{
    const QByteArray good = fullTemplate().toXml();
    // A fixed seed makes the same 420 damaged documents on every run, so a failure can be
    // repeated.
    QRandomGenerator rng(20240611);
    int loaded = 0, failed = 0;
    // i % 6 cycles through the six kinds of damage, 70 documents of each.
    for (int i = 0; i < 420; ++i) {
        QByteArray bad = good;
        switch (i % 6) {
        case 0: // truncate
            // The cut point is below the full size, so some of the end is always lost.
            bad.truncate(rng.bounded(int(bad.size())));
            break;
        case 1: // flip bytes
            for (int k = 0, n = 1 + rng.bounded(12); k < n; ++k)
                bad[rng.bounded(int(bad.size()))] = char(rng.bounded(256));
            break;
        case 2: { // drop a tag
            // indexOf returns -1 when no '<' follows the random start, and then nothing is
            // dropped; a tag with no closing '>' is removed up to the end.
            const int start = int(bad.indexOf('<', rng.bounded(int(bad.size()))));
            if (start >= 0) {
                const int end = int(bad.indexOf('>', start));
                bad.remove(start, end < 0 ? bad.size() - start : end - start + 1);
            }
            break;
        }
        case 3: { // duplicate a random slice somewhere else
            // mid clips a slice that runs past the end, so len only caps the inserted size at 199
            // bytes.
            const int from = rng.bounded(int(bad.size()));
            const int len = rng.bounded(200);
            bad.insert(rng.bounded(int(bad.size())), bad.mid(from, len));
            break;
        }
        case 4: { // garble attribute values with printable junk
            for (int k = 0, n = 1 + rng.bounded(4); k < n; ++k) {
                const int at = int(bad.indexOf("=\"", rng.bounded(int(bad.size()))));
                if (at < 0)
                    continue;
                const int end = int(bad.indexOf('"', at + 2));
                QByteArray junk;
                for (int j = 0, len = rng.bounded(8); j < len; ++j)
                    junk += "-0123456789.eE,abcxyz#nanINF"[rng.bounded(28)];
                bad.replace(at + 2, end - at - 2, junk);
            }
            break;
        }
        default: { // drop whole lines (whole objects, or half of a band)
            // Removing 1 to 3 lines, while always keeping at least one, can split an element
            // across what remains.
            QList<QByteArray> lines = bad.split('\n');
            for (int k = 0, n = 1 + rng.bounded(3); k < n && lines.size() > 1; ++k)
                lines.removeAt(rng.bounded(int(lines.size())));
            bad = lines.join('\n');
            break;
        }
        }
        ReportTemplate t;
        QString error;
        QStringList warnings;
        if (t.loadData(bad, QStringLiteral("fuzz.qrt"), &error, &warnings)) {
            ++loaded;
            // Whatever loads must also lay out.
            Report r;
            // The dataset supplies the field used by Memo1 with two rows, so a template that loads
            // is laid out with real data.
            r.setTemplate(t);
            r.setDataset(QStringLiteral("frxDBDataset2"),
                         ReportDataset({QStringLiteral("房号")}, {{QStringLiteral("101")}, {QStringLiteral("102")}}));
            r.prepare(true);
            // The number of laid-out pages must stay within a bound proportional to the template's
            // page count.
            QVERIFY(r.pageCount() <= 999 * t.pages.size() * 4);
        } else {
            ++failed;
            // A failed load must name the file and keep no pages.
            QVERIFY2(error.contains(QStringLiteral("fuzz.qrt")), qPrintable(error));
            QVERIFY(t.pages.isEmpty());
        }
    }
    // Both paths were really taken.
    QVERIFY(loaded > 20);
    QVERIFY(failed > 20);
}

// QTEST_MAIN creates the application object and runs every slot; the moc file is included because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_ReportTemplate)
#include "tst_ReportTemplate.moc"
