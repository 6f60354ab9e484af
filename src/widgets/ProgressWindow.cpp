/*
 * Shows one application-modal progress dialog during a batch and keeps it painting. start sets the
 * range and text and, when the window is hidden, centres and shows it. step and setValue clamp
 * into the range and pump events, skipping pumps less than 40 ms apart unless forced. finish hides
 * and resets it. While m_running is set, Esc and close requests are ignored. ProgressScope calls
 * start in its constructor and finish in its destructor.
 */
#include "widgets/ProgressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace qelvo {

namespace {
// Painting more often than this only slows the batch down.
constexpr int kPumpIntervalMs = 40;
} // namespace

QString ProgressWindow::defaultText()
{
    return QStringLiteral("正在处理数据，请稍候......");
}

ProgressWindow::ProgressWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    m_label = new QLabel(defaultText(), this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    setFixedSize(380, 96);
}

ProgressWindow *ProgressWindow::shared()
{
    // Lives for the whole run, like the other windows created at start.
    static QPointer<ProgressWindow> window;
    // The QPointer turns null if the window is ever deleted, and the next call then makes a new
    // one.
    if (!window)
        window = new ProgressWindow;
    return window;
}

void ProgressWindow::start(int maximum, const QString &text)
{
    m_label->setText(text.isEmpty() ? defaultText() : text);
    // A negative maximum becomes 0, and a 0..0 range makes QProgressBar show a busy indicator
    // instead of a percentage.
    m_bar->setRange(0, std::max(0, maximum));
    m_bar->setValue(0);
    m_running = true;
    if (!isVisible()) {
        setWindowModality(Qt::ApplicationModal);
        QRect area;
        // Example: an 800x600 active window at (100,50) has centre (499,349), so the 380x96 window
        // moves to (309,301).
        if (QWidget *active = QApplication::activeWindow(); active && active != this)
            area = QRect(active->mapToGlobal(QPoint(0, 0)), active->size());
        else if (QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        if (area.isValid())
            move(area.center() - QPoint(width() / 2, height() / 2));
        show();
        raise();
    }
    pumpEvents(true);
}

void ProgressWindow::step(int by)
{
    setValue(m_bar->value() + by);
}

void ProgressWindow::setValue(int value)
{
    m_bar->setValue(std::clamp(value, m_bar->minimum(), m_bar->maximum()));
    // Reaching the maximum forces a pump, so the full bar is painted even if the last pump was
    // under 40 ms ago.
    pumpEvents(m_bar->value() == m_bar->maximum());
}

int ProgressWindow::value() const
{
    return m_bar->value();
}

int ProgressWindow::maximum() const
{
    return m_bar->maximum();
}

void ProgressWindow::setText(const QString &text)
{
    m_label->setText(text);
    pumpEvents(true);
}

QString ProgressWindow::text() const
{
    return m_label->text();
}

void ProgressWindow::finish()
{
    m_running = false;
    hide();
    setWindowModality(Qt::NonModal);
    m_bar->setValue(0);
    m_label->setText(defaultText());
}

void ProgressWindow::pumpEvents(bool force)
{
    if (!isVisible())
        return;
    // Before the first pump the timer is invalid, so that call always runs.
    if (!force && m_sincePump.isValid() && m_sincePump.elapsed() < kPumpIntervalMs)
        return;
    m_sincePump.start();
    // The window is application modal, so input meant for other windows is dropped
    // rather than run in the middle of the batch.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ProgressWindow::reject()
{
    // Esc arrives here; ignoring it while running keeps Esc from hiding the window in the middle
    // of a batch.
    if (!m_running)
        QDialog::reject();
}

void ProgressWindow::closeEvent(QCloseEvent *event)
{
    if (m_running)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

ProgressScope::ProgressScope(int maximum, const QString &text, ProgressWindow *window)
    : m_window(window ? window : ProgressWindow::shared())
{
    m_window->start(maximum, text);
}

ProgressScope::~ProgressScope()
{
    m_window->finish();
}

} // namespace qelvo
