#pragma once

#include <QString>

namespace qelvo {

// The data folder: every file the program keeps lives below it.
QString ProgramFolder();
void SetProgramFolder(const QString &folder);

// ProgramFolder() + "/" + relative name.
QString ProgramPath(const QString &relative);

inline constexpr const char *kDataFileName = "qelvodata24.0.db";
inline constexpr const char *kAppTitle = "Qelvo酒店宾馆收据打印软件24.0";
inline constexpr const char *kVersionText = "24.0";

} // namespace qelvo
