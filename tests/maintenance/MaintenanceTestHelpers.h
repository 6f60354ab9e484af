/*
 * Support code for the maintenance tests: it seeds sale receipts into a data store, reads bill
 * codes back from a data file, and lists the entries of an archive or a folder. It also runs local
 * SMTP and FTP servers from Python scripts embedded as strings. LocalServer writes a script to a
 * temporary file, picks a free port and starts python3 with port, folder, user and password, plus
 * any extra arguments. It then waits until the port accepts connections. The SMTP TLS variants
 * share one self-signed certificate that openssl makes on first use.
 */
#pragma once

#include "maintenance/Archive.h"
#include "store/ShareDM.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

namespace qelvo::test {

// Saves count receipts with bill codes prefix + number.
inline void AddReceipts(TShareDM1 &dm, int count, const QString &prefix = QStringLiteral("R"))
{
    // The inserts share one transaction, and it is committed only after the last insert has
    // returned.
    Transaction t(dm);
    for (int i = 1; i <= count; ++i) {
        // saleid is computed inside each insert as max+1, so new rows follow any existing ones.
        // For example, with saleids 1–3 already stored and count 2, the rows get ids 4 and 5,
        // codes R1 and R2, and totals 101 and 102.
        dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billdate,billcode,companyname,remark,totalamt)"
                                       " values((select coalesce(max(saleid),0)+1 from ss_sale),?,?,?,?,?)"),
                        {QStringLiteral("2026-12-01"), prefix + QString::number(i), QStringLiteral("客户%1").arg(i),
                         QStringLiteral("备注%1").arg(i), 100.0 + i});
    }
    t.commit();
}

// The bill codes stored in a data file opened on its own connection.
inline QStringList BillCodesIn(const QString &dataFile)
{
    QStringList codes;
    // The connection name is derived from the file path, so the probe never shares a named or
    // default connection with the store under test.
    const QString name = QStringLiteral("probe_") + dataFile;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dataFile);
        // Read-only, so probing cannot change the file a test is about to check.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            // If the file cannot be opened or has no ss_sale table, the result is simply an empty
            // list.
            if (q.exec(QStringLiteral("select billcode from ss_sale order by saleid")))
                while (q.next())
                    codes << q.value(0).toString();
        }
        db.close();
    }
    // The inner scope destroys the QSqlDatabase and QSqlQuery handles before removeDatabase.
    // Otherwise Qt would warn that the connection is still in use.
    QSqlDatabase::removeDatabase(name);
    return codes;
}

// Entry names of an archive (empty when it cannot be read).
inline QStringList ArchiveNames(const QString &archive)
{
    QList<ArchiveEntry> entries;
    QString error;
    QStringList names;
    // The error text is discarded; a failed listing just yields no names.
    if (ListArchive(archive, entries, error))
        for (const ArchiveEntry &e : entries)
            names << e.name;
    return names;
}

inline QStringList FilesIn(const QString &folder)
{
    // Hidden entries are included and sorted by name, while . and .. are excluded.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// An SMTP server that keeps each message as <id>.eml with <id>.rcpt. With a certificate and key
// it offers STARTTLS and takes a login only over TLS; "plain" for either leaves TLS out. The
// mode "login" requires a login, "nologin" offers none.
inline const char *const kSmtpScript = R"(
import os, ssl, sys, time, uuid
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
port, folder, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
cert, key, mode = sys.argv[5], sys.argv[6], sys.argv[7]
class Handler:
    async def handle_DATA(self, server, session, envelope):
        name = os.path.join(folder, uuid.uuid4().hex)
        with open(name + ".tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(name + ".rcpt", "w") as f:
            f.write("\n".join(envelope.rcpt_tos))
        os.rename(name + ".tmp", name + ".eml")
        return "250 OK"
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return [r for r in responses if mode == "login" or "AUTH" not in r]
def check(server, session, envelope, mechanism, data):
    # handled=False: the server itself answers a refusal with 535 at once.
    return AuthResult(success=data.login == user.encode() and data.password == password.encode(), handled=False)
options = {}
if cert != "plain":
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    options.update(tls_context=context, require_starttls=True)
if mode == "login":
    options.update(authenticator=check, auth_required=True, auth_require_tls=cert != "plain")
c = Controller(Handler(), hostname="127.0.0.1", port=port, **options)
c.start()
print("ready", flush=True)
while True:
    time.sleep(1)
)";

// A self-signed certificate for 127.0.0.1, made once per test run. A client trusts it when
// SSL_CERT_FILE names it (TrustLocalCertificate).
struct LocalCertificate
{
    QString cert;
    QString key;
};
inline const LocalCertificate &TestCertificate()
{
    // Static, so the directory and its files outlive every test in the run and are deleted only at
    // program exit.
    static QTemporaryDir dir;
    // The lambda runs once, on the first call; later calls return the same paths.
    static const LocalCertificate made = [] {
        LocalCertificate c{dir.filePath(QStringLiteral("cert.pem")), dir.filePath(QStringLiteral("key.pem"))};
        QProcess::execute(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                           QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                           QStringLiteral("-keyout"), c.key, QStringLiteral("-out"), c.cert, QStringLiteral("-days"),
                           QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                           QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        return c;
    }();
    return made;
}
inline void TrustTestCertificate()
{
    qputenv("SSL_CERT_FILE", TestCertificate().cert.toLocal8Bit());
}
// Returns the three extra arguments the SMTP script reads as cert, key and mode, after port,
// folder, user and password.
inline QStringList SmtpOverTls(const QString &mode = QStringLiteral("login"))
{
    return {TestCertificate().cert, TestCertificate().key, mode};
}
// With "plain" as cert, the script sets up no TLS, and a login, if required, is accepted without
// TLS.
inline QStringList SmtpPlain(const QString &mode = QStringLiteral("login"))
{
    return {QStringLiteral("plain"), QStringLiteral("plain"), mode};
}

// An FTP server with one user whose root is the given folder.
inline const char *const kFtpScript = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
port, root, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
a = DummyAuthorizer()
a.add_user(user, password, root, perm="elradfmwMT")
FTPHandler.authorizer = a
FTPHandler.auth_failed_timeout = 0  # refuse a wrong password at once
FTPServer(("127.0.0.1", port), FTPHandler).serve_forever()
)";

inline quint16 freePort()
{
    QTcpServer server;
    // Port 0 lets the system choose. The listener closes when server goes out of scope, which
    // leaves the port unbound for the script to take.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

inline bool waitForPort(quint16 port)
{
    // Up to 100 attempts, each a 200 ms connect wait plus a 100 ms pause, so roughly 30 seconds at
    // most before giving up.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// A local server started from a script, stopped with the test.
class LocalServer
{
public:
    LocalServer(const char *script, const QString &folder, const QString &user, const QString &password,
                const QStringList &extra = {})
    {
        // The temporary file stays open and on disk while the object lives, so python3 can read it
        // by its name.
        m_script.open();
        m_script.write(script);
        m_script.flush();
        port = freePort();
        // The servers' own chatter is of no interest; a test checks what they received.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{m_script.fileName(), QString::number(port), folder, user, password} + extra);
        // Tests should check started: it is true only when python3 launched and the port accepted
        // a connection.
        started = m_process.waitForStarted() && waitForPort(port);
    }
    ~LocalServer()
    {
        // The process is killed and reaped in the body, before the members are destroyed and the
        // script file is removed.
        m_process.kill();
        m_process.waitForFinished();
    }
    quint16 port = 0;
    bool started = false;

private:
    QTemporaryFile m_script;
    QProcess m_process;
};

} // namespace qelvo::test
