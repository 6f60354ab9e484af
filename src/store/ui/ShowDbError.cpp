#include "store/ui/ShowDbError.h"

#include "store/ErrorLog.h"
#include "widgets/Messages.h"

namespace qelvo {

void ShowDbError(const DbError &error, QWidget *parent)
{
    LogError(QStringLiteral("SQL"), error.message());
    ShowError(error.message(), parent);
}

} // namespace qelvo
