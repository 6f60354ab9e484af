#pragma once

#include <QIcon>
#include <QString>

namespace qelvo {

// Files that ship with the program (print styles, import templates, read-me, release
// notes) are read-only copies kept with the executable and copied into the data folder
// where missing.

// The folder holding them for an executable in binDir: <prefix>/share/qelvo-receipts when
// installed (binDir is <prefix>/bin), binDir itself in the build folder; empty when neither
// holds them, and then the copies built into the program serve.
QString ShippedFolder(const QString &binDir);
// The same for the running program.
QString ShippedFolder();

// The folder with Print/ and Print_bak/ for EnsurePrintFolders.
QString ShippedPrintFolder();
// The read-me ("自述文件.txt").
QString ShippedReadme();

// The release notes shown by "升级日志".
QString ReleaseNotesText();
// The program's icon, the window icon of every window.
QIcon ProgramIcon();

inline constexpr const char *kShareFolderName = "qelvo-receipts";

} // namespace qelvo
