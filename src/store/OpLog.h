#pragma once

#include <QString>

namespace qelvo {

class TShareDM1;

// Writes one xt_log row inside the caller's open transaction. A failure is swallowed
// (and rolled back to before the row), so the caller's work goes on undisturbed.
void WriteOpLog(TShareDM1 &dm, const QString &opcontent, const QString &billcode, qint64 billid, int logflag);

} // namespace qelvo
