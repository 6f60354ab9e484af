#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qelvo {

// --data-dir DIR (or --data-dir=DIR), else $QELVO_HOME, else $XDG_DATA_HOME/qelvo-receipts.
QString ResolveDataFolder(const QStringList &arguments, const QProcessEnvironment &env);

// Creates the folder (0700) when missing and checks that it can be written.
// Copies the files that ship with the program when they are missing.
bool PrepareDataFolder(const QString &folder, QString *error);

} // namespace qelvo
