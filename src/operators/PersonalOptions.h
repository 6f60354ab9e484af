#pragma once

#include <QString>

namespace qelvo {

class TShareDM1;

// Personal options of the logged-in operator ("我的设置").
// Leaving the minutes field: a non-number or negative number becomes "0".
QString NormalizeIdleMinutes(const QString &text);
bool SavePersonalOptions(TShareDM1 &dm, int idleMinutes, bool printPreview, bool defaultPrint);

} // namespace qelvo
