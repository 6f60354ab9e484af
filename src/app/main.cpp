#include "app/StandardDialogs.h"
#include "app/Startup.h"

#include <QApplication>

#include <sys/stat.h>

int main(int argc, char *argv[])
{
    // Every file the program creates (the data file and SQLite's -wal/-shm beside it, the
    // lock, config.ini, error logs) holds guests' data or settings: readable by the user
    // alone, whatever the permissions of the folder or the desktop's default.
    umask(077);
    qelvo::ChineseSystemLocale chinese;
    QApplication app(argc, argv);
    chinese.release();
    return qelvo::RunProgram(app);
}
