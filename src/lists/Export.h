#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

namespace qelvo {

// One exported column: caption and the list's width in pixels.
struct ExportColumn
{
    QString caption;
    int width = 0;
};

// The rows of a list in display order; it may be walked twice (the CSV fallback reads
// the rows again when the workbook could not be written).
class ExportRowSource
{
public:
    virtual ~ExportRowSource() = default;
    // (Re)starts at the first row; false with a reason when the rows cannot be read.
    virtual bool start(QString *error) = 0;
    // The next row's texts (one per column) and whether its check box is ticked;
    // false after the last row.
    virtual bool next(QStringList *cells, bool *checked) = 0;
};

// Rows of a select statement; each column shows the result field of that name (the
// first of equal names, letter case ignored), NULL as empty text.
class QueryRowSource : public ExportRowSource
{
public:
    QueryRowSource(const QSqlDatabase &db, const QString &sql, const QVariantList &binds, const QStringList &fields,
                   const QString &keyField = {}, std::function<bool(const QVariant &key)> isChecked = {});
    ~QueryRowSource() override;
    bool start(QString *error) override;
    bool next(QStringList *cells, bool *checked) override;

private:
    struct State;
    QString m_connectionName;
    QString m_sql;
    QVariantList m_binds;
    QStringList m_fields;
    QString m_keyField;
    std::function<bool(const QVariant &)> m_isChecked;
    std::unique_ptr<State> m_state;
};

// Rows produced by a function of the row number (lists held in memory).
class CallbackRowSource : public ExportRowSource
{
public:
    CallbackRowSource(int rowCount, std::function<QStringList(int row)> cells,
                      std::function<bool(int row)> isChecked = {});
    bool start(QString *error) override;
    bool next(QStringList *cells, bool *checked) override;

private:
    int m_count;
    std::function<QStringList(int)> m_cells;
    std::function<bool(int)> m_isChecked;
    int m_row = 0;
};

struct ExportRequest
{
    QList<ExportColumn> columns;
    int rowCount = 0; // rows of the list, checked or not
    bool checkedMode = false; // only checked rows are written
    ExportRowSource *rows = nullptr;
};

inline constexpr int kXlsxRowLimit = 1048576;

struct ExportOptions
{
    QString xlsxFolder; // empty: ExportFolder()
    QString csvFolder; // empty: ExportFolder()
    int rowLimit = kXlsxRowLimit; // rows per sheet, header included
    bool writeXlsx = true; // false: straight to the CSV file
    // Called with the number of list rows handled so far, checked or not.
    std::function<void(int done)> progress;
    // Called when the work moves on to building the workbook file.
    std::function<void(const QString &text)> stageText;
};

struct ExportResult
{
    enum class Kind { Nothing, Xlsx, Csv, Failed };
    Kind kind = Kind::Nothing;
    QString path; // the file written
    QString error; // why the export failed (Failed), or why the workbook was not written
    int sheets = 0; // workbook sheets
    int rowsWritten = 0;
};

// Writes the list to a new workbook "导出数据.xlsx" (sheets "数据表1", "数据表2", …),
// or, when that cannot be written, to the CSV file "导出数据.csv". An empty list writes
// nothing. Files are readable by the user alone. The file is not opened here.
ExportResult ExportRows(const ExportRequest &request, const ExportOptions &options = {});

// The data folder's "Tmp" (created when missing), which the exit sequence clears:
// exported copies of customer data do not pile up in the data folder.
QString ExportFolder();

// --- the pieces of the formats
inline constexpr const char *kExportSheetName = "数据表";
inline constexpr const char *kExportBaseName = "导出数据";
QString ExcelStageText(); // "正在处理Excel，请稍候......"

// Columns whose caption names codes, names, dates, phones or notes keep their text.
bool IsTextFormatCaption(const QString &caption);
// Spreadsheet column width (characters) for a list width in pixels: px / 10 + 4.
int SpreadsheetColumnWidth(int widthPx);
// Sheets needed for rowCount rows plus the header at limit rows per sheet.
int ExportSheetCount(int rowCount, int limit);
// "cap1<sep>cap2<sep>"; a first caption "ID" is written "[ID]".
QString ExportHeaderLine(const QList<ExportColumn> &columns, QChar separator);
// "\"a\",\"b\"," with quotes doubled and line breaks turned into spaces.
QString CsvDataLine(const QStringList &cells);
// folder/base.ext, or folder/base<k>.ext for the first k = 1, 2, … that does not exist.
QString FreeExportFileName(const QString &folder, const QString &base, const QString &extension);

} // namespace qelvo
