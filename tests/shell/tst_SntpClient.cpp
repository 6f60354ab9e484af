/*
 * Tests the SNTP query, clock-offset measurement, clock setting and message texts against a
 * loopback UDP server whose replies each test builds. FakeNtpServer runs on its own thread,
 * records every request and sends back whatever a per-test Responder returns. Each row can
 * therefore shape any reply field through ReplyFields and makeReply, or add stray datagrams. Tests
 * that reach SyncClock or SetSystemClock run inside runWithoutClockRight, which first drops
 * CAP_SYS_TIME for one thread. The machine's clock then cannot move, and a refusal from the system
 * can be checked; when the drop fails, the test is skipped.
 */
#include "shell/SntpClient.h"

#include <QtTest>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <thread>

using namespace qelvo;

namespace {

// One datagram the fake server sends back for a request; the datagrams go out in list order.
struct Datagram
{
    QByteArray data;
    bool fromOtherPort = false; // sent from a second socket, i.e. not from the server's port
};
using Responder = std::function<QList<Datagram>(const QByteArray &request)>;

// A UDP server on 127.0.0.1 with a random port, on plain sockets in a thread of its own,
// answering each request with whatever the responder returns.
class FakeNtpServer
{
public:
    explicit FakeNtpServer(Responder responder)
        : m_responder(std::move(responder))
    {
        // Both sockets bind to port 0 on loopback, so the kernel picks two distinct free ports;
        // getsockname then reads back the server's own port.
        m_fd = openSocket();
        m_otherFd = openSocket();
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // The thread starts last, after m_fd and m_port are set, because run() reads m_fd at once
        // and a client may send as soon as port() returns.
        m_thread = std::thread([this] { run(); });
    }
    ~FakeNtpServer()
    {
        // Setting the stop flag before the join lets run() leave its loop within one 20 ms poll;
        // the sockets close only after the thread is gone, so it never polls a closed descriptor.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
        ::close(m_otherFd);
    }

    quint16 port() const { return m_port; }
    QList<QByteArray> requests() const
    {
        // Returns a copy taken under the mutex, since the server thread appends to the list while
        // the test reads it.
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    static int openSocket()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        return fd;
    }

    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 20 ms poll time-out bounds how long a set m_stop goes unnoticed; with no data
            // the loop just rechecks the flag.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 0)
                continue;
            // The request is recorded before the responder runs, so requests() sees it even when
            // the responder sleeps or returns nothing.
            const QByteArray request(buf, int(n));
            {
                std::lock_guard lock(m_mutex);
                m_requests.append(request);
            }
            // Each datagram goes to the request's sender address in list order; fromOtherPort ones
            // leave through m_otherFd and so carry a source port other than the one the client
            // sent to.
            for (const Datagram &d : m_responder(request)) {
                ::sendto(d.fromOtherPort ? m_otherFd : m_fd, d.data.constData(), size_t(d.data.size()), 0,
                         reinterpret_cast<sockaddr *>(&from), len);
            }
        }
    }

    // Called on the server thread. Test lambdas capture locals by reference, which works because
    // each server is declared after those locals and so is destroyed, with its thread joined,
    // first.
    Responder m_responder;
    int m_fd = -1;
    int m_otherFd = -1;
    quint16 m_port = 0;
    // Written by the destructor and read by run() on the other thread, hence atomic.
    std::atomic_bool m_stop{false};
    // Guards m_requests; mutable so the const requests() can lock it.
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

// Fields of one server reply. The defaults give a valid answer: server mode 4, stratum 2, no leap
// warning, and the client's transmit time echoed as the originate.
struct ReplyFields
{
    int leap = 0;
    int mode = 4;
    int stratum = 2;
    quint32 seconds = 0;
    quint32 fraction = 0;
    bool echoOriginate = true;
};

// Writes v big-endian, the NTP byte order: i = 0 stores bits 31..24 at offset, i = 3 stores bits
// 7..0 at offset + 3.
void putU32(QByteArray &b, int offset, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + i] = char(v >> (24 - 8 * i));
}

QByteArray makeReply(const QByteArray &request, const ReplyFields &f)
{
    QByteArray r(48, '\0');
    // Byte 0 packs leap (2 bits), version 4 and mode (3 bits): the defaults give (0 << 6) | (4 <<
    // 3) | 4 = 0x24, and leap 3 gives 0xE4.
    r[0] = char((f.leap << 6) | (4 << 3) | f.mode);
    r[1] = char(f.stratum);
    r[2] = char(6);
    r[3] = char(-20);
    // The reference id reads RATE for stratum 0, where NTP carries a kiss code in that field, and
    // LOCL otherwise.
    r.replace(12, 4, f.stratum == 0 ? QByteArray("RATE") : QByteArray("LOCL"));
    // Copying the request's transmit field (bytes 40 to 47) into the originate field (24 to 31)
    // ties the reply to its request. Without echoOriginate, or for a request under 48 bytes, a
    // fixed 8-byte value goes there instead.
    if (f.echoOriginate && request.size() >= 48)
        r.replace(24, 8, request.mid(40, 8)); // originate = client's transmit
    else
        r.replace(24, 8, QByteArray::fromHex("0102030405060708"));
    // Receive and transmit carry the same stamp, so the server appears to spend no time between
    // receiving and answering.
    putU32(r, 32, f.seconds); // receive
    putU32(r, 36, f.fraction);
    putU32(r, 40, f.seconds); // transmit
    putU32(r, 44, f.fraction);
    return r;
}

quint32 ntpSecondsNow()
{
    // 2208988800 is the number of seconds from 1900-01-01 to 1970-01-01. The cast to 32 bits wraps
    // the value the way NTP era seconds wrap.
    return quint32(quint64(QDateTime::currentSecsSinceEpoch()) + 2208988800ULL);
}

// This machine's time plus deltaMs as NTP seconds and fraction.
ReplyFields stampedNow(qint64 deltaMs)
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch() + deltaMs;
    ReplyFields f;
    // Worked example: ms = 1697445015500 gives seconds 1697445015 + 2208988800 = 3906433815
    // (0xE8D77317) and fraction (500 << 32) / 1000 = 0x80000000, half a second.
    f.seconds = quint32(quint64(ms / 1000) + 2208988800ULL);
    f.fraction = quint32((quint64(ms % 1000) << 32) / 1000);
    return f;
}

// Runs work on a thread without CAP_SYS_TIME (capabilities are per thread), so that
// nothing in it can change the machine's clock. False when the right cannot be dropped.
bool runWithoutClockRight(const std::function<void()> &work)
{
    bool dropped = false;
    std::thread worker([&] {
        // The header's pid 0 names the calling thread. Because work runs on that same thread, only
        // it loses the right.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        // If either call fails, dropped stays false and work never runs; callers turn that into a
        // skip.
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        // Version 3 spreads capability bits over two 32-bit words, so CAP_TO_INDEX picks the word
        // holding CAP_SYS_TIME and CAP_TO_MASK its bit; only the effective set is cleared.
        data[CAP_TO_INDEX(CAP_SYS_TIME)].effective &= ~CAP_TO_MASK(CAP_SYS_TIME);
        if (::syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        work();
    });
    // Joining before returning keeps the by-reference captures, dropped, work and the caller's
    // variables, alive for as long as the thread uses them.
    worker.join();
    return dropped;
}

} // namespace

class TestSntpClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsServerTransmitTime_data();
    void readsServerTransmitTime();
    void rejectsUnusableReply_data();
    void rejectsUnusableReply();
    void ignoresDatagramsThatAreNotTheAnswer_data();
    void ignoresDatagramsThatAreNotTheAnswer();
    void silentServerTimesOut();
    void unresolvableHostFails_data();
    void unresolvableHostFails();
    void syncClockStopsWhenQueryFails();
    void setSystemClockReportsFailure();
    void measuresClockOffset_data();
    void measuresClockOffset();
    void syncClockWithoutRightSaysHow();
    void offsetTexts_data();
    void offsetTexts();
};

void TestSntpClient::readsServerTransmitTime_data()
{
    QTest::addColumn<quint32>("seconds");
    QTest::addColumn<quint32>("fraction");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("stratum");
    QTest::addColumn<QDateTime>("expected");

    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    // Fractions become milliseconds: 0x80000000 is half of 2^32, so 500 ms, and 0x40000000 below
    // is 250 ms.
    QTest::newRow("2023") << 0xE8D77317u << 0x80000000u << 4 << 2 << utc(2023, 10, 16, 8, 30, 15, 500);
    QTest::newRow("1990") << 0xA9491C00u << 0u << 4 << 1 << utc(1990, 1, 1, 0, 0, 0, 0);
    QTest::newRow("broadcast mode, stratum 15") << 0xE8D77317u << 0u << 5 << 15 << utc(2023, 10, 16, 8, 30, 15, 0);
    // NTP seconds wrap on 2036-02-07 06:28:16 UTC.
    QTest::newRow("last second of era 0") << 0xFFFFFFFFu << 0u << 4 << 2 << utc(2036, 2, 7, 6, 28, 15, 0);
    // Seconds 0 follows 0xFFFFFFFF by one second, so small values must be read as era 1. Since
    // 0xA9491C00 still maps to 1990, the era is chosen from the value itself.
    QTest::newRow("first second of era 1") << 0u << 0x40000000u << 4 << 2 << utc(2036, 2, 7, 6, 28, 16, 250);
    QTest::newRow("2040") << 0x0754FD00u << 0u << 4 << 2 << utc(2040, 1, 1, 0, 0, 0, 0);
    QTest::newRow("end of era 1 half") << 0x7FFFFFFFu << 0u << 4 << 2 << utc(2104, 2, 26, 9, 42, 23, 0);
}

void TestSntpClient::readsServerTransmitTime()
{
    QFETCH(quint32, seconds);
    QFETCH(quint32, fraction);
    QFETCH(int, mode);
    QFETCH(int, stratum);
    QFETCH(QDateTime, expected);

    // Only the row's mode, stratum, seconds and fraction differ from the valid defaults, so a
    // failure points at the time conversion.
    FakeNtpServer server([&](const QByteArray &request) {
        ReplyFields f;
        f.mode = mode;
        f.stratum = stratum;
        f.seconds = seconds;
        f.fraction = fraction;
        return QList<Datagram>{{makeReply(request, f)}};
    });

    const SntpResult r = QuerySntp(QStringLiteral("127.0.0.1"), server.port(), 5000);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.error.isEmpty());
    QCOMPARE(r.serverTime.timeSpec(), Qt::UTC);
    QCOMPARE(r.serverTime, expected);

    // One client request: 48 bytes, LI 0, version 4, mode 3, a transmit time set.
    const QList<QByteArray> requests = server.requests();
    // A single request shows the client does not send again after a good answer. Byte 0 0x23 is (0
    // << 6) | (4 << 3) | 3, and the non-zero transmit field is what comes back as the originate.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().size(), 48);
    QCOMPARE(quint8(requests.first().at(0)), quint8(0x23));
    QVERIFY(requests.first().mid(40, 8) != QByteArray(8, '\0'));
}

void TestSntpClient::rejectsUnusableReply_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("kiss-of-death (stratum 0)") << QByteArray("kod");
    QTest::newRow("stratum 16") << QByteArray("stratum16");
    QTest::newRow("client mode") << QByteArray("mode3");
    QTest::newRow("clock not synchronised") << QByteArray("alarm");
    QTest::newRow("zero transmit time") << QByteArray("zero");
    QTest::newRow("one byte short") << QByteArray("short47");
    QTest::newRow("four bytes") << QByteArray("short4");
}

void TestSntpClient::rejectsUnusableReply()
{
    QFETCH(QByteArray, kind);

    FakeNtpServer server([&](const QByteArray &request) {
        ReplyFields f;
        f.seconds = ntpSecondsNow();
        // Each kind spoils one field of an otherwise good reply: stratum 0 is a kiss-of-death, 16
        // unsynchronised, mode 3 a client packet, leap 3 the alarm value, and seconds 0 an empty
        // transmit time.
        if (kind == "kod")
            f.stratum = 0;
        else if (kind == "stratum16")
            f.stratum = 16;
        else if (kind == "mode3")
            f.mode = 3;
        else if (kind == "alarm")
            f.leap = 3;
        else if (kind == "zero")
            f.seconds = 0;
        QByteArray reply = makeReply(request, f);
        // The short kinds cut the built reply to 47 or 4 bytes, under the 48 an NTP header needs.
        if (kind == "short47")
            reply.chop(1);
        else if (kind == "short4")
            reply.truncate(4);
        return QList<Datagram>{{reply}};
    });

    // The reply itself is refused: the answer comes long before the time-out.
    QElapsedTimer timer;
    timer.start();
    const SntpResult r = QuerySntp(QStringLiteral("127.0.0.1"), server.port(), 8000);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QVERIFY(!r.serverTime.isValid());
    // With an 8000 ms time-out, ending within 4000 ms shows the client gave up because of the
    // reply, not by waiting out the time-out.
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
}

void TestSntpClient::ignoresDatagramsThatAreNotTheAnswer_data()
{
    QTest::addColumn<bool>("fromOtherPort");
    QTest::addColumn<bool>("thenGoodReply");
    QTest::newRow("other originate only") << false << false;
    QTest::newRow("other originate, then the answer") << false << true;
    QTest::newRow("other port only") << true << false;
    QTest::newRow("other port, then the answer") << true << true;
}

void TestSntpClient::ignoresDatagramsThatAreNotTheAnswer()
{
    QFETCH(bool, fromOtherPort);
    QFETCH(bool, thenGoodReply);

    const quint32 goodSeconds = 0xE8D77317u; // 2023-10-16 08:30:15 UTC
    FakeNtpServer server([&](const QByteArray &request) {
        ReplyFields stray;
        stray.seconds = 0xA9491C00u; // 1990: must never be taken
        // In the originate rows the stray leaves from the server's port with a wrong originate. In
        // the port rows it echoes the right originate but leaves from m_otherFd, so each row
        // exercises one check alone.
        stray.echoOriginate = fromOtherPort; // the port case differs only in the port
        QList<Datagram> out{{makeReply(request, stray), fromOtherPort}};
        // The good reply, when added, follows the stray for the same request, so the client must
        // keep waiting after discarding the first datagram.
        if (thenGoodReply) {
            ReplyFields good;
            good.seconds = goodSeconds;
            out.append({makeReply(request, good)});
        }
        return out;
    });

    // A short 600 ms time-out keeps the rows without a good reply quick, since they end by
    // time-out.
    const SntpResult r = QuerySntp(QStringLiteral("127.0.0.1"), server.port(), 600);
    if (thenGoodReply) {
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.serverTime, QDateTime(QDate(2023, 10, 16), QTime(8, 30, 15), Qt::UTC));
    } else {
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
    }
}

void TestSntpClient::silentServerTimesOut()
{
    FakeNtpServer server([](const QByteArray &) { return QList<Datagram>{}; });

    QElapsedTimer timer;
    timer.start();
    const SntpResult r = QuerySntp(QStringLiteral("127.0.0.1"), server.port(), 400);
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    // The lower bound 350 rather than 400 leaves room for timer granularity; the upper bound
    // rejects waiting far past the time-out.
    QVERIFY2(elapsed >= 350 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    QCOMPARE(server.requests().size(), 1); // it did ask, and got no answer
}

void TestSntpClient::unresolvableHostFails_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("reserved .invalid name") << QStringLiteral("no-such-host.invalid");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << QStringLiteral("   ");
}

void TestSntpClient::unresolvableHostFails()
{
    QFETCH(QString, host);
    // Each row names no reachable host: the .invalid domain is reserved and never resolves, and an
    // empty or blank string names nothing. Only a failure with a reason is required.
    const SntpResult r = QuerySntp(host, 123, 1000);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
}

void TestSntpClient::syncClockStopsWhenQueryFails()
{
    // A refusing server: the clock is left alone and the query's reason handed back.
    FakeNtpServer server([](const QByteArray &request) {
        ReplyFields f;
        f.stratum = 0;
        f.seconds = ntpSecondsNow();
        return QList<Datagram>{{makeReply(request, f)}};
    });
    // The direct query's error is the text the SyncClock result must carry word for word.
    const QString queryError = QuerySntp(QStringLiteral("127.0.0.1"), server.port(), 5000).error;
    QVERIFY(!queryError.isEmpty());

    ClockSyncResult result;
    // set starts true, so the later check proves SyncClock wrote false rather than leaving the
    // field as it was.
    result.set = true;
    if (!runWithoutClockRight([&] { result = SyncClock(QStringLiteral("127.0.0.1"), server.port(), 5000); }))
        QSKIP("cannot drop CAP_SYS_TIME here; not risking a change of the clock");
    QVERIFY(!result.measured);
    QVERIFY(!result.set);
    QCOMPARE(result.error, queryError);
    // The failure message is 同步失败！, a CRLF, then the query's own error.
    QCOMPARE(ClockSyncMessage(result), "同步失败！\r\n" + queryError);
}

void TestSntpClient::setSystemClockReportsFailure()
{
    // Times the clock cannot take are refused before the system is asked.
    QString error;
    QVERIFY(!SetSystemClock(QDateTime(), &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    QVERIFY(!SetSystemClock(QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::UTC), &error));
    QVERIFY(!error.isEmpty());

    // Refused by the system: the current time, harmless even if it were taken.
    bool ok = true;
    QString sysError;
    // The current time is passed so that the clock barely moves should the system accept it after
    // all.
    if (!runWithoutClockRight([&] { ok = SetSystemClock(QDateTime::currentDateTimeUtc(), &sysError); }))
        QSKIP("cannot drop CAP_SYS_TIME here");
    QVERIFY(!ok);
    // qt_error_string(EPERM) is the system's text for a permission refusal, and the error must
    // include it.
    QVERIFY2(sysError.contains(qt_error_string(EPERM)), qPrintable(sysError));
}

void TestSntpClient::measuresClockOffset_data()
{
    QTest::addColumn<qint64>("serverAheadMs");
    QTest::addColumn<qint64>("replyDelayMs");
    QTest::addColumn<QString>("text");
    // localAheadMs has the opposite sign to serverAheadMs: a server 3.2 s ahead means this machine
    // is 3.2 s behind, which the text calls 慢.
    QTest::newRow("server 3.2 s ahead") << qint64(3200) << qint64(0) << "本机时间比标准时间慢 3.2 秒";
    QTest::newRow("server 3.2 s behind") << qint64(-3200) << qint64(0) << "本机时间比标准时间快 3.2 秒";
    // A slow answer: half the round trip is the server's, so the offset stays the same.
    QTest::newRow("behind, slow answer") << qint64(-3200) << qint64(400) << "本机时间比标准时间快 3.2 秒";
    QTest::newRow("same time") << qint64(0) << qint64(0) << "本机时间与标准时间一致";
    QTest::newRow("65 s behind") << qint64(-65000) << qint64(0) << "本机时间比标准时间快 1 分 5 秒";
}

void TestSntpClient::measuresClockOffset()
{
    QFETCH(qint64, serverAheadMs);
    QFETCH(qint64, replyDelayMs);
    QFETCH(QString, text);
    FakeNtpServer server([&](const QByteArray &request) {
        // Received at once, answered after the delay: the request and reply each take
        // half of the delay as far as the client can tell.
        ReplyFields f = stampedNow(serverAheadMs + replyDelayMs / 2);
        QThread::msleep(quint64(replyDelayMs));
        return QList<Datagram>{{makeReply(request, f)}};
    });
    const SntpResult r = QuerySntp(QStringLiteral("127.0.0.1"), server.port(), 5000);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Adding the two values cancels their opposite signs; 40 ms allows for loopback and scheduling
    // time.
    QVERIFY2(qAbs(r.localAheadMs + serverAheadMs) < 40, qPrintable(QString::number(r.localAheadMs)));
    QCOMPARE(ClockOffsetText(r.localAheadMs), text);
}

void TestSntpClient::syncClockWithoutRightSaysHow()
{
    // As for every normal user: the offset is measured, the clock cannot be set, and the
    // message says by how much it is off and where it can be set instead.
    FakeNtpServer server(
        [](const QByteArray &request) { return QList<Datagram>{{makeReply(request, stampedNow(3200))}}; });
    ClockSyncResult result;
    // Without CAP_SYS_TIME, as for an ordinary user, SyncClock must still measure the offset and
    // report noRight instead of set.
    if (!runWithoutClockRight([&] { result = SyncClock(QStringLiteral("127.0.0.1"), server.port(), 5000); }))
        QSKIP("cannot drop CAP_SYS_TIME here; not risking a change of the clock");
    QVERIFY(result.measured);
    QVERIFY(!result.set);
    QVERIFY(result.noRight);
    QVERIFY2(qAbs(result.localAheadMs + 3200) < 40, qPrintable(QString::number(result.localAheadMs)));
    const QString message = ClockSyncMessage(result);
    // The message opens with the failure line and the offset sentence, then names the missing
    // right and two other places the time can be set.
    QVERIFY2(message.startsWith("同步失败！\r\n本机时间比标准时间慢 3.2 秒。\r\n"), qPrintable(message));
    QVERIFY2(message.contains("没有设置系统时间的权限"), qPrintable(message));
    QVERIFY2(message.contains("timedatectl set-ntp true"), qPrintable(message));
    QVERIFY2(message.contains("日期和时间设置"), qPrintable(message));
}

void TestSntpClient::offsetTexts_data()
{
    QTest::addColumn<qint64>("localAheadMs");
    QTest::addColumn<QString>("text");
    // Under a minute the offset is given in seconds to one decimal: 3249 gives 3.2, 59940 gives
    // 59.9 and -870 gives 0.9, with 快 for ahead and 慢 for behind.
    QTest::newRow("ahead") << qint64(3249) << "本机时间比标准时间快 3.2 秒";
    QTest::newRow("behind") << qint64(-870) << "本机时间比标准时间慢 0.9 秒";
    // At -49 ms the clocks count as equal.
    QTest::newRow("within 50 ms") << qint64(-49) << "本机时间与标准时间一致";
    QTest::newRow("just under a minute") << qint64(59940) << "本机时间比标准时间快 59.9 秒";
    // From a minute up whole units are listed: 3725 s is 1 h 2 min 5 s, and with days every
    // smaller unit appears even when it is zero.
    QTest::newRow("hours") << qint64(-(3600 + 125) * 1000) << "本机时间比标准时间慢 1 小时 2 分 5 秒";
    QTest::newRow("days") << qint64((2 * 86400 + 60) * 1000) << "本机时间比标准时间快 2 天 0 小时 1 分 0 秒";
}

void TestSntpClient::offsetTexts()
{
    QFETCH(qint64, localAheadMs);
    QFETCH(QString, text);
    QCOMPARE(ClockOffsetText(localAheadMs), text);
    // After a successful change the operator still learns how far off the clock was.
    ClockSyncResult done;
    done.measured = true;
    done.set = true;
    done.localAheadMs = localAheadMs;
    // After a successful set the message still reports the offset measured beforehand, after the
    // word 同步前.
    QCOMPARE(ClockSyncMessage(done), "同步成功！\r\n同步前" + text + "。");
}

// The guiless main uses a QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestSntpClient)
#include "tst_SntpClient.moc"
