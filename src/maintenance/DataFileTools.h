#pragma once

#include <QString>
#include <QStringList>

namespace qelvo {

class TShareDM1;

// "压缩数据": a compacted copy of the data file (VACUUM INTO, a snapshot) checked and swapped in
// only when complete; the module's connection is closed meanwhile and reopened on whichever
// file is live afterwards. "压缩成功！" or "压缩失败！".
QString CompactDataFile(TShareDM1 &dm);

struct RepairReport
{
    bool ok = false;
    bool damaged = false;    // integrity_check found faults
    QString damagedCopy;     // the damaged original, kept beside the data file
    QStringList unreadable;  // what could not be read, one line per table and range
    QString text;            // what the operator sees
};

// "修复数据": integrity_check; a sound file is reindexed and compacted; a damaged one is rebuilt
// into a new file from every row that can still be read, the original kept beside it.
RepairReport RepairDataFile(TShareDM1 &dm);

// The tables "清空数据" empties, in order.
QStringList ClearedTables();

// "清空数据" in one transaction (tables, grid layouts, key counters but staff's, the log row);
// false when it had to be rolled back. The caller makes the backup first.
bool ClearData(TShareDM1 &dm);

} // namespace qelvo
