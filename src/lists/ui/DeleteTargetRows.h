#pragma once

#include "store/BatchDelete.h"

#include <QString>

#include <functional>

namespace qelvo {

class ListWindow;

// The delete command of a list window with check boxes. The target rows (the checked ones,
// or the selected one) are named by the value of labelField. After "是否确定删除？" is
// answered yes, remove runs under the progress window; the list is then read again (rows
// that stayed keep their ticks when the ticks chose them), its first row selected,
// afterReload called and the status brought up to date; the failure report, if any, is
// shown last. Nothing happens without target rows or without a yes.
using RemoveRows = std::function<QString(const QList<DeleteTarget> &rows, const BatchProgress &progress)>;
void DeleteTargetRows(ListWindow *window, const QString &labelField, const RemoveRows &remove,
                      const std::function<void()> &afterReload = {});

} // namespace qelvo
