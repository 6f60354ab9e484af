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

namespace qelvo {

namespace {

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

struct GridRow
{
    int line = 0; // 1-based line of the sheet
    QStringList cells;
};

bool isBlank(const QStringList &cells)
{
    for (const QString &c : cells) {
        if (!c.trimmed().isEmpty())
            return false;
    }
    return true;
}

SheetRows sheetFromRows(const QList<GridRow> &grid, const QString &sheetName)
{
    SheetRows sheet;
    sheet.rows.reserve(grid.size());
    sheet.lines.reserve(grid.size());
    int headerLine = -1;
    for (const GridRow &row : grid) {
        if (headerLine < 0) {
            if (isBlank(row.cells))
                continue;
            headerLine = row.line;
            for (const QString &c : row.cells)
                sheet.columns << c.trimmed();
            while (!sheet.columns.isEmpty() && sheet.columns.constLast().isEmpty())
                sheet.columns.removeLast();
            continue;
        }
        if (isBlank(row.cells))
            continue;
        // A row as wide as the header is shared as it is, not copied.
        QStringList cells = row.cells;
        if (cells.size() != sheet.columns.size()) {
            cells = row.cells.mid(0, sheet.columns.size());
            while (cells.size() < sheet.columns.size())
                cells << QString();
        }
        sheet.rows << cells;
        sheet.lines << row.line - headerLine;
    }
    if (headerLine < 0)
        throw WorkbookError(QStringLiteral("工作表“%1”没有标题行（第一行应为列名）").arg(sheetName));
    return sheet;
}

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
    if (f.size() > limit)
        throw WorkbookError(errTooLarge());
    QByteArray bytes = f.read(limit + 1);
    if (bytes.size() > limit)
        throw WorkbookError(errTooLarge());
    return bytes;
}

// ---- CSV ----

class CsvWorkbook : public Workbook
{
public:
    CsvWorkbook(const QString &path, const WorkbookLimits &limits)
        : m_path(path)
        , m_limits(limits)
        , m_name(QFileInfo(path).completeBaseName())
    {
    }
    QStringList sheetNames() const override { return {m_name}; }
    SheetRows readSheet(const QString &name) override
    {
        if (name != m_name)
            throw WorkbookError(QStringLiteral("工作表“%1”不存在").arg(name));
        const QByteArray bytes = readBounded(m_path, m_limits.maxUncompressedBytes);
        // A binary file is refused; NULs belong to text only in UTF-16, which opens with its mark.
        const QString text = DecodeTextBytes(bytes);
        if (text.contains(QChar(0)))
            throw WorkbookError(errNotWorkbook());
        const QList<QStringList> rows = ParseCsv(text);
        if (rows.size() > m_limits.maxRows)
            throw WorkbookError(errTooLarge());
        QList<GridRow> grid;
        grid.reserve(rows.size());
        int line = 0;
        for (const QStringList &r : rows) {
            if (r.size() > m_limits.maxColumns)
                throw WorkbookError(QStringLiteral("工作表的列数过多"));
            grid.append(GridRow{++line, r});
        }
        return sheetFromRows(grid, name);
    }

private:
    QString m_path;
    WorkbookLimits m_limits;
    QString m_name;
};

QString decodeGbk(const QByteArray &bytes)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLocal8Bit(bytes);
    QByteArray out;
    out.resize(bytes.size() * 2 + 16);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *o = out.data();
    size_t outLeft = size_t(out.size());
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
    out.resize(out.size() - qsizetype(outLeft));
    return QString::fromUtf8(out);
}

// ---- XLSX ----

class ZipArchive
{
public:
    ZipArchive(const QString &path, const WorkbookLimits &limits)
        : m_limits(limits)
    {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        Q_UNUSED(error);
        // Only files that begin like a zip come here, so a zip that does not open is damaged
        // (a truncated file has lost its central directory).
        if (!m_zip)
            throw WorkbookError(errDamaged());
        const zip_int64_t n = zip_get_num_entries(m_zip, 0);
        if (n < 0 || n > m_limits.maxZipEntries) {
            zip_close(m_zip);
            m_zip = nullptr;
            throw WorkbookError(QStringLiteral("文件包含的条目过多，超出导入限制"));
        }
    }
    ~ZipArchive()
    {
        if (m_zip)
            zip_discard(m_zip);
    }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool has(const QString &name) const { return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0; }

    // The entry's bytes, never more than the limits allow whatever its header claims.
    QByteArray read(const QString &name)
    {
        const zip_int64_t index = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
        if (index < 0)
            throw WorkbookError(errDamaged());
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0)
            throw WorkbookError(errDamaged());
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw WorkbookError(errEncrypted());
        const qint64 budget = m_limits.maxUncompressedBytes - m_total;
        if ((st.valid & ZIP_STAT_SIZE) && qint64(st.size) > budget)
            throw WorkbookError(errTooLarge());
        zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!file)
            throw WorkbookError(errDamaged());
        QByteArray out;
        char buffer[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
            if (got < 0) {
                zip_fclose(file);
                throw WorkbookError(errDamaged());
            }
            if (got == 0)
                break;
            if (out.size() + got > budget) {
                zip_fclose(file);
                throw WorkbookError(errTooLarge());
            }
            out.append(buffer, qsizetype(got));
        }
        zip_fclose(file);
        m_total += out.size();
        return out;
    }

private:
    zip_t *m_zip = nullptr;
    WorkbookLimits m_limits;
    qint64 m_total = 0;
};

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

int rowIndex(QStringView ref)
{
    qsizetype i = 0;
    while (i < ref.size() && ref.at(i).isLetter())
        ++i;
    bool ok = false;
    const int row = ref.mid(i).toInt(&ok);
    return ok ? row : -1;
}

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
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        throw WorkbookError(errDamaged());
}

// Text of an <si> or <is>: every <t> outside phonetic runs, with the text of anything nested
// in it. Read token by token with depth counters: a file can nest elements as deep as it
// likes, and reading them recursively would run out of stack.
QString readRichText(QXmlStreamReader &xml)
{
    QString text;
    int depth = 0;         // below the <si> or <is>
    int phoneticDepth = 0; // depth of the open <rPh>, 0 outside
    int textDepth = 0;     // depth of the open <t> whose text counts, 0 outside
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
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
    {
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
        if (!m_stringsLoaded)
            loadStringsAndStyles();
        const QByteArray bytes = m_zip.read(m_parts.at(i));
        return sheetFromRows(parseSheet(bytes), name);
    }

private:
    void readSheetList()
    {
        QHash<QString, QString> targets; // relationship id -> part
        if (m_zip.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
            QXmlStreamReader xml(m_zip.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Relationship")) {
                    const auto a = xml.attributes();
                    QString target = a.value(QLatin1String("Target")).toString();
                    if (target.startsWith(u'/'))
                        target = target.mid(1);
                    else
                        target = QStringLiteral("xl/") + target;
                    targets.insert(a.value(QLatin1String("Id")).toString(), target);
                }
            }
            throwIfBad(xml);
        }
        QXmlStreamReader xml(m_zip.read(QStringLiteral("xl/workbook.xml")));
        int n = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("sheet"))
                continue;
            ++n;
            const auto a = xml.attributes();
            QString rid;
            for (const QXmlStreamAttribute &attr : a) {
                if (attr.name() == QLatin1String("id"))
                    rid = attr.value().toString();
            }
            QString part = targets.value(rid);
            if (part.isEmpty())
                part = QStringLiteral("xl/worksheets/sheet%1.xml").arg(n);
            if (!m_zip.has(part))
                continue; // chart sheets and the like hold no cells
            m_names << a.value(QLatin1String("name")).toString();
            m_parts << part;
        }
        throwIfBad(xml);
        if (m_names.isEmpty())
            throw WorkbookError(QStringLiteral("工作簿中没有工作表"));
    }

    void loadStringsAndStyles()
    {
        m_stringsLoaded = true;
        if (m_zip.has(QStringLiteral("xl/sharedStrings.xml"))) {
            QXmlStreamReader xml(m_zip.read(QStringLiteral("xl/sharedStrings.xml")));
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si"))
                    m_strings << readRichText(xml);
            }
            throwIfBad(xml);
        }
        if (m_zip.has(QStringLiteral("xl/styles.xml"))) {
            QXmlStreamReader xml(m_zip.read(QStringLiteral("xl/styles.xml")));
            QSet<int> customDates;
            bool inCellXfs = false;
            while (!xml.atEnd()) {
                const auto token = xml.readNext();
                if (token == QXmlStreamReader::StartElement) {
                    const auto a = xml.attributes();
                    if (xml.name() == QLatin1String("numFmt")) {
                        if (isDateFormatCode(a.value(QLatin1String("formatCode")).toString()))
                            customDates.insert(a.value(QLatin1String("numFmtId")).toInt());
                    } else if (xml.name() == QLatin1String("cellXfs")) {
                        inCellXfs = true;
                    } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                        const int id = a.value(QLatin1String("numFmtId")).toInt();
                        m_dateStyles << (isBuiltinDateFormat(id) || customDates.contains(id));
                    }
                } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs")) {
                    inCellXfs = false;
                }
            }
            throwIfBad(xml);
        }
    }

    QList<GridRow> parseSheet(const QByteArray &bytes)
    {
        QList<GridRow> grid;
        QXmlStreamReader xml(bytes);
        int nextRow = 1;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("row")) {
                const QStringView r = xml.attributes().value(QLatin1String("r"));
                int line = r.isEmpty() ? nextRow : r.toInt();
                if (line <= 0 || line > m_limits.maxRows || (!grid.isEmpty() && line <= grid.constLast().line))
                    throw WorkbookError(errDamaged());
                nextRow = line + 1;
                grid.append(GridRow{line, {}});
            } else if (xml.name() == QLatin1String("c")) {
                if (grid.isEmpty())
                    throw WorkbookError(errDamaged());
                readCell(xml, grid.last().cells);
            }
        }
        throwIfBad(xml);
        return grid;
    }

    void readCell(QXmlStreamReader &xml, QStringList &cells)
    {
        const auto a = xml.attributes();
        const QStringView ref = a.value(QLatin1String("r"));
        const int col = ref.isEmpty() ? int(cells.size()) : columnIndex(ref);
        if (col < 0 || (!ref.isEmpty() && rowIndex(ref) < 0))
            throw WorkbookError(errDamaged());
        if (col >= m_limits.maxColumns)
            throw WorkbookError(QStringLiteral("工作表的列数过多"));
        const QString type = a.value(QLatin1String("t")).toString();
        const int style = a.value(QLatin1String("s")).toInt();
        QString raw;
        bool haveValue = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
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
        if (!haveValue)
            return;
        QString text;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int i = raw.toInt(&ok);
            if (!ok || i < 0 || i >= m_strings.size())
                throw WorkbookError(errDamaged());
            text = m_strings.at(i);
        } else if (type == QLatin1String("inlineStr") || type == QLatin1String("str")
                   || type == QLatin1String("e")) {
            text = raw;
        } else if (type == QLatin1String("b")) {
            text = raw == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type == QLatin1String("d")) {
            text = raw.left(19).replace(u'T', u' ');
        } else {
            bool ok = false;
            const double v = raw.toDouble(&ok);
            if (!ok)
                text = raw;
            else if (style >= 0 && style < m_dateStyles.size() && m_dateStyles.at(style))
                text = SerialDateText(v);
            else
                text = NumberText(v);
        }
        while (cells.size() < col)
            cells << QString();
        if (cells.size() == col)
            cells << text;
        else
            cells[col] = text;
    }

    ZipArchive m_zip;
    WorkbookLimits m_limits;
    QStringList m_names;
    QStringList m_parts;
    QStringList m_strings;
    QList<bool> m_dateStyles;
    bool m_stringsLoaded = false;
};

// ---- XLS ----

class XlsWorkbook : public Workbook
{
public:
    XlsWorkbook(const QString &path, const WorkbookLimits &limits)
        : m_limits(limits)
    {
        if (QFileInfo(path).size() > limits.maxUncompressedBytes)
            throw WorkbookError(errTooLarge());
        const int rc = freexl_open(QFile::encodeName(path).constData(), &m_handle);
        if (rc != FREEXL_OK) {
            // A compound file without a workbook stream is mostly a password-protected .xlsx.
            const bool encrypted = rc == FREEXL_BIFF_WORKBOOK_NOT_FOUND && looksEncrypted(path);
            close();
            throw WorkbookError(encrypted ? errEncrypted()
                                          : rc == FREEXL_BIFF_WORKBOOK_NOT_FOUND ? errNotWorkbook() : errDamaged());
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
        if (int(columns) > m_limits.maxColumns)
            throw WorkbookError(QStringLiteral("工作表的列数过多"));
        if (qint64(rows) > m_limits.maxRows)
            throw WorkbookError(errTooLarge());
        QList<GridRow> grid;
        grid.reserve(int(rows));
        for (unsigned int r = 0; r < rows; ++r) {
            GridRow row{int(r) + 1, {}};
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(m_handle, r, c, &v) != FREEXL_OK)
                    throw WorkbookError(errDamaged());
                row.cells << cellText(v);
            }
            grid << row;
        }
        return sheetFromRows(grid, name);
    }

private:
    static QString cellText(const FreeXL_CellValue &v)
    {
        switch (v.type) {
        case FREEXL_CELL_INT:
            return QString::number(v.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return NumberText(v.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
        default:
            return {};
        }
    }

    static bool looksEncrypted(const QString &path)
    {
        QFile f(path);
        if (!f.open(readOnly()))
            return false;
        static const QByteArray marker = QByteArray("E\0n\0c\0r\0y\0p\0t\0i\0o\0n\0I\0n\0f\0o\0", 28);
        return f.read(64LL * 1024 * 1024).contains(marker);
    }

    void close()
    {
        if (m_handle)
            freexl_close(m_handle);
        m_handle = nullptr;
    }

    const void *m_handle = nullptr;
    WorkbookLimits m_limits;
    QStringList m_names;
};

} // namespace

QString NumberText(double value)
{
    if (!std::isfinite(value))
        return {};
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

QString SerialDateText(double serial)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return NumberText(serial);
    const qint64 seconds = qint64(std::llround(serial * 86400.0));
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const QDateTime at = base.addSecs(seconds);
    if (at.time() == QTime(0, 0))
        return at.date().toString(QStringLiteral("yyyy-MM-dd"));
    return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString DecodeTextBytes(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return utf16.decode(bytes.mid(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decodeGbk(bytes);
}

QList<QStringList> ParseCsv(const QString &text)
{
    // Unquoted fields are taken as slices; only quoted ones are built character by character.
    QList<QStringList> rows;
    QStringList row;
    const qsizetype n = text.size();
    const QChar *d = text.constData();
    qsizetype i = 0;
    if (n == 0)
        return rows;
    for (;;) {
        QString field;
        if (i < n && d[i] == u'"') {
            ++i;
            for (;;) {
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
        row << field;
        if (i >= n) {
            rows << row;
            break;
        }
        if (d[i] == u',') {
            ++i;
            continue;
        }
        if (d[i] == u'\r' && i + 1 < n && d[i + 1] == u'\n')
            ++i;
        ++i;
        rows << row;
        row.clear();
        if (i >= n)
            break;
    }
    return rows;
}

std::unique_ptr<Workbook> OpenWorkbook(const QString &path, const WorkbookLimits &limits)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(readOnly()))
        throw WorkbookError(QStringLiteral("文件不存在或无法打开"));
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
