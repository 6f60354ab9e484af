#include "app/Startup.h"

#include <QApplication>

namespace qelvo {

int RunProgram(QApplication &app)
{
    return 0;
}

} // namespace qelvo
