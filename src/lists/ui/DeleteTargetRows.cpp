/*
 * Deletes a list window's target rows. Each row is captured as a key and a label before anything
 * changes, and the operator confirms once. remove reports each outcome through a callback, and the
 * list is then read again so that only failed rows chosen by ticks stay ticked.
 */
#include "lists/ui/DeleteTargetRows.h"

#include "lists/SqlListModel.h"
#include "lists/ui/ListView.h"
#include "lists/ui/ListWindow.h"
#include "store/ui/ShowDbError.h"
#include "widgets/FailureListDialog.h"
#include "widgets/Messages.h"
#include "widgets/ProgressWindow.h"

namespace qelvo {

void DeleteTargetRows(ListWindow *window, const QString &labelField, const RemoveRows &remove,
                      const std::function<void()> &afterReload)
{
    SqlListModel *model = window->listModel();
    QList<DeleteTarget> rows;
    for (int row : window->listView()->targetRows())
        rows << DeleteTarget{model->keyAt(row).toLongLong(), model->value(row, labelField).toString()};
    if (rows.isEmpty())
        return;
    if (!AskYesNo(QStringLiteral("是否确定删除？"), window))
        return;
    // This is read before the delete because refreshChecking clears every tick. With no tick the
    // target is the selection, and no row gets ticked afterwards.
    const bool byChecks = model->checkedCount() > 0;
    QVariantList stayChecked;
    QString report;
    {
        ProgressScope progress(int(rows.size()));
        report = remove(rows, [&](int index, bool ok) {
            progress.step();
            if (!ok && byChecks)
                stayChecked << rows.at(index).key;
        });
        if (!model->refreshChecking(stayChecked))
            ShowListReadError(model->lastError(), window);
        window->listView()->selectFirstRow();
        if (afterReload)
            afterReload();
        window->updateStatus();
    }
    FailureListDialog::showReport(report, window);
}

} // namespace qelvo
