/*
 * Tests the SMS gateway client against FakeGateway for both gateway kinds. The tests cover how
 * requests are encoded, how reply bodies and HTTP statuses map to an SmsGatewayOutcome, the reply
 * size cap, deeply nested XML, gateway two's error texts, timeouts, refused connections and abort.
 * Most calls go through post(), which joins SmsGatewayPath with the base URL, builds the body with
 * SmsRequestBody and calls HttpPost, so transport and parsing are tested together. Where HTTP
 * would add nothing, or where the cap would get in the way, the tests call InterpretSmsReply
 * directly.
 */
#include "FakeGateway.h"
#include "TestSupport.h"

#include "sms/SmsGateway.h"

#include <QElapsedTimer>
#include <QtTest>
#include <thread>

using namespace qelvo;
using test::FakeGateway;
using test::Gateway1Reply;

// Registers the enums as metatypes so they can be QTest data columns read back with QFETCH.
Q_DECLARE_METATYPE(qelvo::SmsGatewayKind)
Q_DECLARE_METATYPE(qelvo::SmsCallMode)

namespace {

// The paths exactly as FakeGateway sees them in the request line. Gateway two's paths end in "?",
// and its parameters travel in the POST body, as the recorded bodies below show.
const QByteArray kG1Send = "/WebAPI/SmsAPI.asmx/SendSmsExt";
const QByteArray kG1Balance = "/WebAPI/SmsAPI.asmx/GetBalance";
const QByteArray kG2Send = "/send/gsend.aspx?";
const QByteArray kG2Balance = "/send/getfee.aspx?";

SmsGatewayAccess access(SmsGatewayKind kind, const QString &baseUrl)
{
    SmsGatewayAccess a;
    a.kind = kind;
    a.baseUrl = baseUrl;
    // An account with a blank and a password with '&' and '=' make every request exercise escaping
    // of reserved characters.
    a.account = QStringLiteral("front desk");
    a.password = QStringLiteral("p&w=d");
    // Two-second timeouts bound every test that does not set its own.
    a.connectTimeoutMs = 2000;
    a.readTimeoutMs = 2000;
    return a;
}

// mobile and content default to empty for balance calls. abort is passed straight through to
// HttpPost.
HttpResult post(const SmsGatewayAccess &a, SmsCallMode mode, const QString &mobile = QString(),
                const QString &content = QString(), const std::atomic_bool *abort = nullptr)
{
    return HttpPost(a.baseUrl + SmsGatewayPath(a.kind, mode), SmsRequestBody(a, mode, mobile, content),
                    a.connectTimeoutMs, a.readTimeoutMs, abort);
}

} // namespace

class TestSmsGateway : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestsReachEachGatewayWithTheirEncoding();
    void replies_data();
    void replies();
    void onlySuccessStatusCounts_data();
    void onlySuccessStatusCounts();
    void overLongReplyIsAFailure_data();
    void overLongReplyIsAFailure();
    void deeplyNestedReply_data();
    void deeplyNestedReply();
    void everyGateway2ErrorCode_data();
    void everyGateway2ErrorCode();
    void slowReplyEndsAtTheTimeOut();
    void refusedConnectionIsAnEmptyReply();
    void abortEndsACallAtOnce();
};

void TestSmsGateway::requestsReachEachGatewayWithTheirEncoding()
{
    FakeGateway gateway;
    // All four paths answer with success, because this test checks what was sent, not how replies
    // are read.
    gateway.setReply(kG1Send, Gateway1Reply("1", "ok"));
    gateway.setReply(kG2Send, "num=1&success=13800138000&faile=&err=ok&errid=0");
    gateway.setReply(kG1Balance, Gateway1Reply("5", "ok"));
    gateway.setReply(kG2Balance, "id=5&x=&errid=0");
    // Mixes CJK text with '&', '=' and '%'. Gateway one is expected to carry it as UTF-8, gateway
    // two as GBK.
    const QString content = QStringLiteral("您好 A&B=100%【宾馆】");

    QVERIFY(
        post(access(SmsGatewayKind::One, gateway.baseUrl()), SmsCallMode::Send, QStringLiteral("13800138000"), content)
            .ok);
    QVERIFY(
        post(access(SmsGatewayKind::Two, gateway.baseUrl()), SmsCallMode::Send, QStringLiteral("13800138000"), content)
            .ok);
    QVERIFY(post(access(SmsGatewayKind::One, gateway.baseUrl()), SmsCallMode::Balance).ok);
    QVERIFY(post(access(SmsGatewayKind::Two, gateway.baseUrl()), SmsCallMode::Balance).ok);

    // Each post() completes before the next starts, so the recorded order is the call order.
    const QList<FakeGateway::Request> r = gateway.requests();
    QCOMPARE(r.size(), 4);
    QCOMPARE(r[0].path, kG1Send);
    QCOMPARE(FakeGateway::formValue(r[0].body, "user"), QByteArray("front desk"));
    QCOMPARE(FakeGateway::formValue(r[0].body, "pwd"), QByteArray("p&w=d"));
    QCOMPARE(FakeGateway::formValue(r[0].body, "mobiles"), QByteArray("13800138000"));
    QCOMPARE(FakeGateway::formValue(r[0].body, "contents"), content.toUtf8());
    QCOMPARE(FakeGateway::formValue(r[0].body, "chid"), QByteArray("0"));
    // Gateway one's body ends with chid=0 followed by an empty sendtime field, which is still
    // sent.
    QVERIFY(r[0].body.endsWith("&chid=0&sendtime="));

    QCOMPARE(r[1].path, kG2Send);
    QCOMPARE(FakeGateway::formValue(r[1].body, "name"), QByteArray("front desk"));
    QCOMPARE(FakeGateway::formValue(r[1].body, "dst"), QByteArray("13800138000"));
    // GBK: 您 C4FA, 好 BAC3, 【 A1BE, 宾 B1F6, 馆 B9DD, 】 A1BF.
    QCOMPARE(FakeGateway::formValue(r[1].body, "msg"),
             QByteArray::fromHex("c4fabac3") + " A&B=100%" + QByteArray::fromHex("a1beb1f6b9dda1bf"));

    QCOMPARE(r[2].path, kG1Balance);
    // Comparing the raw body pins the exact encoding: a blank becomes %20, not '+'; '&' becomes
    // %26 and '=' becomes %3D; the user field comes before pwd.
    QCOMPARE(r[2].body, QByteArray("user=front%20desk&pwd=p%26w%3Dd"));
    QCOMPARE(r[3].path, kG2Balance);
    QCOMPARE(r[3].body, QByteArray("name=front%20desk&pwd=p%26w%3Dd"));
}

void TestSmsGateway::replies_data()
{
    QTest::addColumn<SmsGatewayKind>("kind");
    QTest::addColumn<SmsCallMode>("mode");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("outcome");
    // balance is compared only on Success rows; text is always compared, and it is empty on
    // success.
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<QString>("text");
    const auto one = SmsGatewayKind::One;
    const auto two = SmsGatewayKind::Two;
    const auto send = SmsCallMode::Send;
    const auto bal = SmsCallMode::Balance;
    const int ok = SmsGatewayOutcome::Success;
    const int fail = SmsGatewayOutcome::Failure;
    const int unknown = SmsGatewayOutcome::Unknown;
    const QString unknownText = QStringLiteral("网关状态：未知");
    const QString faultText = QStringLiteral("网关状态：异常");

    // Gateway one's Code is read as the number. A send with Code 1 yields balance 1, a balance
    // call with Code 1234 yields 1234, and zero still succeeds. A negative Code fails with the
    // Result text after the status prefix.
    QTest::newRow("g1 send accepted") << one << send << Gateway1Reply("1", "成功") << ok << qint64(1) << "";
    QTest::newRow("g1 balance") << one << bal << Gateway1Reply("1234", "") << ok << qint64(1234) << "";
    QTest::newRow("g1 code zero") << one << bal << Gateway1Reply("0", "") << ok << qint64(0) << "";
    QTest::newRow("g1 negative code") << one << send << Gateway1Reply("-3", "账号密码错误") << fail << qint64(0)
                                      << "网关状态：账号密码错误";
    QTest::newRow("g1 negative balance") << one << bal << Gateway1Reply("-1", "余额不足") << fail << qint64(0)
                                         << "网关状态：余额不足";
    // An empty body or a page with no Result element is Unknown, while malformed XML or a
    // non-numeric Code is Failure with faultText.
    QTest::newRow("g1 empty") << one << send << QByteArray() << unknown << qint64(0) << unknownText;
    QTest::newRow("g1 no result element")
        << one << send << QByteArray("<html>busy</html>") << unknown << qint64(0) << unknownText;
    QTest::newRow("g1 malformed xml") << one << send << QByteArray("<APIResult><Code>1</Cod></APIResult>") << fail
                                      << qint64(0) << faultText;
    QTest::newRow("g1 code not a number") << one << send << Gateway1Reply("x", "?") << fail << qint64(0) << faultText;
    // Only direct children of APIResult count: the Code -9 inside Wrap is ignored and the
    // top-level 7 is taken.
    QTest::newRow("g1 nested code ignored")
        << one << bal << QByteArray("<APIResult><Wrap><Code>-9</Code></Wrap><Code>7</Code></APIResult>") << ok
        << qint64(7) << "";
    // The document element must be APIResult. The comment holding "</APIResult>" checks that text
    // inside a comment is not taken as markup.
    QTest::newRow("g1 other document element")
        << one << bal << QByteArray("<Fault><Code>5</Code><Result>x</Result><!--</APIResult>--></Fault>") << fail
        << qint64(0) << faultText;

    // For gateway two sends, num is the accepted count. num=0 fails with the text mapped from
    // errid, and a num=0 reply cut short before errid fails with faultText.
    QTest::newRow("g2 send accepted") << two << send << QByteArray("num=1&success=13800138000&faile=&err=&errid=0")
                                      << ok << qint64(0) << "";
    QTest::newRow("g2 send num=0 6008") << two << send
                                        << QByteArray("num=0&success=&faile=13800138000&err=x&errid=6008") << fail
                                        << qint64(0) << "网关状态：无效的手机号码";
    QTest::newRow("g2 send num=0 short") << two << send << QByteArray("num=0&success=") << fail << qint64(0)
                                         << faultText;
    // num is compared as a number, so "num=10" succeeds even though the rest of the reply is
    // malformed and carries errid 6008.
    QTest::newRow("g2 send num=10 is not num=0")
        << two << send << QByteArray("num=10&a&b&c&errid=6008") << ok << qint64(0) << "";
    QTest::newRow("g2 empty send") << two << send << QByteArray() << unknown << qint64(0) << unknownText;
    // Unlike gateway one, an HTML page from gateway two is Failure, not Unknown.
    QTest::newRow("g2 send html page") << two << send << QByteArray("<html><body>Service Unavailable</body></html>")
                                       << fail << qint64(0) << faultText;
    QTest::newRow("g2 send count not a number")
        << two << send << QByteArray("num=x&success=&faile=&err=&errid=0") << fail << qint64(0) << faultText;
    QTest::newRow("g2 send negative count")
        << two << send << QByteArray("num=-1&success=&faile=&err=&errid=0") << fail << qint64(0) << faultText;
    QTest::newRow("g2 balance") << two << bal << QByteArray("id=250&x=&errid=0") << ok << qint64(250) << "";
    // Gateway two balances come from id. A negative id fails with its errid text, while a
    // non-numeric or missing id fails with the unknown text.
    QTest::newRow("g2 negative balance") << two << bal << QByteArray("id=-1&x=&errid=6010") << fail << qint64(0)
                                         << "网关状态：用户密码不正确";
    QTest::newRow("g2 balance not a number")
        << two << bal << QByteArray("id=abc&x=&errid=0") << fail << qint64(0) << unknownText;
    QTest::newRow("g2 balance without id") << two << bal << QByteArray("error") << fail << qint64(0) << unknownText;
    QTest::newRow("g2 empty balance") << two << bal << QByteArray() << unknown << qint64(0) << unknownText;
}

void TestSmsGateway::replies()
{
    QFETCH(SmsGatewayKind, kind);
    QFETCH(SmsCallMode, mode);
    QFETCH(QByteArray, reply);
    QFETCH(int, outcome);
    QFETCH(qint64, balance);
    QFETCH(QString, text);
    // Through a real HTTP round trip, so what the parser sees is what the transport delivered.
    FakeGateway gateway;
    const SmsGatewayAccess a = access(kind, gateway.baseUrl());
    // The reply is keyed by the same path text the client will request.
    gateway.setReply(SmsGatewayPath(kind, mode).toLatin1(), reply);
    const HttpResult http = post(a, mode, QStringLiteral("13800138000"), QStringLiteral("x"));
    QVERIFY2(http.ok, qPrintable(http.error));
    // The parser must see exactly what the server sent, so the body is compared before it is read.
    QCOMPARE(http.body, reply);
    const SmsGatewayOutcome o = InterpretSmsReply(kind, mode, http.body);
    QCOMPARE(int(o.kind), outcome);
    if (o.kind == SmsGatewayOutcome::Success)
        QCOMPARE(o.balance, balance);
    QCOMPARE(o.gatewayText, text);
}

void TestSmsGateway::onlySuccessStatusCounts_data()
{
    QTest::addColumn<SmsGatewayKind>("kind");
    QTest::addColumn<SmsCallMode>("mode");
    QTest::addColumn<QByteArray>("status");
    // status is the whole status-line text; its first three characters are the numeric code.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("outcome");
    const auto one = SmsGatewayKind::One;
    const auto two = SmsGatewayKind::Two;
    const auto send = SmsCallMode::Send;
    const auto bal = SmsCallMode::Balance;
    const int ok = SmsGatewayOutcome::Success;
    const int fail = SmsGatewayOutcome::Failure;
    const QByteArray g2Sent = "num=1&success=13800138000&faile=&err=&errid=0";
    // Error pages of a proxy or web server, some of which happen to look like an answer.
    QTest::newRow("g2 404 page") << two << send << QByteArray("404 Not Found")
                                 << QByteArray("<html><body>404 Not Found</body></html>") << fail;
    QTest::newRow("g2 502 page") << two << send << QByteArray("502 Bad Gateway")
                                 << QByteArray("<html><body>502 Bad Gateway</body></html>") << fail;
    // A body that parses as a valid answer still fails when the status is not 200.
    QTest::newRow("g2 answer under 500") << two << send << QByteArray("500 Internal Server Error") << g2Sent << fail;
    QTest::newRow("g2 balance under 503")
        << two << bal << QByteArray("503 Service Unavailable") << QByteArray("id=88&x=&errid=0") << fail;
    QTest::newRow("g1 answer under 404") << one << send << QByteArray("404 Not Found") << Gateway1Reply("1", "ok")
                                         << fail;
    QTest::newRow("g1 answer under 302") << one << bal << QByteArray("302 Found") << Gateway1Reply("9", "") << fail;
    QTest::newRow("g2 200") << two << send << QByteArray("200 OK") << g2Sent << ok;
    QTest::newRow("g1 200") << one << send << QByteArray("200 OK") << Gateway1Reply("1", "ok") << ok;
}

void TestSmsGateway::onlySuccessStatusCounts()
{
    QFETCH(SmsGatewayKind, kind);
    QFETCH(SmsCallMode, mode);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, reply);
    QFETCH(int, outcome);
    FakeGateway gateway;
    FakeGateway::Reply r;
    r.body = reply;
    r.status = status;
    gateway.setReply(SmsGatewayPath(kind, mode).toLatin1(), r);
    const HttpResult http
        = post(access(kind, gateway.baseUrl()), mode, QStringLiteral("13800138000"), QStringLiteral("x"));
    // The transport reports ok for any status that arrived. InterpretSmsResponse judges the status
    // as well as the body, where InterpretSmsReply sees only the body.
    QVERIFY2(http.ok, qPrintable(http.error));
    // "502 Bad Gateway".left(3) gives "502", and toLong() gives 502.
    QCOMPARE(http.status, status.left(3).toLong());
    const SmsGatewayOutcome o = InterpretSmsResponse(kind, mode, http);
    QCOMPARE(int(o.kind), outcome);
    if (outcome == SmsGatewayOutcome::Failure) {
        QCOMPARE(o.gatewayText, QStringLiteral("网关状态：异常"));
        // detail must name the numeric status, for example "404".
        QVERIFY2(o.detail.contains(QString::fromLatin1(status.left(3))), qPrintable(o.detail));
    }
}

void TestSmsGateway::overLongReplyIsAFailure_data()
{
    QTest::addColumn<SmsCallMode>("mode");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<int>("outcome");
    // Valid answers padded with blanks that the reading would ignore.
    const QByteArray sent = "num=1&success=13800138000&faile=&err=&errid=0";
    const QByteArray balance = "id=88&x=&errid=0";
    const int ok = SmsGatewayOutcome::Success;
    const int fail = SmsGatewayOutcome::Failure;
    const auto bal = SmsCallMode::Balance;
    // The cap is 65536 bytes. Each size is tried with and without Content-Length, since without it
    // the client can only count bytes as they arrive.
    QTest::newRow("balance at the cap") << bal << balance << qsizetype(65536) << true << ok;
    QTest::newRow("balance one byte over") << bal << balance << qsizetype(65537) << true << fail;
    QTest::newRow("unannounced, at the cap") << bal << balance << qsizetype(65536) << false << ok;
    QTest::newRow("unannounced, one byte over") << bal << balance << qsizetype(65537) << false << fail;
    // 8 << 20 is 8,388,608 bytes.
    QTest::newRow("send of 8 MiB") << SmsCallMode::Send << sent << qsizetype(8 << 20) << true << fail;
    QTest::newRow("unannounced send of 8 MiB") << SmsCallMode::Send << sent << qsizetype(8 << 20) << false << fail;
}

void TestSmsGateway::overLongReplyIsAFailure()
{
    QFETCH(SmsCallMode, mode);
    QFETCH(QByteArray, answer);
    QFETCH(qsizetype, size);
    QFETCH(bool, withLength);
    QFETCH(int, outcome);
    FakeGateway gateway;
    FakeGateway::Reply reply;
    // Example: the balance answer is 16 bytes, so for size 65536 it gets 65520 blanks appended.
    reply.body = answer + QByteArray(size - answer.size(), ' ');
    reply.withLength = withLength;
    gateway.setReply(SmsGatewayPath(SmsGatewayKind::Two, mode).toLatin1(), reply);
    const HttpResult http = post(access(SmsGatewayKind::Two, gateway.baseUrl()), mode, QStringLiteral("13800138000"),
                                 QStringLiteral("x"));
    // Even a failing call keeps no more than the cap in its body.
    QVERIFY(http.body.size() <= 65536);
    const SmsGatewayOutcome o = InterpretSmsResponse(SmsGatewayKind::Two, mode, http);
    QCOMPARE(int(o.kind), outcome);
    if (outcome == SmsGatewayOutcome::Failure) {
        // The over-long reply is reported by the transport (!http.ok), not by the parser.
        QVERIFY(!http.ok);
        QCOMPARE(o.gatewayText, QStringLiteral("网关状态：异常"));
    } else {
        // At the cap the whole padded body, blanks included, reaches the caller.
        QCOMPARE(http.body.size(), size);
    }
}

void TestSmsGateway::deeplyNestedReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<QString>("text");
    // 100,000 levels, about 700 KB: one call per level would need far more stack than a thread has.
    const int depth = 100000;
    // Builds depth opening tags, then inner, then depth closing tags.
    const auto nested = [depth](const QByteArray &tag, const QByteArray &inner) {
        return QByteArray("<" + tag + ">").repeated(depth) + inner + QByteArray("</" + tag + ">").repeated(depth);
    };
    // Text content is gathered through every level and the empty b element is dropped, so only the
    // two halves of the text remain.
    QTest::newRow("result") << Gateway1Reply("-1", nested("a", "余额<b/>不足")) << int(SmsGatewayOutcome::Failure)
                            << qint64(0) << QStringLiteral("网关状态：余额不足");
    QTest::newRow("code") << Gateway1Reply(nested("b", "7"), "") << int(SmsGatewayOutcome::Success) << qint64(7)
                          << QString();
    // A document that never closes its nested elements is malformed XML, which gives faultText.
    QTest::newRow("never closed") << QByteArray("<APIResult><Code>1</Code><Result>" + QByteArray("<a>").repeated(depth)
                                                + "</APIResult>")
                                  << int(SmsGatewayOutcome::Failure) << qint64(0) << QStringLiteral("网关状态：异常");
}

void TestSmsGateway::deeplyNestedReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, outcome);
    QFETCH(qint64, balance);
    QFETCH(QString, text);
    // Called without HTTP, because these replies are far beyond the 65536-byte cap the transport
    // enforces.
    const SmsGatewayOutcome o = InterpretSmsReply(SmsGatewayKind::One, SmsCallMode::Balance, reply);
    QCOMPARE(int(o.kind), outcome);
    QCOMPARE(o.balance, balance);
    QCOMPARE(o.gatewayText, text);
}

void TestSmsGateway::everyGateway2ErrorCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("6002") << "6002"
                          << "用户帐号不正确";
    QTest::newRow("6008") << "6008"
                          << "无效的手机号码";
    QTest::newRow("6009") << "6009"
                          << "手机号码是黑名单";
    QTest::newRow("6010") << "6010"
                          << "用户密码不正确";
    QTest::newRow("6011") << "6011"
                          << "短信内容超过了最大长度限制";
    QTest::newRow("6012") << "6012"
                          << "该企业用户设置了ip限制";
    QTest::newRow("6013") << "6013"
                          << "该企业用户余额不足";
    QTest::newRow("6014") << "6014"
                          << "发送短信内容不能为空";
    QTest::newRow("6015") << "6015"
                          << "发送内容中含非法字符";
    QTest::newRow("6019") << "6019"
                          << "账户已停机，请联系客服";
    QTest::newRow("6021") << "6021"
                          << "扩展号码未备案";
    QTest::newRow("6023") << "6023"
                          << "发送手机号码超过太长，已超过300个号码";
    QTest::newRow("6024") << "6024"
                          << "定制时间不正确";
    QTest::newRow("6025") << "6025"
                          << "扩展号码太长（总长度超过20位）";
    QTest::newRow("6080") << "6080"
                          << "提交异常，请联系服务商解决";
    QTest::newRow("6085") << "6085"
                          << "短信内容为空";
    // A code missing from the table and a negative code both map to the unknown text.
    QTest::newRow("other") << "6001"
                           << "未知";
    QTest::newRow("negative") << "-1"
                              << "未知";
}

void TestSmsGateway::everyGateway2ErrorCode()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    // The same errid must give the same text in a failed send and in a failed balance reply. Only
    // the send's kind is checked.
    const SmsGatewayOutcome send = InterpretSmsReply(SmsGatewayKind::Two, SmsCallMode::Send,
                                                     "num=0&success=&faile=13800138000&err=e&errid=" + code.toUtf8());
    QCOMPARE(int(send.kind), int(SmsGatewayOutcome::Failure));
    QCOMPARE(send.gatewayText, QStringLiteral("网关状态：") + text);
    const SmsGatewayOutcome balance
        = InterpretSmsReply(SmsGatewayKind::Two, SmsCallMode::Balance, "id=-2&x=&errid=" + code.toUtf8());
    QCOMPARE(balance.gatewayText, QStringLiteral("网关状态：") + text);
}

void TestSmsGateway::slowReplyEndsAtTheTimeOut()
{
    FakeGateway gateway;
    // Reply{body, 3000, false} sets body, delayMs and noAnswer in that order; status and
    // withLength keep their defaults.
    gateway.setReply(kG1Send, FakeGateway::Reply{Gateway1Reply("1", "ok"), 3000, false});
    SmsGatewayAccess a = access(SmsGatewayKind::One, gateway.baseUrl());
    a.connectTimeoutMs = 200;
    a.readTimeoutMs = 300;
    QElapsedTimer t;
    t.start();
    const HttpResult http = post(a, SmsCallMode::Send, QStringLiteral("13800138000"), QStringLiteral("x"));
    QVERIFY(!http.ok);
    QVERIFY(http.body.isEmpty());
    QVERIFY(!http.error.isEmpty());
    // The lower bound 450 ms lies below 200 + 300 ms, and the upper bound 2500 ms lies below the
    // 3000 ms delay, so waiting for the reply fails the test.
    QVERIFY2(t.elapsed() >= 450 && t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
    // A timed-out call leaves an empty body, which reads as Unknown, not Failure.
    QCOMPARE(int(InterpretSmsReply(a.kind, SmsCallMode::Send, http.body).kind), int(SmsGatewayOutcome::Unknown));
}

void TestSmsGateway::refusedConnectionIsAnEmptyReply()
{
    // ClosedPort() gives a loopback port with no listener, so the connection is refused at once.
    SmsGatewayAccess a = access(SmsGatewayKind::Two, QStringLiteral("http://127.0.0.1:%1").arg(test::ClosedPort()));
    const HttpResult http = post(a, SmsCallMode::Balance);
    QVERIFY(!http.ok);
    // aborted stays false, which separates a refused connection from a call ended by the flag.
    QVERIFY(!http.aborted);
    QVERIFY(http.body.isEmpty());
    const SmsGatewayOutcome o = InterpretSmsReply(a.kind, SmsCallMode::Balance, http.body);
    QCOMPARE(int(o.kind), int(SmsGatewayOutcome::Unknown));
    QCOMPARE(o.gatewayText, QStringLiteral("网关状态：未知"));
}

void TestSmsGateway::abortEndsACallAtOnce()
{
    FakeGateway gateway;
    // noAnswer keeps the call open, so before the 20 s read timeout only the abort flag can end
    // it.
    gateway.setReply(kG2Balance, FakeGateway::Reply{QByteArray(), 0, true});
    SmsGatewayAccess a = access(SmsGatewayKind::Two, gateway.baseUrl());
    a.readTimeoutMs = 20000;
    std::atomic_bool abort{false};
    // Sets the flag from another thread after 200 ms while post() is blocked on this one.
    std::thread stopper([&abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        abort.store(true);
    });
    QElapsedTimer t;
    t.start();
    const HttpResult http = post(a, SmsCallMode::Balance, QString(), QString(), &abort);
    // Joined before any check can return, so the std::thread is never destroyed while still
    // joinable, which would call std::terminate.
    stopper.join();
    QVERIFY(http.aborted);
    QVERIFY(!http.ok);
    // Ending under 1500 ms shows the flag ended the call, not the 20 s read timeout.
    QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
}

// A Q_OBJECT class defined in a .cpp needs its moc output included here.
QTEST_GUILESS_MAIN(TestSmsGateway)
#include "tst_SmsGateway.moc"
