#pragma once

#include <QString>

namespace qelvo {

// Where GetOpenFileName/GetSaveFileName open: an absolute dir as given; otherwise the user's
// Documents folder (home when there is none), with a proposed relative name placed in it.
QString FileDialogStartPath(const QString &dir);

} // namespace qelvo
