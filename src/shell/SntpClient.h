#pragma once

#include <QDateTime>
#include <QString>

namespace qelvo {

struct SntpResult
{
    bool ok = false;
    QDateTime serverTime; // UTC, the server's transmit time
    // How far this machine's clock is ahead of the server's (negative: behind), from the
    // four timestamps of the exchange so that the network delay drops out.
    qint64 localAheadMs = 0;
    QString error;
};

// Asks an SNTP server for the time (RFC 4330 client). Blocks the calling thread for
// up to timeoutMs after the host name is resolved; call it off the GUI thread.
SntpResult QuerySntp(const QString &host, quint16 port = 123, int timeoutMs = 10000);

// Sets the system clock; needs the right to do so (CAP_SYS_TIME). On failure returns
// false and, when error is given, the reason; noRight tells a refusal for want of that right.
bool SetSystemClock(const QDateTime &utc, QString *error, bool *noRight = nullptr);

struct ClockSyncResult
{
    bool measured = false; // the server answered
    qint64 localAheadMs = 0; // as measured, before any change
    bool set = false; // the clock was set
    bool noRight = false; // the system refused: this program may not set the clock
    QString error;
};

// Queries the server and sets the clock from its answer.
ClockSyncResult SyncClock(const QString &host, quint16 port, int timeoutMs = 10000);

// "本机时间比标准时间快 3.2 秒" / "…慢 1 分 5 秒" / "本机时间与标准时间一致".
QString ClockOffsetText(qint64 localAheadMs);
// What the operator is told after "同步标准时间".
QString ClockSyncMessage(const ClockSyncResult &result);

} // namespace qelvo
