/*
 * Checks the list export at three levels: the pure formatting helpers (column widths, header and
 * CSV lines, text-format captions, sheet counts, free file names), then ExportRows writing
 * workbooks and CSV files from an in-memory list, then ExportListToSpreadsheet driving real views.
 * For the views, message boxes, file dialogs and the desktop's URL handler are stubbed. Workbooks
 * are checked by reading them back: readZip unpacks the zip container, and readWorkbook parses the
 * workbook, each numbered sheet and the styles part into Sheet, Cell and CellStyle values that
 * tests query by cell reference. MemoryList feeds rows through a CallbackRowSource, and most tests
 * run inside a DataFolderFixture whose folder holds the Tmp directory where exports land.
 */
#include "TestSupport.h"

#include "lists/Export.h"
#include "lists/SqlListModel.h"
#include "lists/ui/ExportListToSpreadsheet.h"
#include "lists/ui/ListView.h"
#include "store/ProgramFolder.h"
#include "widgets/ProgressWindow.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QXmlStreamReader>
#include <QtTest>

#include <zlib.h>

#include <sys/stat.h>

using namespace qelvo;

namespace {

// --- reading the workbook back: a small reader for the zip container

quint32 le32(const QByteArray &b, qsizetype at)
{
    // Assembles a little-endian 32-bit value from four bytes at offset at. There is no bounds
    // check, so the caller must keep at + 4 within the array.
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray &b, qsizetype at)
{
    // Same as le32 but for two bytes, as the zip format stores its lengths and counts
    // little-endian.
    const auto *p = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

QByteArray inflateRaw(const QByteArray &data, qsizetype size)
{
    // The output buffer is sized to the uncompressed size taken from the zip directory, so a
    // single inflate call with Z_FINISH can complete the whole entry.
    QByteArray out(size, Qt::Uninitialized);
    z_stream s{};
    // Negative window bits select raw deflate data with no zlib header, which is how zip entries
    // store compressed data.
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
        return {};
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    const int rc = inflate(&s, Z_FINISH);
    inflateEnd(&s);
    // Any result other than a finished stream (truncated input, or output larger than the stated
    // size) yields an empty array rather than partial data.
    return rc == Z_STREAM_END ? out : QByteArray();
}

// name -> contents of every entry of a zip file
QHash<QString, QByteArray> readZip(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray z = f.readAll();
    // The end record is at least 22 bytes long, so the scan starts at the last position where it
    // can begin and walks backwards past any trailing archive comment.
    qsizetype eocd = z.size() - 22;
    while (eocd >= 0 && le32(z, eocd) != 0x06054b50)
        --eocd;
    // No end record found means the file is not a readable zip; an empty hash makes every later
    // lookup return empty parts.
    if (eocd < 0)
        return {};
    // In the end record, offset 10 holds the total entry count and offset 16 holds where the
    // central directory starts.
    const int count = le16(z, eocd + 10);
    qsizetype at = le32(z, eocd + 16);
    QHash<QString, QByteArray> entries;
    // Stops early if a central directory header signature is missing, so a damaged directory gives
    // fewer entries instead of reading garbage.
    for (int i = 0; i < count && le32(z, at) == 0x02014b50; ++i) {
        const int method = le16(z, at + 10);
        const quint32 packed = le32(z, at + 20);
        const quint32 size = le32(z, at + 24);
        const int nameLen = le16(z, at + 28);
        const int extraLen = le16(z, at + 30);
        const int commentLen = le16(z, at + 32);
        const quint32 local = le32(z, at + 42);
        const QString name = QString::fromUtf8(z.mid(at + 46, nameLen));
        // The data starts after the 30-byte local header plus the name and extra lengths stored in
        // that local header, which may differ from the central directory's copies.
        const qsizetype data = local + 30 + le16(z, local + 26) + le16(z, local + 28);
        const QByteArray raw = z.mid(data, packed);
        // Method 0 is stored (uncompressed) data; every other method is treated as deflate.
        entries.insert(name, method == 0 ? raw : inflateRaw(raw, size));
        // Moves to the next central directory header: 46 fixed bytes followed by the
        // variable-length name, extra field and comment.
        at += 46 + nameLen + extraLen + commentLen;
    }
    return entries;
}

// One parsed worksheet cell: its concatenated text, whether the file typed it as a string, and its
// index into the cellXfs style list.
struct Cell
{
    QString text;
    bool isString = false;
    int style = 0;
};

struct Sheet
{
    // Keyed by the cell's own reference attribute, so a cell written without one is stored under
    // an empty key.
    QHash<QString, Cell> cells; // "A1" -> cell
    QList<QPair<int, double>> widths; // column -> width
    // Holds the r attribute of the last row element seen, which is the last row number when rows
    // are written in order.
    int lastRow = 0;
};

Sheet parseSheet(const QByteArray &xml)
{
    Sheet sheet;
    QXmlStreamReader r(xml);
    QString ref;
    Cell cell;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto a = r.attributes();
            if (r.name() == QLatin1String("col")) {
                // A col element covers a range of columns; each column in min..max gets its own
                // entry, so the widths list has one pair per column.
                for (int c = a.value("min").toInt(); c <= a.value("max").toInt(); ++c)
                    sheet.widths << qMakePair(c, a.value("width").toDouble());
            } else if (r.name() == QLatin1String("row")) {
                sheet.lastRow = a.value("r").toInt();
            } else if (r.name() == QLatin1String("c")) {
                ref = a.value("r").toString();
                // Starts a fresh cell so that text from the previous cell does not carry over.
                cell = Cell();
                cell.style = a.value("s").toInt();
                // Inline, shared and formula-string cell types all count as strings; a cell with
                // no t attribute is numeric.
                cell.isString = a.value("t") == QLatin1String("inlineStr") || a.value("t") == QLatin1String("s")
                    || a.value("t") == QLatin1String("str");
            } else if (r.name() == QLatin1String("t") || r.name() == QLatin1String("v")) {
                // Appends rather than assigns, so rich text split over several t elements is
                // joined into one string.
                cell.text += r.readElementText();
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("c")) {
            // The cell is only stored when its closing tag is seen, after all its text has been
            // collected.
            sheet.cells.insert(ref, cell);
        }
    }
    return sheet;
}

// The few formatting facts the tests assert on, decoded from one cellXfs entry and the fill and
// border it refers to by index.
struct CellStyle
{
    bool textFormat = false;
    bool centred = false;
    bool greyFill = false;
    bool thinBorder = false;
};

QList<CellStyle> parseStyles(const QByteArray &xml)
{
    // Per-index flags for the fills and borders sections, in file order, so that xf entries can
    // look them up by fillId and borderId.
    QList<bool> grey, thin;
    QList<CellStyle> styles;
    QXmlStreamReader r(xml);
    QString section;
    while (!r.atEnd()) {
        r.readNext();
        // Clearing the section at the end of each tracked block keeps xf elements of other blocks,
        // such as cellStyleXfs, from being taken as cell formats.
        if (r.isEndElement()
            && (r.name() == QLatin1String("fills") || r.name() == QLatin1String("borders")
                || r.name() == QLatin1String("cellXfs")))
            section.clear();
        if (!r.isStartElement())
            continue;
        const auto a = r.attributes();
        const QString n = r.name().toString();
        if (n == "fills" || n == "borders" || n == "cellXfs")
            section = n;
        else if (section == "fills" && n == "fill")
            grey << false;
        else if (section == "fills" && n == "fgColor")
            grey.last() = a.value("rgb").toString().endsWith("808080");
        else if (section == "borders" && n == "border")
            thin << false;
        else if (section == "borders" && a.value("style") == QLatin1String("thin"))
            thin.last() = true;
        else if (section == "cellXfs" && n == "xf") {
            CellStyle s;
            // A text-format cell style is recognised by number format id 49 and nothing else.
            s.textFormat = a.value("numFmtId").toInt() == 49;
            // value() returns false for an index out of range, so a missing fill or border reads
            // as not grey and not thin.
            s.greyFill = grey.value(a.value("fillId").toInt());
            s.thinBorder = thin.value(a.value("borderId").toInt());
            styles << s;
        } else if (section == "cellXfs" && n == "alignment") {
            // alignment is a child of the xf just appended, so it updates the last style instead
            // of adding one.
            styles.last().centred = a.value("horizontal") == QLatin1String("center");
        }
    }
    return styles;
}

// Everything read back from one exported workbook: sheet names in workbook order, their parsed
// sheets at matching indices, and the shared style list.
struct Workbook
{
    QStringList sheetNames;
    QList<Sheet> sheets;
    QList<CellStyle> styles;
    // A reference with no cell falls back to style 0, and a style index past the list gives a
    // default CellStyle with every flag false.
    CellStyle style(const Sheet &s, const QString &ref) const { return styles.value(s.cells.value(ref).style); }
};

Workbook readWorkbook(const QString &path)
{
    const QHash<QString, QByteArray> zip = readZip(path);
    Workbook book;
    QXmlStreamReader r(zip.value("xl/workbook.xml"));
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("sheet"))
            book.sheetNames << r.attributes().value("name").toString();
    }
    // Sheets are loaded as sheet1.xml, sheet2.xml and so on by position, which matches the
    // export's naming as long as workbook order follows file numbering.
    for (int i = 1; i <= book.sheetNames.size(); ++i)
        book.sheets << parseSheet(zip.value(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i)));
    book.styles = parseStyles(zip.value("xl/styles.xml"));
    return book;
}

// Reads one row's texts from column A onwards; missing cells give empty strings. Columns are built
// as single letters, so this covers at most 26 columns.
QStringList rowTexts(const Sheet &s, int row, int columns)
{
    QStringList t;
    for (int c = 0; c < columns; ++c)
        t << s.cells.value(QString(QChar('A' + c)) + QString::number(row)).text;
    return t;
}

// --- a list in memory

struct MemoryList
{
    // Captions with pixel widths, as the export receives them from a list view.
    QList<ExportColumn> columns;
    QList<QStringList> rows;
    // Indices of checked rows; an empty set means no check boxes are in use and every row is
    // exported.
    QSet<int> checked;
    // Owned here because ExportRequest only holds a raw pointer to it; the list must outlive any
    // export that uses the request.
    std::unique_ptr<CallbackRowSource> source;

    ExportRequest request()
    {
        // The callbacks capture this, so the MemoryList must not be moved or copied after calling
        // request. Each call also replaces the source, leaving requests made earlier with a
        // dangling pointer.
        source = std::make_unique<CallbackRowSource>(
            int(rows.size()), [this](int r) { return rows[r]; }, [this](int r) { return checked.contains(r); });
        ExportRequest q;
        q.columns = columns;
        q.rowCount = int(rows.size());
        // Checked mode is switched on only when at least one row is checked, which is how the
        // export learns to skip unchecked rows.
        q.checkedMode = !checked.isEmpty();
        q.rows = source.get();
        return q;
    }
};

MemoryList sampleList(int rowCount)
{
    MemoryList l;
    // A text-format caption, a numeric one and a zero-width one, so a single list exercises text
    // typing, number typing and the minimum column width.
    l.columns = {{"单据编号", 120}, {"房费", 80}, {"客户名称", 0}};
    // Row i gets a five-digit zero-padded code, i times 10.5 and a numbered customer name; for i =
    // 1 that is 00001, 10.5 and 客户1.
    for (int i = 1; i <= rowCount; ++i)
        l.rows << QStringList{QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')), QString::number(i * 10.5),
                              QStringLiteral("客户%1").arg(i)};
    return l;
}

// All group and other permission bits: a file is private to its owner when its permissions masked
// with these are empty.
constexpr QFileDevice::Permissions kAnyoneElse = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A umask that lets everybody read new files, so that only the export's own care keeps them private.
struct OpenUmask
{
    // 022 lets group and others read newly created files, so a private result can only come from
    // the export restricting the file itself; the old mask is restored when the guard goes out of
    // scope.
    mode_t old = ::umask(022);
    ~OpenUmask() { ::umask(old); }
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString errorLogText()
{
    // Today's error log under the program folder, named by the current date.
    const QByteArray raw = readFile(ProgramPath("ErrorLog/" + QDate::currentDate().toString("yyyy-MM-dd") + ".txt"));
    if (raw.size() < 2)
        return {};
    // Skips the first two bytes and decodes the rest as UTF-16 code units; a file shorter than two
    // bytes gives an empty string.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData() + 2), (raw.size() - 2) / 2);
}

} // namespace

// Receives what the export hands to the desktop.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Registering a handler for the file scheme routes QDesktopServices::openUrl on local files to
    // open() instead of an outside program, which lets tests see what the export tried to open.
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // Removes the handler so later tests see the platform's own behaviour again.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

class tst_Export : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatPieces();
    void textFormatCaptions_data();
    void textFormatCaptions();
    void csvLines_data();
    void csvLines();
    void sheetCount_data();
    void sheetCount();
    void freeFileName();

    void workbookLayout();
    void workbookSplitsAtRowLimit_data();
    void workbookSplitsAtRowLimit();
    void checkedRowsOnly();
    void emptyListWritesNothing();
    void csvFile();
    void fallsBackToCsvWhenWorkbookCannotBeWritten();
    void reportsFailureWhenNothingCanBeWritten();

    void exportsListAsDisplayed();
    void exportsItemModelList();
    void withoutProgramAsksWhereToKeepIt_data();
    void withoutProgramAsksWhereToKeepIt();
};

void tst_Export::formatPieces()
{
    // Widths are pixels divided by ten, rounded down, plus four characters: 120 gives 12 + 4 = 16,
    // 0 gives 4 and 79 gives 7 + 4 = 11.
    QCOMPARE(SpreadsheetColumnWidth(120), 16);
    QCOMPARE(SpreadsheetColumnWidth(0), 4);
    QCOMPARE(SpreadsheetColumnWidth(79), 11);
    // A first caption of exactly ID comes out bracketed; each caption is followed by the
    // separator, the last one included.
    QCOMPARE(ExportHeaderLine({{"ID", 10}, {"名称", 10}}, QLatin1Char(',')), QStringLiteral("[ID],名称,"));
    // Neither Id in first place nor ID in second place is bracketed.
    QCOMPARE(ExportHeaderLine({{"Id", 10}, {"ID", 10}}, QLatin1Char('\t')), QStringLiteral("Id\tID\t"));
    QCOMPARE(ExcelStageText(), QStringLiteral("正在处理Excel，请稍候......"));
}

void tst_Export::textFormatCaptions_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("text");
    // Captions whose columns are written as text, so codes, dates, phone numbers and notes keep
    // leading zeros and exact characters.
    for (const char *c : {"单据编号", "收款日期", "联系电话", "客户名称", "入住时间", "备注", "条码", "规格型号",
                          "说明", "摘要", "描述", "属性"})
        QTest::newRow(c) << QString::fromUtf8(c) << true;
    // Quantity, price, amount and ID captions are not text columns, so numbers in them may be
    // typed as numbers.
    for (const char *c : {"房费", "数量", "单价", "ID", "金额"})
        QTest::newRow(c) << QString::fromUtf8(c) << false;
}

void tst_Export::textFormatCaptions()
{
    QFETCH(QString, caption);
    QFETCH(bool, text);
    QCOMPARE(IsTextFormatCaption(caption), text);
}

void tst_Export::csvLines_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("line");
    // Every cell is quoted and followed by a comma, the last one included.
    QTest::newRow("plain") << QStringList{"a", "b"} << "\"a\",\"b\",";
    QTest::newRow("one quote") << QStringList{"\""} << "\"\"\"\",";
    QTest::newRow("empty") << QStringList{""} << "\"\",";
    QTest::newRow("comma kept inside quotes") << QStringList{"1,5", "x"} << "\"1,5\",\"x\",";
    // A CR LF pair becomes two spaces and a lone LF becomes one, so each record stays on one line.
    QTest::newRow("line breaks") << QStringList{"a\r\nb", "c\nd"} << "\"a  b\",\"c d\",";
    // Embedded quotes are doubled inside the quoted cell.
    QTest::newRow("quoted word") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\",";
}

void tst_Export::csvLines()
{
    QFETCH(QStringList, cells);
    QFETCH(QString, line);
    QCOMPARE(CsvDataLine(cells), line);
}

void tst_Export::sheetCount_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("sheets");
    // The limit includes the header row: 65535 data rows plus the header fill 65536 exactly, while
    // one more row needs a second sheet.
    QTest::newRow("65535 rows, old limit") << 65535 << 65536 << 1;
    QTest::newRow("65536 rows, old limit") << 65536 << 65536 << 2;
    QTest::newRow("new limit") << 1048575 << 1048576 << 1;
    QTest::newRow("one row") << 1 << 4 << 1;
    // With a limit of 4 each sheet holds 3 data rows, so 4 rows need two sheets.
    QTest::newRow("header fills") << 4 << 4 << 2;
}

void tst_Export::sheetCount()
{
    QFETCH(int, rows);
    QFETCH(int, limit);
    QFETCH(int, sheets);
    QCOMPARE(ExportSheetCount(rows, limit), sheets);
}

void tst_Export::freeFileName()
{
    QTemporaryDir dir;
    // With nothing in the folder, the plain base name is used.
    QCOMPARE(FreeExportFileName(dir.path(), "导出数据", "csv"), dir.path() + "/导出数据.csv");
    for (const char *n : {"导出数据.csv", "导出数据1.csv", "导出数据3.csv"}) {
        QFile f(dir.path() + "/" + QString::fromUtf8(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Numbering takes the first free number, so with the base, 1 and 3 taken the answer is 2, not
    // 4.
    QCOMPARE(FreeExportFileName(dir.path(), "导出数据", "csv"), dir.path() + "/导出数据2.csv");
    // Only names with the same suffix block a name, so the xlsx name stays unnumbered.
    QCOMPARE(FreeExportFileName(dir.path(), "导出数据", "xlsx"), dir.path() + "/导出数据.xlsx");
}

void tst_Export::workbookLayout()
{
    test::DataFolderFixture f;
    OpenUmask umask;
    MemoryList list;
    // ID first to get the bracketed header, a text caption, a numeric caption with zero width, and
    // a text caption of 55 pixels.
    list.columns = {{"ID", 120}, {"单据编号", 80}, {"房费", 0}, {"备注", 55}};
    list.rows
        = {{"1", "000123", "100.50", "第一行\r\n第二行"}, {"2", "", "007", "a\tb"}, {"3", "X-9", "", "含\"引号\""}};
    QStringList stages;
    QList<int> progress;
    ExportOptions options;
    options.progress = [&](int done) { progress << done; };
    options.stageText = [&](const QString &t) { stages << t; };
    const ExportResult r = ExportRows(list.request(), options);
    QCOMPARE(r.kind, ExportResult::Kind::Xlsx);
    // Into Tmp, which the exit sequence clears, and for the user's eyes only.
    QCOMPARE(r.path, f.folder() + "/Tmp/导出数据.xlsx");
    // The umask would leave the file readable by others, so this only holds if the export
    // restricts the file itself.
    QCOMPARE(QFileInfo(r.path).permissions() & kAnyoneElse, QFileDevice::Permissions());
    // Nothing with the export's name is left in the data folder itself; the only copy is the one
    // in Tmp.
    QVERIFY(QDir(f.folder()).entryList({"导出数据*"}).isEmpty());
    QCOMPARE(r.sheets, 1);
    QCOMPARE(r.rowsWritten, 3);
    // Progress is reported once per row with the running count.
    QCOMPARE(progress, QList<int>({1, 2, 3}));
    QCOMPARE(stages, QStringList({"正在处理Excel，请稍候......"}));

    const Workbook book = readWorkbook(r.path);
    QCOMPARE(book.sheetNames, QStringList({"数据表1"}));
    const Sheet &s = book.sheets[0];
    QCOMPARE(rowTexts(s, 1, 4), QStringList({"[ID]", "单据编号", "房费", "备注"}));
    // 100.50 in a numeric column is stored as the number 100.5, and the CR LF inside a cell
    // becomes two spaces, as in CSV.
    QCOMPARE(rowTexts(s, 2, 4), QStringList({"1", "000123", "100.5", "第一行  第二行"}));
    QCOMPARE(rowTexts(s, 4, 4), QStringList({"3", "X-9", "", "含\"引号\""}));
    QCOMPARE(s.lastRow, 4);
    // Text columns keep the text; numbers in other columns are numbers; codes with leading
    // zeros stay text everywhere.
    QVERIFY(s.cells["B2"].isString);
    QVERIFY(!s.cells["C2"].isString);
    QVERIFY(!s.cells["A2"].isString);
    // 007 in the numeric amount column stays text because of its leading zero.
    QVERIFY(s.cells["C3"].isString);
    QCOMPARE(s.cells["C3"].text, QStringLiteral("007"));
    // Unlike line breaks, a tab survives unchanged in a workbook cell.
    QCOMPARE(s.cells["D3"].text, QStringLiteral("a\tb"));
    QVERIFY(book.style(s, "B3").textFormat);
    QVERIFY(book.style(s, "D2").textFormat);
    QVERIFY(!book.style(s, "C2").textFormat);
    // Header centred on grey; every cell of the block, empty ones included, has borders.
    for (const char *ref : {"A1", "B1", "C1", "D1"}) {
        QVERIFY2(book.style(s, ref).centred && book.style(s, ref).greyFill, ref);
        QVERIFY(book.style(s, ref).thinBorder);
    }
    QVERIFY(!book.style(s, "A2").greyFill);
    for (int row = 2; row <= 4; ++row) {
        for (QChar c : QStringLiteral("ABCD")) {
            const QString ref = c + QString::number(row);
            // Empty cells such as B3 and C4 must still be written so that the border style covers
            // the whole block.
            QVERIFY2(s.cells.contains(ref) && book.style(s, ref).thinBorder, qPrintable(ref));
        }
    }
    // Nothing is written beyond the last data row or the last column.
    QVERIFY(!s.cells.contains("A5"));
    QVERIFY(!s.cells.contains("E1"));
    // Widths: pixels / 10 + 4 characters (the file adds the cell padding).
    QCOMPARE(s.widths.size(), 4);
    // 120 pixels gives 12 + 4 = 16.
    QCOMPARE(int(s.widths[0].second), 16);
    // 80 pixels gives 8 + 4 = 12.
    QCOMPARE(int(s.widths[1].second), 12);
    // A zero-width column still gets the minimum of 4.
    QCOMPARE(int(s.widths[2].second), 4);
    // 55 pixels gives 5 + 4 = 9, since the division rounds down.
    QCOMPARE(int(s.widths[3].second), 9);

    // A second export does not overwrite the first.
    QCOMPARE(ExportRows(list.request()).path, f.folder() + "/Tmp/导出数据1.xlsx");
}

void tst_Export::workbookSplitsAtRowLimit_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("rowsPerSheet");
    // With the row limit of 4 used below, each sheet holds 3 data rows under its header.
    QTest::newRow("fits") << 3 << QList<int>{3};
    QTest::newRow("one over") << 4 << QList<int>{3, 1};
    QTest::newRow("two full sheets") << 6 << QList<int>{3, 3};
    // The sheet count from the row count is one short here; the last row still gets a sheet.
    QTest::newRow("one more than two sheets") << 7 << QList<int>{3, 3, 1};
}

void tst_Export::workbookSplitsAtRowLimit()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, rowsPerSheet);
    test::DataFolderFixture f;
    MemoryList list = sampleList(rows);
    ExportOptions options;
    // A limit of 4 rows per sheet, header included, keeps the split testable with a handful of
    // rows.
    options.rowLimit = 4;
    const ExportResult r = ExportRows(list.request(), options);
    QCOMPARE(r.kind, ExportResult::Kind::Xlsx);
    QCOMPARE(r.rowsWritten, rows);
    const Workbook book = readWorkbook(r.path);
    QStringList names;
    for (int i = 1; i <= rowsPerSheet.size(); ++i)
        names << QStringLiteral("数据表%1").arg(i);
    QCOMPARE(book.sheetNames, names);
    int next = 1;
    for (int i = 0; i < rowsPerSheet.size(); ++i) {
        const Sheet &s = book.sheets[i];
        // Every sheet repeats the header row, grey fill included.
        QCOMPARE(rowTexts(s, 1, 3), QStringList({"单据编号", "房费", "客户名称"}));
        QCOMPARE(s.lastRow, rowsPerSheet[i] + 1);
        // next runs across sheets, checking that data rows continue in order from one sheet to the
        // next with none skipped or repeated.
        for (int row = 2; row <= s.lastRow; ++row, ++next)
            QCOMPARE(rowTexts(s, row, 3), list.rows[next - 1]);
        QVERIFY(book.style(s, "A1").greyFill);
    }
    // After the loop next is one past the last row, proving every row landed on some sheet.
    QCOMPARE(next, rows + 1);
}

void tst_Export::checkedRowsOnly()
{
    test::DataFolderFixture f;
    MemoryList list = sampleList(7);
    // Rows 1 and 5 fall into the first and second blocks of three; the third block, row 6 alone,
    // has no checked row.
    list.checked = {1, 5};
    ExportOptions options;
    options.rowLimit = 4;
    QList<int> progress;
    options.progress = [&](int done) { progress << done; };
    ExportResult r = ExportRows(list.request(), options);
    QCOMPARE(r.rowsWritten, 2);
    QCOMPARE(progress.last(), 7); // every list row is counted, checked or not
    Workbook book = readWorkbook(r.path);
    // Sheets still take the list's rows in blocks; each holds the checked rows of its block.
    QCOMPARE(book.sheetNames.size(), 3);
    // The first sheet holds only row 1, under its header.
    QCOMPARE(book.sheets[0].lastRow, 2);
    QCOMPARE(rowTexts(book.sheets[0], 2, 3), list.rows[1]);
    QCOMPARE(rowTexts(book.sheets[1], 2, 3), list.rows[5]);
    // The third block has no checked rows, but its sheet is still written with the header alone.
    QCOMPARE(book.sheets[2].lastRow, 1);

    // The same checked rows written as CSV, with a new request because the old source was
    // replaced.
    options.writeXlsx = false;
    r = ExportRows(list.request(), options);
    QCOMPARE(r.kind, ExportResult::Kind::Csv);
    // Splitting on CR LF gives the header, the two checked rows and an empty piece after the final
    // line break.
    QCOMPARE(QString::fromUtf8(readFile(r.path)).split("\r\n").size(), 4); // header, 2 rows, end
}

void tst_Export::emptyListWritesNothing()
{
    test::DataFolderFixture f;
    MemoryList list = sampleList(0);
    bool called = false;
    ExportOptions options;
    options.progress = [&](int) { called = true; };
    // With no rows the export writes no file and never reports progress.
    const ExportResult r = ExportRows(list.request(), options);
    QCOMPARE(r.kind, ExportResult::Kind::Nothing);
    QVERIFY(!called);
    QVERIFY(QDir(f.folder()).entryList({"导出数据*"}).isEmpty());

    QStandardItemModel model(0, 2);
    QTableView view;
    view.setModel(&model);
    // The view path also returns Nothing for a model with columns but no rows, without ever
    // showing the shared progress window.
    QCOMPARE(ExportListToSpreadsheet(&view).kind, ExportResult::Kind::Nothing);
    QVERIFY(!ProgressWindow::shared()->isVisible());
}

void tst_Export::csvFile()
{
    test::DataFolderFixture f;
    OpenUmask umask;
    // Creates Tmp and fills the first two names so that the export must pick the third.
    QVERIFY(QDir().mkpath(f.folder() + "/Tmp"));
    for (const char *n : {"导出数据.csv", "导出数据1.csv"}) {
        QFile file(f.folder() + "/Tmp/" + QString::fromUtf8(n));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    MemoryList list;
    list.columns = {{"ID", 50}, {"名称", 80}, {"备注", 80}};
    // A lone quote, an empty cell, a comma inside a cell and a CR LF break.
    list.rows = {{"1", "\"", ""}, {"2", "甲,乙", "一\r\n二"}};
    ExportOptions options;
    options.writeXlsx = false;
    const ExportResult r = ExportRows(list.request(), options);
    QCOMPARE(r.kind, ExportResult::Kind::Csv);
    QCOMPARE(r.path, f.folder() + "/Tmp/导出数据2.csv");
    QCOMPARE(QFileInfo(r.path).permissions() & kAnyoneElse, QFileDevice::Permissions());
    QCOMPARE(r.rowsWritten, 2);
    // The header line is not quoted while data cells are, and every line, the last included, ends
    // with a comma and CR LF.
    const QByteArray expected = QStringLiteral("[ID],名称,备注,\r\n"
                                               "\"1\",\"\"\"\",\"\",\r\n"
                                               "\"2\",\"甲,乙\",\"一  二\",\r\n")
                                    .toUtf8();
    QCOMPARE(readFile(r.path), expected); // UTF-8, no byte-order mark
}

void tst_Export::fallsBackToCsvWhenWorkbookCannotBeWritten()
{
    test::DataFolderFixture f;
    // A file where the workbook's folder should be: no workbook can go there.
    const QString blocked = f.folder() + "/blocked";
    {
        // Creates a plain file at the path given as the workbook folder, so the workbook cannot be
        // placed there.
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    MemoryList list = sampleList(3);
    ExportOptions options;
    options.xlsxFolder = blocked;
    QList<int> progress;
    options.progress = [&](int done) { progress << done; };
    const ExportResult r = ExportRows(list.request(), options);
    QCOMPARE(r.kind, ExportResult::Kind::Csv);
    // The CSV fallback goes to the default Tmp folder, not to the blocked path.
    QCOMPARE(r.path, f.folder() + "/Tmp/导出数据.csv");
    QCOMPARE(r.rowsWritten, 3);
    // Progress reaches the full row count even though the workbook attempt failed before the CSV
    // was written.
    QCOMPARE(progress.last(), 3);
    const QStringList lines = QString::fromUtf8(readFile(r.path)).split("\r\n");
    // Shows sampleList's numeric and text captions written without quotes in the header.
    QCOMPARE(lines.value(0), QStringLiteral("单据编号,房费,客户名称,"));
    QCOMPARE(lines.value(1), QStringLiteral("\"00001\",\"10.5\",\"客户1\","));
    const QString log = errorLogText();
    // Exactly one error entry with this code is logged for the failed workbook, and its text names
    // the blocked path.
    QCOMPARE(log.count(QStringLiteral("错误代码：90002\t错误信息：")), 1);
    QVERIFY(log.contains(blocked));
    QVERIFY(!QFileInfo::exists(blocked + "/导出数据.xlsx"));
}

void tst_Export::reportsFailureWhenNothingCanBeWritten()
{
    test::DataFolderFixture f;
    const QString blocked = f.folder() + "/blocked";
    {
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    MemoryList list = sampleList(2);
    ExportOptions options;
    options.xlsxFolder = blocked;
    // Blocking both folders leaves the export nowhere to write.
    options.csvFolder = blocked;
    const ExportResult r = ExportRows(list.request(), options);
    QCOMPARE(r.kind, ExportResult::Kind::Failed);
    QVERIFY(!r.error.isEmpty());

    // The screen shows the failure and opens nothing.
    QStandardItemModel model(2, 1);
    model.setHorizontalHeaderLabels({"名称"});
    model.setItem(0, 0, new QStandardItem("a"));
    model.setItem(1, 0, new QStandardItem("b"));
    QTableView view;
    view.setModel(&model);
    OpenedUrls opened;
    test::MessageBoxAnswerer answerer;
    // The options with the blocked folders go through the view path too, so the on-screen
    // behaviour on failure can be checked.
    QCOMPARE(ExportListToSpreadsheet(&view, options, nullptr).kind, ExportResult::Kind::Failed);
    QCOMPARE(answerer.texts.size(), 1);
    // Exactly one message, the failure notice, is shown and no file is opened.
    QVERIFY(answerer.texts[0].startsWith(QStringLiteral("导出失败！")));
    QVERIFY(opened.urls.isEmpty());
    QVERIFY(!ProgressWindow::shared()->isVisible());
}

void tst_Export::exportsListAsDisplayed()
{
    test::DataFolderFixture f;
    f.dm().writeOrThrow("create table t_rows(id integer primary key, code text, name text, amt real)");
    const QStringList names = {"甲", "乙", "丙", "丁"};
    for (int i = 0; i < names.size(); ++i)
        f.dm().writeOrThrow("insert into t_rows(id,code,name,amt)values(?,?,?,?)",
                            {i + 1, QStringLiteral("00%1").arg(i + 1), names[i], (i % 2 ? 100 : 20) + i});
    auto *model = new SqlListModel(f.dm().ShareConn());
    // Leaves out id 4 and loads the rest in code order.
    model->setQuery("*", "t_rows", " and id<>?", {4}, "code asc");
    model->setColumns({{"code", "编号", 60, ListColumn::Left, true, {}},
                       {"name", "名称", 90, ListColumn::Left, true, {}},
                       {"amt", "金额", 70, ListColumn::Right, true, {}},
                       {"id", "id", 0, ListColumn::Left, false, {}}});
    model->setKeyField("id");
    QVERIFY(model->refresh());
    ListView view;
    view.setModel(model);
    model->setParent(&view);
    // The user's width of 150 pixels must show up in the workbook as 15 + 4 = 19.
    view.setColumnWidth(1, 150); // as the user left it
    // Sorting by amount descending gives 101, 22, 20, so the export must follow the displayed
    // order, not the query's code order.
    model->sort(2, Qt::DescendingOrder);

    OpenedUrls opened;
    test::MessageBoxAnswerer answers;
    ExportResult r = ExportListToSpreadsheet(&view);
    QCOMPARE(r.kind, ExportResult::Kind::Xlsx);
    // A successful export hands the file to the desktop exactly once.
    QCOMPARE(opened.urls, QList<QUrl>({QUrl::fromLocalFile(r.path)}));
    // The operator learns where the file is and that it goes at exit.
    QCOMPARE(QFileInfo(r.path).absolutePath(), f.folder() + "/Tmp");
    QCOMPARE(answers.texts,
             QStringList{"数据已导出到临时文件：\r\n" + r.path
                         + "\r\n退出系统时将删除该文件，如需保留请在表格程序中另存！"});
    QCOMPARE(answers.titles, QStringList{"提示"});
    Workbook book = readWorkbook(r.path);
    Sheet s = book.sheets.value(0);
    // The fourth header cell is empty because the hidden key column is not exported.
    QCOMPARE(rowTexts(s, 1, 4), QStringList({"编号", "名称", "金额", ""})); // no hidden key column
    // Leading zeros in the text code column survive in the workbook.
    QCOMPARE(rowTexts(s, 2, 3), QStringList({"002", "乙", "101"}));
    QCOMPARE(rowTexts(s, 3, 3), QStringList({"003", "丙", "22"}));
    QCOMPARE(rowTexts(s, 4, 3), QStringList({"001", "甲", "20"}));
    QCOMPARE(s.lastRow, 4);
    QCOMPARE(int(s.widths.value(1).second), 19);
    QVERIFY(!ProgressWindow::shared()->isVisible());
    QCOMPARE(ProgressWindow::shared()->text(), ProgressWindow::defaultText());

    // With check boxes and one checked row only that row goes out; none checked means all.
    model->setCheckable(true);
    // Row 1 in displayed order is 丙, so checking follows the view's sorted rows.
    model->setChecked(1, true); // "丙"
    r = ExportListToSpreadsheet(&view);
    s = readWorkbook(r.path).sheets.value(0);
    QCOMPARE(s.lastRow, 2);
    QCOMPARE(rowTexts(s, 2, 3), QStringList({"003", "丙", "22"}));
    model->clearAll();
    // The model-only overload, with checks cleared, exports every displayed row again.
    r = ExportListToSpreadsheet(model, nullptr);
    QCOMPARE(r.rowsWritten, 3);
    // Three successful exports in total have each opened their file and shown one message.
    QCOMPARE(opened.urls.size(), 3);
    QCOMPARE(answers.texts.size(), 3);
}

void tst_Export::exportsItemModelList()
{
    test::DataFolderFixture f;
    QStandardItemModel model(3, 3);
    model.setHorizontalHeaderLabels({"手机号码", "key", "内容"});
    // The first phone number has a leading zero but is not checked, so it never reaches the file.
    const QStringList phones = {"013800000000", "13900000000", "13700000000"};
    for (int r = 0; r < 3; ++r) {
        auto *first = new QStandardItem(phones[r]);
        first->setCheckable(true);
        model.setItem(r, 0, first);
        model.setItem(r, 1, new QStandardItem(QString::number(r)));
        model.setItem(r, 2, new QStandardItem(QStringLiteral("第%1条").arg(r + 1)));
    }
    QTableView view;
    view.setModel(&model);
    // Hiding a column in a plain QTableView does not remove it from the export; only the list's
    // own column settings do.
    view.setColumnHidden(1, true);
    view.setColumnWidth(2, 200);
    // Item checks on the first column put the export in checked mode, so only row 2 goes out.
    model.item(2)->setCheckState(Qt::Checked);
    OpenedUrls opened;
    test::MessageBoxAnswerer answers;
    ExportOptions options;
    options.writeXlsx = false;
    const ExportResult r = ExportListToSpreadsheet(&view, options, nullptr);
    QCOMPARE(r.kind, ExportResult::Kind::Csv);
    // The hidden column goes out too.
    QCOMPARE(QString::fromUtf8(readFile(r.path)),
             QStringLiteral("手机号码,key,内容,\r\n\"13700000000\",\"2\",\"第3条\",\r\n"));
    QCOMPARE(opened.urls, QList<QUrl>({QUrl::fromLocalFile(r.path)}));
    QCOMPARE(QFileInfo(r.path).absolutePath(), f.folder() + "/Tmp");
    QCOMPARE(answers.texts.size(), 1);
    QVERIFY(answers.texts[0].contains(r.path));

    // In a workbook the hidden column is there with the width of a hidden one.
    options.writeXlsx = true;
    const Sheet s = readWorkbook(ExportListToSpreadsheet(&view, options, nullptr).path).sheets.value(0);
    QCOMPARE(rowTexts(s, 1, 3), QStringList({"手机号码", "key", "内容"}));
    // The hidden column gets the minimum width of 4, the same as a zero-pixel column.
    QCOMPARE(int(s.widths.value(1).second), 4);
}

void tst_Export::withoutProgramAsksWhereToKeepIt_data()
{
    QTest::addColumn<bool>("writeXlsx");
    QTest::addColumn<bool>("save");
    QTest::newRow("workbook, saved") << true << true;
    QTest::newRow("csv, saved") << false << true;
    QTest::newRow("workbook, cancelled") << true << false;
}

void tst_Export::withoutProgramAsksWhereToKeepIt()
{
    QFETCH(bool, writeXlsx);
    QFETCH(bool, save);
    test::DataFolderFixture f;
    OpenUmask umask;
    // The desktop's Documents folder, as the user's directory settings name it.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString documents = f.folder() + "/文档";
    QVERIFY(QDir().mkpath(documents) && QDir().mkpath(f.folder() + "/config"));
    {
        QFile dirs(f.folder() + "/config/user-dirs.dirs");
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        // A user-dirs file naming a test folder as the Documents location, so the proposed save
        // location is predictable.
        dirs.write(("XDG_DOCUMENTS_DIR=\"" + documents + "\"\n").toUtf8());
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(f.folder() + "/config"));
    const auto restore = qScopeGuard([&] {
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    // Confirms Qt reads the redirected settings before the export relies on them.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents);
    // No handler: nothing on this platform opens files.
    QVERIFY(!QDesktopServices::openUrl(QUrl::fromLocalFile(f.folder())));
    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({"名称", "金额"});
    for (int r = 0; r < 2; ++r) {
        model.setItem(r, 0, new QStandardItem(QStringLiteral("客户%1").arg(r)));
        model.setItem(r, 1, new QStandardItem(QString::number(r * 10)));
    }
    QTableView view;
    view.setModel(&model);
    const QString suffix = writeXlsx ? "xlsx" : "csv";
    const QString target = f.folder() + "/我的导出";
    // Answers the save dialog with the target name, without a suffix, or with an empty string to
    // act as a cancel.
    test::FileNameAnswerer fileNames({save ? target : QString()});
    test::MessageBoxAnswerer answers;
    ExportOptions options;
    options.writeXlsx = writeXlsx;
    const ExportResult r = ExportListToSpreadsheet(&view, options, nullptr);
    QCOMPARE(r.kind, writeXlsx ? ExportResult::Kind::Xlsx : ExportResult::Kind::Csv);

    // A dated name in the Documents folder is proposed.
    QCOMPARE(fileNames.proposals.size(), 1);
    const QString proposed = fileNames.proposals.first();
    // The proposed name is the base name, a dash, eight digits, a dash, six digits and the chosen
    // type's suffix.
    const QRegularExpression dated("^导出数据-\\d{8}-\\d{6}\\." + suffix + "$");
    QVERIFY2(dated.match(QFileInfo(proposed).fileName()).hasMatch(), qPrintable(proposed));
    QCOMPARE(QFileInfo(proposed).absolutePath(), documents);
    QCOMPARE(answers.texts.size(), 1);
    if (save) {
        // The type's suffix is added to the name the user gave.
        const QString kept = target + "." + suffix; // the type's suffix is added
        QVERIFY(QFileInfo::exists(kept));
        QCOMPARE(QFileInfo(kept).permissions() & kAnyoneElse, QFileDevice::Permissions());
        // Saving moves the file out of Tmp rather than copying it.
        QVERIFY(!QFileInfo::exists(r.path)); // no copy left behind in Tmp
        if (writeXlsx)
            QCOMPARE(rowTexts(readWorkbook(kept).sheets.value(0), 3, 2), QStringList({"客户1", "10"}));
        else
            QCOMPARE(QString::fromUtf8(readFile(kept)).section("\r\n", 2, 2), QStringLiteral("\"客户1\",\"10\","));
        QCOMPARE(answers.texts[0], "数据已导出到文件：\r\n" + kept + "\r\n没有找到能打开它的程序，请手工打开该文件！");
    } else {
        // On cancel the Tmp file stays and the message names it and warns that it is removed at
        // exit.
        QVERIFY(QFileInfo::exists(r.path));
        QVERIFY2(answers.texts[0].contains("\r\n" + r.path + "\r\n"), qPrintable(answers.texts[0]));
        QVERIFY(answers.texts[0].contains("退出系统时将删除该文件"));
    }
}

QTEST_MAIN(tst_Export)
#include "tst_Export.moc"
