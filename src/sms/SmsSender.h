#pragma once

#include "sms/SmsGateway.h"
#include "store/DataSource.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qelvo {

class TShareDM1;
struct AppSettings;

// What the sender needs of the settings; a copy is taken at every reload.
struct SmsEngineConfig
{
    bool smsOn = false;
    int smWebType = 0;
    QString account;
    QString sealedPassword; // as stored; opened just before each call
    QString baseUrl1;
    QString baseUrl2;
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 5000;

    bool complete() const { return smsOn && !account.isEmpty() && !sealedPassword.isEmpty(); }
    static SmsEngineConfig fromSettings(const AppSettings &settings);
};

// The gateway hosts (config.ini, section "Other"), with their defaults.
QString SmsGatewayBaseUrl(int gateway);

// Gateway 1 may send from 08:00:00 to 20:00:00 inclusive; gateway 2 at any time.
bool InsideSmsSendingWindow(SmsGatewayKind kind, const QDateTime &now);

// The SMS queue's sender: takes queued rows one at a time on its own thread and its own
// connection, hands them to the configured gateway and records the outcome. Status texts
// leave through signals, which reach a window on the GUI thread as queued calls.
class SmsSender : public QObject
{
    Q_OBJECT
public:
    enum State { Off = 0, Ready = 1, Taken = 2, Failed = 3 };

    explicit SmsSender(QObject *parent = nullptr);
    ~SmsSender() override;

    // Injected time sources: the wall clock for the sending window and the whole seconds
    // since system start for the 3 s and 60 s intervals.
    void setClock(std::function<QDateTime()> now);
    void setUptime(std::function<qint64()> seconds);

    // The SMS part of a settings reload: state 0 when SMS is off or the account is
    // incomplete; otherwise state 1 and a balance call in the sender's next round.
    void configure(const SmsEngineConfig &config);
    SmsEngineConfig config() const;
    // Asks for a balance call in the next round (the window never waits for a gateway).
    void requestBalance();

    State state() const { return State(m_state.load()); }
    void setState(State state) { m_state.store(state); }
    bool windowFlag() const { return m_window.load(); }

    // Starts the thread on its own connection to the data (a module's source()).
    void start(const DataSource &source);
    // State 0, wakes the thread and waits for it; a gateway call under way is abandoned
    // (its message stays queued).
    void stop();
    bool running() const { return m_thread.joinable(); }
    // Around a swap of the data file: pause waits for the round under way (a gateway call
    // included) and closes the connection; resume opens a new one on the same name.
    void pause();
    void resume();

    // One round of the loop on the thread's connection; public so tests drive it step by step.
    void runRound(TShareDM1 &dm);
    // Calls the gateway and records the outcome (sender thread, or a test).
    void callGateway(TShareDM1 &dm, SmsCallMode mode, const QString &mobile, const QString &content, qint64 smsid);

    // The last texts sent to panels 2 and 3.
    QString gatewayText() const;
    QString balanceText() const;

    // The sender of the running program (nullptr when none); the exit sequence stops it.
    static SmsSender *current();
    static void setCurrent(SmsSender *sender);

Q_SIGNALS:
    void gatewayStatus(const QString &text);
    void balanceStatus(const QString &text);

private:
    void showGateway(const QString &text);
    void showBalance(const QString &text);
    void recordSuccess(TShareDM1 &dm, qint64 smsid);
    void recordFailure(TShareDM1 &dm, qint64 smsid, const QString &reason);
    bool insideWindow() const;
    QDateTime now() const;
    qint64 uptime() const;
    void loop(const DataSource &source);

    mutable QMutex m_mutex; // m_config, m_gatewayText, m_balanceText, the time sources
    SmsEngineConfig m_config;
    QString m_gatewayText;
    QString m_balanceText;
    std::function<QDateTime()> m_now;
    std::function<qint64()> m_uptime;

    std::atomic_int m_state{Off};
    std::atomic_bool m_window{false};
    std::atomic_bool m_balanceRequested{false};
    std::atomic_bool m_stop{false};
    std::atomic_bool m_pause{false};
    DataSource m_source;
    int m_swapUser = 0;
    bool m_resume = false;

    // Sender thread only.
    struct Pending
    {
        bool taken = false;
        qint64 smsid = 0;
        QString content;
        QString mobile;
    } m_pending;
    qint64 m_lastLook = -1000;
    qint64 m_lastBalance = -1000;

    std::thread m_thread;
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
};

} // namespace qelvo
