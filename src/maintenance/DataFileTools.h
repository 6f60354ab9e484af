#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace qelvo {

class TShareDM1;

// Runs work, perhaps on another thread behind a wait window; returns when it is done, throwing
// what the work threw (the compact or repair is then reported as failed, the cause logged).
using WorkRunner = std::function<void(const std::function<void()> &work)>;
// Called now and then while a repair copies a table (on the repair's thread).
using RepairProgress = std::function<void(const QString &table, qint64 rowsCopied)>;

// "压缩数据": a compacted copy of the data file (VACUUM INTO, a snapshot) checked and swapped in
// only when complete. Every connection of the program is closed meanwhile (DataFileSwap) and
// reopened on whichever file is live afterwards. Empty or the error (logged). Any thread.
QString CompactDataFileAt(const QString &dataFile);
// The same for the module's data file: its connection is closed here, the work goes through
// run (on this thread when none) and the connection is reopened. "压缩成功！" or "压缩失败！".
// On a server: VACUUM (ANALYZE) of our tables on a connection of the work's own.
QString CompactDataFile(TShareDM1 &dm, const WorkRunner &run = {});

struct RepairReport
{
    bool ok = false;
    bool damaged = false; // integrity_check found faults
    QString damagedCopy; // the damaged original, kept beside the data file
    QStringList unreadable; // what could not be read, one line per table and range
    QString text; // what the operator sees
};

// "修复数据": integrity_check; a sound file is reindexed and compacted; a damaged one is rebuilt
// into a new file from every row that can still be read, the original kept beside it. Rows are
// read forward only and a damaged stretch is sought past, so the work ends whatever the damage;
// unreadable names each stretch by the keys of the readable rows on either side. Any thread;
// every connection of the program is closed meanwhile (DataFileSwap).
RepairReport RepairDataFileAt(const QString &dataFile, const RepairProgress &progress = {});
// The same for the module's data file, its connection closed and reopened as for the compact.
// On a server: REINDEX of our tables, then the key counters raised (RaiseKeyCounters).
RepairReport RepairDataFile(TShareDM1 &dm, const WorkRunner &run = {}, const RepairProgress &progress = {});

// Removes what a killed compact or repair left beside the data file (at start-up).
void RemoveCompactLeftovers(const QString &dataFile);

// The tables "清空数据" empties, in order.
QStringList ClearedTables();

// Raises every key counter to at least the largest key of its table, adding the ones missing:
// a counter behind its table hands out a key in use. Throws DbError.
void RaiseKeyCounters(TShareDM1 &dm);

// "清空数据" in one transaction (tables, grid layouts, the key counters of the emptied tables, the log row);
// false when it had to be rolled back. The caller makes the backup first.
bool ClearData(TShareDM1 &dm);

} // namespace qelvo
