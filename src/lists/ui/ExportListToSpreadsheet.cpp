/*
 * Writes a list's rows to a spreadsheet file and hands the file to the operator. A SqlListModel is
 * exported by running its whole select again in the current order through QueryRowSource,
 * optionally followed by a totals row. Any other table view is read cell by cell through its model
 * in the header's visual order. Both routes build an ExportRequest for run(), which shows
 * progress, calls ExportRows and then reports the failure or delivers the file through deliver().
 */
#include "lists/ui/ExportListToSpreadsheet.h"

#include "lists/SqlListModel.h"
#include "lists/ui/ListView.h"
#include "widgets/Messages.h"
#include "widgets/ProgressWindow.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTableView>
#include <QUrl>

namespace qelvo {

namespace {

// Copies the export to where the operator chose, keeping it readable by the user alone.
bool saveCopy(const QString &from, const QString &to, QString *error)
{
    // The same file, even when reached through a link, needs no copy. A missing target has an
    // empty canonical path, so it never matches.
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return true;
    // QFile::copy does not overwrite an existing file, so an existing target is removed first.
    if (QFileInfo::exists(to) && !QFile::remove(to)) {
        *error = QStringLiteral("无法替换文件：") + QDir::toNativeSeparators(to);
        return false;
    }
    QFile source(from);
    if (!source.copy(to)) {
        *error = source.errorString() + QStringLiteral(" [") + QDir::toNativeSeparators(to) + QLatin1Char(']');
        return false;
    }
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// The file lies in the temporary folder: open it with the desktop's program for it, or,
// where there is none, let the operator keep it somewhere. Either way say where it is.
void deliver(const QString &path, QWidget *parent)
{
    const QString shown = QDir::toNativeSeparators(path);
    // When a program opened the file, it stays in the temporary folder and the operator is told to
    // save it from there.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        ShowInfo(QStringLiteral("数据已导出到临时文件：\r\n") + shown
                     + QStringLiteral("\r\n退出系统时将删除该文件，如需保留请在表格程序中另存！"),
                 parent);
        return;
    }
    const QString suffix = QFileInfo(path).suffix();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The proposed name is the documents folder, the base name, a timestamp down to the second and
    // the export's own suffix.
    const QString proposal = QDir(documents).filePath(
        QString::fromUtf8(kExportBaseName) + QDateTime::currentDateTime().toString(QStringLiteral("-yyyyMMdd-HHmmss."))
        + suffix);
    const QString filter
        = suffix == QLatin1String("csv") ? QStringLiteral("CSV 文件 (*.csv)") : QStringLiteral("Excel 工作簿 (*.xlsx)");
    QString target = GetSaveFileName(parent, QStringLiteral("保存导出数据"), proposal, filter);
    // An empty name means the dialog was cancelled, and the data then stays only in the temporary
    // file.
    if (target.isEmpty()) {
        ShowInfo(QStringLiteral("没有找到能打开导出文件的程序，数据已导出到临时文件：\r\n") + shown
                     + QStringLiteral("\r\n退出系统时将删除该文件！"),
                 parent);
        return;
    }
    // A name typed without a suffix gets the export's suffix: "report" for a CSV export becomes
    // "report.csv".
    if (QFileInfo(target).suffix().isEmpty())
        target += QLatin1Char('.') + suffix;
    QString error;
    if (!saveCopy(path, target, &error)) {
        ShowError(QStringLiteral("保存失败！\r\n") + error + QStringLiteral("\r\n数据仍在临时文件：\r\n") + shown,
                  parent);
        return;
    }
    // The temporary file is removed only when the copy went elsewhere. If the operator picked the
    // temporary file itself, saveCopy copied nothing, and removing it would lose the data.
    if (QFileInfo(target).canonicalFilePath() != QFileInfo(path).canonicalFilePath())
        QFile::remove(path);
    ShowInfo(QStringLiteral("数据已导出到文件：\r\n") + QDir::toNativeSeparators(target)
                 + QStringLiteral("\r\n没有找到能打开它的程序，请手工打开该文件！"),
             parent);
}

ExportResult run(const ExportRequest &request, ExportOptions options, QWidget *parent)
{
    // With no rows or no columns, a default result is returned, with no progress window and no
    // message.
    if (request.rowCount <= 0 || request.columns.isEmpty())
        return {};
    ExportResult result;
    {
        ProgressScope progress(request.rowCount);
        ProgressWindow *window = progress.window();
        // The caller's callbacks are kept and called after the window is updated, so both follow
        // every step. options is a copy, so the caller's own options stay unchanged.
        const auto callerProgress = options.progress;
        options.progress = [window, callerProgress](int done) {
            window->setValue(done);
            if (callerProgress)
                callerProgress(done);
        };
        const auto callerStage = options.stageText;
        options.stageText = [window, callerStage](const QString &text) {
            window->setText(text);
            if (callerStage)
                callerStage(text);
        };
        result = ExportRows(request, options);
    }
    switch (result.kind) {
    case ExportResult::Kind::Nothing: break;
    case ExportResult::Kind::Failed: ShowError(QStringLiteral("导出失败！\r\n") + result.error, parent); break;
    case ExportResult::Kind::Xlsx:
    case ExportResult::Kind::Csv: deliver(result.path, parent); break;
    }
    return result;
}

} // namespace

ExportResult ExportListToSpreadsheet(SqlListModel *model, const QTableView *view, const ExportOptions &options,
                                     QWidget *parent)
{
    return ExportListToSpreadsheet(model, view, QStringList(), options, parent);
}

namespace {

// The rows of a source, then one more.
class AppendedRowSource : public ExportRowSource
{
public:
    AppendedRowSource(ExportRowSource &rows, QStringList last)
        : m_rows(rows)
        , m_last(std::move(last))
    { }
    bool start(QString *error) override
    {
        // This is reset on each start. An empty extra row counts as already sent, so no blank line
        // is added.
        m_lastDone = m_last.isEmpty();
        return m_rows.start(error);
    }
    bool next(QStringList *cells, bool *checked) override
    {
        if (m_rows.next(cells, checked))
            return true;
        if (m_lastDone)
            return false;
        m_lastDone = true;
        *cells = m_last;
        *checked = true;
        return true;
    }

private:
    // This is only a reference, so the wrapped source must outlive this one, as it does where both
    // are locals of the same call.
    ExportRowSource &m_rows;
    QStringList m_last;
    bool m_lastDone = true;
};

} // namespace

ExportResult ExportListToSpreadsheet(SqlListModel *model, const QTableView *view, const QStringList &totalsRow,
                                     const ExportOptions &options, QWidget *parent)
{
    if (!model || model->rowCount() <= 0)
        return {};
    ExportRequest request;
    QStringList fields;
    const QList<ListColumn> &columns = model->columns();
    for (int c = 0; c < columns.size(); ++c) {
        const ListColumn &col = columns[c];
        if (!col.visible)
            continue; // key values travelling with the rows, not part of the list
        int width = col.width;
        // With a view, its current widths win and a column hidden in it goes out with width 0.
        // Without a view, the configured width is used.
        if (view)
            width = view->isColumnHidden(c) ? 0 : view->columnWidth(c);
        request.columns << ExportColumn{col.caption, width};
        fields << col.field;
    }
    request.rowCount = model->rowCount();
    // Checked mode applies only when some row is ticked. The rows are read again by their own
    // query, so ticks are looked up by key rather than by model row.
    request.checkedMode = model->isCheckable() && model->checkedCount() > 0;
    std::function<bool(const QVariant &)> isChecked;
    if (request.checkedMode)
        isChecked = [model](const QVariant &key) { return model->isKeyChecked(key); };
    QueryRowSource rows(model->database(), model->selectStatement(), model->bindValues(), fields, model->keyField(),
                        isChecked);
    AppendedRowSource withTotals(rows, totalsRow);
    request.rows = &withTotals;
    // The totals row is counted too, so the progress reaches its end.
    if (!totalsRow.isEmpty())
        ++request.rowCount;
    return run(request, options, parent);
}

ExportResult ExportListToSpreadsheet(QTableView *view, const ExportOptions &options, QWidget *parent)
{
    if (!view || !view->model())
        return {};
    // A ListView over a SqlListModel takes the SQL route, reading its rows with one select instead
    // of cell by cell.
    if (auto *list = qobject_cast<ListView *>(view); list && list->listModel())
        return ExportListToSpreadsheet(list->listModel(), view, options, parent);
    QAbstractItemModel *model = view->model();
    const int rowCount = model->rowCount();
    if (rowCount <= 0)
        return {};
    ExportRequest request;
    QList<int> shown; // logical columns in display order
    const QHeaderView *header = view->horizontalHeader();
    // Visual positions are mapped to logical columns, so columns the operator moved go out in the
    // order shown.
    for (int v = 0; v < header->count(); ++v) {
        // Every column goes out, a hidden one with width 0.
        const int c = header->logicalIndex(v);
        shown << c;
        request.columns << ExportColumn{model->headerData(c, Qt::Horizontal).toString(),
                                        view->isColumnHidden(c) ? 0 : view->columnWidth(c)};
    }
    // Whether the rows carry check boxes is judged from the first cell alone.
    const bool checkable = model->flags(model->index(0, 0)).testFlag(Qt::ItemIsUserCheckable);
    const auto isChecked
        = [model](int row) { return model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked; };
    // The scan stops at the first ticked row: with rows 0 to 2 and only row 1 ticked, the loop
    // ends after r = 1. With no tick, the export stays in normal mode.
    if (checkable) {
        for (int r = 0; r < rowCount && !request.checkedMode; ++r)
            request.checkedMode = isChecked(r);
    }
    request.rowCount = rowCount;
    CallbackRowSource rows(
        rowCount,
        [model, shown](int row) {
            QStringList cells;
            for (int c : shown)
                cells << model->index(row, c).data().toString();
            return cells;
        },
        isChecked);
    request.rows = &rows;
    return run(request, options, parent);
}

ExportResult ExportListToSpreadsheet(ListView *view, QWidget *parent)
{
    // Messages belong to the view itself when no parent is given.
    return ExportListToSpreadsheet(static_cast<QTableView *>(view), ExportOptions(), parent ? parent : view);
}

ExportResult ExportListToSpreadsheet(SqlListModel *model, QWidget *parent)
{
    return ExportListToSpreadsheet(model, nullptr, ExportOptions(), parent);
}

ExportResult ExportListToSpreadsheet(QTableView *view, QWidget *parent)
{
    return ExportListToSpreadsheet(view, ExportOptions(), parent ? parent : view);
}

} // namespace qelvo
