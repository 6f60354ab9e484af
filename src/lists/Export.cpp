/*
 * Turns a list into an export file. Row sources hand out rows one at a time, and small helpers
 * shape the captions, cells and file names. ExportRows tries a workbook first and falls back to
 * CSV. QueryRowSource runs its select on start and maps the requested fields to result positions;
 * CallbackRowSource asks a function for each row number. writeXlsx claims the file name, fills
 * sheets of rowLimit lines each and removes the file on failure. A FileFailed outcome resets the
 * result and lets writeCsv walk the same source again from start.
 */
#include "lists/Export.h"

#include "store/ErrorLog.h"
#include "store/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <xlsxwriter.h>

#include <algorithm>

namespace qelvo {

// ---------------------------------------------------------------- row sources

struct QueryRowSource::State
{
    QSqlQuery query;
    // positions[i] is the result column shown in column i, or -1 when the select has no field of
    // that name.
    QVector<int> positions;
    // Result column of the key field; -1 makes next report every row as unchecked.
    int keyPos = -1;
    explicit State(const QSqlDatabase &db)
        : query(db)
    { }
};

// Only the connection name is kept; start looks the connection up again each time it runs.
QueryRowSource::QueryRowSource(const QSqlDatabase &db, const QString &sql, const QVariantList &binds,
                               const QStringList &fields, const QString &keyField,
                               std::function<bool(const QVariant &)> isChecked)
    : m_connectionName(db.connectionName())
    , m_sql(sql)
    , m_binds(binds)
    , m_fields(fields)
    , m_keyField(keyField)
    , m_isChecked(std::move(isChecked))
{ }

QueryRowSource::~QueryRowSource() = default;

bool QueryRowSource::start(QString *error)
{
    // A new State on every start, so a second walk (the CSV fallback) runs the select again from
    // its first row. The false argument looks the connection up without opening it.
    m_state = std::make_unique<State>(QSqlDatabase::database(m_connectionName, false));
    QSqlQuery &q = m_state->query;
    // Forward only: each row is read once, so Qt does not need to keep the earlier rows.
    q.setForwardOnly(true);
    bool ok = q.prepare(m_sql);
    if (ok) {
        for (const QVariant &b : std::as_const(m_binds))
            q.addBindValue(b);
        ok = q.exec();
    }
    if (!ok) {
        if (error)
            *error = q.lastError().text() + QStringLiteral(" [") + m_sql + QLatin1Char(']');
        // Without a state, next returns false at once.
        m_state.reset();
        return false;
    }
    // The first of equal names wins, as in the list itself.
    const QSqlRecord record = q.record();
    QHash<QString, int> pos;
    // Filled from the last column to the first, so each insert overwrites later duplicates. With
    // fields id, Name, ID, the key id maps to 0.
    for (int i = record.count() - 1; i >= 0; --i)
        pos.insert(record.fieldName(i).toLower(), i);
    for (const QString &f : std::as_const(m_fields))
        m_state->positions << pos.value(f.toLower(), -1);
    // An empty key field means no check states, even when isChecked is set.
    m_state->keyPos = m_keyField.isEmpty() ? -1 : pos.value(m_keyField.toLower(), -1);
    return true;
}

bool QueryRowSource::next(QStringList *cells, bool *checked)
{
    if (!m_state || !m_state->query.next()) {
        // The query is also released when the rows end, so the result set is not held after the
        // walk.
        m_state.reset();
        return false;
    }
    const QSqlQuery &q = m_state->query;
    cells->clear();
    for (int p : std::as_const(m_state->positions)) {
        // A field missing from the select gives an empty cell, and the other columns keep their
        // places.
        const QVariant v = p >= 0 ? q.value(p) : QVariant();
        *cells << (v.isNull() ? QString() : v.toString());
    }
    *checked = m_isChecked && m_state->keyPos >= 0 && m_isChecked(q.value(m_state->keyPos));
    return true;
}

CallbackRowSource::CallbackRowSource(int rowCount, std::function<QStringList(int)> cells,
                                     std::function<bool(int)> isChecked)
    : m_count(rowCount)
    , m_cells(std::move(cells))
    , m_isChecked(std::move(isChecked))
{ }

bool CallbackRowSource::start(QString *)
{
    // Rewinding lets the source be walked twice, as the CSV fallback needs.
    m_row = 0;
    return true;
}

bool CallbackRowSource::next(QStringList *cells, bool *checked)
{
    // The row count is fixed at construction; the cells function is never asked for a row at or
    // beyond it.
    if (m_row >= m_count)
        return false;
    *cells = m_cells(m_row);
    *checked = m_isChecked && m_isChecked(m_row);
    ++m_row;
    return true;
}

// ---------------------------------------------------------------- format pieces

QString ExcelStageText()
{
    return QStringLiteral("正在处理Excel，请稍候......");
}

bool IsTextFormatCaption(const QString &caption)
{
    static const QStringList words = {
        QStringLiteral("号"),   QStringLiteral("名称"), QStringLiteral("条码"), QStringLiteral("规格"),
        QStringLiteral("备注"), QStringLiteral("说明"), QStringLiteral("摘要"), QStringLiteral("时间"),
        QStringLiteral("日期"), QStringLiteral("描述"), QStringLiteral("属性"), QStringLiteral("电话"),
    };
    for (const QString &w : words) {
        if (caption.contains(w))
            return true;
    }
    return false;
}

int SpreadsheetColumnWidth(int widthPx)
{
    // Integer division: 85 px gives 8 + 4 = 12 characters, and 0 px still gives 4.
    return widthPx / 10 + 4;
}

int ExportSheetCount(int rowCount, int limit)
{
    // Guards the division below: a limit of 0 gives no sheets.
    if (limit < 1)
        return 0;
    // qint64 keeps rowCount + 1 from overflowing. At the default limit, 1,048,576 rows make
    // 1,048,577 lines and 2 sheets.
    const qint64 lines = qint64(rowCount) + 1;
    return int((lines + limit - 1) / limit);
}

QString ExportHeaderLine(const QList<ExportColumn> &columns, QChar separator)
{
    QString line;
    for (int c = 0; c < columns.size(); ++c) {
        // The test is case-sensitive: a first caption "id" is written unchanged.
        if (c == 0 && columns[c].caption == QLatin1String("ID"))
            line += QStringLiteral("[ID]");
        else
            line += columns[c].caption;
        line += separator;
    }
    return line;
}

namespace {

QString flattenLineBreaks(QString text)
{
    // Each CR and each LF becomes its own space, so a CRLF pair gives two spaces.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

QString CsvDataLine(const QStringList &cells)
{
    // One pass, no copy per cell: a listing writes millions of these.
    qsizetype size = 0;
    // Each cell needs two quotes and a comma beyond its own length. Doubled quotes can go past
    // this estimate, which only costs a reallocation.
    for (const QString &cell : cells)
        size += cell.size() + 3;
    QString line;
    // Two more characters for the CRLF that writeCsv appends.
    line.reserve(size + 2);
    for (const QString &cell : cells) {
        line += u'"';
        for (const QChar c : cell) {
            if (c == u'"')
                line += u'"';
            // A quote is written twice and a line break becomes a space: the cell a"b followed by
            // LF gives "a""b ",.
            line += (c == u'\r' || c == u'\n') ? QChar(u' ') : c;
        }
        // Every cell ends with a comma, the last one included.
        line += u"\",";
    }
    return line;
}

QString ExportFolder()
{
    const QString folder = ProgramPath(QStringLiteral("Tmp"));
    // A failed mkpath is not reported here; the file open that follows fails instead.
    QDir().mkpath(folder);
    return folder;
}

QString FreeExportFileName(const QString &folder, const QString &base, const QString &extension)
{
    const QString dir = QDir(folder).absolutePath() + QLatin1Char('/');
    QString name = dir + base + QLatin1Char('.') + extension;
    // Tries base.ext, then base1.ext, base2.ext and so on: with a.xlsx and a1.xlsx present,
    // a2.xlsx is returned.
    for (int k = 1; QFileInfo::exists(name); ++k)
        name = dir + base + QString::number(k) + QLatin1Char('.') + extension;
    return name;
}

// ---------------------------------------------------------------- workbook

namespace {

constexpr int kMaxCellText = 32767; // the spreadsheet's limit per cell
constexpr lxw_color_t kHeaderGrey = 0x808080;
constexpr uint8_t kTextFormatIndex = 49; // the built-in text format "@"
// Exports hold customer data: the user's alone, whatever the umask.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Written: the file is complete. FileFailed: the workbook could not be made, and ExportRows goes
// on to the CSV file. RowsFailed: the rows could not be read, and ExportRows gives up without a
// CSV file.
enum class Outcome { Written, FileFailed, RowsFailed };

// Text a cell can hold: line breaks become spaces (as in every export line), other
// control characters cannot be stored in the sheet's XML.
QByteArray cellText(const QString &text)
{
    QString t = flattenLineBreaks(text);
    // Tab is kept; every other code below 0x20 becomes a space.
    for (QChar &ch : t) {
        if (ch.unicode() < 0x20 && ch != QLatin1Char('\t'))
            ch = QLatin1Char(' ');
    }
    // Cut to the limit in UTF-16 units, after the replacements above.
    if (t.size() > kMaxCellText)
        t.truncate(kMaxCellText);
    return t.toUtf8();
}

// Plain decimal numbers become numbers, as pasting into a general column would make
// them; codes with leading zeros and numbers too long to keep exactly stay text.
bool asNumber(const QString &text, double *value)
{
    // Rejects leading zeros (007), a plus sign, exponents and a point with no digits after it.
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"));
    // The length test is a quick bound before the regex: 15 digits with a minus sign and a point
    // make 17 characters.
    if (text.isEmpty() || text.size() > 17 || !number.match(text).hasMatch())
        return false;
    int digits = 0;
    for (QChar ch : text)
        digits += ch.isDigit() ? 1 : 0;
    // A double holds 15 significant digits exactly, so 1234567890123456 (16 digits) stays text
    // rather than being rounded in the sheet.
    if (digits > 15)
        return false;
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok;
}

class Workbook
{
public:
    explicit Workbook(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        lxw_workbook_options options = {};
        // In constant-memory mode the library keeps only the current row, so rows must be written
        // in rising order, one sheet after another, as writeXlsx does.
        options.constant_memory = LXW_TRUE;
        m_book = workbook_new_opt(m_path.constData(), &options);
        if (!m_book)
            return;
        // The two header formats, like the two cell formats, differ only in the text number
        // format, which is chosen per column from textColumns.
        lxw_format *header = workbook_add_format(m_book);
        format_set_align(header, LXW_ALIGN_CENTER);
        format_set_bg_color(header, kHeaderGrey);
        format_set_pattern(header, LXW_PATTERN_SOLID);
        format_set_border(header, LXW_BORDER_THIN);
        lxw_format *headerText = workbook_add_format(m_book);
        format_set_align(headerText, LXW_ALIGN_CENTER);
        format_set_bg_color(headerText, kHeaderGrey);
        format_set_pattern(headerText, LXW_PATTERN_SOLID);
        format_set_border(headerText, LXW_BORDER_THIN);
        format_set_num_format_index(headerText, kTextFormatIndex);
        m_cell = workbook_add_format(m_book);
        format_set_border(m_cell, LXW_BORDER_THIN);
        m_cellText = workbook_add_format(m_book);
        format_set_border(m_cellText, LXW_BORDER_THIN);
        format_set_num_format_index(m_cellText, kTextFormatIndex);
        // Column default for text columns, so cells typed later into empty rows of those columns
        // also stay text.
        m_columnText = workbook_add_format(m_book);
        format_set_num_format_index(m_columnText, kTextFormatIndex);
        // Assigned last: if workbook_new_opt fails they stay null, and isValid stops all further
        // use.
        m_header = header;
        m_headerText = headerText;
    }
    ~Workbook()
    {
        // Closing the workbook writes the file. After close() or discard() the pointer is null and
        // nothing happens here.
        if (m_book)
            workbook_close(m_book);
    }
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    bool isValid() const { return m_book != nullptr; }

    bool addSheet(int number, const QList<ExportColumn> &columns, const QVector<bool> &textColumns)
    {
        // Sheet names are the sheet base name followed by a number that starts at 1.
        const QByteArray name = (QString::fromUtf8(kExportSheetName) + QString::number(number)).toUtf8();
        m_sheet = workbook_add_worksheet(m_book, name.constData());
        if (!m_sheet)
            return false;
        for (int c = 0; c < columns.size(); ++c) {
            // textColumns needs one entry per column; writeXlsx builds it from the same columns
            // list.
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), SpreadsheetColumnWidth(columns[c].width),
                                 textColumns[c] ? m_columnText : nullptr);
        }
        for (int c = 0; c < columns.size(); ++c) {
            QString caption = columns[c].caption;
            if (c == 0 && caption == QLatin1String("ID"))
                caption = QStringLiteral("[ID]");
            // Captions are always written as strings (keepText is true), so a numeric caption does
            // not become a number.
            writeCell(0, c, caption, textColumns[c] ? m_headerText : m_header, true);
        }
        return true;
    }

    // Row 0 is the header, and writeXlsx passes data rows from 1. The columns follow textColumns,
    // so missing cells become blanks and extra cells are dropped.
    void writeRow(lxw_row_t row, const QStringList &cells, const QVector<bool> &textColumns)
    {
        for (int c = 0; c < textColumns.size(); ++c)
            writeCell(row, c, c < cells.size() ? cells[c] : QString(), textColumns[c] ? m_cellText : m_cell,
                      textColumns[c]);
    }

    // Frees the workbook after a failure.
    void discard()
    {
        // Freeing goes through workbook_close, which also writes what the workbook holds; the fail
        // handler in writeXlsx then removes the file.
        if (m_book)
            workbook_close(m_book);
        m_book = nullptr;
    }

    // Frees the workbook; the file is written here.
    lxw_error close()
    {
        // writeXlsx calls this only after isValid; the null pointer it leaves keeps the destructor
        // from closing a second time.
        lxw_error e = workbook_close(m_book);
        m_book = nullptr;
        return e;
    }

private:
    void writeCell(lxw_row_t row, int column, const QString &text, lxw_format *format, bool keepText)
    {
        const lxw_col_t col = lxw_col_t(column);
        double number = 0;
        // Empty text is written as a formatted blank, so the cell's border still shows.
        if (text.isEmpty())
            worksheet_write_blank(m_sheet, row, col, format);
        else if (!keepText && asNumber(text, &number))
            worksheet_write_number(m_sheet, row, col, number, format);
        else
            worksheet_write_string(m_sheet, row, col, cellText(text).constData(), format);
    }

    QByteArray m_path;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_header = nullptr;
    lxw_format *m_headerText = nullptr;
    lxw_format *m_cell = nullptr;
    lxw_format *m_cellText = nullptr;
    lxw_format *m_columnText = nullptr;
};

Outcome writeXlsx(const ExportRequest &request, const ExportOptions &options, const QString &path, ExportResult *result,
                  QString *error)
{
    // Claim the name and find out early whether the folder takes files at all.
    {
        // The probe creates the file with owner-only permissions before the library writes the
        // real file under the same name at close.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly, kPrivateFile) || !probe.setPermissions(kPrivateFile)) {
            *error = probe.errorString() + QStringLiteral(" [") + path + QLatin1Char(']');
            return Outcome::FileFailed;
        }
    }
    Workbook book(path);
    // Every failure after the probe discards the workbook and deletes the claimed file, so no
    // partial workbook is left.
    const auto fail = [&](const QString &message, Outcome outcome) {
        *error = message;
        book.discard();
        QFile::remove(path);
        return outcome;
    };
    if (!book.isValid())
        return fail(QStringLiteral("workbook_new: ") + path, Outcome::FileFailed);

    QVector<bool> textColumns;
    for (const ExportColumn &c : request.columns)
        textColumns << IsTextFormatCaption(c.caption);
    // At least 2, so each sheet has room for the header and one row: a limit of 1 becomes 2.
    const int limit = std::max(2, options.rowLimit);
    // The planned count only decides when the loop starts reading ahead; rows beyond it still get
    // further sheets.
    const int planned = ExportSheetCount(request.rowCount, limit);

    QString rowError;
    if (!request.rows->start(&rowError))
        return fail(rowError, Outcome::RowsFailed);

    QStringList cells;
    bool checked = false;
    bool pending = false; // a row read ahead belongs to the next sheet
    bool exhausted = false;
    int done = 0;
    int sheet = 0;
    while (!exhausted) {
        // Past the planned sheets, one row is read before the sheet is added, so no empty sheet is
        // added once the rows have run out.
        if (sheet >= planned && !pending) {
            // The planned sheets are full; more rows than counted go on further sheets.
            pending = request.rows->next(&cells, &checked);
            if (!pending)
                break;
        }
        ++sheet;
        if (!book.addSheet(sheet, request.columns, textColumns))
            return fail(QStringLiteral("workbook_add_worksheet: ") + QString::number(sheet), Outcome::FileFailed);
        lxw_row_t written = 0;
        // limit - 1 data rows go below each header: a limit of 2 gives one row per sheet.
        for (int taken = 0; taken < limit - 1; ++taken) {
            if (!pending && !request.rows->next(&cells, &checked)) {
                exhausted = true;
                break;
            }
            pending = false;
            // written counts only the rows put on the sheet, so in checked mode the checked rows
            // follow one another without gaps.
            if (!request.checkedMode || checked) {
                ++written;
                book.writeRow(written, cells, textColumns);
            }
            ++done;
            if (options.progress)
                options.progress(done);
        }
        // Data rows are summed over all sheets; the header rows are not counted.
        result->rowsWritten += int(written);
    }
    result->sheets = sheet;
    // Announced before close, because the library builds the file there.
    if (options.stageText)
        options.stageText(ExcelStageText());
    const lxw_error e = book.close();
    if (e != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(e)) + QStringLiteral(" [") + path + QLatin1Char(']'),
                    Outcome::FileFailed);
    // Set again after the library has written the file.
    QFile::setPermissions(path, kPrivateFile);
    return Outcome::Written;
}

bool writeCsv(const ExportRequest &request, const ExportOptions &options, ExportResult *result)
{
    const QString folder = options.csvFolder.isEmpty() ? ExportFolder() : options.csvFolder;
    const QString path = FreeExportFileName(folder, QString::fromUtf8(kExportBaseName), QStringLiteral("csv"));
    // Set before any failure, so a failed result still names the file that was tried.
    result->path = path;
    QString rowError;
    // The source starts again here, so rows read by a failed workbook attempt are read again from
    // the first row.
    if (!request.rows->start(&rowError)) {
        result->error = rowError;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly, kPrivateFile) || !file.setPermissions(kPrivateFile)) {
        result->error = file.errorString() + QStringLiteral(" [") + path + QLatin1Char(']');
        return false;
    }
    // A write error makes ok false and stops the loop; the file's error text is reported below.
    bool ok = file.write((ExportHeaderLine(request.columns, QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8()) >= 0;
    QStringList cells;
    bool checked = false;
    int done = 0;
    int written = 0;
    while (ok && request.rows->next(&cells, &checked)) {
        if (!request.checkedMode || checked) {
            QString line = CsvDataLine(cells);
            line += u"\r\n";
            // Each line is encoded and written at once, so memory use does not grow with the list.
            ok = file.write(line.toUtf8()) >= 0;
            ++written;
        }
        ++done;
        if (options.progress)
            options.progress(done);
    }
    // Flush errors count too: lines still in the buffer may fail only here.
    ok = ok && file.flush();
    if (!ok) {
        result->error = file.errorString() + QStringLiteral(" [") + path + QLatin1Char(']');
        file.close();
        // A failed file is deleted, so no partial CSV file is left.
        file.remove();
        return false;
    }
    file.close();
    result->rowsWritten = written;
    return true;
}

} // namespace

ExportResult ExportRows(const ExportRequest &request, const ExportOptions &options)
{
    ExportResult result;
    // With nothing to export, kind stays Nothing and no file is made.
    if (request.rowCount <= 0 || !request.rows || request.columns.isEmpty())
        return result;

    if (options.writeXlsx) {
        const QString folder = options.xlsxFolder.isEmpty() ? ExportFolder() : options.xlsxFolder;
        const QString path = FreeExportFileName(folder, QString::fromUtf8(kExportBaseName), QStringLiteral("xlsx"));
        QString error;
        switch (writeXlsx(request, options, path, &result, &error)) {
        case Outcome::Written:
            result.kind = ExportResult::Kind::Xlsx;
            result.path = path;
            return result;
        case Outcome::RowsFailed:
            // The rows could not be read, and the CSV file would read them the same way, so there
            // is no fallback.
            LogError(QStringLiteral("SQL"), error);
            result.kind = ExportResult::Kind::Failed;
            result.error = error;
            return result;
        case Outcome::FileFailed:
            // The workbook could not be made: say why in the log and write the CSV file.
            AppendErrorLog(ErrorLogLine(QStringLiteral("90002"), error));
            // The counts from the workbook attempt are dropped, but its error is kept in the
            // result.
            result = ExportResult();
            result.error = error;
            // Progress starts again from zero because the CSV pass walks the rows again.
            if (options.progress)
                options.progress(0);
            break;
        }
    }

    if (writeCsv(request, options, &result)) {
        result.kind = ExportResult::Kind::Csv;
    } else {
        result.kind = ExportResult::Kind::Failed;
        LogError(QStringLiteral("CSV"), result.error);
    }
    return result;
}

} // namespace qelvo
