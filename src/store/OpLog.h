#pragma once

#include <QString>

namespace qelvo {

class TShareDM1;

// Writes one xt_log row in the name of the given operator inside the caller's open
// transaction. A failure is swallowed (and rolled back to before the row), so the caller's
// work goes on undisturbed. The caller names the operator: work done off the GUI thread for
// somebody else (a queued message) names who asked for it.
void WriteOpLog(TShareDM1 &dm, const QString &opname, const QString &opcontent, const QString &billcode, qint64 billid,
                int logflag);

} // namespace qelvo
