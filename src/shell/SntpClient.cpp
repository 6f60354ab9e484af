/*
 * Queries an SNTP server over UDP, turns its answer into an offset of the local clock, and can set
 * the system clock from that offset. QuerySntp resolves the host and sends one 48-byte client
 * packet whose transmit field carries a random low word. It then waits, up to the deadline, for a
 * datagram from that server that echoes the stamp, checks it with checkReply and computes the
 * offset from the four timestamps of the exchange. SyncClock chains QuerySntp and SetSystemClock.
 * ClockOffsetText and ClockSyncMessage only turn a ClockSyncResult into text for the operator.
 */
#include "shell/SntpClient.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtEndian>

#include <cerrno>
#include <ctime>

namespace qelvo {

namespace {

// Byte offsets of three 64-bit timestamps in the 48-byte NTP header: originate (the client's
// transmit field echoed back by the server), receive and transmit.
constexpr int kPacketSize = 48;
constexpr int kOriginateOffset = 24;
constexpr int kReceiveOffset = 32;
constexpr int kTransmitOffset = 40;

// Seconds from 1900-01-01 (NTP epoch) to 1970-01-01 (Unix epoch).
constexpr qint64 kNtpToUnix = 2208988800LL;

// Reads eight bytes big-endian: the high 32 bits are whole seconds since the NTP epoch and the low
// 32 bits are a binary fraction of a second. Callers make sure eight bytes exist from p onwards.
quint64 readTimestamp(const char *p)
{
    return qFromBigEndian<quint64>(p);
}

// NTP seconds are 32 bits and wrap on 2036-02-07. As RFC 4330 suggests, a set top bit
// means 1968..2036 (era 0) and a clear one 2036..2104 (era 1).
qint64 ntpToUnixMsecs(quint64 ts)
{
    // Example: seconds 0x80000000 has the top bit set, so it is era 0 and gives 2147483648 -
    // 2208988800 = -61505152 Unix seconds (1968). Seconds 0 has it clear and gives -2208988800 +
    // 2^32 = 2085978496, the 2036 wrap point.
    const quint32 seconds = quint32(ts >> 32);
    const quint32 fraction = quint32(ts);
    qint64 unixSeconds = qint64(seconds) - kNtpToUnix;
    if (!(seconds & 0x80000000u))
        unixSeconds += qint64(1) << 32;
    // (fraction * 1000) >> 32 scales the binary fraction to whole milliseconds, truncating: a
    // fraction of 0x80000000 adds 500 ms.
    return unixSeconds * 1000 + ((qint64(fraction) * 1000) >> 32);
}

quint64 unixMsecsToNtp(qint64 msecs)
{
    // The mask drops seconds past the 2036 wrap into era 1, the inverse of ntpToUnixMsecs.
    // Example: 1500 ms gives seconds 2208988801 and fraction (500 << 32) / 1000 = 0x80000000.
    const quint64 seconds = quint64(msecs / 1000 + kNtpToUnix) & 0xFFFFFFFFu;
    const quint64 fraction = (quint64(msecs % 1000) << 32) / 1000;
    return (seconds << 32) | fraction;
}

// Returns a null address and fills *error on failure. A literal IPv4 or IPv6 address is used as
// is, without a lookup. QHostInfo::fromName blocks, and this time is not part of the query's
// timeout.
QHostAddress resolve(const QString &host, QString *error)
{
    const QString name = host.trimmed();
    if (name.isEmpty()) {
        *error = QStringLiteral("未指定时间服务器");
        return {};
    }
    QHostAddress address;
    if (address.setAddress(name))
        return address;
    const QHostInfo info = QHostInfo::fromName(name);
    const QList<QHostAddress> addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        *error = QStringLiteral("无法解析时间服务器 %1：%2").arg(name, info.errorString());
        return {};
    }
    // Prefer IPv4: many hosts have no IPv6 route even when the name has an AAAA record.
    for (const QHostAddress &a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    }
    return addresses.first();
}

// Checks a reply that answers our request; empty text means it is usable.
QString checkReply(const QByteArray &data)
{
    // A short packet is rejected before any header field is read, so the later fixed-offset reads
    // stay inside the buffer.
    if (data.size() < kPacketSize)
        return QStringLiteral("时间服务器的应答不完整（%1 字节）").arg(data.size());
    const quint8 first = quint8(data.at(0));
    const int leap = first >> 6;
    const int mode = first & 0x7;
    const int stratum = quint8(data.at(1));
    // Only mode 4 (server) or 5 (broadcast) can answer a client request.
    if (mode != 4 && mode != 5)
        return QStringLiteral("时间服务器的应答模式无效（%1）").arg(mode);
    // Stratum 0 is a refusal; its four-letter reason code sits in the reference ID field, bytes
    // 12..15, and is shown trimmed.
    if (stratum == 0)
        return QStringLiteral("时间服务器拒绝服务（%1）").arg(QString::fromLatin1(data.mid(12, 4)).trimmed());
    if (stratum > 15)
        return QStringLiteral("时间服务器层级无效（%1）").arg(stratum);
    // Leap indicator 3 means the server's own clock is not synchronised.
    if (leap == 3)
        return QStringLiteral("时间服务器的时钟未同步");
    // Without a transmit time there is nothing to compute an offset from.
    if (readTimestamp(data.constData() + kTransmitOffset) == 0)
        return QStringLiteral("时间服务器的应答没有发送时间");
    return {};
}

} // namespace

SntpResult QuerySntp(const QString &host, quint16 port, int timeoutMs)
{
    SntpResult result;
    const QHostAddress server = resolve(host, &result.error);
    if (server.isNull())
        return result;

    // The socket is bound to the wildcard address of the server's family on a port the system
    // picks, so that a reply from either an IPv4 or an IPv6 server can arrive.
    QUdpSocket socket;
    const QHostAddress local = server.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::AnyIPv6)
                                                                                  : QHostAddress(QHostAddress::AnyIPv4);
    if (!socket.bind(local, 0)) {
        result.error = QStringLiteral("无法打开网络端口：%1").arg(socket.errorString());
        return result;
    }

    // LI = 0, VN = 4, Mode = 3 (client). The transmit field carries our clock with a
    // random fraction so that the server's copy of it identifies the answer to this request.
    QByteArray request(kPacketSize, '\0');
    request[0] = char(0x23);
    // Only the whole seconds of our clock are kept. The low 32 bits are replaced by a random
    // value, so it is unlikely that a reply to some other request echoes the same stamp.
    const quint64 stamp = (unixMsecsToNtp(QDateTime::currentMSecsSinceEpoch()) & ~quint64(0xFFFFFFFFu))
        | QRandomGenerator::system()->generate();
    qToBigEndian(stamp, request.data() + kTransmitOffset);

    // Taken just before the send; this is the first of the four timestamps.
    const qint64 sentAt = QDateTime::currentMSecsSinceEpoch();
    if (socket.writeDatagram(request, server, port) != request.size()) {
        result.error = QStringLiteral("无法发送到时间服务器：%1").arg(socket.errorString());
        return result;
    }

    // qMax keeps a negative timeout at zero. The deadline has then already passed, and the loop
    // reports no answer unless a datagram is already queued.
    QDeadlineTimer deadline(qMax(timeoutMs, 0));
    while (true) {
        if (!socket.hasPendingDatagrams()) {
            // Waits only for the time that is left, so datagrams from other senders cannot stretch
            // the total wait beyond timeoutMs.
            if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
                // A timeout and an unknown error are both reported as no answer within timeoutMs;
                // any other socket error is reported with its own text.
                if (socket.error() != QAbstractSocket::SocketTimeoutError
                    && socket.error() != QAbstractSocket::UnknownSocketError) {
                    result.error = QStringLiteral("接收时间服务器应答失败：%1").arg(socket.errorString());
                } else {
                    result.error = QStringLiteral("时间服务器在 %1 毫秒内没有应答").arg(timeoutMs);
                }
                return result;
            }
            continue;
        }
        const QNetworkDatagram datagram = socket.receiveDatagram(64 * 1024);
        // Taken right after receipt; this is the fourth timestamp.
        const qint64 receivedAt = QDateTime::currentMSecsSinceEpoch();
        const QByteArray data = datagram.data();

        // Ignore anything that is not this server's answer to this request.
        if (!datagram.isValid() || datagram.senderPort() != port
            || !datagram.senderAddress().isEqual(server, QHostAddress::TolerantConversion))
            continue;
        // A datagram too short to hold the originate field is not filtered here; checkReply then
        // rejects it as incomplete.
        if (data.size() >= kOriginateOffset + 8 && readTimestamp(data.constData() + kOriginateOffset) != stamp)
            continue;

        result.error = checkReply(data);
        if (!result.error.isEmpty())
            return result;
        const quint64 transmit = readTimestamp(data.constData() + kTransmitOffset);
        const quint64 received = readTimestamp(data.constData() + kReceiveOffset);
        const qint64 serverSent = ntpToUnixMsecs(transmit);
        // A zero receive stamp falls back to the transmit time, which counts the server's
        // processing time as nil.
        const qint64 serverReceived = received ? ntpToUnixMsecs(received) : serverSent;
        result.serverTime = QDateTime::fromMSecsSinceEpoch(serverSent, Qt::UTC);
        // Example: sent at 1000, server received at 900, server sent at 910, received back at
        // 1020. ((1000-900) + (1020-910)) / 2 = 105, so the local clock is 105 ms ahead, and the
        // 10 ms of round trip cancels out.
        result.localAheadMs = ((sentAt - serverReceived) + (receivedAt - serverSent)) / 2;
        result.ok = true;
        return result;
    }
}

// noRight is cleared first, so it is true only after a refusal with EPERM. error is left untouched
// on success.
bool SetSystemClock(const QDateTime &utc, QString *error, bool *noRight)
{
    if (noRight)
        *noRight = false;
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!utc.isValid())
        return fail(QStringLiteral("时间无效"));
    const qint64 msecs = utc.toMSecsSinceEpoch();
    if (msecs < 0)
        return fail(QStringLiteral("时间早于 1970 年"));

    timespec ts{};
    // Example: 1234 ms gives tv_sec 1 and tv_nsec 234000000. Negative times were rejected above,
    // so the remainder is never negative.
    ts.tv_sec = time_t(msecs / 1000);
    ts.tv_nsec = long(msecs % 1000) * 1000000L;
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        const int code = errno;
        if (noRight)
            *noRight = code == EPERM;
        return fail(QStringLiteral("无法设置系统时间：%1").arg(qt_error_string(code)));
    }
    return true;
}

ClockSyncResult SyncClock(const QString &host, quint16 port, int timeoutMs)
{
    ClockSyncResult result;
    const SntpResult reply = QuerySntp(host, port, timeoutMs);
    if (!reply.ok) {
        result.error = reply.error;
        return result;
    }
    // measured is set even when setting the clock fails later, so the message can still report the
    // offset.
    result.measured = true;
    result.localAheadMs = reply.localAheadMs;
    // From the offset rather than the reply's time stamp: the reply is already a little old.
    const QDateTime standard = QDateTime::currentDateTimeUtc().addMSecs(-reply.localAheadMs);
    result.set = SetSystemClock(standard, &result.error, &result.noRight);
    return result;
}

QString ClockOffsetText(qint64 localAheadMs)
{
    const qint64 ms = qAbs(localAheadMs);
    // Offsets under 50 ms in either direction count as equal.
    if (ms < 50)
        return QStringLiteral("本机时间与标准时间一致");
    QString amount;
    if (ms < 60 * 1000) {
        // Under one minute the offset is shown in seconds with one decimal, truncated by the
        // format: 3249 ms gives "3.2 秒".
        amount = QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" 秒");
    } else {
        // Longer offsets are rounded to whole seconds. Example: 3723400 ms gives 3723 s, which is
        // 0 days, 1 hour, 2 minutes and 3 seconds. Hours are shown only with days or nonzero
        // hours, so 65000 ms reads "1 分 5 秒".
        qint64 seconds = (ms + 500) / 1000;
        const qint64 days = seconds / 86400;
        const qint64 hours = seconds / 3600 % 24;
        const qint64 minutes = seconds / 60 % 60;
        seconds %= 60;
        if (days)
            amount += QString::number(days) + QStringLiteral(" 天 ");
        if (days || hours)
            amount += QString::number(hours) + QStringLiteral(" 小时 ");
        amount += QString::number(minutes) + QStringLiteral(" 分 ") + QString::number(seconds) + QStringLiteral(" 秒");
    }
    return (localAheadMs > 0 ? QStringLiteral("本机时间比标准时间快 ") : QStringLiteral("本机时间比标准时间慢 "))
        + amount;
}

QString ClockSyncMessage(const ClockSyncResult &result)
{
    // Three cases: no answer, so only the error is shown; clock set, so the offset before the
    // change is shown; answer but not set, so the offset is shown with the reason.
    if (!result.measured)
        return QStringLiteral("同步失败！\r\n") + result.error;
    const QString offset = ClockOffsetText(result.localAheadMs);
    if (result.set)
        return QStringLiteral("同步成功！\r\n同步前") + offset + QStringLiteral("。");
    // A refusal for want of the right gets advice on enabling automatic time instead of the raw
    // system error.
    if (result.noRight) {
        return QStringLiteral("同步失败！\r\n") + offset
            + QStringLiteral("。\r\n本程序没有设置系统时间的权限，请在系统的日期和时间设置中开启自动对时，"
                             "或由管理员执行命令：timedatectl set-ntp true");
    }
    return QStringLiteral("同步失败！\r\n") + offset + QStringLiteral("。\r\n") + result.error;
}

} // namespace qelvo
