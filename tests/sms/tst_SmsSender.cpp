/*
 * Tests of SmsSender that drive its send rounds by hand against a FakeGateway on loopback, with a
 * wall clock and an uptime counter the test sets, then check the sm_sms rows, the status texts,
 * the log and the requests the gateway saw. Each test builds a Rig, inserts queued rows, calls
 * configure() and then round() repeatedly. Each round advances uptime by three seconds, so N
 * rounds stand for 3N seconds of waiting. From the tests, the first round after configure makes a
 * balance call, the next takes a row and the one after sends it. Only the last two tests start the
 * sender's own thread, with uptime taken from the real clock.
 */
#include "FakeGateway.h"
#include "TestSupport.h"

#include "operators/CurrentOperator.h"
#include "sms/SmsQueue.h"
#include "sms/SmsSender.h"
#include "store/ProgramFolder.h"
#include "store/Secrets.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

using namespace qelvo;
using test::FakeGateway;
using test::Gateway1Reply;

namespace {

// Request paths the fake gateway keys its replies on; the tests pair the kG1 paths with smWebType
// 0 and the kG2 paths with smWebType 1.
const QByteArray kG1Send = "/WebAPI/SmsAPI.asmx/SendSmsExt";
const QByteArray kG1Balance = "/WebAPI/SmsAPI.asmx/GetBalance";
const QByteArray kG2Send = "/send/gsend.aspx?";
const QByteArray kG2Balance = "/send/getfee.aspx?";

// A data file, a gateway on loopback and a sender with a clock the test moves.
struct Rig
{
    test::DataFolderFixture f;
    FakeGateway gateway;
    SmsSender sender;
    // Fixed test time of 09:00, inside the 08:00 to 20:00 window that webType 0 sends in; every
    // senddate and nexttry checked below derives from it.
    QDateTime now = QDateTime(QDate(2026, 12, 1), QTime(9, 0, 0));
    // Uptime in seconds as the sender sees it; round() adds 3 per call.
    qint64 seconds = 5000;

    explicit Rig(int smWebType = 0)
    {
        f.loginAdministrator();
        // Both lambdas capture this and read now and seconds on every call, so a test can move
        // time without reconfiguring; a Rig must stay where it was built.
        sender.setClock([this] { return now; });
        sender.setUptime([this] { return seconds; });
        SmsEngineConfig c;
        c.smsOn = true;
        c.smWebType = smWebType;
        c.account = QStringLiteral("acct");
        // Sealed with this machine's key; the gateway must still receive the plain text (checked
        // at the end of takesRowsInSmsidOrderAndRecordsSuccess).
        c.sealedPassword = Secrets::Seal(QStringLiteral("secret"));
        // Both base URLs point at the fake gateway, so either webType talks to loopback.
        c.baseUrl1 = c.baseUrl2 = gateway.baseUrl();
        c.connectTimeoutMs = 1000;
        c.readTimeoutMs = 1000;
        // Stored only; nothing reaches the sender until configure(), so tests may edit config
        // first.
        config = c;
        // Default replies: a balance of 88 and a successful send for both gateways; tests override
        // the send reply to provoke failures.
        gateway.setReply(kG1Balance, Gateway1Reply("88", ""));
        gateway.setReply(kG2Balance, "id=88&x=&errid=0");
        gateway.setReply(kG1Send, Gateway1Reply("1", "ok"));
        gateway.setReply(kG2Send, "num=1&success=x&faile=&err=&errid=0");
    }
    SmsEngineConfig config;

    // Each call hands over the current config; a call between rounds also drops a row already
    // taken (see takenMessageIsDroppedWhenTheStateChanges).
    void configure() { sender.configure(config); }
    // One round, then the 3 s queue interval passes.
    void round()
    {
        sender.runRound(f.dm());
        seconds += 3;
    }
    // Recipient field of every send request in arrival order, skipping balance calls; webType 0
    // names the field "mobiles", webType 1 "dst".
    QList<QByteArray> sentMobiles() const
    {
        QList<QByteArray> out;
        for (const auto &r : gateway.requests()) {
            if (r.path == kG1Send || r.path == kG2Send)
                out << FakeGateway::formValue(r.body, r.path == kG1Send ? "mobiles" : "dst");
        }
        return out;
    }
    // origin goes to referbilltype and refer to referbillid. The tests read billstate 0 as queued,
    // 1 as sent and 2 as failed. createdate is an hour before the test clock and billcode is
    // always SJ1.
    void insertRow(qint64 smsid, const QString &mobile, int origin = 1, qint64 refer = 1, int billstate = 0,
                   int sendtimes = 0, const QString &opname = QStringLiteral("admin"))
    {
        f.dm().writeOrThrow(QStringLiteral("insert into sm_sms(smsid,opname,createdate,billstate,sendtimes,billtype,"
                                           "content,mobile,linkman,billcode,referbilltype,referbillid)"
                                           "values(?,?,'2026-12-01 08:00:00',?,?,0,'通知',?,'','SJ1',?,?)"),
                            {smsid, opname, billstate, sendtimes, mobile, origin, refer});
    }
    // Rounds until the gateway has been sent to `sends` messages in all (false when it never is).
    bool roundsUntilSent(int sends, int maxRounds = 40)
    {
        // Stops as soon as the count is reached; with the default 40 rounds a test waits up to 120
        // s of uptime for one more send.
        for (int i = 0; i < maxRounds && sentMobiles().size() < sends; ++i)
            round();
        // Equality, so a send beyond the expected count also yields false.
        return sentMobiles().size() == sends;
    }
    QString retryOf(qint64 smsid)
    {
        // Returns "nexttry|failreason"; coalesce turns nulls into empty text, so a cleared nexttry
        // reads as "|reason"; a missing row gives an empty string.
        QSqlQuery &q = f.dm().readOrThrow(
            QStringLiteral("select coalesce(nexttry,''),coalesce(failreason,'') from sm_sms where smsid=?"), {smsid});
        QString out;
        if (q.next())
            out = q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        // q is a reference held by dm, not a local, so its result set is ended here before the
        // next statement.
        q.finish();
        return out;
    }
    // Returns "billstate/sendtimes/senddate", e.g. "1/1/... 09:00:00" after one successful send
    // and "2/4/" after four failures.
    QString rowState(qint64 smsid)
    {
        QSqlQuery &q = f.dm().readOrThrow(
            QStringLiteral("select billstate,sendtimes,coalesce(senddate,'') from sm_sms where smsid=?"), {smsid});
        QString out;
        if (q.next())
            out = QStringLiteral("%1/%2/%3").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toString());
        q.finish();
        return out;
    }
};

// A sale whose smsqty starts at 0; a successful send for a row referring to it raises it to 1.
void insertSale(TShareDM1 &dm, qint64 saleid)
{
    dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billcode,phone,smsqty)values(?,?,'13800138000',0)"),
                    {saleid, QStringLiteral("SJ%1").arg(saleid)});
}

} // namespace

class TestSmsSender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendingWindow_data();
    void sendingWindow();
    void takesRowsInSmsidOrderAndRecordsSuccess();
    void failureWaitsForTheNextBalanceCall();
    void attemptsAreCountedUpToFour_data();
    void attemptsAreCountedUpToFour();
    void emptyReplyIsUnknown();
    void passwordOfAnotherMachineAsksToEnterItAgain();
    void failedMessageIsTriedAgainAfterGrowingPauses();
    void messageFailedByAnOlderVersionIsTriedAgain();
    void errorPageIsNotASentMessage();
    void takenMessageIsDroppedWhenTheStateChanges();
    void reloadWithSmsOffStaysIdle();
    void threadSendsAndStatusReachesTheGuiThread();
    void stopEndsWithinOneWait();
};

void TestSmsSender::sendingWindow_data()
{
    // webType 0 sends only from 08:00:00 to 20:00:00, both ends included; webType 1 sends at any
    // hour shown.
    QTest::addColumn<int>("webType");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("sends");
    QTest::newRow("g1 07:59:59") << 0 << QTime(7, 59, 59) << false;
    QTest::newRow("g1 08:00:00") << 0 << QTime(8, 0, 0) << true;
    QTest::newRow("g1 20:00:00") << 0 << QTime(20, 0, 0) << true;
    QTest::newRow("g1 20:00:01") << 0 << QTime(20, 0, 1) << false;
    QTest::newRow("g1 midnight") << 0 << QTime(0, 0, 0) << false;
    QTest::newRow("g2 03:00") << 1 << QTime(3, 0, 0) << true;
    QTest::newRow("g2 23:59:59") << 1 << QTime(23, 59, 59) << true;
}

void TestSmsSender::sendingWindow()
{
    QFETCH(int, webType);
    QFETCH(QTime, time);
    QFETCH(bool, sends);
    Rig rig(webType);
    rig.now.setTime(time);
    rig.insertRow(1, QStringLiteral("13800138000"));
    rig.configure();
    // Four rounds cover the balance call, the take and the send, with one to spare.
    for (int i = 0; i < 4; ++i)
        rig.round();
    // "1/1/" means sent once.
    QCOMPARE(rig.rowState(1).startsWith(QLatin1String("1/1/")), sends);
    QCOMPARE(rig.sentMobiles().size(), sends ? 1 : 0);
    QCOMPARE(rig.sender.windowFlag(), sends);
    QCOMPARE(rig.sender.gatewayText(),
             sends ? QStringLiteral("网关状态：正常") : QStringLiteral("网关状态：本时间段停止发送短信"));
    if (!sends) {
        // The same queue a second after the window opens is sent.
        rig.now.setTime(QTime(8, 0, 0));
        for (int i = 0; i < 3; ++i)
            rig.round();
        QCOMPARE(rig.rowState(1), QStringLiteral("1/1/2026-12-01 08:00:00"));
    }
}

// Rows inserted as 7, 3, 5 go out as 3, 5, 7. Row 2 (failed, four attempts) and row 4 (queued,
// four attempts) are never taken, and only the sales referred to gain smsqty.
void TestSmsSender::takesRowsInSmsidOrderAndRecordsSuccess()
{
    Rig rig(1);
    insertSale(rig.f.dm(), 1);
    insertSale(rig.f.dm(), 2);
    // SmsFree with refer 7: no sale 7 exists, and the log shows logflag 2 for this origin against
    // 1 for the sale origins.
    rig.insertRow(7, QStringLiteral("13900000007"), SmsFree, 7);
    rig.insertRow(3, QStringLiteral("13900000003"), SmsAfterSave, 1);
    rig.insertRow(5, QStringLiteral("13900000005"), SmsBatchReceipts, 2, 0, 0, QStringLiteral("张三"));
    rig.insertRow(2, QStringLiteral("13900000002"), SmsAfterSave, 1, 2, 4); // failed four times: not taken again
    rig.insertRow(4, QStringLiteral("13900000004"), SmsAfterSave, 1, 0, 4); // four attempts: not taken
    rig.configure();
    // Somebody else is logged in by the time the messages go: the log names who queued them.
    const QString loggedIn = CurrentOperator().name;
    // Changed after configure; the log's opname comes from each row's opname column (admin, 张三),
    // not from the operator logged in at send time.
    CurrentOperator().name = QStringLiteral("李四");
    // Twelve rounds give room for the balance call plus three take-and-send pairs.
    for (int i = 0; i < 12; ++i)
        rig.round();
    CurrentOperator().name = loggedIn;
    QCOMPARE(rig.sentMobiles(), QList<QByteArray>({"13900000003", "13900000005", "13900000007"}));
    QCOMPARE(rig.rowState(3), QStringLiteral("1/1/2026-12-01 09:00:00"));
    QCOMPARE(rig.rowState(2), QStringLiteral("2/4/"));
    QCOMPARE(rig.rowState(4), QStringLiteral("0/4/"));
    QCOMPARE(rig.f.scalarOrThrow(QStringLiteral("select smsqty from ss_sale where saleid=1")).toInt(), 1);
    QCOMPARE(rig.f.scalarOrThrow(QStringLiteral("select smsqty from ss_sale where saleid=2")).toInt(), 1);

    QSqlQuery &q = rig.f.dm().readOrThrow(QStringLiteral("select opcontent,billcode,billid,logflag,opname from xt_log "
                                                         "where opcontent like '%短信通知' order by logid"));
    QStringList log;
    while (q.next())
        log << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                        q.value(4).toString());
    q.finish();
    QCOMPARE(log,
             QStringList({QStringLiteral("【单据保存】后自动发送短信通知|SJ1|1|1|admin"),
                          QStringLiteral("【批量业务】手工发送短信通知|SJ1|2|1|张三"),
                          QStringLiteral("【其它】手工发送短信通知|SJ1|7|2|admin")}));
    QCOMPARE(rig.sender.state(), SmsSender::Ready);
    QCOMPARE(rig.sender.balanceText(), QStringLiteral("剩余条数：88"));
    // The plain password reached the gateway; the stored one stays sealed.
    QCOMPARE(FakeGateway::formValue(rig.gateway.requests().constFirst().body, "pwd"), QByteArray("secret"));
}

void TestSmsSender::failureWaitsForTheNextBalanceCall()
{
    Rig rig(0);
    rig.gateway.setReply(kG1Send, Gateway1Reply("-2", "账号已锁定"));
    rig.insertRow(1, QStringLiteral("13800000001"));
    rig.insertRow(2, QStringLiteral("13800000002"));
    rig.configure();
    // Balance call, take, failed send: row 1 ends at 2/1/ and the balance becomes unknown.
    for (int i = 0; i < 3; ++i)
        rig.round();
    QCOMPARE(rig.rowState(1), QStringLiteral("2/1/"));
    QCOMPARE(rig.sender.state(), SmsSender::Failed);
    QCOMPARE(rig.sender.gatewayText(), QStringLiteral("网关状态：账号已锁定"));
    QCOMPARE(rig.sender.balanceText(), QStringLiteral("剩余条数：未知"));

    // Nothing more is sent until a balance call succeeds, at most 60 s later.
    rig.gateway.setReply(kG1Send, Gateway1Reply("1", "ok"));
    // The test clock stays at 09:00 here; only uptime moves.
    for (int i = 0; i < 15; ++i)
        rig.round(); // 45 s
    QCOMPARE(rig.sentMobiles().size(), 1);
    // Row 2 was never taken during the pause, so it spent no attempt.
    QCOMPARE(rig.rowState(2), QStringLiteral("0/0/"));
    for (int i = 0; i < 10; ++i)
        rig.round();
    QCOMPARE(rig.sentMobiles(), QList<QByteArray>({"13800000001", "13800000002"}));
    QCOMPARE(rig.rowState(2), QStringLiteral("1/1/2026-12-01 09:00:00"));
    // Row 1 is not retried: its nexttry is a minute after the unmoved test clock.
    QCOMPARE(rig.rowState(1), QStringLiteral("2/1/"));
    QCOMPARE(rig.sender.gatewayText(), QStringLiteral("网关状态：正常"));
    QCOMPARE(rig.sender.balanceText(), QStringLiteral("剩余条数：88"));
}

void TestSmsSender::attemptsAreCountedUpToFour_data()
{
    // sendtimes after one failure is before+1 capped at 4, so a row already at 6 is set back to 4.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("first") << 0 << 1;
    QTest::newRow("fourth") << 3 << 4;
    QTest::newRow("already four") << 4 << 4;
    QTest::newRow("beyond four") << 6 << 4;
}

void TestSmsSender::attemptsAreCountedUpToFour()
{
    QFETCH(int, before);
    QFETCH(int, after);
    Rig rig(1);
    rig.gateway.setReply(kG2Send, "num=0&success=&faile=13800000001&err=e&errid=6008");
    rig.insertRow(1, QStringLiteral("13800000001"), SmsAfterSave, 1, 0, before);
    rig.configure();
    // One direct gateway call, bypassing the window and the rounds; the row updated is row 1.
    rig.sender.callGateway(rig.f.dm(), SmsCallMode::Send, QStringLiteral("13800000001"), QStringLiteral("x"), 1);
    QCOMPARE(rig.rowState(1), QStringLiteral("2/%1/").arg(after));
    QCOMPARE(rig.sender.gatewayText(), QStringLiteral("网关状态：无效的手机号码"));
    // Below four attempts a failed row still reads as queued; at four it reads as failed.
    QCOMPARE(SmsStateText(2, after), after == 4 ? QStringLiteral("发送失败") : QStringLiteral("发送队列中"));
}

void TestSmsSender::failedMessageIsTriedAgainAfterGrowingPauses()
{
    Rig rig(0);
    // Every send fails, so the retry schedule can be traced.
    rig.gateway.setReply(kG1Send, Gateway1Reply("-4", "余额不足"));
    rig.insertRow(1, QStringLiteral("13800000001"));
    rig.configure();
    // Attempt 1 at 09:00 sets nexttry 09:01; attempt 2 at 09:01 sets 09:05; attempt 3 at 09:05
    // sets 09:21. The pauses are 1, 4 and 16 minutes.
    const QStringList pauses = {QStringLiteral("2026-12-01 09:01:00"), QStringLiteral("2026-12-01 09:05:00"),
                                QStringLiteral("2026-12-01 09:21:00")};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QVERIFY(rig.roundsUntilSent(attempt));
        QCOMPARE(rig.rowState(1), QStringLiteral("2/%1/").arg(attempt));
        QCOMPARE(rig.retryOf(1), pauses.at(attempt - 1) + QStringLiteral("|余额不足"));
        QCOMPARE(SmsStateText(2, attempt), QStringLiteral("发送队列中"));
        // Not before its time, however many rounds pass.
        rig.now = QDateTime::fromString(pauses.at(attempt - 1), QStringLiteral("yyyy-MM-dd HH:mm:ss")).addSecs(-1);
        QVERIFY(!rig.roundsUntilSent(attempt + 1));
        rig.now = rig.now.addSecs(1);
    }
    QVERIFY(rig.roundsUntilSent(4));
    QCOMPARE(rig.rowState(1), QStringLiteral("2/4/"));
    // After the fourth failure nexttry is cleared and the reason is kept.
    QCOMPARE(rig.retryOf(1), QStringLiteral("|余额不足"));
    QCOMPARE(SmsStateText(2, 4), QStringLiteral("发送失败"));
    // Four attempts is the end: no fifth, a day later.
    rig.now = rig.now.addDays(1);
    QVERIFY(!rig.roundsUntilSent(5));

    // Put back from the list, it goes out as a new message once the gateway accepts it.
    rig.gateway.setReply(kG1Send, Gateway1Reply("1", "ok"));
    // Returns the number of rows put back; the row is reset to queued with no attempts.
    QCOMPARE(RequeueFailedSms(rig.f.dm(), {1}), 1);
    QCOMPARE(rig.rowState(1), QStringLiteral("0/0/"));
    QVERIFY(rig.roundsUntilSent(5));
    // senddate is the test clock at that moment, a day after the fourth attempt.
    QCOMPARE(rig.rowState(1), QStringLiteral("1/1/2026-12-02 09:21:00"));
}

void TestSmsSender::messageFailedByAnOlderVersionIsTriedAgain()
{
    // Older versions marked a failed attempt and never took the message again.
    Rig rig(1);
    // A failed row with one attempt and no nexttry is due at once: it goes out within four rounds
    // and its count rises from 1 to 2.
    rig.insertRow(1, QStringLiteral("13800000001"), SmsAfterSave, 1, 2, 1);
    rig.configure();
    QVERIFY(rig.roundsUntilSent(1, 4));
    QCOMPARE(rig.rowState(1), QStringLiteral("1/2/2026-12-01 09:00:00"));
}

void TestSmsSender::passwordOfAnotherMachineAsksToEnterItAgain()
{
    Rig rig(1);
    {
        // Seal with a key file in a temporary folder, then clear the path so later seals use this
        // machine's key again; this password can't be unsealed here.
        QTemporaryDir other;
        Secrets::SetKeyFilePath(other.filePath(QStringLiteral("secret.key")));
        rig.config.sealedPassword = Secrets::Seal(QStringLiteral("secret"));
        Secrets::SetKeyFilePath({});
    }
    rig.insertRow(1, QStringLiteral("13800000001"));
    rig.configure();
    // Fifty rounds are 150 s of uptime, yet no request is made at all: the password is checked
    // before any gateway call.
    for (int i = 0; i < 50; ++i) // several balance calls
        rig.round();
    QVERIFY(rig.gateway.requests().isEmpty());
    QCOMPARE(rig.sender.gatewayText(), QStringLiteral("网关状态：短信密码无法解密，请重新输入"));
    QCOMPARE(rig.sender.balanceText(), QStringLiteral("剩余条数：未知"));
    QCOMPARE(rig.sender.state(), SmsSender::Failed);
    // No attempt is spent on a password that can't be unsealed.
    QCOMPARE(rig.rowState(1), QStringLiteral("0/0/")); // no attempt spent
    const QString text = test::ErrorLogText();
    QCOMPARE(text.count(QStringLiteral("请在短信参数设置中重新输入密码")), 1); // said once, not every minute

    // Entered again (sealed with this machine's key), the message goes out.
    rig.config.sealedPassword = Secrets::Seal(QStringLiteral("secret"));
    rig.configure();
    for (int i = 0; i < 3; ++i)
        rig.round();
    QCOMPARE(rig.sentMobiles(), QList<QByteArray>({"13800000001"}));
}

void TestSmsSender::emptyReplyIsUnknown()
{
    Rig rig(1);
    // An empty body counts as a failed attempt with unknown status.
    rig.gateway.setReply(kG2Send, QByteArray());
    rig.insertRow(1, QStringLiteral("13800000001"));
    rig.configure();
    for (int i = 0; i < 3; ++i)
        rig.round();
    QCOMPARE(rig.rowState(1), QStringLiteral("2/1/"));
    QCOMPARE(rig.sender.gatewayText(), QStringLiteral("网关状态：未知"));
    QCOMPARE(rig.sender.balanceText(), QStringLiteral("剩余条数：未知"));
    QCOMPARE(rig.sender.state(), SmsSender::Failed);
}

void TestSmsSender::errorPageIsNotASentMessage()
{
    Rig rig(1);
    insertSale(rig.f.dm(), 1);
    // An HTTP error page counts as a failed send: no smsqty is added and no log row is written.
    FakeGateway::Reply page;
    page.status = "502 Bad Gateway";
    page.body = "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>";
    rig.gateway.setReply(kG2Send, page);
    rig.insertRow(1, QStringLiteral("13800000001"), SmsAfterSave, 1);
    rig.configure();
    for (int i = 0; i < 3; ++i)
        rig.round();
    QCOMPARE(rig.sentMobiles().size(), 1);
    QCOMPARE(rig.rowState(1), QStringLiteral("2/1/"));
    QCOMPARE(rig.sender.gatewayText(), QStringLiteral("网关状态：异常"));
    QCOMPARE(rig.sender.state(), SmsSender::Failed);
    QCOMPARE(rig.f.scalarOrThrow(QStringLiteral("select smsqty from ss_sale where saleid=1")).toInt(), 0);
    QCOMPARE(
        rig.f.scalarOrThrow(QStringLiteral("select count(*) from xt_log where opcontent like '%短信通知'")).toInt(), 0);
}

void TestSmsSender::takenMessageIsDroppedWhenTheStateChanges()
{
    Rig rig(1);
    rig.insertRow(1, QStringLiteral("13800000001"));
    rig.configure();
    rig.round(); // balance call
    rig.round(); // takes row 1
    // Taken: the row is held but not yet sent.
    QCOMPARE(rig.sender.state(), SmsSender::Taken);
    rig.configure(); // a settings reload meanwhile
    rig.round();
    QCOMPARE(rig.sentMobiles().size(), 0);
    // The dropped row is back in the queue untouched, 0/0 with no senddate.
    QCOMPARE(rig.rowState(1), QStringLiteral("0/0/"));
    // After the reload the cycle starts again: balance call, take, send.
    for (int i = 0; i < 3; ++i)
        rig.round();
    QCOMPARE(rig.sentMobiles(), QList<QByteArray>({"13800000001"}));
    QCOMPARE(rig.rowState(1), QStringLiteral("1/1/2026-12-01 09:00:00"));
}

void TestSmsSender::reloadWithSmsOffStaysIdle()
{
    Rig rig(1);
    rig.insertRow(1, QStringLiteral("13800000001"));
    rig.config.smsOn = false;
    rig.configure();
    QCOMPARE(rig.sender.state(), SmsSender::Off);
    rig.config.smsOn = true;
    // smsOn again but with no password: the sender still stays Off and the row is never taken.
    rig.config.sealedPassword.clear();
    rig.configure();
    QCOMPARE(rig.sender.state(), SmsSender::Off);
    for (int i = 0; i < 5; ++i)
        rig.round();
    QVERIFY(rig.gateway.requests().isEmpty());
    QCOMPARE(rig.rowState(1), QStringLiteral("0/0/"));
}

void TestSmsSender::threadSendsAndStatusReachesTheGuiThread()
{
    Rig rig(1);
    // On its own thread the sender paces rounds by uptime, so uptime follows the real clock here.
    rig.sender.setUptime([] { return QDateTime::currentSecsSinceEpoch(); });
    rig.insertRow(1, QStringLiteral("13800000001"));
    QStringList texts;
    bool onGuiThread = true;
    QObject receiver;
    // receiver lives on the GUI thread, so the handlers must run there even though the sender
    // emits from its own thread.
    connect(&rig.sender, &SmsSender::gatewayStatus, &receiver, [&](const QString &t) {
        texts << t;
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    });
    connect(&rig.sender, &SmsSender::balanceStatus, &receiver, [&](const QString &t) {
        texts << t;
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    });
    rig.configure();
    rig.sender.start(rig.f.dm().source());
    QTRY_COMPARE_WITH_TIMEOUT(rig.rowState(1).left(4), QStringLiteral("1/1/"), 10000);
    rig.sender.stop();
    // Status signals are delivered through the GUI event loop and may arrive after stop(), hence
    // the retrying check.
    QTRY_VERIFY(texts.contains(QStringLiteral("剩余条数：88")));
    QVERIFY(texts.contains(QStringLiteral("网关状态：正常")));
    QVERIFY(onGuiThread);
}

void TestSmsSender::stopEndsWithinOneWait()
{
    Rig rig(1);
    // Set before start but only applied by configure further down.
    rig.config.readTimeoutMs = 30000;
    rig.sender.setUptime([] { return QDateTime::currentSecsSinceEpoch(); });
    rig.sender.start(rig.f.dm().source());
    QTest::qWait(100);
    QElapsedTimer t;
    t.start();
    rig.sender.stop();
    // stop() must return in under 500 ms, well below any timeout set.
    QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    QVERIFY(!rig.sender.running());

    // Also while a gateway call hangs: the call is abandoned and the message stays queued.
    rig.gateway.setReply(kG2Send, FakeGateway::Reply{QByteArray(), 0, true});
    rig.insertRow(1, QStringLiteral("13800000001"));
    // Applies the 30 s read timeout, so stopping in under 500 ms means the call is abandoned
    // rather than waited out.
    rig.configure();
    rig.sender.start(rig.f.dm().source());
    QTRY_VERIFY_WITH_TIMEOUT(rig.sentMobiles().size() == 1, 10000);
    t.restart();
    rig.sender.stop();
    QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    // The abandoned call spends no attempt.
    QCOMPARE(rig.rowState(1), QStringLiteral("0/0/"));
    QCOMPARE(rig.sender.state(), SmsSender::Off);
}

QTEST_MAIN(TestSmsSender)
#include "tst_SmsSender.moc"
