#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qelvo {

// --data-dir DIR (or --data-dir=DIR), else $QELVO_HOME, else $XDG_DATA_HOME/qelvo-receipts.
QString ResolveDataFolder(const QStringList &arguments, const QProcessEnvironment &env);

// Creates the folder (0700) when missing and checks that it can be written (a folder
// made read-only on purpose is refused too). Copies the files that ship with the program
// when they are missing.
bool PrepareDataFolder(const QString &folder, QString *error);

// Refuses a data file (or its -wal/-shm files) that cannot be written or was made read-only,
// so that the operator learns it at start and not at the first save. Takes read access for
// the group and others away from these files when an older start left it there.
bool CheckDataFileWritable(const QString &dataFile, QString *error);

} // namespace qelvo
