#pragma once

class QApplication;

namespace qelvo {

// The whole run: data folder, single instance, data file, login, main window.
int RunProgram(QApplication &app);

} // namespace qelvo
