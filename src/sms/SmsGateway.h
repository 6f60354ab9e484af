#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

namespace qelvo {

// Gateway 1 for SM_WebType 0, gateway 2 for any other value.
enum class SmsGatewayKind { One, Two };
SmsGatewayKind SmsGatewayFor(int smWebType);

enum class SmsCallMode { Balance = 0, Send = 1 };

// Where and how to reach the configured gateway. The password is the plain text, opened
// just before the call and never logged.
struct SmsGatewayAccess
{
    SmsGatewayKind kind = SmsGatewayKind::One;
    QString baseUrl; // scheme and host (and port), no trailing slash
    QString account;
    QString password;
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 5000;
};

// The fixed request path of a gateway and mode.
QString SmsGatewayPath(SmsGatewayKind kind, SmsCallMode mode);
// The form body of the POST: the named parameters, each value percent-encoded; the content
// as UTF-8 for gateway 1 and as GBK for gateway 2.
QByteArray SmsRequestBody(const SmsGatewayAccess &access, SmsCallMode mode, const QString &mobile,
                          const QString &content);

// The text of one text in GBK; characters GBK cannot hold become "?".
QByteArray ToGbk(const QString &text);

// A gateway answers in a few dozen bytes; a longer reply is not an answer and is cut off
// (the cap of the upgrade check).
inline constexpr qsizetype kSmsReplyLimit = 64 * 1024;

struct HttpResult
{
    bool ok = false; // a complete HTTP reply arrived
    bool aborted = false; // stopped through the abort flag
    bool tooLarge = false; // the reply passed kSmsReplyLimit; the transfer was stopped
    long status = 0;
    QByteArray body;
    QString error; // the transport error (never contains the request body)
};
// One POST with a connect and a whole-transfer time-out. abort, when given, ends the call
// within a few milliseconds of being set. A reply longer than kSmsReplyLimit ends the call
// as a failure.
HttpResult HttpPost(const QString &url, const QByteArray &body, int connectTimeoutMs, int readTimeoutMs,
                    const std::atomic_bool *abort = nullptr);

// What a gateway's reply means.
struct SmsGatewayOutcome
{
    enum Kind { Success, Failure, Unknown } kind = Unknown;
    qint64 balance = 0; // balance mode, on success
    QString gatewayText; // panel 2 text on failure or unknown
    QString detail; // for the error log: why a reply was not accepted
};
// The reply body alone, as the gateway's own answer format reads it.
SmsGatewayOutcome InterpretSmsReply(SmsGatewayKind kind, SmsCallMode mode, const QByteArray &reply);
// A whole HTTP call: a reply counts only with a success status and a body in the gateway's
// format; an error page or a redirect is a failed call whatever its text says.
SmsGatewayOutcome InterpretSmsResponse(SmsGatewayKind kind, SmsCallMode mode, const HttpResult &http);

// The text of a gateway-2 error code ("未知" for any code not in the table).
QString SmsGateway2ErrorText(const QString &code);

} // namespace qelvo
