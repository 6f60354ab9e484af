/*
 * Reports data-layer failures: the message is logged under the report's code, any cleanup runs
 * next, and then an error box shows the lead followed by the message.
 */
#include "store/ui/ShowDbError.h"

#include "widgets/Messages.h"

namespace qelvo {

void ShowDbError(const DbError &error, QWidget *parent)
{
    ShowDbError(error, parent, DbErrorReport{});
}

void ShowDbError(const DbError &error, QWidget *parent, const DbErrorReport &report)
{
    LogError(report.logCode, error.message());
    if (report.cleanup)
        report.cleanup();
    ShowError(report.lead + error.message(), parent);
}

void ShowListReadError(const QString &detail, QWidget *parent)
{
    ShowDbError(DbError(detail), parent);
}

} // namespace qelvo
