/*
 * Lets a command go ahead only for an administrator, and otherwise shows one of two refusal texts
 * and returns false.
 */
#include "operators/ui/RequireAdministrator.h"

#include "operators/CurrentOperator.h"
#include "widgets/Messages.h"

namespace qelvo {

bool RequireAdministrator(QWidget *parent, bool askAdministrator)
{
    if (IsAdministrator())
        return true;
    ShowInfo(QString::fromUtf8(askAdministrator ? kNoRightAskAdminMessage : kNoRightMessage), parent);
    return false;
}

} // namespace qelvo
