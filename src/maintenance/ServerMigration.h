#pragma once

#include "store/DatabaseConfig.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

namespace qelvo {

// Where a move to the server has got to: the table being copied (tableIndex from 0 of
// tableCount) and its rows copied so far of rowsInTable. Called on the migration's thread.
struct MigrationProgressInfo
{
    QString table;
    int tableIndex = 0;
    int tableCount = 0;
    qint64 rowsCopied = 0;
    qint64 rowsInTable = 0;
};
using MigrationProgress = std::function<void(const MigrationProgressInfo &)>;

// One table as the file and the server hold it after the copy.
struct MigrationTableCount
{
    QString table;
    qint64 fileRows = 0;
    qint64 serverRows = 0;
};

// The total of one amount column on either side.
struct MigrationAmountSum
{
    QString table;
    QString column;
    double fileSum = 0;
    double serverSum = 0;
};

struct MigrationReport
{
    bool ok = false;
    bool cancelled = false;
    // The table the copy stopped at, when it stopped at one.
    QString failedTable;
    // Why it failed, as the operator reads it (technical details go to the error log).
    QString error;
    QList<MigrationTableCount> counts;
    QList<MigrationAmountSum> sums;
    // This desk's [Database] now names the server.
    bool settingsWritten = false;

    // The outcome and the comparison, for the screen.
    QString text() const;
};

// Copies the local data file into an empty database on the server: the schema with
// Schema::createServerSchema, then every table of the file with its keys and counters in
// place of the seed rows, in one server transaction that is committed only when the row
// counts and the sums of the receipts' amounts agree on both sides; anything else leaves the
// database as empty as it was. A database that already holds tables is refused. The file is
// only read. With switchDesk, a successful copy also writes the desk's [Database] settings
// (the ini at iniPath, config.ini when empty) to name the server. Runs on any thread, on
// connections of its own; cancel, when given, is looked at between batches of rows.
MigrationReport MigrateToServer(const QString &dataFile, const DatabaseConfig &server,
                                const MigrationProgress &progress = {}, const std::atomic<bool> *cancel = nullptr,
                                bool switchDesk = false, const QString &iniPath = {});

} // namespace qelvo
