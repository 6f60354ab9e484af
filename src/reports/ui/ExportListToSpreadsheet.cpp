/*
 * Exports a list to a spreadsheet file and then opens it. The overloads come down to two paths. A
 * list backed by an SqlListModel is read again through the model's own select statement,
 * restricted to its visible columns. Any other table view exports the cell texts of its shown
 * columns in display order. Both paths fill an ExportRequest and hand it to run, which shows
 * progress around ExportRows and then reports a failure or opens the written file.
 */
#include "reports/ui/ExportListToSpreadsheet.h"

#include "widgets/ListView.h"
#include "widgets/Messages.h"
#include "widgets/ProgressWindow.h"
#include "lists/SqlListModel.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QTableView>
#include <QUrl>

namespace qelvo {

namespace {

ExportResult run(const ExportRequest &request, ExportOptions options, QWidget *parent)
{
    // Nothing to export gives a default result without a progress window or a message.
    if (request.rowCount <= 0 || request.columns.isEmpty())
        return {};
    ExportResult result;
    {
        // The scope ends before the messages, so the progress window is closed before an error or
        // info box appears.
        ProgressScope progress(request.rowCount);
        ProgressWindow *window = progress.window();
        const auto callerProgress = options.progress;
        // The caller's progress and stage callbacks are wrapped, not replaced, so both the window
        // and the caller see every update.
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
    case ExportResult::Kind::Nothing:
        break;
    case ExportResult::Kind::Failed:
        ShowError(QStringLiteral("导出失败！\r\n") + result.error, parent);
        break;
    case ExportResult::Kind::Xlsx:
    case ExportResult::Kind::Csv:
        // The file was written; the message is only about the missing program to open it, and the
        // returned result still carries the path.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(result.path))) {
            ShowInfo(QStringLiteral("数据已导出到文件：\r\n") + result.path
                         + QStringLiteral("\r\n但没有找到能打开它的程序，请手工打开该文件！"),
                     parent);
        }
        break;
    }
    return result;
}

} // namespace

ExportResult ExportListToSpreadsheet(SqlListModel *model, const QTableView *view, const ExportOptions &options,
                                     QWidget *parent)
{
    if (!model || model->rowCount() <= 0)
        return {};
    ExportRequest request;
    QStringList fields;
    const QList<ListColumn> &columns = model->columns();
    for (int c = 0; c < columns.size(); ++c) {
        const ListColumn &col = columns[c];
        // Hidden key columns, such as saleid in the receipt query, are not exported.
        if (!col.visible)
            continue; // key values travelling with the rows, not part of the list
        int width = col.width;
        // Widths follow what the operator sees: a column hidden in the view exports with width 0.
        // Without a view, the width stored in the layout is used.
        if (view)
            width = view->isColumnHidden(c) ? 0 : view->columnWidth(c);
        request.columns << ExportColumn{col.caption, width};
        fields << col.field;
    }
    request.rowCount = model->rowCount();
    // checkedMode is set only when the model is checkable and at least one row is checked, with
    // isChecked testing each row's key.
    request.checkedMode = model->isCheckable() && model->checkedCount() > 0;
    std::function<bool(const QVariant &)> isChecked;
    if (request.checkedMode)
        isChecked = [model](const QVariant &key) { return model->isKeyChecked(key); };
    // The rows are read again from the database with the model's statement and bind values, rather
    // than from the pages it holds.
    QueryRowSource rows(model->database(), model->selectStatement(), model->bindValues(), fields,
                        model->keyField(), isChecked);
    request.rows = &rows;
    return run(request, options, parent);
}

ExportResult ExportListToSpreadsheet(QTableView *view, const ExportOptions &options, QWidget *parent)
{
    if (!view || !view->model())
        return {};
    // A ListView over an SqlListModel takes the model path, which uses the view's column widths.
    if (auto *list = qobject_cast<ListView *>(view); list && list->listModel())
        return ExportListToSpreadsheet(list->listModel(), view, options, parent);
    QAbstractItemModel *model = view->model();
    const int rowCount = model->rowCount();
    if (rowCount <= 0)
        return {};
    ExportRequest request;
    QList<int> shown; // logical columns in display order
    const QHeaderView *header = view->horizontalHeader();
    // header->logicalIndex maps each display position to the model column, so columns the operator
    // moved export in their shown order.
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (view->isColumnHidden(c))
            continue;
        shown << c;
        request.columns << ExportColumn{model->headerData(c, Qt::Horizontal).toString(), view->columnWidth(c)};
    }
    // Whether rows can be checked is judged from the first row's first cell.
    const bool checkable = model->flags(model->index(0, 0)).testFlag(Qt::ItemIsUserCheckable);
    const auto isChecked = [model](int row) {
        return model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    };
    if (checkable) {
        // The loop stops at the first checked row, since one is enough to set checkedMode.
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
    // The cast chooses the QTableView overload; without a parent given, the view becomes the
    // messages' parent.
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
