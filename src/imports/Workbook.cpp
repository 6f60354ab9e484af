/*
 * Opens three kinds of spreadsheet file and turns one chosen sheet into a SheetRows of header
 * columns, data rows and their line numbers: xlsx zip packages, legacy compound-file xls read
 * through freexl, and CSV or TXT text. OpenWorkbook picks the reader from the file's first bytes,
 * and falls back to the suffix only for text. Each reader streams its cells into a SheetBuilder.
 * The builder takes the first non-blank row as the header, cuts or fills later rows to its width,
 * and charges every kept row against one memory budget. WorkbookLimits bound file size, inflated
 * bytes, zip entries, rows and columns, and each breach throws WorkbookError with a message for
 * the operator. Long reads call Workbook::checkpoint every 16384 rows or strings.
 */
#include "imports/Workbook.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <freexl.h>
#include <iconv.h>
#include <zip.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace qelvo {

namespace {

// The four shared error texts are built on each call, so every reader throws the same wording for
// the same kind of failure.
QString errNotWorkbook()
{
    return QStringLiteral("文件不是Excel工作簿(*.xls、*.xlsx)或CSV文件");
}
QString errDamaged()
{
    return QStringLiteral("文件已损坏，无法读取");
}
QString errEncrypted()
{
    return QStringLiteral("文件已加密，请先在表格程序中取消密码后再导入");
}
QString errTooLarge()
{
    return QStringLiteral("文件内容过大，超出导入限制");
}

// A row counts as blank when every cell is empty or only whitespace; an empty list counts as blank
// too.
bool isBlank(const QStringList &cells)
{
    for (const QString &c : cells) {
        if (!c.trimmed().isEmpty())
            return false;
    }
    return true;
}

// Collects a sheet's rows as they are read: the first non-blank row gives the columns,
// every further non-blank row is kept cut or filled to their width. Blank rows cost
// nothing, cells right of the header are never stored, and the rows kept never take more
// memory than the budget.
class SheetBuilder
{
public:
    // The budget grows with the file. For a 1,000,000-byte file with perFileByte 10, it is
    // maxSheetBytes plus 10,000,000. A negative fileSize adds nothing.
    SheetBuilder(const WorkbookLimits &limits, qint64 fileSize)
        : m_limits(limits)
        , m_budget(limits.maxSheetBytes + qMax<qint64>(0, fileSize) * limits.perFileByte)
    { }

    // Cells from this index on are not needed: the header's width once it is known.
    int width() const { return m_headerLine < 0 ? m_limits.maxColumns : int(m_sheet.columns.size()); }

    // The running total is never reset. The shared strings an xlsx charges first and all rows of
    // one builder share the same budget, and the throw comes at the first charge that passes it.
    void charge(qint64 bytes)
    {
        m_used += bytes;
        if (m_used > m_budget)
            throw WorkbookError(errTooLarge());
    }

    // line: the row's 1-based line in the sheet.
    void add(int line, QStringList cells)
    {
        // This is checked before the blank test, so a row far down counts against maxRows even
        // when it is blank; line is the sheet line, not the count of kept rows.
        if (line > m_limits.maxRows)
            throw WorkbookError(errTooLarge());
        if (isBlank(cells))
            return;
        // The first non-blank row becomes the header: its cells are trimmed and trailing empty
        // captions dropped. Cells "A", " B ", "", "" give the columns A and B, so the width is 2.
        if (m_headerLine < 0) {
            m_headerLine = line;
            for (const QString &c : std::as_const(cells))
                m_sheet.columns << c.trimmed();
            while (!m_sheet.columns.isEmpty() && m_sheet.columns.constLast().isEmpty())
                m_sheet.columns.removeLast();
            return;
        }
        // Rows longer than the header lose their extra cells, and shorter ones are padded with
        // empty strings, so every kept row has exactly the header's width.
        const qsizetype n = m_sheet.columns.size();
        if (cells.size() > n)
            cells.resize(n);
        while (cells.size() < n)
            cells << QString();
        // This is a rough memory estimate: 64 for the row, one QString slot per column, and for
        // each non-empty cell 32 plus two bytes per UTF-16 unit. With width 3 and cells "ab", "",
        // "x", the cells add 36 and 34.
        qint64 cost = 64 + n * qint64(sizeof(QString));
        for (const QString &c : std::as_const(cells))
            cost += c.isEmpty() ? 0 : 32 + 2 * c.size();
        charge(cost);
        m_sheet.rows << cells;
        // The stored line is counted from the header, so the row right under it is 1. A blank or
        // missing row between two kept rows shows as a gap in these numbers.
        m_sheet.lines << line - m_headerLine;
    }

    SheetRows finish(const QString &sheetName)
    {
        // A sheet whose rows were all blank has no header and is refused by its name. On success
        // the sheet is moved out, so finish is meant to be called once per builder.
        if (m_headerLine < 0)
            throw WorkbookError(QStringLiteral("工作表“%1”没有标题行（第一行应为列名）").arg(sheetName));
        return std::move(m_sheet);
    }

private:
    WorkbookLimits m_limits;
    qint64 m_budget;
    qint64 m_used = 0;
    int m_headerLine = -1;
    SheetRows m_sheet;
};

QFile::OpenMode readOnly()
{
    return QIODevice::ReadOnly;
}

// Reads at most limit bytes of a file; throws when it is longer.
QByteArray readBounded(const QString &path, qint64 limit)
{
    QFile f(path);
    if (!f.open(readOnly()))
        throw WorkbookError(QStringLiteral("文件无法打开：") + f.errorString());
    // The size check refuses a large file before any read. Reading limit+1 bytes also catches a
    // file whose length differs from what size reported, while a file of exactly limit bytes is
    // accepted.
    if (f.size() > limit)
        throw WorkbookError(errTooLarge());
    QByteArray bytes = f.read(limit + 1);
    if (bytes.size() > limit)
        throw WorkbookError(errTooLarge());
    return bytes;
}

// Rows of CSV text handed over one by one as they end (with the position reached), so that the caller can bound what it
// keeps; a row of more than maxColumns fields throws before it is built any further.
void parseCsvRows(const QString &text, int maxColumns, const std::function<void(QStringList &&, qsizetype)> &onRow)
{
    // Unquoted fields are taken as slices; only quoted ones are built character by character.
    QStringList row;
    const qsizetype n = text.size();
    const QChar *d = text.constData();
    qsizetype i = 0;
    // Empty text yields no row at all, not one row with one empty field.
    if (n == 0)
        return;
    for (;;) {
        QString field;
        // A field that opens with a quote runs to its closing quote, and may hold commas and line
        // breaks inside.
        if (i < n && d[i] == u'"') {
            ++i;
            for (;;) {
                // Each pass copies up to the next quote. A doubled quote adds one quote and goes
                // on, and any other quote ends the quoted part. So "a""b",c gives a"b and c. An
                // unclosed quote takes the rest of the text.
                qsizetype q = i;
                while (q < n && d[q] != u'"')
                    ++q;
                field.append(d + i, q - i);
                if (q + 1 < n && d[q + 1] == u'"') {
                    field.append(u'"');
                    i = q + 2;
                    continue;
                }
                i = q < n ? q + 1 : n;
                break;
            }
            // Text after the closing quote belongs to the field, as spreadsheet programs read it.
            const qsizetype start = i;
            while (i < n && d[i] != u',' && d[i] != u'\r' && d[i] != u'\n')
                ++i;
            field.append(d + start, i - start);
        } else {
            const qsizetype start = i;
            while (i < n && d[i] != u',' && d[i] != u'\r' && d[i] != u'\n')
                ++i;
            field = QString(d + start, i - start);
        }
        // This is checked before appending, so a row holds at most maxColumns fields, and the
        // field after that throws without the row growing further.
        if (row.size() >= maxColumns)
            throw WorkbookError(QStringLiteral("工作表的列数过多"));
        row << field;
        // The end of the text ends the last row even when it has no trailing line break.
        if (i >= n) {
            onRow(std::move(row), i);
            break;
        }
        if (d[i] == u',') {
            ++i;
            continue;
        }
        // CRLF counts as one break, and a lone CR or LF also ends a row. For "a\r\nb", the first
        // row ends with at = 3.
        if (d[i] == u'\r' && i + 1 < n && d[i + 1] == u'\n')
            ++i;
        ++i;
        // The callback gets the row by move and the offset just past its break. The list is then
        // re-created, because a moved-from list is left in an unspecified state.
        onRow(std::move(row), i);
        row = QStringList();
        // A break as the last character stops parsing here, so a trailing newline adds no empty
        // row. A blank line in the middle still gives a row of one empty field, which SheetBuilder
        // drops.
        if (i >= n)
            break;
    }
}

// ---- CSV ----

class CsvWorkbook : public Workbook
{
public:
    // A CSV file is a single sheet named after the file's completeBaseName: only the last suffix
    // is dropped.
    CsvWorkbook(const QString &path, const WorkbookLimits &limits)
        : m_path(path)
        , m_limits(limits)
        , m_name(QFileInfo(path).completeBaseName())
    { }
    QStringList sheetNames() const override { return {m_name}; }
    SheetRows readSheet(const QString &name) override
    {
        if (name != m_name)
            throw WorkbookError(QStringLiteral("工作表“%1”不存在").arg(name));
        // The whole file is read at once within maxUncompressedBytes and decoded. The raw bytes
        // are freed before parsing, so only the decoded text is held while rows are built.
        QByteArray bytes = readBounded(m_path, m_limits.maxUncompressedBytes);
        // A binary file is refused; NULs belong to text only in UTF-16, which opens with its mark.
        const QString text = DecodeTextBytes(bytes);
        // The byte size, not the decoded length, is what sizes the builder's budget, the same as
        // for the other formats.
        const qint64 fileSize = bytes.size();
        bytes = QByteArray();
        if (text.contains(QChar(0)))
            throw WorkbookError(errNotWorkbook());
        // Caps are enforced row by row: a file of nothing but line breaks or commas must
        // not build its rows before they are counted.
        SheetBuilder builder(m_limits, fileSize);
        int line = 0;
        const qsizetype length = text.size();
        // line counts every CSV row, blank ones included, so the builder's line numbers match the
        // file. Every 16384th row reports its offset in the text out of the text's length, and
        // checks for cancel.
        parseCsvRows(text, m_limits.maxColumns, [&](QStringList &&row, qsizetype at) {
            ++line;
            if ((line & 0x3FFF) == 0)
                checkpoint(at, length);
            builder.add(line, std::move(row));
        });
        return builder.finish(name);
    }

private:
    QString m_path;
    WorkbookLimits m_limits;
    QString m_name;
};

QString decodeGbk(const QByteArray &bytes)
{
    // Converts from GB18030, which covers GBK, to UTF-8 through iconv. If the converter cannot be
    // opened, the bytes are decoded with the local 8-bit codec instead.
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLocal8Bit(bytes);
    QByteArray out;
    // The output room is twice the input plus 16 bytes.
    out.resize(bytes.size() * 2 + 16);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *o = out.data();
    size_t outLeft = size_t(out.size());
    // Each byte iconv refuses, including an incomplete sequence at the end, is skipped one at a
    // time. While at least three bytes of room remain, a U+FFFD replacement is written in its
    // place.
    while (inLeft > 0) {
        const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        if (r == size_t(-1)) {
            if (errno == E2BIG)
                break; // cannot happen: GBK never grows past twice its size in UTF-8 here
            // An invalid byte: keep a replacement and go on.
            ++in;
            --inLeft;
            if (outLeft >= 3) {
                memcpy(o, "\xEF\xBF\xBD", 3);
                o += 3;
                outLeft -= 3;
            }
        }
    }
    iconv_close(cd);
    // The buffer is trimmed to the bytes actually written: its size minus the room left.
    out.resize(out.size() - qsizetype(outLeft));
    return QString::fromUtf8(out);
}

// ---- XLSX ----

// One zip entry as a sequential device, inflated as it is read. Reading past the budget or
// a damaged stream ends the data; done() tells which, after the parse.
class ZipEntryDevice : public QIODevice
{
public:
    // Owns file and closes it in the destructor. total points at the archive's running count of
    // inflated bytes, shared by every entry opened from it. The device opens itself read-only so
    // that a QXmlStreamReader can read it straight away.
    ZipEntryDevice(zip_file_t *file, qint64 budget, qint64 declaredSize, qint64 *total)
        : m_file(file)
        , m_budget(budget)
        , m_declared(declaredSize)
        , m_total(total)
    {
        QIODevice::open(QIODevice::ReadOnly);
    }
    ~ZipEntryDevice() override { zip_fclose(m_file); }

    bool isSequential() const override { return true; }
    // The device is at its end only once the stream has ended and Qt's own buffer is drained, so
    // the XML reader gets every byte already read.
    bool atEnd() const override { return m_ended && QIODevice::bytesAvailable() == 0; }
    // inflated and declaredSize feed progress reports. The declared size is 0 when the zip header
    // gave none.
    qint64 inflated() const { return m_read; }
    qint64 declaredSize() const { return m_declared; }

    // Throws when the data ended early; call after the parse that read it.
    void done() const
    {
        // Over budget is checked first, so a stream that was both too large and failing reports
        // its size.
        if (m_overBudget)
            throw WorkbookError(errTooLarge());
        if (m_failed)
            throw WorkbookError(errDamaged());
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // After the end, -1 tells QIODevice of a budget overrun or a damaged stream, and 0 a clean
        // end of the data.
        if (m_ended)
            return m_failed || m_overBudget ? -1 : 0;
        if (maxSize <= 0)
            return 0; // asked for nothing: not the end
        // One byte past the budget tells a part that is too large from one that just fits.
        const qint64 want = qMin(maxSize, m_budget - m_read + 1);
        const zip_int64_t got = want > 0 ? zip_fread(m_file, data, zip_uint64_t(want)) : 0;
        if (got < 0) {
            m_failed = m_ended = true;
            return -1;
        }
        // Each chunk counts both toward this entry and toward the archive total, so entries opened
        // later get only the budget that is left.
        m_read += got;
        *m_total += got;
        if (m_read > m_budget) {
            m_overBudget = m_ended = true;
            return -1;
        }
        // A zero-byte read from zip_fread is the end of the entry's data.
        if (got == 0)
            m_ended = true;
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    zip_file_t *m_file;
    qint64 m_budget;
    qint64 m_declared;
    qint64 *m_total;
    qint64 m_read = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_overBudget = false;
};

class ZipArchive
{
public:
    ZipArchive(const QString &path, const WorkbookLimits &limits)
        : m_limits(limits)
    {
        int error = 0;
        // ZIP_CHECKCONS asks libzip to check the archive's consistency while opening. The error
        // code is not read: every open failure is reported as damage.
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        Q_UNUSED(error);
        // Only files that begin like a zip come here, so a zip that does not open is damaged
        // (a truncated file has lost its central directory).
        if (!m_zip)
            throw WorkbookError(errDamaged());
        // The archive is closed here before throwing, because a constructor that throws never runs
        // its destructor.
        const zip_int64_t n = zip_get_num_entries(m_zip, 0);
        if (n < 0 || n > m_limits.maxZipEntries) {
            zip_close(m_zip);
            m_zip = nullptr;
            throw WorkbookError(QStringLiteral("文件包含的条目过多，超出导入限制"));
        }
    }
    ~ZipArchive()
    {
        // zip_discard frees the archive read-only, writing nothing back to the file.
        if (m_zip)
            zip_discard(m_zip);
    }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // Entry names are looked up by their UTF-8 bytes with default flags.
    bool has(const QString &name) const { return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0; }

    // The entry, inflated as it is read and never past the limits whatever its header
    // claims; the parts of a workbook are parsed as they come out, not held whole.
    std::unique_ptr<ZipEntryDevice> open(const QString &name)
    {
        const zip_int64_t index = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
        if (index < 0)
            throw WorkbookError(errDamaged());
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0)
            throw WorkbookError(errDamaged());
        // An encrypted entry is refused before any attempt to read it, with the message that asks
        // for the password to be removed.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw WorkbookError(errEncrypted());
        // budget is what remains of maxUncompressedBytes after the entries already read. A
        // declared size above it is refused at once, and the device enforces the limit on the real
        // bytes whatever the header says.
        const qint64 budget = m_limits.maxUncompressedBytes - m_total;
        if ((st.valid & ZIP_STAT_SIZE) && qint64(st.size) > budget)
            throw WorkbookError(errTooLarge());
        zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!file)
            throw WorkbookError(errDamaged());
        const qint64 declared = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        return std::make_unique<ZipEntryDevice>(file, budget, declared, &m_total);
    }

private:
    zip_t *m_zip = nullptr;
    WorkbookLimits m_limits;
    qint64 m_total = 0;
};

// Reads the letters of a cell reference in base 26 with A as 1, and returns the column from 0.
// "B7" gives 1, and "AA3" gives 26 (1*26+1, minus 1). Lowercase letters are accepted. No letters,
// or more than four, gives -1.
int columnIndex(QStringView ref)
{
    int col = 0;
    int letters = 0;
    for (QChar ch : ref) {
        const char16_t c = ch.toUpper().unicode();
        if (c < u'A' || c > u'Z')
            break;
        col = col * 26 + (c - u'A' + 1);
        if (++letters > 4)
            return -1;
    }
    return letters == 0 ? -1 : col - 1;
}

// Skips the leading letters and parses the rest as the row. "C12" gives 12, while "C" or "C1x"
// give -1.
int rowIndex(QStringView ref)
{
    qsizetype i = 0;
    while (i < ref.size() && ref.at(i).isLetter())
        ++i;
    bool ok = false;
    const int row = ref.mid(i).toInt(&ok);
    return ok ? row : -1;
}

// A format counts as a date or time when its plain part holds any of y, d, h, s or m. For example,
// yyyy-mm-dd is a date; 0.00 "days" is not, because quoted text is dropped; [Red]0 is not, because
// bracketed parts are dropped.
bool isDateFormatCode(QString code)
{
    // Drop quoted literals, escaped characters and bracketed parts ([Red], [$-804]).
    QString plain;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            if (c == u'"')
                quoted = false;
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // A backslash, an underscore or an asterisk each take the next character with them, so
            // that character never counts as a date letter.
            ++i;
        } else if (c == u'[') {
            ++bracket;
        } else if (c == u']') {
            bracket = qMax(0, bracket - 1);
        } else if (bracket == 0) {
            plain += c.toLower();
        }
    }
    plain.remove(QStringLiteral("general"));
    for (QChar c : plain) {
        if (c == u'y' || c == u'd' || c == u'h' || c == u's' || c == u'm')
            return true;
    }
    return false;
}

bool isBuiltinDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

void throwIfBad(const QXmlStreamReader &xml)
{
    // A premature end is let through here. Every caller calls done() first, and done() has already
    // thrown when the device stopped the stream for budget or damage.
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        throw WorkbookError(errDamaged());
}

// Text of an <si> or <is>: every <t> outside phonetic runs, with the text of anything nested
// in it. Read token by token with depth counters: a file can nest elements as deep as it
// likes, and reading them recursively would run out of stack.
QString readRichText(QXmlStreamReader &xml)
{
    QString text;
    int depth = 0; // below the <si> or <is>
    int phoneticDepth = 0; // depth of the open <rPh>, 0 outside
    int textDepth = 0; // depth of the open <t> whose text counts, 0 outside
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Only the outermost rPh or t is tracked. A t inside an rPh never counts, and text
            // nested inside a counted t is added to it.
            // <si><r><t>ab</t></r><rPh><t>x</t></rPh></si> gives "ab".
            if (phoneticDepth == 0 && textDepth == 0) {
                if (xml.name() == QLatin1String("rPh"))
                    phoneticDepth = depth;
                else if (xml.name() == QLatin1String("t"))
                    textDepth = depth;
            }
        } else if (token == QXmlStreamReader::Characters) {
            if (textDepth > 0)
                text += xml.text();
        } else if (token == QXmlStreamReader::EndElement) {
            // An end tag at depth 0 is the closing si or is itself. Reading stops there, with the
            // reader on that end tag, so the caller's loop goes on after it.
            if (depth == 0)
                break;
            if (depth == textDepth)
                textDepth = 0;
            if (depth == phoneticDepth)
                phoneticDepth = 0;
            --depth;
        }
    }
    return text;
}

class XlsxWorkbook : public Workbook
{
public:
    XlsxWorkbook(const QString &path, const WorkbookLimits &limits)
        : m_zip(path, limits)
        , m_limits(limits)
        , m_fileSize(QFileInfo(path).size())
    {
        // The zip is opened first, in the member initializer, which throws for damaged archives. A
        // zip without xl/workbook.xml is some other zip package, not a spreadsheet.
        if (!m_zip.has(QStringLiteral("xl/workbook.xml"))) {
            throw WorkbookError(errNotWorkbook());
        }
        readSheetList();
    }

    QStringList sheetNames() const override { return m_names; }

    SheetRows readSheet(const QString &name) override
    {
        const qsizetype i = m_names.indexOf(name);
        if (i < 0)
            throw WorkbookError(QStringLiteral("工作表“%1”不存在").arg(name));
        // The shared strings count against the same budget as the rows they end up in.
        SheetBuilder builder(m_limits, m_fileSize);
        // Shared strings and styles are loaded on the first readSheet only. Later sheets charge
        // the recorded string cost to their fresh builder, so each sheet's budget still counts the
        // strings.
        if (!m_stringsLoaded)
            loadStringsAndStyles(builder);
        else
            builder.charge(m_stringsCost);
        parseSheet(m_parts.at(i), builder);
        return builder.finish(name);
    }

private:
    void readSheetList()
    {
        QHash<QString, QString> targets; // relationship id -> part
        if (m_zip.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
            const auto part = m_zip.open(QStringLiteral("xl/_rels/workbook.xml.rels"));
            QXmlStreamReader xml(part.get());
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Relationship")) {
                    const auto a = xml.attributes();
                    QString target = a.value(QLatin1String("Target")).toString();
                    // A target starting with "/" is package-absolute; any other target is taken as
                    // relative to xl/. worksheets/sheet1.xml becomes xl/worksheets/sheet1.xml.
                    if (target.startsWith(u'/'))
                        target = target.mid(1);
                    else
                        target = QStringLiteral("xl/") + target;
                    targets.insert(a.value(QLatin1String("Id")).toString(), target);
                }
            }
            part->done();
            throwIfBad(xml);
        }
        const auto part = m_zip.open(QStringLiteral("xl/workbook.xml"));
        QXmlStreamReader xml(part.get());
        int n = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("sheet"))
                continue;
            ++n;
            const auto a = xml.attributes();
            QString rid;
            // The relationship id is found by its local name id, whatever namespace prefix the
            // file gives it.
            for (const QXmlStreamAttribute &attr : a) {
                if (attr.name() == QLatin1String("id"))
                    rid = attr.value().toString();
            }
            QString target = targets.value(rid);
            // A sheet with no resolvable relationship falls back to sheetN.xml, where N is its
            // position among the sheet elements.
            if (target.isEmpty())
                target = QStringLiteral("xl/worksheets/sheet%1.xml").arg(n);
            if (!m_zip.has(target))
                continue; // chart sheets and the like hold no cells
            m_names << a.value(QLatin1String("name")).toString();
            m_parts << target;
        }
        part->done();
        throwIfBad(xml);
        // Sheets whose part is missing are left out, so a workbook can end up with no readable
        // sheet at all.
        if (m_names.isEmpty())
            throw WorkbookError(QStringLiteral("工作簿中没有工作表"));
    }

    void loadStringsAndStyles(SheetBuilder &builder)
    {
        m_strings.clear();
        m_dateStyles.clear();
        m_stringsCost = 0;
        if (m_zip.has(QStringLiteral("xl/sharedStrings.xml"))) {
            const auto part = m_zip.open(QStringLiteral("xl/sharedStrings.xml"));
            QXmlStreamReader xml(part.get());
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si")) {
                    m_strings << readRichText(xml);
                    // Each string is charged as it is read, so a huge sharedStrings part throws
                    // before it is held whole. The total is kept for later sheets.
                    const qint64 cost = 32 + qint64(sizeof(QString)) + 2 * m_strings.constLast().size();
                    m_stringsCost += cost;
                    builder.charge(cost);
                    // Progress for this part is reported every 16384 strings, as inflated bytes
                    // out of the declared size.
                    if ((m_strings.size() & 0x3FFF) == 0)
                        checkpoint(part->inflated(), part->declaredSize());
                }
            }
            part->done();
            throwIfBad(xml);
        }
        if (m_zip.has(QStringLiteral("xl/styles.xml"))) {
            const auto part = m_zip.open(QStringLiteral("xl/styles.xml"));
            QXmlStreamReader xml(part.get());
            QSet<int> customDates;
            bool inCellXfs = false;
            while (!xml.atEnd()) {
                const auto token = xml.readNext();
                if (token == QXmlStreamReader::StartElement) {
                    const auto a = xml.attributes();
                    // Custom formats are collected as they are met, so an xf sees only formats
                    // read before it. In the standard's element order, numFmts comes before
                    // cellXfs.
                    if (xml.name() == QLatin1String("numFmt")) {
                        if (isDateFormatCode(a.value(QLatin1String("formatCode")).toString()))
                            customDates.insert(a.value(QLatin1String("numFmtId")).toInt());
                    } else if (xml.name() == QLatin1String("cellXfs")) {
                        inCellXfs = true;
                    } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                        // Only xf elements inside cellXfs are indexed. A cell's s attribute is its
                        // position in this list, and m_dateStyles keeps one flag per position.
                        const int id = a.value(QLatin1String("numFmtId")).toInt();
                        m_dateStyles << (isBuiltinDateFormat(id) || customDates.contains(id));
                    }
                } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs")) {
                    inCellXfs = false;
                }
            }
            part->done();
            throwIfBad(xml);
        }
        m_stringsLoaded = true;
    }

    void parseSheet(const QString &partName, SheetBuilder &builder)
    {
        const auto part = m_zip.open(partName);
        QXmlStreamReader xml(part.get());
        int line = 0; // of the row being read, 0 before the first
        QStringList cells;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            // A finished row's cells are moved to the builder at its end tag. Then the list is
            // re-created for the next row.
            if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("row") && line > 0) {
                builder.add(line, std::move(cells));
                cells = QStringList();
                if ((line & 0x3FFF) == 0)
                    checkpoint(part->inflated(), part->declaredSize());
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("row")) {
                const QStringView r = xml.attributes().value(QLatin1String("r"));
                // The row's r attribute gives its line, or one past the previous line when it is
                // missing. Lines must rise strictly: a duplicate or backward r counts as damage,
                // and one above maxRows as too large.
                const int next = r.isEmpty() ? line + 1 : r.toInt();
                if (next <= 0 || next > m_limits.maxRows || next <= line)
                    throw WorkbookError(next > m_limits.maxRows ? errTooLarge() : errDamaged());
                line = next;
                cells.clear();
            } else if (xml.name() == QLatin1String("c")) {
                // A cell before any row element is damage.
                if (line == 0)
                    throw WorkbookError(errDamaged());
                readCell(xml, cells, builder.width());
            }
        }
        part->done();
        throwIfBad(xml);
    }

    // Cells at or right of width are read past, not kept: a sheet with one far cell per row
    // must not grow every row to that cell.
    void readCell(QXmlStreamReader &xml, QStringList &cells, int width)
    {
        const auto a = xml.attributes();
        const QStringView ref = a.value(QLatin1String("r"));
        const int col = ref.isEmpty() ? int(cells.size()) : columnIndex(ref);
        // A cell with no reference takes the next position in its row. A reference whose letters
        // or row part do not parse counts as damage.
        if (col < 0 || (!ref.isEmpty() && rowIndex(ref) < 0))
            throw WorkbookError(errDamaged());
        // maxColumns is checked for every cell, even ones beyond the header width that will not be
        // kept.
        if (col >= m_limits.maxColumns)
            throw WorkbookError(QStringLiteral("工作表的列数过多"));
        const QString type = a.value(QLatin1String("t")).toString();
        // A missing s attribute gives 0, the first entry of cellXfs.
        const int style = a.value(QLatin1String("s")).toInt();
        QString raw;
        bool haveValue = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            // <v> and <is> give the value. Any other child, such as <f>, is skipped whole, keeping
            // the reader in step.
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == QLatin1String("v")) {
                    raw = xml.readElementText();
                    haveValue = true;
                } else if (xml.name() == QLatin1String("is")) {
                    raw = readRichText(xml);
                    haveValue = true;
                } else {
                    xml.skipCurrentElement(); // <f>: the stored result in <v> is what we show
                }
            } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c")) {
                break;
            }
        }
        // Cells without a value, or at or past the header width, are dropped only after their
        // element has been read through to its end tag.
        if (!haveValue || col >= width)
            return;
        QString text;
        // Type s holds an index into the shared strings. An index that is not a number or is out
        // of range counts as damage.
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int i = raw.toInt(&ok);
            if (!ok || i < 0 || i >= m_strings.size())
                throw WorkbookError(errDamaged());
            text = m_strings.at(i);
        } else if (type == QLatin1String("inlineStr") || type == QLatin1String("str") || type == QLatin1String("e")) {
            text = raw;
        } else if (type == QLatin1String("b")) {
            text = raw == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type == QLatin1String("d")) {
            // An ISO date-time is cut to whole seconds and its T replaced by a space:
            // yyyy-mm-ddThh:mm:ss.sss becomes yyyy-mm-dd hh:mm:ss.
            text = raw.left(19).replace(u'T', u' ');
        } else {
            // Plain numbers whose style is a date are shown as dates; other numbers go through
            // NumberText. Text that does not parse as a number is kept as it stands.
            bool ok = false;
            const double v = raw.toDouble(&ok);
            if (!ok)
                text = raw;
            else if (style >= 0 && style < m_dateStyles.size() && m_dateStyles.at(style))
                text = SerialDateText(v);
            else
                text = NumberText(v);
        }
        // Gaps to the left are filled with empty strings. A cell for a column already filled
        // overwrites it.
        while (cells.size() < col)
            cells << QString();
        if (cells.size() == col)
            cells << text;
        else
            cells[col] = text;
    }

    ZipArchive m_zip;
    WorkbookLimits m_limits;
    qint64 m_fileSize = 0;
    qint64 m_stringsCost = 0;
    QStringList m_names;
    QStringList m_parts;
    QStringList m_strings;
    QList<bool> m_dateStyles;
    bool m_stringsLoaded = false;
};

// ---- XLS ----

// freexl trusts what a file declares: it follows sector chains and record lengths as they
// stand and allocates a dense cell grid for the size each sheet claims. The compound file
// and its workbook stream are walked here first, every offset and length checked, so that
// freexl only gets files whose structure holds and whose grids fit the budget.
class XlsPrecheck
{
public:
    // Throws WorkbookError for a damaged file or one whose grids would be too large.
    static void check(const QString &path, const WorkbookLimits &limits)
    {
        // The whole file is read, within maxUncompressedBytes, and checked in memory.
        XlsPrecheck c;
        c.m_bytes = readBounded(path, limits.maxUncompressedBytes);
        c.run(limits);
    }

private:
    static constexpr quint32 kEndOfChain = 0xFFFFFFFE;
    static constexpr quint32 kFreeSector = 0xFFFFFFFF;
    static constexpr qint64 kGridCellBytes = 16; // freexl's cell record
    static constexpr int kMaxRecord = 8224; // the largest record BIFF8 allows

    [[noreturn]] static void damaged() { throw WorkbookError(errDamaged()); }

    // A little-endian read at a file offset. Any read past the bytes of the file counts as damage.
    quint32 u32(qint64 at) const
    {
        if (at < 0 || at + 4 > m_bytes.size())
            damaged();
        const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData() + at);
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }
    quint16 u16(qint64 at) const
    {
        if (at < 0 || at + 2 > m_bytes.size())
            damaged();
        const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData() + at);
        return quint16(p[0] | p[1] << 8);
    }

    // Sector n starts after the header sector. With 512-byte sectors, sector 0 is at 512 and
    // sector 3 at 2048. A sector not wholly in the file counts as damage.
    qint64 sectorOffset(quint32 sector) const
    {
        const qint64 at = (qint64(sector) + 1) * m_sectorSize;
        if (sector >= m_sectorCount || at + m_sectorSize > m_bytes.size())
            damaged();
        return at;
    }

    // The sectors of a chain, each in the file and none twice.
    QList<quint32> chain(quint32 start, const QList<quint32> &table, quint32 limit) const
    {
        // The chain ends at the end-of-chain mark. A sector outside the table or the limit counts
        // as damage, and so does a chain longer than limit sectors, which is how a loop shows.
        QList<quint32> sectors;
        quint32 s = start;
        while (s != kEndOfChain) {
            if (s >= quint32(table.size()) || s >= limit || quint32(sectors.size()) >= limit)
                damaged();
            sectors << s;
            s = table.at(s);
        }
        return sectors;
    }

    QByteArray readChain(const QList<quint32> &sectors) const
    {
        QByteArray out;
        out.reserve(qsizetype(sectors.size()) * m_sectorSize);
        for (quint32 s : sectors)
            out.append(m_bytes.constData() + sectorOffset(s), m_sectorSize);
        return out;
    }

    void run(const WorkbookLimits &limits)
    {
        // A compound file has at least one header sector, and its byte-order field must read
        // 0xFFFE.
        if (m_bytes.size() < 512 || u16(0x1C) != 0xFFFE)
            damaged();
        const quint16 shift = u16(0x1E);
        const quint16 miniShift = u16(0x20);
        // Only sector shifts 9 and 12 (512 or 4096 bytes) are accepted, with a mini-sector shift
        // of 6 (64 bytes).
        if ((shift != 9 && shift != 12) || miniShift != 6)
            damaged();
        m_sectorSize = 1 << shift;
        // sectorCount is the number of whole sectors after the header: a 1536-byte file with
        // 512-byte sectors has 2.
        m_sectorCount = quint32(qMax<qint64>(0, m_bytes.size() / m_sectorSize - 1));

        // The sector table: its first 109 sectors listed in the header, the rest in a chain.
        const quint32 fatSectors = u32(0x2C);
        if (fatSectors == 0 || fatSectors > m_sectorCount)
            damaged();
        QList<quint32> fatList;
        for (quint32 i = 0; i < fatSectors && i < 109; ++i)
            fatList << u32(0x4C + 4 * i);
        quint32 difat = u32(0x44);
        const quint32 perDifat = quint32(m_sectorSize / 4 - 1);
        // Each DIFAT sector holds sectorSize/4 - 1 sector numbers and links to the next DIFAT
        // sector with its last entry. guard stops a looping chain after sectorCount steps.
        for (quint32 guard = 0; quint32(fatList.size()) < fatSectors; ++guard) {
            if (difat == kEndOfChain || difat == kFreeSector || guard > m_sectorCount)
                damaged();
            const qint64 at = sectorOffset(difat);
            for (quint32 i = 0; i < perDifat && quint32(fatList.size()) < fatSectors; ++i)
                fatList << u32(at + 4 * i);
            difat = u32(at + 4 * perDifat);
        }
        QList<quint32> fat;
        // The sector table is every 32-bit entry of every listed table sector, in order.
        for (quint32 s : std::as_const(fatList)) {
            const qint64 at = sectorOffset(s);
            for (int i = 0; i < m_sectorSize / 4; ++i)
                fat << u32(at + 4 * i);
        }

        // The directory: the root entry (holder of the small streams) and the workbook.
        const QByteArray dir = readChain(chain(u32(0x30), fat, m_sectorCount));
        qint64 workbookEntry = -1;
        // Directory entries are 128 bytes each. The name length at 0x40 counts the UTF-16
        // terminator, hence nameBytes/2 - 1 characters. Object type 2 at 0x42 marks a stream.
        for (qint64 at = 0; at + 128 <= dir.size(); at += 128) {
            const int nameBytes = quint8(dir.at(at + 0x40)) | quint8(dir.at(at + 0x41)) << 8;
            if (nameBytes < 2 || nameBytes > 64)
                continue;
            const QString name
                = QString::fromUtf16(reinterpret_cast<const char16_t *>(dir.constData() + at), nameBytes / 2 - 1);
            if (quint8(dir.at(at + 0x42)) == 2
                && (name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0
                    || name.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0)) {
                workbookEntry = at;
                break;
            }
        }
        if (workbookEntry < 0)
            return; // nothing freexl reads cells from; it says what is missing
        const auto dirU32 = [&dir](qint64 at) {
            const auto *p = reinterpret_cast<const uchar *>(dir.constData() + at);
            return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        };
        // The stream's start sector is at 0x74 of its entry, and the low 32 bits of its size at
        // 0x78.
        const quint32 start = dirU32(workbookEntry + 0x74);
        const quint32 size = dirU32(workbookEntry + 0x78);
        QByteArray stream;
        // Streams smaller than the header's cutoff at 0x38 live in 64-byte mini sectors, inside
        // the root entry's own stream, which starts at the root's 0x74.
        if (size < u32(0x38)) {
            // A small stream lives in the root entry's stream, in 64-byte pieces.
            const QByteArray container = readChain(chain(dirU32(0x74), fat, m_sectorCount));
            const QByteArray miniFatBytes = readChain(chain(u32(0x3C), fat, m_sectorCount));
            QList<quint32> miniFat;
            for (qint64 at = 0; at + 4 <= miniFatBytes.size(); at += 4) {
                const auto *p = reinterpret_cast<const uchar *>(miniFatBytes.constData() + at);
                miniFat << (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
            }
            // miniCount limits the chain to mini sectors that lie within the container.
            const quint32 miniCount = quint32(container.size() / 64);
            for (quint32 s : chain(start, miniFat, miniCount))
                stream.append(container.constData() + qint64(s) * 64, 64);
        } else {
            stream = readChain(chain(start, fat, m_sectorCount));
        }
        // The chain must cover the declared size. The stream is then cut to that size, so sector
        // padding is never walked as records.
        if (stream.size() < qint64(size))
            damaged();
        stream.truncate(size);

        // The records: each within the stream and no longer than the format allows; the
        // grid every sheet's dimensions ask for counts against the budget.
        qint64 cells = 0;
        // The budget follows the same formula as SheetBuilder's, here applied to the grid cells
        // freexl will allocate.
        const qint64 budget = limits.maxSheetBytes + m_bytes.size() * qint64(limits.perFileByte);
        const auto *d = reinterpret_cast<const uchar *>(stream.constData());
        // Each BIFF record is a 2-byte type and a 2-byte length, then its body. A fragment shorter
        // than 4 bytes at the end is left unread.
        for (qint64 at = 0; at + 4 <= stream.size();) {
            const quint16 type = quint16(d[at] | d[at + 1] << 8);
            const int length = d[at + 2] | d[at + 3] << 8;
            if (length > kMaxRecord || at + 4 + length > stream.size())
                damaged();
            const uchar *r = d + at + 4;
            if (type == 0x0200) { // DIMENSIONS
                qint64 rows = 0;
                qint64 columns = 0;
                // The 14-byte form holds a 32-bit row end at 4 and a 16-bit column end at 10. The
                // 10-byte form holds 16-bit ends at 2 and 6. Both ends are one past the last row
                // or column.
                if (length >= 14) {
                    rows = qint64(quint32(r[4]) | quint32(r[5]) << 8 | quint32(r[6]) << 16 | quint32(r[7]) << 24);
                    columns = r[10] | r[11] << 8;
                } else if (length >= 10) {
                    rows = r[2] | r[3] << 8;
                    columns = r[6] | r[7] << 8;
                } else {
                    damaged();
                }
                // Cells add up over every DIMENSIONS record in the stream. 65536 rows by 256
                // columns is 16,777,216 cells, or 268,435,456 bytes at 16 per cell.
                cells += rows * columns;
                if (cells * kGridCellBytes > budget)
                    throw WorkbookError(errTooLarge());
            }
            at += 4 + length;
        }
    }

    QByteArray m_bytes;
    int m_sectorSize = 512;
    quint32 m_sectorCount = 0;
};

class XlsWorkbook : public Workbook
{
public:
    XlsWorkbook(const QString &path, const WorkbookLimits &limits)
        : m_limits(limits)
    {
        // The size check refuses a large file before the precheck reads it whole.
        if (QFileInfo(path).size() > limits.maxUncompressedBytes)
            throw WorkbookError(errTooLarge());
        // freexl opens the file only after the precheck has passed it.
        XlsPrecheck::check(path, limits);
        m_fileSize = QFileInfo(path).size();
        const int rc = freexl_open(QFile::encodeName(path).constData(), &m_handle);
        if (rc != FREEXL_OK) {
            // A compound file without a workbook stream is mostly a password-protected .xlsx.
            const bool encrypted = rc == FREEXL_BIFF_WORKBOOK_NOT_FOUND && looksEncrypted(path);
            close();
            throw WorkbookError(encrypted                                  ? errEncrypted()
                                    : rc == FREEXL_BIFF_WORKBOOK_NOT_FOUND ? errNotWorkbook()
                                                                           : errDamaged());
        }
        unsigned int info = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
            close();
            throw WorkbookError(errEncrypted());
        }
        unsigned int count = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
            close();
            throw WorkbookError(errDamaged());
        }
        // freexl indexes sheets by unsigned short, hence the cap at 65535. A sheet whose name
        // cannot be read is called Sheet1, Sheet2 and so on by its position.
        for (unsigned int i = 0; i < count && i < 65535; ++i) {
            const char *name = nullptr;
            if (freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(i), &name) == FREEXL_OK && name)
                m_names << QString::fromUtf8(name);
            else
                m_names << QStringLiteral("Sheet%1").arg(i + 1);
        }
        if (m_names.isEmpty()) { // every saved .xls holds at least one sheet
            close();
            throw WorkbookError(errDamaged());
        }
    }
    ~XlsWorkbook() override { close(); }

    QStringList sheetNames() const override { return m_names; }

    SheetRows readSheet(const QString &name) override
    {
        const qsizetype index = m_names.indexOf(name);
        if (index < 0)
            throw WorkbookError(QStringLiteral("工作表“%1”不存在").arg(name));
        if (freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(index)) != FREEXL_OK)
            throw WorkbookError(errDamaged());
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(m_handle, &rows, &columns) != FREEXL_OK)
            throw WorkbookError(errDamaged());
        // The declared dimensions are checked before any cell is read.
        if (int(columns) > m_limits.maxColumns)
            throw WorkbookError(QStringLiteral("工作表的列数过多"));
        if (qint64(rows) > m_limits.maxRows)
            throw WorkbookError(errTooLarge());
        // Blank rows and cells right of the header are neither read nor kept.
        SheetBuilder builder(m_limits, m_fileSize);
        for (unsigned int r = 0; r < rows; ++r) {
            QStringList cells;
            // Once the header is known, the width shrinks to it, so cells right of it are never
            // fetched.
            const unsigned short width = static_cast<unsigned short>(qMin<int>(columns, builder.width()));
            for (unsigned short c = 0; c < width; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(m_handle, r, c, &v) != FREEXL_OK)
                    throw WorkbookError(errDamaged());
                cells << cellText(v);
            }
            // The builder gets the sheet line r+1 for every row, blank ones included.
            builder.add(int(r) + 1, std::move(cells));
            // Progress is reported after rows 16383, 32767 and so on: every 16384 rows.
            if ((r & 0x3FFF) == 0x3FFF)
                checkpoint(r, rows);
        }
        return builder.finish(name);
    }

private:
    // freexl hands date and time cells over as text, which is kept as it comes. Any other type,
    // such as an empty cell, gives an empty string.
    static QString cellText(const FreeXL_CellValue &v)
    {
        switch (v.type) {
        case FREEXL_CELL_INT: return QString::number(v.value.int_value);
        case FREEXL_CELL_DOUBLE: return NumberText(v.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: return v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
        default: return {};
        }
    }

    static bool looksEncrypted(const QString &path)
    {
        QFile f(path);
        if (!f.open(readOnly()))
            return false;
        // The marker is the stream name EncryptionInfo in UTF-16LE, 28 bytes. Only the first 64
        // MiB of the file are searched for it.
        static const QByteArray marker = QByteArray("E\0n\0c\0r\0y\0p\0t\0i\0o\0n\0I\0n\0f\0o\0", 28);
        return f.read(64LL * 1024 * 1024).contains(marker);
    }

    // Closing more than once is harmless, because the handle is cleared after freexl_close.
    void close()
    {
        if (m_handle)
            freexl_close(m_handle);
        m_handle = nullptr;
    }

    const void *m_handle = nullptr;
    WorkbookLimits m_limits;
    qint64 m_fileSize = 0;
    QStringList m_names;
};

} // namespace

void Workbook::checkpoint(qint64 done, qint64 total) const
{
    // A cancel flag that is set throws WorkbookCancelled before any progress is reported. Either
    // member of the control may be absent.
    if (m_control.cancel && m_control.cancel->load())
        throw WorkbookCancelled();
    if (m_control.progress)
        m_control.progress(done, total);
}

QString NumberText(double value)
{
    // Infinities and NaN give an empty string. Whole numbers below 1e15 print with no decimal
    // point, so 3.0 gives 3. Others use 15 significant digits, so 0.1+0.2 gives 0.3.
    if (!std::isfinite(value))
        return {};
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

QString SerialDateText(double serial)
{
    // Negative serials, serials that are not finite and serials past the upper bound print as
    // plain numbers instead of dates.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return NumberText(serial);
    // Days are turned into seconds and rounded, then added to the base in UTC. Serial 1.5 is one
    // day and twelve hours past the base and prints with 12:00:00. A result at midnight prints the
    // date alone.
    const qint64 seconds = qint64(std::llround(serial * 86400.0));
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const QDateTime at = base.addSecs(seconds);
    if (at.time() == QTime(0, 0))
        return at.date().toString(QStringLiteral("yyyy-MM-dd"));
    return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString DecodeTextBytes(const QByteArray &bytes)
{
    // A byte-order mark decides first: the UTF-8 mark is stripped, and a UTF-16 mark picks the
    // byte order.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return utf16.decode(bytes.mid(2));
    }
    // With no mark, strict UTF-8 is tried first. A single invalid sequence sends the whole file to
    // the GB18030 decoder.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decodeGbk(bytes);
}

QList<QStringList> ParseCsv(const QString &text)
{
    QList<QStringList> rows;
    // Unlike CsvWorkbook, this applies no column cap, and it keeps every row, blank ones included.
    parseCsvRows(text, std::numeric_limits<int>::max(),
                 [&rows](QStringList &&row, qsizetype) { rows << std::move(row); });
    return rows;
}

std::unique_ptr<Workbook> OpenWorkbook(const QString &path, const WorkbookLimits &limits)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(readOnly()))
        throw WorkbookError(QStringLiteral("文件不存在或无法打开"));
    // The format is chosen by content. The zip local-file or empty-archive signature leads to
    // xlsx, and the compound-file signature to xls. Only when neither matches does a csv or txt
    // suffix decide, so a renamed workbook is still read by its content.
    const QByteArray head = f.read(8);
    f.close();
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return std::make_unique<XlsxWorkbook>(path, limits);
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return std::make_unique<XlsWorkbook>(path, limits);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv") || suffix == QLatin1String("txt"))
        return std::make_unique<CsvWorkbook>(path, limits);
    throw WorkbookError(errNotWorkbook());
}

} // namespace qelvo
