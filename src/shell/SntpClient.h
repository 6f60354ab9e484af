#pragma once

#include <QDateTime>
#include <QString>

namespace qelvo {

struct SntpResult
{
    bool ok = false;
    QDateTime serverTime; // UTC, the server's transmit time
    QString error;
};

// Asks an SNTP server for the time (RFC 4330 client). Blocks the calling thread for
// up to timeoutMs after the host name is resolved; call it off the GUI thread.
SntpResult QuerySntp(const QString &host, quint16 port = 123, int timeoutMs = 10000);

// Sets the system clock; needs the right to do so (CAP_SYS_TIME). On failure returns
// false and, when error is given, the reason.
bool SetSystemClock(const QDateTime &utc, QString *error);

// Queries the server and sets the clock from its answer.
bool SyncClock(const QString &host, quint16 port, QString *error);

} // namespace qelvo
