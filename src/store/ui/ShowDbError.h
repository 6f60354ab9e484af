#pragma once

#include "store/DbError.h"

class QWidget;

namespace qelvo {

// A data-layer failure reaching a screen's edge: details to the error log, the text to the user.
void ShowDbError(const DbError &error, QWidget *parent = nullptr);
// Runs work; a DbError it throws is shown through ShowDbError and answers false.
template <typename Work> bool RunOrShowDbError(QWidget *parent, Work &&work)
{
    try {
        work();
        return true;
    } catch (const DbError &e) {
        ShowDbError(e, parent);
        return false;
    }
}

} // namespace qelvo
