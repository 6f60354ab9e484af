/*
 * Turns the idle-minutes text into a valid number and saves the current operator's options to
 * aa_staff. The in-memory operator is updated only when the update succeeds.
 */
#include "operators/PersonalOptions.h"

#include "operators/CurrentOperator.h"
#include "store/ShareDM.h"

namespace qelvo {

QString NormalizeIdleMinutes(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // For example, " 15 " gives "15", while "-3" and "abc" both give "0".
    return ok && n >= 0 ? QString::number(n) : QStringLiteral("0");
}

bool SavePersonalOptions(TShareDM1 &dm, int idleMinutes, bool printPreview, bool defaultPrint)
{
    OperatorInfo &op = CurrentOperator();
    if (!dm.ExecUpdate(QStringLiteral("aa_staff"), QStringLiteral("idlemin=?,printpreview=?,defaultprint=?"),
                       QStringLiteral("name=?"), {idleMinutes, printPreview ? 1 : 0, defaultPrint ? 1 : 0, op.name})) {
        return false;
    }
    // The in-memory copy changes only after the database update succeeded, so a failure leaves
    // both as they were.
    op.idleMinutes = idleMinutes;
    op.printPreview = printPreview;
    op.defaultPrint = defaultPrint;
    return true;
}

} // namespace qelvo
