#include "app/Startup.h"

#include <QApplication>

#include <sys/stat.h>

int main(int argc, char *argv[])
{
    // Every file the program creates (the data file and SQLite's -wal/-shm beside it, the
    // lock, config.ini, error logs) holds guests' data or settings: readable by the user
    // alone, whatever the permissions of the folder or the desktop's default.
    umask(077);
    QApplication app(argc, argv);
    return qelvo::RunProgram(app);
}
