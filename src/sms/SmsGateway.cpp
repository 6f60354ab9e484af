/*
 * Talks to two SMS gateways over HTTP POST. It builds each gateway's request path and form body,
 * runs the POST through libcurl with time-outs, a size cap and an abort flag, and turns the reply
 * into a success, failure or unknown outcome. InterpretSmsResponse judges the transport and status
 * first, and only then hands the body to the gateway's own parser: XML for gateway 1 and
 * &-separated items for gateway 2. Gateway-2 error codes become text through a fixed table.
 */
#include "sms/SmsGateway.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <curl/curl.h>
#include <iconv.h>
#include <mutex>

namespace qelvo {

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    // curl_global_init is not thread-safe, so whichever thread calls first runs it exactly once
    // for the process.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char *data, size_t size, size_t count, void *target)
{
    auto *result = static_cast<HttpResult *>(target);
    const size_t n = size * count;
    // Counts the bytes already kept plus this chunk, so a reply of exactly kSmsReplyLimit bytes is
    // accepted and one byte more is not. Returning less than n makes libcurl abort with a write
    // error, which HttpPost reports through tooLarge.
    if (result->body.size() + qint64(n) > kSmsReplyLimit) {
        result->tooLarge = true;
        return 0; // stops the transfer
    }
    result->body.append(data, qsizetype(n));
    return n;
}

QByteArray encodeValue(const QByteArray &bytes)
{
    return bytes.toPercentEncoding();
}

QByteArray plainValue(const QString &text)
{
    return encodeValue(text.toUtf8());
}

bool readInt(const QString &text, qint64 &value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

SmsGatewayOutcome success(qint64 balance = 0)
{
    SmsGatewayOutcome o;
    o.kind = SmsGatewayOutcome::Success;
    o.balance = balance;
    return o;
}

SmsGatewayOutcome failure(const QString &text)
{
    SmsGatewayOutcome o;
    o.kind = SmsGatewayOutcome::Failure;
    o.gatewayText = QStringLiteral("网关状态：") + text;
    return o;
}

SmsGatewayOutcome unknown()
{
    SmsGatewayOutcome o;
    o.kind = SmsGatewayOutcome::Unknown;
    o.gatewayText = QStringLiteral("网关状态：未知");
    return o;
}

// A reply that cannot be read at all counts as a failed call.
SmsGatewayOutcome fault()
{
    SmsGatewayOutcome o;
    o.kind = SmsGatewayOutcome::Failure;
    o.gatewayText = QStringLiteral("网关状态：异常");
    return o;
}

// The text of the current element with that of every element inside it, read in one loop:
// readElementText(IncludeChildElements) calls itself once per level, and a reply nested
// deeply enough would use up the sender thread's stack. Ends on the element's end.
QString elementText(QXmlStreamReader &xml)
{
    QString text;
    // Depth starts at 1 for the element already open: for <Code>1<b>2</b></Code> the reader reads
    // 1, enters b (depth 2), reads 2, leaves b (1), leaves Code (0) and returns "12".
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: ++depth; break;
        case QXmlStreamReader::EndElement: --depth; break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference: text += xml.text(); break;
        default: break;
        }
    }
    return text;
}

SmsGatewayOutcome interpretGateway1(const QByteArray &reply)
{
    // A body without a closing </APIResult> counts as no answer (unknown) rather than a malformed
    // one; this covers the empty body passed for a transport error.
    if (reply.isEmpty() || !reply.contains("</APIResult>"))
        return unknown();
    QXmlStreamReader xml(reply);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("APIResult"))
        return fault();
    QString code;
    QString message;
    // Only direct children of APIResult are scanned; a repeated Code or Result keeps the last
    // value, and any other element is skipped whole.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Code"))
            code = elementText(xml);
        else if (xml.name() == QLatin1String("Result"))
            message = elementText(xml);
        else
            xml.skipCurrentElement();
    }
    if (xml.hasError())
        return fault();
    qint64 n = 0;
    // Code must be a whole number after trimming: " 120 " gives success with balance 120, "-2" a
    // failure carrying the Result text, and "abc" or a missing Code a fault.
    if (!readInt(code, n))
        return fault();
    if (n >= 0)
        return success(n);
    return failure(message);
}

SmsGatewayOutcome interpretGateway2(SmsCallMode mode, const QByteArray &reply)
{
    if (reply.isEmpty())
        return unknown();
    // Splitting a non-empty text always yields at least one item, so items.at(0) below exists.
    const QStringList items = QString::fromUtf8(reply).split(QLatin1Char('&'));
    QString error;
    qint64 balance = 0;
    if (mode == SmsCallMode::Send) {
        // "num=" and the count of accepted numbers, or the reply is not the gateway's.
        static const QRegularExpression count(QStringLiteral("^num=[0-9]+$"));
        if (!count.match(items.at(0)).hasMatch())
            return fault();
        // When no number was accepted, the fifth item from its seventh character on is the error
        // code looked up in the table; fewer than five items is a fault.
        if (items.at(0) == QLatin1String("num=0")) {
            if (items.size() < 5)
                return fault();
            error = items.at(4).mid(6);
        }
    } else {
        QString text;
        // The balance is read from the first item's fourth character on; a first item without
        // "id=" leaves the text empty, so readInt fails and the failure text is "未知".
        if (items.at(0).contains(QLatin1String("id=")))
            text = items.at(0).mid(3);
        if (!readInt(text, balance)) {
            error = QStringLiteral("未知");
        } else if (balance < 0) {
            if (items.size() < 3)
                return fault();
            error = items.at(2).mid(6);
        }
    }
    // A send with a non-zero count is a success with balance 0, since only balance mode fills the
    // balance.
    if (error.isEmpty())
        return success(balance);
    return failure(SmsGateway2ErrorText(error));
}

} // namespace

SmsGatewayKind SmsGatewayFor(int smWebType)
{
    // Any value other than 0, negatives included, selects gateway 2.
    return smWebType == 0 ? SmsGatewayKind::One : SmsGatewayKind::Two;
}

QString SmsGatewayPath(SmsGatewayKind kind, SmsCallMode mode)
{
    if (kind == SmsGatewayKind::One)
        return mode == SmsCallMode::Send ? QStringLiteral("/WebAPI/SmsAPI.asmx/SendSmsExt")
                                         : QStringLiteral("/WebAPI/SmsAPI.asmx/GetBalance");
    // The gateway-2 paths end with '?', yet the parameters still travel in the POST body.
    return mode == SmsCallMode::Send ? QStringLiteral("/send/gsend.aspx?") : QStringLiteral("/send/getfee.aspx?");
}

QByteArray ToGbk(const QString &text)
{
    // If iconv cannot open this conversion, the UTF-8 bytes come back unchanged and the gateway
    // receives UTF-8.
    iconv_t cd = iconv_open("GBK//TRANSLIT", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text.toUtf8();
    QByteArray in = text.toUtf8();
    QByteArray out;
    // Room for twice the UTF-8 length plus 16, e.g. 48 bytes for 16 bytes of input; the unused
    // tail is cut off at the end.
    out.resize(in.size() * 2 + 16);
    char *inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        // A return other than -1 means the rest converted; any error other than a bad or cut-off
        // sequence ends the loop with what was converted so far.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // Skip one UTF-8 character GBK cannot hold.
        *outPtr++ = '?';
        --outLeft;
        // Steps over the lead byte and every following continuation byte (10xxxxxx), so a
        // three-byte character costs a single '?'.
        do {
            ++inPtr;
            --inLeft;
        } while (inLeft > 0 && (static_cast<unsigned char>(*inPtr) & 0xC0) == 0x80);
    }
    iconv_close(cd);
    out.resize(out.size() - qsizetype(outLeft));
    return out;
}

QByteArray SmsRequestBody(const SmsGatewayAccess &a, SmsCallMode mode, const QString &mobile, const QString &content)
{
    if (a.kind == SmsGatewayKind::One) {
        // Account and password are always sent as UTF-8; a balance call carries only these two
        // fields.
        QByteArray body = "user=" + plainValue(a.account) + "&pwd=" + plainValue(a.password);
        if (mode == SmsCallMode::Send)
            body += "&mobiles=" + plainValue(mobile) + "&contents=" + encodeValue(content.toUtf8())
                + "&chid=0&sendtime=";
        return body;
    }
    QByteArray body = "name=" + plainValue(a.account) + "&pwd=" + plainValue(a.password);
    if (mode == SmsCallMode::Send)
        body += "&dst=" + plainValue(mobile) + "&msg=" + encodeValue(ToGbk(content));
    return body;
}

HttpResult HttpPost(const QString &url, const QByteArray &body, int connectTimeoutMs, int readTimeoutMs,
                    const std::atomic_bool *abort)
{
    initCurlOnce();
    HttpResult result;
    CURL *h = curl_easy_init();
    // The multi interface lets the loop below check abort between short waits instead of blocking
    // in a single perform call.
    CURLM *multi = curl_multi_init();
    if (!h || !multi) {
        if (h)
            curl_easy_cleanup(h);
        if (multi)
            curl_multi_cleanup(multi);
        result.error = QStringLiteral("curl init failed");
        return result;
    }
    const QByteArray urlBytes = url.toUtf8();
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, as required off the main thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS; body stays valid because the function returns only after
    // the handle is cleaned up.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeoutMs));
    // The whole-transfer limit is the sum of both, e.g. 5000 + 5000 allows 10 seconds from start
    // to last byte.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(connectTimeoutMs) + long(readTimeoutMs));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result);
    // Refuses up front a reply whose announced length exceeds the cap; collect catches replies
    // that announce none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kSmsReplyLimit));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_multi_add_handle(multi, h);

    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (!running)
            break;
        if (abort && abort->load()) {
            result.aborted = true;
            break;
        }
        // Waits at most 20 ms for activity, which bounds how late a set abort flag is noticed.
        curl_multi_poll(multi, nullptr, 0, 20, nullptr);
    }
    CURLcode code = CURLE_OK;
    bool finished = false;
    int left = 0;
    // Only the DONE message of this handle decides the result; leaving the loop early (error or
    // abort) leaves finished false.
    while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
            code = msg->data.result;
            finished = true;
        }
    }
    // ok means the transfer completed, whatever the HTTP status; InterpretSmsResponse judges the
    // status.
    if (finished && code == CURLE_OK) {
        result.ok = true;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    } else if (result.aborted) {
        result.error = QStringLiteral("aborted");
    } else if (result.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.tooLarge = true;
        result.error = QStringLiteral("reply longer than %1 bytes").arg(kSmsReplyLimit);
    } else {
        result.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
    }
    // A failed call never hands back a partial body.
    if (!result.ok)
        result.body.clear();
    curl_multi_remove_handle(multi, h);
    curl_easy_cleanup(h);
    curl_multi_cleanup(multi);
    return result;
}

SmsGatewayOutcome InterpretSmsReply(SmsGatewayKind kind, SmsCallMode mode, const QByteArray &reply)
{
    return kind == SmsGatewayKind::One ? interpretGateway1(reply) : interpretGateway2(mode, reply);
}

SmsGatewayOutcome InterpretSmsResponse(SmsGatewayKind kind, SmsCallMode mode, const HttpResult &http)
{
    if (http.tooLarge) {
        SmsGatewayOutcome o = fault();
        o.detail = http.error;
        return o;
    }
    // A transport error or time-out is read as an empty reply.
    if (!http.ok)
        return InterpretSmsReply(kind, mode, QByteArray());
    // libcurl does not follow redirects unless told to, so a 3xx arrives here and is a fault like
    // any other status outside 200–299.
    if (http.status < 200 || http.status > 299) {
        SmsGatewayOutcome o = fault();
        o.detail = QStringLiteral("HTTP %1").arg(http.status);
        return o;
    }
    SmsGatewayOutcome o = InterpretSmsReply(kind, mode, http.body);
    // Only a non-success outcome that has no detail yet gets the status and up to the first 200
    // bytes of the body.
    if (o.kind != SmsGatewayOutcome::Success && o.detail.isEmpty())
        o.detail = QStringLiteral("HTTP %1, reply: ").arg(http.status) + QString::fromUtf8(http.body.left(200));
    return o;
}

QString SmsGateway2ErrorText(const QString &code)
{
    static const std::pair<const char *, const char *> table[] = {
        {"6002", "用户帐号不正确"},
        {"6008", "无效的手机号码"},
        {"6009", "手机号码是黑名单"},
        {"6010", "用户密码不正确"},
        {"6011", "短信内容超过了最大长度限制"},
        {"6012", "该企业用户设置了ip限制"},
        {"6013", "该企业用户余额不足"},
        {"6014", "发送短信内容不能为空"},
        {"6015", "发送内容中含非法字符"},
        {"6019", "账户已停机，请联系客服"},
        {"6021", "扩展号码未备案"},
        {"6023", "发送手机号码超过太长，已超过300个号码"},
        {"6024", "定制时间不正确"},
        {"6025", "扩展号码太长（总长度超过20位）"},
        {"6080", "提交异常，请联系服务商解决"},
        {"6085", "短信内容为空"},
    };
    // Linear search on the exact code text; an unlisted code, "未知" included, maps to "未知".
    for (const auto &[c, text] : table) {
        if (code == QLatin1String(c))
            return QString::fromUtf8(text);
    }
    return QStringLiteral("未知");
}

} // namespace qelvo
