#pragma once

#include "store/AppError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace qelvo {

// A file that cannot be read as a workbook; the message says why, for the operator.
class WorkbookError : public AppError
{
public:
    using AppError::AppError;
};

// A read the operator cancelled.
class WorkbookCancelled : public WorkbookError
{
public:
    WorkbookCancelled()
        : WorkbookError(QStringLiteral("已取消"))
    { }
};

// One sheet as the import reads it: the first non-empty row gives the column names, every
// further non-empty row is a data row. Cells are text: numbers without a trailing ".0",
// dates as "yyyy-mm-dd" (with " hh:mm:ss" when they carry a time), formulas as their
// stored results.
struct SheetRows
{
    QStringList columns;
    QList<QStringList> rows; // each as long as columns
    QList<int> lines; // per row: its line counted from the first line below the header

    QString cell(int row, int column) const
    {
        const QStringList &r = rows.at(row);
        return column >= 0 && column < r.size() ? r.at(column) : QString();
    }
};

// Caps that keep a hostile file from exhausting memory.
struct WorkbookLimits
{
    qint64 maxUncompressedBytes = 256LL * 1024 * 1024; // per zip entry and in total
    int maxZipEntries = 10000;
    int maxColumns = 1024;
    int maxRows = 1048576;
    // Memory the rows of a sheet (and the shared strings, and the cell grid the .xls reader
    // allocates) may take, plus perFileByte for each byte of the file, so that large
    // real files still fit while a small file cannot make the program take much memory.
    qint64 maxSheetBytes = 128LL * 1024 * 1024;
    int perFileByte = 8;
};

// How far a read has come (called on the reading thread), and a flag another thread sets to
// stop it; a stopped read throws WorkbookCancelled.
struct ReadControl
{
    std::function<void(qint64 done, qint64 total)> progress;
    const std::atomic_bool *cancel = nullptr;
};

class Workbook
{
public:
    virtual ~Workbook() = default;
    virtual QStringList sheetNames() const = 0;
    // Throws WorkbookError (unknown sheet, damaged data, no header row).
    virtual SheetRows readSheet(const QString &name) = 0;

    // Progress and cancelling of the reads that follow.
    void setReadControl(ReadControl control) { m_control = std::move(control); }

protected:
    // Reports progress; throws WorkbookCancelled once the read was cancelled.
    void checkpoint(qint64 done, qint64 total) const;

private:
    ReadControl m_control;
};

// Opens an .xls, .xlsx or .csv file, recognised by its content (a .csv by its name when
// the content is plain text). Throws WorkbookError.
std::unique_ptr<Workbook> OpenWorkbook(const QString &path, const WorkbookLimits &limits = {});

// Text of a file people make with a text editor or save from a spreadsheet: UTF-16 or UTF-8
// by its byte order mark, otherwise UTF-8 when it is valid, otherwise GBK.
QString DecodeTextBytes(const QByteArray &bytes);
// Rows of CSV text (comma separated, double quotes around fields that hold commas, quotes
// or line breaks).
QList<QStringList> ParseCsv(const QString &text);

// Text of a number cell: integral values without decimals, others with up to 15 digits.
QString NumberText(double value);
// A serial date (1900 date system, days since 1899-12-30) as "yyyy-mm-dd" or
// "yyyy-mm-dd hh:mm:ss".
QString SerialDateText(double serial);

} // namespace qelvo
