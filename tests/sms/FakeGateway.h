/*
 * Runs a small loopback HTTP server on a thread of its own for tests. The constructor starts the
 * thread and blocks until run() has bound a port, so baseUrl() can be used as soon as construction
 * returns. Tests script answers per request path with setReply() and read back what arrived with
 * requests(). The server thread's event loop reads and writes the same m_replies and m_requests,
 * so every access goes through m_mutex. Each connection buffers input until the head and the
 * announced body are complete, records the request, then answers from the scripted Reply or a
 * default empty 200 OK.
 */
#pragma once

// A small HTTP server on 127.0.0.1, on a thread of its own, that answers the SMS gateways'
// paths with scripted replies and records what it was sent.

#include <QHash>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

namespace qelvo::test {

class FakeGateway : public QThread
{
public:
    // A path with no scripted reply gets a default-constructed Reply: empty body, "200 OK", with
    // Content-Length. Aggregate initialisation such as Reply{body} fills fields in declaration
    // order and leaves the rest at their defaults.
    struct Reply
    {
        QByteArray body;
        int delayMs = 0; // wait before answering
        bool noAnswer = false; // keep the connection open and never answer
        // Written after "HTTP/1.1 " on the status line, so it holds the code and the reason phrase
        // together.
        QByteArray status = "200 OK";
        bool withLength = true; // false: no Content-Length, the body ends when the connection closes
    };
    // path is the second space-separated token of the request line, so any query text is part of
    // it; body is cut to the announced Content-Length.
    struct Request
    {
        QByteArray path;
        QByteArray body;
    };

    FakeGateway()
    {
        start();
        QMutexLocker lock(&m_mutex);
        // Looping on m_port rather than waiting once covers spurious wakeups and the case where
        // run() published the port before this lock was taken, in which case no wait happens at
        // all.
        while (m_port == 0)
            m_ready.wait(&m_mutex);
    }
    ~FakeGateway() override
    {
        // quit() ends exec() in run(), and wait() joins the thread, so the server and its sockets
        // are gone before the members they reach through this are destroyed.
        quit();
        wait();
    }

    // m_port is set once by run() before the constructor returns and is not changed afterwards.
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    void setReply(const QByteArray &path, const Reply &reply)
    {
        QMutexLocker lock(&m_mutex);
        // Replaces any earlier reply for the same path. The key must match the request-line token
        // exactly, including a trailing "?".
        m_replies.insert(path, reply);
    }
    void setReply(const QByteArray &path, const QByteArray &body) { setReply(path, Reply{body}); }

    QList<Request> requests() const
    {
        QMutexLocker lock(&m_mutex);
        // Returns a copy taken under the lock, in the order the requests arrived.
        return m_requests;
    }

    // The decoded form values of a recorded body (raw bytes, as the gateway receives them).
    static QByteArray formValue(const QByteArray &body, const QByteArray &name)
    {
        // The body is split on '&' before decoding, so an encoded "%26" stays inside its item:
        // "pwd=p%26w%3Dd" gives "p&w=d". The first item whose raw name matches is used. A missing
        // name gives an empty array, and an item without '=' never matches.
        for (const QByteArray &item : body.split('&')) {
            const int eq = item.indexOf('=');
            if (eq >= 0 && item.left(eq) == name)
                return QByteArray::fromPercentEncoding(item.mid(eq + 1));
        }
        return QByteArray();
    }

protected:
    void run() override
    {
        QTcpServer server;
        // Port 0 lets the system choose a free port. The server lives on this thread's stack and
        // is destroyed once exec() returns.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            // Drains every pending connection, since several can queue before one newConnection
            // signal is handled.
            while (QTcpSocket *socket = server.nextPendingConnection())
                serve(socket);
        });
        {
            QMutexLocker lock(&m_mutex);
            // Publishing under the mutex pairs with the constructor's wait. Connections that
            // arrive before exec() starts wait in the listen backlog.
            m_port = server.serverPort();
            m_ready.wakeAll();
        }
        exec();
    }

private:
    void serve(QTcpSocket *socket)
    {
        // The buffer is kept on the heap because readyRead can fire many times for one request and
        // the partial input must survive between calls. The destroyed connection frees it together
        // with the socket.
        auto *buffer = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            // Nothing is parsed until the blank line that ends the head has arrived.
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            qsizetype length = 0;
            // Splitting on '\n' leaves a '\r' on each line, which trimmed() removes. The match
            // ignores case, mid(15) skips the 15 characters of "content-length:", and with no such
            // header the body length is 0.
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // Example: a head ending at offset 40 with Content-Length 10 needs 40 + 4 + 10 = 54
            // buffered bytes.
            if (buffer->size() < end + 4 + length)
                return;
            const QByteArray path = head.split(' ').value(1);
            Request request{path, buffer->mid(end + 4, length)};
            buffer->clear();
            Reply reply;
            {
                QMutexLocker lock(&m_mutex);
                m_requests << request;
                // The request is recorded before noAnswer is checked, so silent requests still
                // show up in requests().
                reply = m_replies.value(path, Reply{});
            }
            if (reply.noAnswer)
                return;
            // Captures copies of the reply fields, so a delayed answer does not depend on this
            // local.
            auto answer = [socket, body = reply.body, status = reply.status, withLength = reply.withLength] {
                const QByteArray length
                    = withLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : QByteArray();
                socket->write("HTTP/1.1 " + status
                              + "\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n" + length + "\r\n"
                              + body);
                socket->disconnectFromHost();
            };
            if (reply.delayMs > 0)
                QTimer::singleShot(reply.delayMs, socket, answer);
            else
                answer();
        });
        // deleteLater also emits destroyed, which frees the buffer.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    mutable QMutex m_mutex;
    QWaitCondition m_ready;
    // Zero means not yet listening. The constructor's wait loop depends on it.
    quint16 m_port = 0;
    QHash<QByteArray, Reply> m_replies;
    QList<Request> m_requests;
};

// A loopback port with nobody listening.
inline quint16 ClosedPort()
{
    // Binds a free loopback port and closes it again, so the returned port has no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

inline QByteArray Gateway1Reply(const QByteArray &code, const QByteArray &result)
{
    // code and result are inserted without escaping, so callers can put markup inside Code or
    // Result.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<APIResult xmlns:xsi=\"http://www.w3.org/2001/"
           "XMLSchema-instance\" xmlns=\"http://tempuri.org/\"><Code>"
        + code + "</Code><Result>" + result + "</Result></APIResult>";
}

} // namespace qelvo::test
