/*
 * Sends a backup archive, or a test message when the request's mode is not 1, either as an SMTP
 * mail or as an FTP upload through libcurl. The whole payload is built in memory and handed to a
 * Reader, which curl drains through readChunk; setUpload applies the options the two transports
 * share. The mail path first assembles a multipart MIME message with BuildBackupMail. Every
 * failure is logged under its error code and returned as operator text, and an empty string means
 * success. ensureCurl runs before each handle is created.
 */
#include "maintenance/Delivery.h"

#include "store/ErrorLog.h"
#include "store/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

namespace qelvo {

namespace {

// The bytes handed to curl piece by piece; offset counts how many have already been given out.
struct Reader
{
    QByteArray data;
    qint64 offset = 0;
};

// curl's read callback copies at most size*count bytes from offset, and returning 0 ends the
// upload. For example, 100 bytes read through a 64-byte buffer go out as 64, then 36, then 0.
size_t readChunk(char *buffer, size_t size, size_t count, void *user)
{
    auto *reader = static_cast<Reader *>(user);
    const qint64 n = qMin<qint64>(qint64(size * count), reader->data.size() - reader->offset);
    if (n <= 0)
        return 0;
    memcpy(buffer, reader->data.constData() + reader->offset, size_t(n));
    reader->offset += n;
    return size_t(n);
}

// The function-local static runs its initialiser once, and thread-safely under C++11, so
// curl_global_init happens a single time before any easy handle is made.
void ensureCurl()
{
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    Q_UNUSED(initialised);
}

// MIME limits line length, so the Base64 text is cut into 76-character lines, each ending in CRLF.
// For example, 100 Base64 characters become 76+CRLF and 24+CRLF, while empty data gives empty
// output.
QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        out += b64.mid(i, 76);
        out += "\r\n";
    }
    return out;
}

// Splits on ASCII and full-width commas and semicolons and on whitespace, dropping empty parts.
// For example, "a@x；b@y , " yields two addresses.
QStringList recipients(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("[,;，；\\s]+")), Qt::SkipEmptyParts);
}

// Logs the message under code and returns it behind the fixed operator prefix.
QString failure(const QString &code, const QString &message)
{
    LogError(code, message);
    return QStringLiteral("验证失败！详细信息：") + message;
}

// Gives curl's generic text for the code, followed by the error buffer's detail in full-width
// brackets when that buffer is not empty.
QString curlMessage(CURLcode code, const char *detail)
{
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    if (detail && *detail)
        text += QStringLiteral("（") + QString::fromUtf8(detail).trimmed() + QStringLiteral("）");
    return text;
}

// A password sealed with another machine's key opens to nothing: the delivery fails saying so
// instead of being skipped without a word.
QString lostPasswordText(const QString &where)
{
    return QStringLiteral("无法读取%1密码（配置来自另一台电脑或恢复的数据，本机无法解密），请在备份配置中重新输入密码")
        .arg(where);
}

// What a mail and an upload share: the address, the login, the bytes to send and how long a
// silent server is waited for. curl keeps its own copies of the texts.
void setUpload(CURL *curl, const QByteArray &url, const QString &user, const QString &password, Reader *reader,
               long waitSeconds, char *detail)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // A private server's certificate authority, named the way OpenSSL programs name it.
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, reader);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // A server that stays silent for waitSeconds after a command fails the transfer. Likewise,
    // sending under 1 byte/s for waitSeconds aborts it.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, waitSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, waitSeconds);
    // Keeps curl from using signals for its timeouts, which matters because deliveries may run off
    // the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The caller's buffer must hold CURL_ERROR_SIZE bytes and outlive curl_easy_perform.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
}

// Notes whether the client sent a login: a server that offers none takes any password.
int watchForLogin(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    // With CURLOPT_VERBOSE on, curl passes each outgoing command here, and an "AUTH " command
    // means a login was attempted. A debug callback must return 0.
    if (type == CURLINFO_HEADER_OUT && size >= 5 && qstrnicmp(data, "AUTH ", 5) == 0)
        *static_cast<bool *>(user) = true;
    return 0;
}

} // namespace

// An RFC 2047 encoded word: UTF-8 in Base64, so non-ASCII names and subjects can sit in ASCII
// headers.
QByteArray EncodedWord(const QString &text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// A password marked lost still counts as configured, so the send runs and reports the lost
// password instead of skipping silently.
bool MailConfigured(const BackupSettings &s)
{
    return s.E_flag == 1 && !s.E_host.isEmpty() && !s.E_username.isEmpty()
        && (!s.E_password.isEmpty() || s.E_passwordLost) && !s.E_rcvname.isEmpty();
}

bool FtpConfigured(const BackupSettings &s)
{
    return s.F_flag == 1 && !s.F_host.isEmpty() && !s.F_username.isEmpty()
        && (!s.F_password.isEmpty() || s.F_passwordLost) && !s.F_folder.isEmpty();
}

// Assembles the headers, a Base64 text part and, in mode 1 only, the attachment part, then closes
// with the final boundary. Any other mode yields a test mail carrying only the body text.
QByteArray BuildBackupMail(const BackupSettings &s, const DeliveryRequest &r, const QByteArray &attachment,
                           const QByteArray &boundary)
{
    const QString subject = r.mode == 1
        ? QStringLiteral("Qelvo数据备份_24.0_") + r.now.toString(QStringLiteral("yyyy-MM-dd"))
        : QStringLiteral("Qelvo数据备份_验证邮件");
    QStringList body;
    body << r.companyName + QStringLiteral("，您好：");
    if (r.mode == 1) {
        const QFileInfo info(r.archivePath);
        const QString dashes(40, QLatin1Char('-'));
        body << QStringLiteral("以下是备份文件说明。") << dashes << QStringLiteral("备份路径：") + info.absolutePath()
             << QStringLiteral("备份名称：") + info.fileName() << QStringLiteral("附件名称：") + r.attachmentName
             << dashes;
    } else {
        body << QStringLiteral("这是一封来自Qelvo软件数据备份测试，备份数据将以附件的方式发送给您。")
             << QStringLiteral(
                    "请注意由于邮件服务商一般会对邮件附件大小进行限制，因此当数据备份文件过大时可能会发送不成功，"
                    "请手动发送超大附件邮件！");
    }
    const QStringList to = recipients(s.E_rcvname);
    QByteArray m;
    // The Date header uses RFC 2822 form, as mail headers expect.
    m += "Date: " + r.now.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    m += "From: " + EncodedWord(r.companyName) + " <" + s.E_username.toUtf8() + ">\r\n";
    m += "To: " + to.join(QStringLiteral(", ")).toUtf8() + "\r\n";
    m += "Subject: " + EncodedWord(subject) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    m += base64Lines(body.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    if (r.mode == 1) {
        const QByteArray name = EncodedWord(r.attachmentName);
        m += "--" + boundary + "\r\n";
        m += "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n";
        m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        m += base64Lines(attachment);
    }
    m += "--" + boundary + "--\r\n";
    return m;
}

// Returns empty on success. When note is given, it is set if a password was configured but the
// server never asked for a login.
QString SendBackupMail(const BackupSettings &s, const DeliveryRequest &r, QString *note)
{
    const QString code = QStringLiteral("E_10000");
    if (s.E_passwordLost && s.E_password.isEmpty())
        return failure(code, lostPasswordText(QStringLiteral("发件邮箱")));
    QByteArray attachment;
    if (r.mode == 1) {
        QFile file(r.archivePath);
        if (!file.open(QIODevice::ReadOnly))
            return failure(code, QStringLiteral("无法读取备份文件 ") + r.archivePath);
        attachment = file.readAll();
    }
    // '_' is outside the Base64 alphabet, so this boundary cannot occur inside the Base64 parts.
    // The random 64-bit hex suffix separates one send from another.
    const QByteArray boundary = "=_qelvo_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    Reader reader{BuildBackupMail(s, r, attachment, boundary), 0};
    // The archive bytes now live inside the message, so the separate copy is dropped for the rest
    // of the send.
    attachment.clear();

    ensureCurl();
    CURL *curl = curl_easy_init();
    if (!curl)
        return failure(code, QStringLiteral("无法初始化邮件发送"));
    // Port 465 speaks TLS from the start (smtps); any other port starts in plain text and may
    // upgrade with STARTTLS.
    const bool implicitTls = s.E_port == 465;
    // QUrl::toAce turns an internationalised host name into its ASCII form for the URL.
    const QByteArray url
        = (implicitTls ? "smtps://" : "smtp://") + QUrl::toAce(s.E_host) + ":" + QByteArray::number(s.E_port);
    const QByteArray from = "<" + s.E_username.toUtf8() + ">";
    curl_slist *rcpt = nullptr;
    for (const QString &address : recipients(s.E_rcvname))
        rcpt = curl_slist_append(rcpt, ("<" + address.toUtf8() + ">").constData());
    char detail[CURL_ERROR_SIZE] = {0};
    setUpload(curl, url, s.E_username, s.E_password, &reader, 5, detail);
    // A password never crosses the network in clear: without SMTPS the server must offer STARTTLS.
    const bool withPassword = !s.E_password.isEmpty();
    // With a password set, CURLUSESSL_ALL makes a server without STARTTLS fail with
    // CURLE_USE_SSL_FAILED. Without a password, CURLUSESSL_TRY falls back to plain text.
    if (!implicitTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(withPassword ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    bool loginSent = false;
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, watchForLogin);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &loginSent);
    // Verbose mode is what makes curl call watchForLogin.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    // With no recipients nothing is sent; the placeholder code is replaced by the empty-recipient
    // message once the handles are freed.
    const CURLcode rc = rcpt ? curl_easy_perform(curl) : CURLE_SEND_ERROR;
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (!rcpt)
        return failure(code, QStringLiteral("收件邮箱为空"));
    if (rc == CURLE_USE_SSL_FAILED)
        return failure(code,
                       QStringLiteral("邮件服务器不支持加密连接（STARTTLS），为保护密码未登录发送；"
                                      "请在服务器上启用STARTTLS或改用SSL端口465"));
    if (rc != CURLE_OK)
        return failure(code, curlMessage(rc, detail));
    if (note && withPassword && !loginSent)
        *note = QStringLiteral("邮件服务器未要求登录，密码未经验证");
    return {};
}

// Mode 1 uploads the archive under its own file name. Otherwise a small UTF-8 text file is
// uploaded to test the login and folder.
QString UploadBackupFtp(const BackupSettings &s, const DeliveryRequest &r)
{
    const QString code = QStringLiteral("E_10001");
    if (s.F_passwordLost && s.F_password.isEmpty())
        return failure(code, lostPasswordText(QStringLiteral("ftp")));
    Reader reader;
    QString fileName;
    if (r.mode == 1) {
        QFile file(r.archivePath);
        if (!file.open(QIODevice::ReadOnly))
            return failure(code, QStringLiteral("无法读取备份文件 ") + r.archivePath);
        reader.data = file.readAll();
        fileName = QFileInfo(r.archivePath).fileName();
    } else {
        fileName = QStringLiteral("Qelvo数据备份_验证文件.txt");
        reader.data = (r.companyName + QStringLiteral("，您好：\r\n")
                       + QStringLiteral("这是一份来自Qelvo软件数据备份测试，备份数据将上传到您的ftp服务器上。\r\n")
                       + QStringLiteral("请注意当数据备份文件过大时可能会发送不成功，请手动上传到您的ftp服务器上！\r\n")
                       + r.now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral("\r\n"))
                          .toUtf8();
    }
    QString folder = s.F_folder;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // "ftp://host/dir/" is relative to the login folder; "ftp://host/%2Fdir/" is absolute.
    const QByteArray path = folder.startsWith(QLatin1Char('/'))
        ? "%2F" + QUrl::toPercentEncoding(folder.mid(1) + fileName, "/")
        : QUrl::toPercentEncoding(folder + fileName, "/");
    const QByteArray url = "ftp://" + QUrl::toAce(s.F_host) + ":" + QByteArray::number(s.F_port) + "/" + path;

    ensureCurl();
    CURL *curl = curl_easy_init();
    if (!curl)
        return failure(code, QStringLiteral("无法初始化ftp上传"));
    // Each quote command is sent to the server before the transfer starts.
    curl_slist *quote = curl_slist_append(nullptr, "*OPTS UTF8 ON"); // "*": a refusal is not an error
    char detail[CURL_ERROR_SIZE] = {0};
    setUpload(curl, url, s.F_username, s.F_password, &reader, 60, detail);
    curl_easy_setopt(curl, CURLOPT_FTPPORT, nullptr); // passive
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L); // binary
    curl_easy_setopt(curl, CURLOPT_QUOTE, quote);
    // Tells the server the exact size in advance; the Reader still supplies the bytes.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(reader.data.size()));
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(quote);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        return failure(code, curlMessage(rc, detail));
    return {};
}

} // namespace qelvo
