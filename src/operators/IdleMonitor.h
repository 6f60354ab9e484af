#pragma once

#include <QElapsedTimer>
#include <QObject>

namespace qelvo {

// Records the time of the last keyboard or mouse input anywhere in the application.
class IdleMonitor : public QObject
{
    Q_OBJECT
public:
    explicit IdleMonitor(QObject *parent = nullptr);
    // Installs itself as an application-wide event filter.
    void install();

    qint64 idleSeconds() const { return m_lastInput.elapsed() / 1000; }
    void touch() { m_lastInput.restart(); }

    // The lock rule: idle minutes above 0 and at least that many minutes without input.
    static bool shouldLock(int idleMinutes, qint64 idleSeconds)
    {
        return idleMinutes > 0 && idleSeconds >= qint64(idleMinutes) * 60;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QElapsedTimer m_lastInput;
};

} // namespace qelvo
