/*
 * Runs a background loop that takes one queued SMS row at a time from sm_sms, sends it through the
 * configured HTTP gateway and writes the outcome back to that row. Each round on the sender thread
 * does at most one thing: it sends the row taken in the previous round, makes a requested balance
 * call, looks for the next row (at most every 3 s and only inside the sending window), or, when
 * Taken or Failed, checks the balance every 60 s. The state moves from Off to Ready through
 * configure and from Ready to Taken when a row is taken. callGateway then moves it back to Ready
 * or on to Failed. The settings and the panel texts are shared with the GUI thread under m_mutex,
 * and the flags are atomics. pause and resume stop and restart the thread around a data file swap.
 */
#include "sms/SmsSender.h"

#include "sms/SmsQueue.h"
#include "store/DataFileGate.h"
#include "store/ErrorLog.h"
#include "store/IniFile.h"
#include "store/OpLog.h"
#include "store/ProgramFolder.h"
#include "store/Secrets.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QSqlQuery>
#include <chrono>

namespace qelvo {

namespace {

// Read and written from any thread through current and setCurrent, so it is atomic.
std::atomic<SmsSender *> g_current{nullptr};

const QString kNormal = QStringLiteral("网关状态：正常");
const QString kPaused = QStringLiteral("网关状态：本时间段停止发送短信");
const QString kFault = QStringLiteral("网关状态：异常");
const QString kBalanceUnknown = QStringLiteral("剩余条数：未知");
const QString kPasswordLost = QStringLiteral("网关状态：短信密码无法解密，请重新输入");

struct OriginLog
{
    const char *text;
    int logflag;
    bool countsOnReceipt;
};

// Indexed by origin minus 1 (SmsAfterSave 1 to SmsFree 5), so the order must follow the SmsOrigin
// values. Only the last entry leaves the receipt's smsqty alone and logs with flag 2.
const OriginLog kOrigins[] = {
    {"【单据保存】后自动发送短信通知", 1, true}, {"【单据打印】后自动发送短信通知", 1, true},
    {"【单条业务】手工发送短信通知", 1, true},   {"【批量业务】手工发送短信通知", 1, true},
    {"【其它】手工发送短信通知", 2, false},
};

QString nowText(const QDateTime &now)
{
    // The layout is fixed-width with the largest unit first, so the text comparison with nexttry
    // in runRound's take query orders by time.
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// What the SMS list shows beside a failed message.
QString failureReason(const SmsGatewayOutcome &outcome)
{
    // No usable reply gives a fixed text. Otherwise the gateway's status text is used without its
    // common prefix, and a text without the prefix is used whole.
    if (outcome.kind == SmsGatewayOutcome::Unknown)
        return QStringLiteral("网关无应答或应答无法识别");
    if (outcome.gatewayText == kFault)
        return QStringLiteral("网关应答异常");
    const QString prefix = QStringLiteral("网关状态：");
    return outcome.gatewayText.startsWith(prefix) ? outcome.gatewayText.mid(prefix.size()) : outcome.gatewayText;
}

} // namespace

SmsEngineConfig SmsEngineConfig::fromSettings(const AppSettings &s)
{
    SmsEngineConfig c;
    c.smsOn = s.smstate;
    c.smWebType = s.smWebType;
    c.account = s.sms.webname;
    c.sealedPassword = s.sms.webpwd;
    // Both hosts are read from config.ini here, so a changed host takes effect only at the next
    // fromSettings.
    c.baseUrl1 = SmsGatewayBaseUrl(0);
    c.baseUrl2 = SmsGatewayBaseUrl(1);
    return c;
}

QString SmsGatewayBaseUrl(int gateway)
{
    const IniFile ini(ConfigIniPath());
    // Any value other than 0 selects the second host.
    if (gateway == 0)
        return ini.readString(QStringLiteral("Other"), QStringLiteral("SM_Url1"),
                              QStringLiteral("https://sms1.qelvo.example"));
    return ini.readString(QStringLiteral("Other"), QStringLiteral("SM_Url2"),
                          QStringLiteral("https://sms2.qelvo.example"));
}

bool InsideSmsSendingWindow(SmsGatewayKind kind, const QDateTime &now)
{
    if (kind == SmsGatewayKind::Two)
        return true;
    const QTime t = now.time();
    // Both ends are inclusive: 20:00:00 is inside the window and 20:00:01 is not.
    return t >= QTime(8, 0, 0) && t <= QTime(20, 0, 0);
}

SmsSender::SmsSender(QObject *parent)
    : QObject(parent)
    , m_now([] { return QDateTime::currentDateTime(); })
    , m_uptime([] {
        // Steady-clock seconds do not jump when the wall clock is changed, which keeps the 3 s and
        // 60 s intervals in runRound steady.
        return qint64(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    })
{ }

SmsSender::~SmsSender()
{
    // The thread uses this object's members, so it is joined before anything else goes.
    stop();
    SmsSender *self = this;
    // Clears the registration only if it still points at this object, so destroying another sender
    // leaves the current one registered.
    g_current.compare_exchange_strong(self, nullptr);
}

SmsSender *SmsSender::current()
{
    return g_current.load();
}

void SmsSender::setCurrent(SmsSender *sender)
{
    g_current.store(sender);
}

void SmsSender::setClock(std::function<QDateTime()> now)
{
    QMutexLocker lock(&m_mutex);
    m_now = std::move(now);
}

void SmsSender::setUptime(std::function<qint64()> seconds)
{
    QMutexLocker lock(&m_mutex);
    m_uptime = std::move(seconds);
}

bool SmsSender::insideWindow() const
{
    QMutexLocker lock(&m_mutex);
    // The gateway kind and the clock are read under one lock, so a concurrent configure cannot
    // change one between the two reads.
    return InsideSmsSendingWindow(SmsGatewayFor(m_config.smWebType), m_now());
}

QDateTime SmsSender::now() const
{
    QMutexLocker lock(&m_mutex);
    return m_now();
}

qint64 SmsSender::uptime() const
{
    QMutexLocker lock(&m_mutex);
    return m_uptime();
}

void SmsSender::configure(const SmsEngineConfig &config)
{
    {
        QMutexLocker lock(&m_mutex);
        m_config = config;
        // What the panels show after a reload, until the next call says more.
        m_gatewayText = QStringLiteral("网关状态：未知");
        m_balanceText = kBalanceUnknown;
    }
    // An incomplete configuration sets Off and asks for no balance. runRound then does nothing,
    // and a pending balance request waits as well.
    if (!config.complete()) {
        setState(Off);
        return;
    }
    // The window flag is set before Ready because a successful call uses it to choose between the
    // normal and the paused text.
    m_window.store(insideWindow());
    setState(Ready);
    requestBalance();
}

SmsEngineConfig SmsSender::config() const
{
    QMutexLocker lock(&m_mutex);
    return m_config;
}

void SmsSender::requestBalance()
{
    // runRound consumes the flag with exchange, so several requests before one round lead to a
    // single balance call.
    m_balanceRequested.store(true);
    m_wake.notify_all();
}

QString SmsSender::gatewayText() const
{
    QMutexLocker lock(&m_mutex);
    return m_gatewayText;
}

QString SmsSender::balanceText() const
{
    QMutexLocker lock(&m_mutex);
    return m_balanceText;
}

void SmsSender::showGateway(const QString &text)
{
    {
        QMutexLocker lock(&m_mutex);
        // An unchanged text sends no signal, so the rounds do not signal the same status to the
        // panels over and over.
        if (m_gatewayText == text)
            return;
        m_gatewayText = text;
    }
    Q_EMIT gatewayStatus(text);
}

void SmsSender::showBalance(const QString &text)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_balanceText == text)
            return;
        m_balanceText = text;
    }
    Q_EMIT balanceStatus(text);
}

void SmsSender::runRound(TShareDM1 &dm)
{
    // A row taken in one round is only sent in the next, so a reload or pause that happens in
    // between is noticed before the gateway is called.
    if (m_pending.taken) {
        const Pending p = m_pending;
        m_pending = Pending();
        // Dropped when a reload or a balance call changed the state meanwhile: the row is
        // still queued and is taken again later.
        if (state() == Taken && !p.content.isEmpty() && !p.mobile.isEmpty()) {
            // The window is checked again at send time. Outside it the row stays queued and the
            // state stays Taken, so later rounds only make 60 s balance calls until one succeeds
            // and settles Ready.
            if (insideWindow()) {
                m_window.store(true);
                callGateway(dm, SmsCallMode::Send, p.mobile, p.content, p.smsid);
            } else {
                m_window.store(false);
                showGateway(kPaused);
            }
        }
        return;
    }
    // While Off, the && stops before exchange, so the request stays pending until the sender is
    // on.
    if (state() != Off && m_balanceRequested.exchange(false)) {
        m_lastBalance = uptime();
        callGateway(dm, SmsCallMode::Balance, QString(), QString(), -1);
        return;
    }
    switch (state()) {
    case Off: break;
    case Ready:
        if (!insideWindow()) {
            m_window.store(false);
            showGateway(kPaused);
            break;
        }
        m_window.store(true);
        // m_lastLook starts at -1000, so the first Ready round looks at once; after that there is
        // at most one query every 3 s.
        if (uptime() - m_lastLook >= 3) {
            m_lastLook = uptime();
            try {
                // Queued messages, and failed ones whose pause is over.
                QSqlQuery &q = dm.readOrThrow(
                    QStringLiteral("select content,mobile,smsid from sm_sms where billstate in (0,2) and sendtimes<? "
                                   "and (nexttry is null or nexttry<=?) order by smsid asc limit 1"),
                    {kSmsAttempts, nowText(now())});
                if (q.next()) {
                    Pending p;
                    p.taken = true;
                    p.content = q.value(0).toString();
                    p.mobile = q.value(1).toString();
                    p.smsid = q.value(2).toLongLong();
                    // The row is taken only if the state is still Ready. If stop or configure
                    // changed it on another thread after the switch read it, the row is left for a
                    // later look.
                    int expected = Ready;
                    if (m_state.compare_exchange_strong(expected, Taken))
                        m_pending = p;
                }
                q.finish();
            } catch (const DbError &e) {
                LogError(QStringLiteral("SMS"), e.message());
            }
            // Shown after every look, including one whose query threw; that error reaches only the
            // log.
            showGateway(kNormal);
        }
        break;
    case Taken:
    case Failed:
        // Reached after a take or a failure. The 60 s balance call is what moves Failed back to
        // Ready once it succeeds.
        if (uptime() - m_lastBalance >= 60) {
            m_lastBalance = uptime();
            callGateway(dm, SmsCallMode::Balance, QString(), QString(), -1);
        }
        break;
    }
}

void SmsSender::callGateway(TShareDM1 &dm, SmsCallMode mode, const QString &mobile, const QString &content,
                            qint64 smsid)
{
    // One copy for the whole call, so a reload during the HTTP request does not change the account
    // or host in use.
    const SmsEngineConfig c = config();
    SmsGatewayAccess access;
    access.kind = SmsGatewayFor(c.smWebType);
    access.baseUrl = access.kind == SmsGatewayKind::One ? c.baseUrl1 : c.baseUrl2;
    access.account = c.account;
    access.connectTimeoutMs = c.connectTimeoutMs;
    access.readTimeoutMs = c.readTimeoutMs;
    // The password is opened on every call, so a password entered again takes effect at the next
    // call without a restart.
    const std::optional<QString> password = Secrets::Open(c.sealedPassword);

    // A reload that switched SMS off meanwhile keeps the sender idle.
    const auto settle = [this](State s) {
        // Neither outcome overrides an Off set by a reload or by stop while the call ran.
        if (config().complete() && state() != Off)
            setState(s);
    };
    if (!password) {
        // Sealed with another key file (the data folder was copied or restored onto another
        // machine): only entering the password again helps. No gateway is asked and the
        // message keeps its place and its attempts.
        if (gatewayText() != kPasswordLost)
            LogError(QStringLiteral("SMS"),
                     QStringLiteral("短信账号的密码无法用本机的密钥文件 %1 解密（数据来自另一台电脑，"
                                    "或恢复到了新电脑），请在短信参数设置中重新输入密码")
                         .arg(QString::fromLatin1(Secrets::kKeyFileName)));
        showGateway(kPasswordLost);
        showBalance(kBalanceUnknown);
        settle(Failed);
        return;
    }
    access.password = *password;
    const HttpResult http
        = HttpPost(access.baseUrl + SmsGatewayPath(access.kind, mode), SmsRequestBody(access, mode, mobile, content),
                   access.connectTimeoutMs, access.readTimeoutMs, &m_stop);
    if (http.aborted)
        return; // shutting down: the message stays as it was
    // Transport failures log http.error; only a reply that arrived and was not a success logs
    // outcome.detail, so no failure is logged twice.
    if (!http.ok)
        LogError(QStringLiteral("SMS"), http.error);
    const SmsGatewayOutcome outcome = InterpretSmsResponse(access.kind, mode, http);
    if (http.ok && outcome.kind != SmsGatewayOutcome::Success)
        LogError(QStringLiteral("SMS"), outcome.detail);

    try {
        if (outcome.kind == SmsGatewayOutcome::Success) {
            // A balance call made outside the window keeps the paused text even when it succeeds.
            showGateway(m_window.load() ? kNormal : kPaused);
            if (mode == SmsCallMode::Send)
                recordSuccess(dm, smsid);
            else
                showBalance(QStringLiteral("剩余条数：") + QString::number(outcome.balance));
            // If recording the success throws, the catch below records a failure for the row
            // instead.
            settle(Ready);
        } else {
            showGateway(outcome.gatewayText);
            showBalance(kBalanceUnknown);
            if (mode == SmsCallMode::Send)
                recordFailure(dm, smsid, failureReason(outcome));
            settle(Failed);
        }
    } catch (const DbError &e) {
        LogError(QStringLiteral("SMS"), e.message());
        showGateway(kFault);
        showBalance(kBalanceUnknown);
        if (mode == SmsCallMode::Send) {
            try {
                recordFailure(dm, smsid, QStringLiteral("数据库错误"));
            } catch (const DbError &again) {
                LogError(QStringLiteral("SMS"), again.message());
            }
        }
        settle(Failed);
    }
}

void SmsSender::recordSuccess(TShareDM1 &dm, qint64 smsid)
{
    // The message and its receipt's count change together: whoever sees it sent sees it
    // counted.
    Transaction tx(dm);
    // The sent state is written first, and the row is then read back for its origin, receipt and
    // operator.
    dm.writeOrThrow(QStringLiteral("update sm_sms set senddate=?,billstate=1,sendtimes=sendtimes+1,nexttry=null "
                                   "where smsid=?"),
                    {nowText(now()), smsid});
    QSqlQuery &q = dm.readOrThrow(
        QStringLiteral("select referbilltype,referbillid,billcode,opname from sm_sms where smsid=?"), {smsid});
    const bool found = q.next();
    const int origin = found ? q.value(0).toInt() : 0;
    const qint64 referbillid = found ? q.value(1).toLongLong() : 0;
    const QString billcode = found ? q.value(2).toString() : QString();
    const QString opname = found ? q.value(3).toString() : QString();
    q.finish();
    // A missing row or an origin outside 1..5 still commits the sent state but raises no count and
    // writes no log.
    if (origin < 1 || origin > 5) {
        tx.commit();
        return;
    }
    const OriginLog &o = kOrigins[origin - 1];
    if (o.countsOnReceipt)
        dm.writeOrThrow(QStringLiteral("update ss_sale set smsqty=smsqty+1 where saleid=?"), {referbillid});
    WriteOpLog(dm, opname, QString::fromUtf8(o.text), billcode, referbillid, o.logflag);
    tx.commit();
}

void SmsSender::recordFailure(TShareDM1 &dm, qint64 smsid, const QString &reason)
{
    const int sendtimes
        = dm.scalarOrThrow(QStringLiteral("select sendtimes from sm_sms where smsid=?"), {smsid}).toInt();
    // With sendtimes 0 attempts is 1, and nexttry becomes now plus SmsRetryPauseSeconds(1). With
    // sendtimes 3 attempts is 4, nexttry stays null, and the take query's sendtimes<4 never picks
    // the row again.
    const int attempts = qBound(1, sendtimes + 1, kSmsAttempts);
    // A message with attempts left is taken again after its pause; the last failure is final.
    QVariant next = QVariant(QMetaType::fromType<QString>());
    if (attempts < kSmsAttempts)
        next = nowText(now().addSecs(SmsRetryPauseSeconds(attempts)));
    dm.writeOrThrow(QStringLiteral("update sm_sms set billstate=2,sendtimes=?,nexttry=?,failreason=? where smsid=?"),
                    {attempts, next, reason, smsid});
}

void SmsSender::start(const DataSource &source)
{
    // A second start while a thread exists does nothing.
    if (running())
        return;
    m_source = source;
    // Registered once per sender, so a data file swap calls pause before and resume after. stop
    // removes the registration.
    if (m_swapUser == 0)
        m_swapUser = AddDataFileUser([this] { pause(); }, [this] { resume(); });
    m_stop.store(false);
    m_thread = std::thread([this, source] { loop(source); });
}

void SmsSender::pause()
{
    // m_resume records whether a thread was running, so resume restarts only what pause stopped.
    m_resume = running();
    if (!m_resume)
        return;
    {
        // The flag is set under m_waitMutex, so the loop cannot check its predicate, miss this
        // notify and then wait.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_pause.store(true);
    }
    m_wake.notify_all();
    // The join waits for the round under way, a gateway call included. The loop's TShareDM1 goes
    // out of scope before the thread ends, which closes its connection.
    m_thread.join();
    m_pause.store(false);
    // A message taken but not yet sent stays queued; it is taken again on the new connection.
    if (m_pending.taken) {
        m_pending = Pending();
        int expected = Taken;
        m_state.compare_exchange_strong(expected, Ready);
    }
}

void SmsSender::resume()
{
    // Nothing restarts after stop, or if no thread was running when pause came.
    if (!m_resume || m_stop.load())
        return;
    m_resume = false;
    m_thread = std::thread([this, source = m_source] { loop(source); });
}

void SmsSender::loop(const DataSource &source)
{
    // The connection name comes from the object's address, so it is the same across pause and
    // resume and differs between senders.
    const QString name = QStringLiteral("SmsSender_%1").arg(quintptr(this), 0, 16);
    {
        TShareDM1 dm(name);
        try {
            dm.connect(source);
        } catch (const DbError &e) {
            LogError(QStringLiteral("SMS"), e.message());
            // The thread ends, but running() still reports true until stop or pause joins it.
            return;
        }
        while (!m_stop.load() && !m_pause.load()) {
            try {
                runRound(dm);
            } catch (const std::exception &e) {
                LogError(QStringLiteral("SMS"), QString::fromUtf8(e.what()));
            }
            std::unique_lock<std::mutex> lock(m_waitMutex);
            // Waits 20 ms between rounds. Only stop or pause end the wait early; a notify from
            // requestBalance finds the predicate false, and the wait goes on.
            m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop.load() || m_pause.load(); });
        }
    }
}

void SmsSender::stop()
{
    if (m_swapUser != 0) {
        RemoveDataFileUser(m_swapUser); // waits for a swap under way
        m_swapUser = 0;
    }
    // Off comes first, so a round that finishes during shutdown cannot settle into Ready or
    // Failed.
    setState(Off);
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        // Set under m_waitMutex for the same reason as in pause: the loop must not miss the wake.
        m_stop.store(true);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace qelvo
