/*
 * Tests the readers behind OpenWorkbook for xlsx, xls and csv files, which all return SheetRows:
 * the header cells, the data rows cut to the header's width, and the line number of each row. The
 * fixtures are built at run time in a temporary folder: zips with libzip, xlsx with libxlsxwriter,
 * GBK text with iconv, and xls files with a python3 script. initTestCase makes the rooms.xls that
 * several later cases read or damage. Size cases compare the process's peak memory and the elapsed
 * time against bounds. Bad files must throw WorkbookError with a message containing a given
 * fragment.
 */
#include "imports/Workbook.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest/QtTest>

#include <iconv.h>
#include <sys/resource.h>
#include <xlsxwriter.h>
#include <zip.h>

using namespace qelvo;

namespace {

// QVERIFY here returns only from this helper. It marks the test as failed, but the caller still
// goes on with its next step.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The output buffer is twice the UTF-8 length plus 4 bytes. After conversion it is cut back by
// dstLeft, the part iconv did not fill.
QByteArray toGbk(const QString &text)
{
    const QByteArray in = text.toUtf8();
    iconv_t cd = iconv_open("GBK", "UTF-8");
    QByteArray out(in.size() * 2 + 4, '\0');
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    out.resize(out.size() - qsizetype(dstLeft));
    return out;
}

// A zip whose entries are given by name and content.
void writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries, const char *password = nullptr)
{
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(z);
    // keep holds each content so the buffer given to zip_source_buffer (with freep 0, so libzip
    // does not free it) stays alive until zip_close writes the archive.
    QList<QByteArray> keep;
    for (const auto &e : entries) {
        keep << e.second;
        zip_source_t *src
            = zip_source_buffer(z, keep.constLast().constData(), zip_uint64_t(keep.constLast().size()), 0);
        const zip_int64_t index = zip_file_add(z, e.first.toUtf8().constData(), src, ZIP_FL_OVERWRITE);
        QVERIFY(index >= 0);
        // Each entry is encrypted with AES-256 under the same password.
        if (password)
            QCOMPARE(zip_file_set_encryption(z, zip_uint64_t(index), ZIP_EM_AES_256, password), 0);
    }
    // libzip writes the archive only at zip_close, so any write error shows up here.
    QCOMPARE(zip_close(z), 0);
}

// A real Excel 97-2003 workbook, written by python3-xlwt.
const char *kMakeXls = R"(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('房间')
for c, h in enumerate(['房号', '名称', '单价', '入住日期', '备注']):
    ws.write(0, c, h)
ws.write(1, 0, 101); ws.write(1, 1, '豪华间'); ws.write(1, 2, 188.5)
ws.write(1, 3, datetime.date(2024, 3, 5), xlwt.easyxf(num_format_str='yyyy-mm-dd'))
ws.write(1, 4, "含'引号%和_")
ws.write(3, 0, 'A-202')
wb.add_sheet('Other').write(0, 0, 'x')
wb.save(sys.argv[1])
)";

// The same workbook with one stray cell at IV65536, far below and right of its 2 rows.
const char *kMakeStrayXls = R"(
import sys, xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('S')
ws.write(0, 0, '房号'); ws.write(1, 0, '101'); ws.write(2, 0, '102')
ws.write(65535, 255, 'x')
wb.save(sys.argv[1])
)";

// Peak memory of this process so far, in bytes.
qint64 peakMemory()
{
    // On Linux ru_maxrss is in kilobytes, hence the factor of 1024. It is a high-water mark that
    // never drops, so a case's growth only shows when it goes above earlier peaks.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasurable = false; // freed memory is held back in quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The same switch for compilers that report AddressSanitizer through __has_feature rather than
// __SANITIZE_ADDRESS__.
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif
#else
constexpr bool kMemoryMeasurable = true;
#endif

// A bare workbook.xml with no namespace and no relationship id. The size and nesting cases read
// xl/worksheets/sheet1.xml through it, so the reader finds that sheet without relationship parts.
QByteArray workbookWithOneSheet()
{
    return "<workbook><sheets><sheet name=\"S\" sheetId=\"1\"/></sheets></workbook>";
}

// A one-cell sheet holding the header 房号 as an inline string, so the file is readable until a
// limit or other damage intervenes.
QByteArray minimalSheet()
{
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>房号</t></is></c></row></sheetData></worksheet>";
}

// A workbook.xml whose single sheet S has relationship id rId1, used with sheet1.xml in the
// refusal cases.
QByteArray minimalWorkbook()
{
    return "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

} // namespace

// m_dir holds every generated file and is removed with the test object. m_xls is set in
// initTestCase and read by later cases.
class TestWorkbook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hostileSizesStayBounded_data();
    void hostileSizesStayBounded();
    void deeplyNestedTextRead();
    void xlsxCellKinds_data();
    void xlsxCellKinds();
    void xlsReadsSheetsNumbersAndDates();
    void csvEncodings_data();
    void csvEncodings();
    void csvQuotedFields();
    void rowsTakeTheHeaderWidth();
    void badFilesRefused_data();
    void badFilesRefused();
    void sheetWithoutHeaderRefused();

private:
    QString runPython(const char *script, const QString &fileName);

    QTemporaryDir m_dir;
    QString m_xls;
};

// /usr/bin is searched first, then PATH. A failed or slow run (30 s limit) only logs its stderr.
// The path is returned either way, so callers check that the file exists.
QString TestWorkbook::runPython(const char *script, const QString &fileName)
{
    // The system interpreter carries python3-xlwt (scripts/setup-deps.sh).
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QString path = m_dir.filePath(fileName);
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qWarning() << p.readAllStandardError();
    return path;
}

void TestWorkbook::initTestCase()
{
    m_xls = runPython(kMakeXls, QStringLiteral("rooms.xls"));
    QVERIFY(QFileInfo::exists(m_xls));
}

// With a one-column header, every row's only cell lies right of it and is dropped. Rows left with
// nothing give no row, hence 0 rows. Under the 1024-column header each of the 30,000 rows must
// widen to 1024 cells, about 30.7 million, which trips the size limit instead.
void TestWorkbook::hostileSizesStayBounded_data()
{
    // Small files that declare or imply huge sheets. Each is read to its end or stopped at a
    // cap, within about ten times its size plus 200 MB.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error"); // part of the message; empty when the sheet is read
    QTest::addColumn<int>("rows");

    // One cell in the last allowed column (AMJ) on each of 30,000 rows below a one-column
    // header: nothing right of the header is kept.
    QByteArray sparse = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>房号</t></is></c></row>";
    QByteArray farCells;
    for (int r = 2; r <= 30001; ++r)
        farCells
            += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"AMJ" + QByteArray::number(r) + "\"><v>1</v></c></row>";
    sparse += farCells + "</sheetData></worksheet>";
    const QString sparseFile = m_dir.filePath(QStringLiteral("sparse.xlsx"));
    writeZip(sparseFile,
             {{QStringLiteral("xl/workbook.xml"), workbookWithOneSheet()},
              {QStringLiteral("xl/worksheets/sheet1.xml"), sparse}});
    QTest::newRow("xlsx: far cell on every row") << sparseFile << QString() << 0;

    // The same rows below a header 1024 columns wide: every row is as wide as the header,
    // and the rows stop at the memory budget.
    QByteArray wide = "<worksheet><sheetData><row r=\"1\">";
    for (int c = 0; c < 1024; ++c)
        wide += "<c t=\"inlineStr\"><is><t>h</t></is></c>";
    wide += "</row>" + farCells + "</sheetData></worksheet>";
    const QString wideFile = m_dir.filePath(QStringLiteral("wideheader.xlsx"));
    writeZip(wideFile,
             {{QStringLiteral("xl/workbook.xml"), workbookWithOneSheet()},
              {QStringLiteral("xl/worksheets/sheet1.xml"), wide}});
    QTest::newRow("xlsx: far cell under a wide header") << wideFile << QStringLiteral("过大") << 0;

    const QString breaks = m_dir.filePath(QStringLiteral("breaks.csv"));
    // 16 MiB of line breaks and 16 MiB of commas. The first trips the size limit and the second
    // the column limit.
    writeFile(breaks, QByteArray(16 * 1024 * 1024, '\n'));
    QTest::newRow("csv: line breaks only") << breaks << QStringLiteral("过大") << 0;

    const QString commas = m_dir.filePath(QStringLiteral("commas.csv"));
    writeFile(commas, QByteArray(16 * 1024 * 1024, ','));
    QTest::newRow("csv: commas only") << commas << QStringLiteral("列数过多") << 0;

    QTest::newRow("xls: one stray cell at IV65536")
        << runPython(kMakeStrayXls, QStringLiteral("stray.xls")) << QStringLiteral("过大") << 0;
}

// Any WorkbookError is caught, so one path covers both the cases that read and the cases that are
// refused. For the 16 MiB csv files the memory bound is 160 MiB + 200 MiB = 360 MiB.
void TestWorkbook::hostileSizesStayBounded()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    QFETCH(int, rows);
    QVERIFY(QFileInfo::exists(file));
    const qint64 before = peakMemory();
    QElapsedTimer clock;
    clock.start();
    QString failure;
    qsizetype read = -1;
    try {
        auto book = OpenWorkbook(file);
        read = book->readSheet(book->sheetNames().constFirst()).rows.size();
    } catch (const WorkbookError &e) {
        failure = e.message();
    }
    const qint64 grown = peakMemory() - before;
    if (error.isEmpty()) {
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(read, qsizetype(rows));
    } else {
        QVERIFY2(failure.contains(error), qPrintable(failure));
    }
    if (kMemoryMeasurable) {
        const qint64 bound = 10 * QFileInfo(file).size() + 200LL * 1024 * 1024;
        QVERIFY2(grown < bound, qPrintable(QStringLiteral("grew by %1 MB").arg(grown >> 20)));
    }
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

// The expected text 101 is the 1 before the nesting, the 0 inside it and the 1 after it. The
// phonetic run's text is left out. The size check shows how small the zip stays.
void TestWorkbook::deeplyNestedTextRead()
{
    // A shared string whose text nests 100,000 elements: a few KB of zip that a recursive
    // reader cannot get through. The nested text counts, phonetic runs do not.
    const int depth = 100000;
    QByteArray strings = "<sst><si><t>房号</t></si><si><r><t>1<b>";
    strings += QByteArray("<i>").repeated(depth) + "0" + QByteArray("</i>").repeated(depth);
    strings += "</b>1</t></r><rPh><t>ふりがな</t></rPh></si></sst>";
    const QByteArray sheet = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                             "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c></row></sheetData></worksheet>";
    const QString path = m_dir.filePath(QStringLiteral("nested.xlsx"));
    writeZip(path,
             {{QStringLiteral("xl/workbook.xml"), workbookWithOneSheet()},
              {QStringLiteral("xl/sharedStrings.xml"), strings},
              {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}});
    QVERIFY(QFileInfo(path).size() < 16 * 1024);
    auto book = OpenWorkbook(path);
    const SheetRows rows = book->readSheet(QStringLiteral("S"));
    QCOMPARE(rows.columns, QStringList{QStringLiteral("房号")});
    QCOMPARE(rows.rows, QList<QStringList>{QStringList{QStringLiteral("101")}});
}

void TestWorkbook::xlsxCellKinds_data()
{
    // Shared strings in the normal mode, inline strings in constant-memory mode.
    QTest::addColumn<bool>("constantMemory");
    QTest::newRow("shared strings") << false;
    QTest::newRow("inline strings") << true;
}

// One sheet with numbers, a custom-format date, a date with time, a formula with a cached result,
// and quoted text, plus an empty second sheet that must still be listed.
void TestWorkbook::xlsxCellKinds()
{
    QFETCH(bool, constantMemory);
    const QString path = m_dir.filePath(constantMemory ? QStringLiteral("inline.xlsx") : QStringLiteral("shared.xlsx"));
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet *first = workbook_add_worksheet(wb, "房间表");
    workbook_add_worksheet(wb, "空表");
    lxw_format *dateFormat = workbook_add_format(wb);
    format_set_num_format(dateFormat, "yyyy\"年\"m\"月\"d\"日\"");
    lxw_format *timeFormat = workbook_add_format(wb);
    format_set_num_format(timeFormat, "yyyy-mm-dd hh:mm");
    const char *header[] = {"房号", "名称", "单价", "日期", "合计", "备注"};
    for (int c = 0; c < 6; ++c)
        worksheet_write_string(first, 0, lxw_col_t(c), header[c], nullptr);
    worksheet_write_number(first, 1, 0, 101, nullptr);
    worksheet_write_string(first, 1, 1, "豪华间", nullptr);
    worksheet_write_number(first, 1, 2, 188.5, nullptr);
    lxw_datetime day{2024, 3, 5, 0, 0, 0};
    worksheet_write_datetime(first, 1, 3, &day, dateFormat);
    worksheet_write_formula_num(first, 1, 4, "=C2*2", nullptr, 377);
    worksheet_write_string(first, 1, 5, "含'引号%和_", nullptr);
    // Row 3 left blank; row 4 has a gap in column B.
    worksheet_write_string(first, 3, 0, "A-202", nullptr);
    lxw_datetime at{2024, 3, 6, 14, 30, 0};
    worksheet_write_datetime(first, 3, 3, &at, timeFormat);
    QCOMPARE(int(workbook_close(wb)), int(LXW_NO_ERROR));

    // As read back, 101 becomes "101" and 188.5 becomes "188.5". The formula gives its cached 377.
    // Dates come back as ISO text whatever format the cell shows, and a time gains seconds its
    // format lacks.
    auto book = OpenWorkbook(path);
    QCOMPARE(book->sheetNames(), QStringList({QStringLiteral("房间表"), QStringLiteral("空表")}));
    const SheetRows sheet = book->readSheet(QStringLiteral("房间表"));
    QCOMPARE(sheet.columns, QStringList({"房号", "名称", "单价", "日期", "合计", "备注"}));
    QCOMPARE(sheet.rows.size(), 2);
    QCOMPARE(sheet.rows.at(0), QStringList({"101", "豪华间", "188.5", "2024-03-05", "377", "含'引号%和_"}));
    QCOMPARE(sheet.rows.at(1), QStringList({"A-202", "", "", "2024-03-06 14:30:00", "", ""}));
    // Data sits on sheet rows 2 and 4, and lines count from the first row under the header, so
    // they are 1 and 3.
    QCOMPARE(sheet.lines, QList<int>({1, 3}));
}

void TestWorkbook::xlsReadsSheetsNumbersAndDates()
{
    auto book = OpenWorkbook(m_xls);
    QCOMPARE(book->sheetNames(), QStringList({QStringLiteral("房间"), QStringLiteral("Other")}));
    const SheetRows sheet = book->readSheet(QStringLiteral("房间"));
    QCOMPARE(sheet.columns, QStringList({"房号", "名称", "单价", "入住日期", "备注"}));
    QCOMPARE(sheet.rows.size(), 2);
    QCOMPARE(sheet.rows.at(0), QStringList({"101", "豪华间", "188.5", "2024-03-05", "含'引号%和_"}));
    QCOMPARE(sheet.rows.at(1).at(0), QStringLiteral("A-202"));
    QCOMPARE(sheet.lines, QList<int>({1, 3}));
}

// Each QChar is written as one 16-bit unit, which works because every character here is a single
// unit. The GBK case has no BOM, so the reader must tell it from UTF-8 by the bytes alone.
void TestWorkbook::csvEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = QStringLiteral("房号,名称,备注\r\n101,豪华间,靠窗\r\n");
    QTest::newRow("utf-8") << text.toUtf8();
    QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QTest::newRow("gbk") << toGbk(text);
    QByteArray le("\xFF\xFE");
    QByteArray be("\xFE\xFF");
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF);
        const char hi = char(c.unicode() >> 8);
        le.append(lo).append(hi);
        be.append(hi).append(lo);
    }
    QTest::newRow("utf-16 le with bom") << le;
    QTest::newRow("utf-16 be with bom") << be;
}

// A csv file offers one sheet, named after the file without its extension: 房间.csv gives 房间.
void TestWorkbook::csvEncodings()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("房间.csv"));
    writeFile(path, bytes);
    auto book = OpenWorkbook(path);
    QCOMPARE(book->sheetNames(), QStringList{QStringLiteral("房间")});
    const SheetRows sheet = book->readSheet(QStringLiteral("房间"));
    QCOMPARE(sheet.columns, QStringList({"房号", "名称", "备注"}));
    QCOMPARE(sheet.rows, QList<QStringList>({{"101", "豪华间", "靠窗"}}));
}

// ParseCsv returns the header line as row 0. The cases cover a quoted comma, a doubled quote, a
// quoted line break, a line of two commas giving three empty fields, and a last line with no line
// break.
void TestWorkbook::csvQuotedFields()
{
    const QList<QStringList> rows
        = ParseCsv(QStringLiteral("a,b,c\n\"x,1\",\"say \"\"hi\"\"\",\"two\nlines\"\n,,\nlast"));
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(1), QStringList({"x,1", "say \"hi\"", "two\nlines"}));
    QCOMPARE(rows.at(2), QStringList({"", "", ""}));
    QCOMPARE(rows.at(3), QStringList{"last"});
}

void TestWorkbook::rowsTakeTheHeaderWidth()
{
    // Rows as wide as the header, narrower (filled with empty cells) and wider (cut), with a
    // blank line that counts for the line numbers but gives no row.
    const QString path = m_dir.filePath(QStringLiteral("widths.csv"));
    writeFile(path, QByteArray("房号,名称,备注\r\n101,甲,x\r\n102\r\n\r\n103,丙,z,多余,更多\r\n104,丁,w\r\n"));
    auto book = OpenWorkbook(path);
    const SheetRows sheet = book->readSheet(QStringLiteral("widths"));
    QCOMPARE(sheet.rows,
             QList<QStringList>({{"101", "甲", "x"}, {"102", "", ""}, {"103", "丙", "z"}, {"104", "丁", "w"}}));
    QCOMPARE(sheet.lines, QList<int>({1, 2, 4, 5}));
    // cell reads the padded cell, which is empty text rather than missing.
    QCOMPARE(sheet.cell(1, 2), QString(""));
}

void TestWorkbook::badFilesRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected"); // part of the message

    const QString garbage = m_dir.filePath(QStringLiteral("garbage.xlsx"));
    writeFile(garbage, QByteArray("this is no workbook at all"));
    QTest::newRow("not a workbook") << garbage << QStringLiteral("不是Excel工作簿");

    const QString truncated = m_dir.filePath(QStringLiteral("truncated.xlsx"));
    {
        lxw_workbook *wb = workbook_new(QFile::encodeName(m_dir.filePath(QStringLiteral("whole.xlsx"))).constData());
        worksheet_write_string(workbook_add_worksheet(wb, nullptr), 0, 0, "房号", nullptr);
        workbook_close(wb);
        QFile whole(m_dir.filePath(QStringLiteral("whole.xlsx")));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        // Half of a valid xlsx file, cutting the zip before its end.
        writeFile(truncated, whole.readAll().left(int(whole.size() / 2)));
    }
    QTest::newRow("damaged zip") << truncated << QStringLiteral("损坏");

    const QString damagedXls = m_dir.filePath(QStringLiteral("damaged.xls"));
    {
        QFile xls(m_xls);
        QVERIFY(xls.open(QIODevice::ReadOnly));
        QByteArray bytes = xls.readAll();
        // 1024 bytes starting at offset 512 are overwritten with 0xFF.
        bytes.replace(512, 1024, QByteArray(1024, '\xFF'));
        writeFile(damagedXls, bytes);
    }
    QTest::newRow("damaged xls") << damagedXls << QStringLiteral("损坏");

    // Damage that the .xls reader would follow as it stands: a file cut short (its sector
    // table names sectors past the end), and a record claiming more bytes than its stream
    // and than any record may hold. Refused before the reader sees them.
    QByteArray xlsBytes;
    {
        QFile xls(m_xls);
        QVERIFY(xls.open(QIODevice::ReadOnly));
        xlsBytes = xls.readAll();
    }
    const QString cutXls = m_dir.filePath(QStringLiteral("cut.xls"));
    // The first three fifths of the xls file are kept.
    writeFile(cutXls, xlsBytes.left(xlsBytes.size() * 3 / 5));
    QTest::newRow("xls cut short") << cutXls << QStringLiteral("损坏");

    const QString longRecord = m_dir.filePath(QStringLiteral("longrecord.xls"));
    {
        QByteArray bytes = xlsBytes;
        // The two bytes after the first two bytes of this pattern are set to 0xFF, 0x7F, making
        // the record claim about 32 KB.
        const qsizetype bof = bytes.indexOf(QByteArray("\x09\x08\x10\x00", 4));
        QVERIFY(bof > 0);
        bytes[bof + 2] = '\xFF';
        bytes[bof + 3] = '\x7F';
        writeFile(longRecord, bytes);
    }
    QTest::newRow("xls record longer than its stream") << longRecord << QStringLiteral("损坏");

    // A workbook stream whose sector chain turns back on itself: the reader would take its
    // first sectors over and over as the rest of the workbook.
    const QString loop = m_dir.filePath(QStringLiteral("loop.xls"));
    {
        QByteArray bytes = xlsBytes;
        const auto u32 = [&bytes](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
        // Sector n is taken to start at (n+1)*512 bytes. The directory and the sector table are
        // found from the header fields at 0x30 and 0x4C.
        const qsizetype directory = (qsizetype(u32(0x30)) + 1) * 512;
        const qsizetype fat = (qsizetype(u32(0x4C)) + 1) * 512;
        const QByteArray name = QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0\0\0", 18);
        qsizetype entry = directory;
        // Directory entries are 128 bytes apart, and only the first directory sector, four
        // entries, is searched for the Workbook stream.
        while (bytes.mid(entry, name.size()) != name && entry < directory + 512)
            entry += 128;
        QVERIFY(entry < directory + 512);
        const quint32 start = u32(entry + 0x74);
        // The table entry for sector start+1 is pointed back at start, so the chain goes start,
        // start+1, start, and so on.
        qToLittleEndian<quint32>(start, bytes.data() + fat + 4 * (start + 1));
        writeFile(loop, bytes);
    }
    QTest::newRow("xls sector chain in a loop") << loop << QStringLiteral("损坏");

    const QString otherZip = m_dir.filePath(QStringLiteral("other.xlsx"));
    writeZip(otherZip, {{QStringLiteral("word/document.xml"), QByteArray("<w/>")}});
    QTest::newRow("zip that is no workbook") << otherZip << QStringLiteral("不是Excel工作簿");

    const QString bomb = m_dir.filePath(QStringLiteral("bomb.xlsx"));
    writeZip(bomb,
             {{QStringLiteral("xl/workbook.xml"), minimalWorkbook()},
              {QStringLiteral("xl/worksheets/sheet1.xml"), QByteArray(3 * 1024 * 1024, ' ')}});
    QTest::newRow("zip bomb") << bomb << QStringLiteral("过大");

    const QString many = m_dir.filePath(QStringLiteral("many.xlsx"));
    QList<QPair<QString, QByteArray>> entries{{QStringLiteral("xl/workbook.xml"), minimalWorkbook()},
                                              {QStringLiteral("xl/worksheets/sheet1.xml"), minimalSheet()}};
    // Two parts plus 40 media entries make 42 entries, over the limit of 20.
    for (int i = 0; i < 40; ++i)
        entries.append({QStringLiteral("xl/media/x%1.bin").arg(i), QByteArray("x")});
    writeZip(many, entries);
    QTest::newRow("too many entries") << many << QStringLiteral("条目过多");

    const QString locked = m_dir.filePath(QStringLiteral("locked.xlsx"));
    writeZip(locked,
             {{QStringLiteral("xl/workbook.xml"), minimalWorkbook()},
              {QStringLiteral("xl/worksheets/sheet1.xml"), minimalSheet()}},
             "secret");
    QTest::newRow("encrypted") << locked << QStringLiteral("加密");

    const QString hostileSheet = m_dir.filePath(QStringLiteral("hostile.xlsx"));
    writeZip(hostileSheet,
             {{QStringLiteral("xl/workbook.xml"), minimalWorkbook()},
              {QStringLiteral("xl/worksheets/sheet1.xml"),
               QByteArray("<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>999999</v></c>"
                          "</row></sheetData></worksheet>")}});
    QTest::newRow("shared string out of range") << hostileSheet << QStringLiteral("损坏");

    const QString wide = m_dir.filePath(QStringLiteral("wide.xlsx"));
    writeZip(wide,
             {{QStringLiteral("xl/workbook.xml"), minimalWorkbook()},
              {QStringLiteral("xl/worksheets/sheet1.xml"),
               QByteArray("<worksheet><sheetData><row r=\"1\"><c r=\"XFD1\" t=\"inlineStr\"><is><t>x</t></is></c>"
                          "</row></sheetData></worksheet>")}});
    // XFD is the last column an xlsx sheet can address, and the reader refuses it as too many
    // columns.
    QTest::newRow("cell far right") << wide << QStringLiteral("列数过多");
}

// Limits are lowered to 1 MiB and 20 entries so that small fixtures can go over them. Every sheet
// is read, because some damage surfaces only while reading. Reaching QFAIL means nothing was
// thrown.
void TestWorkbook::badFilesRefused()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    WorkbookLimits limits;
    limits.maxUncompressedBytes = 1024 * 1024;
    limits.maxZipEntries = 20;
    try {
        auto book = OpenWorkbook(file, limits);
        for (const QString &name : book->sheetNames())
            book->readSheet(name);
        QFAIL("the file was read");
    } catch (const WorkbookError &e) {
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
    }
}

// The first line holds only empty cells and the second only a space. Neither counts as a header
// row, so readSheet throws instead of returning columns.
void TestWorkbook::sheetWithoutHeaderRefused()
{
    const QString path = m_dir.filePath(QStringLiteral("blank.csv"));
    writeFile(path, QByteArray(",,\r\n \r\n"));
    auto book = OpenWorkbook(path);
    try {
        book->readSheet(QStringLiteral("blank"));
        QFAIL("a sheet without a header row was read");
    } catch (const WorkbookError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("没有标题行")), qPrintable(e.message()));
    }
}

// Runs the cases without a GUI application, since none of them opens a window.
QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_Workbook.moc"
