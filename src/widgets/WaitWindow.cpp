/*
 * Implements a top-most hint box with a rotating spoke indicator, plus free functions that show,
 * hide and look up one such window per owner widget. A timer started on show and stopped on hide
 * advances the current spoke and repaints. A shared table keyed by owner address holds each window
 * with a guarded owner pointer, and all access to it goes through RunOnGuiThread. Showing disables
 * the owner, hiding re-enables and refocuses it, and the owner's destruction removes and deletes
 * its window.
 */
#include "widgets/WaitWindow.h"

#include "widgets/GuiThread.h"

#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace qelvo {

namespace {

struct Shown
{
    QPointer<WaitWindow> window;
    QPointer<QWidget> owner; // null once the owner is gone
};

// Keyed by the owner's address; only ever touched on the GUI thread.
QHash<QWidget *, Shown> &waitWindows()
{
    static QHash<QWidget *, Shown> windows;
    return windows;
}

} // namespace

WaitWindow::WaitWindow(const QString &text, QWidget *parent)
    : HintBox(Qt::WindowStaysOnTopHint, parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Wraps to zero after the last spoke, so the bright spoke keeps circling while the timer
        // runs.
        m_step = (m_step + 1) % kSpokes;
        update();
    });
    setText(text);
}

bool WaitWindow::isAnimating() const
{
    return m_timer->isActive();
}

void WaitWindow::showEvent(QShowEvent *event)
{
    m_timer->start();
    HintBox::showEvent(event);
}

void WaitWindow::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    HintBox::hideEvent(event);
}

void WaitWindow::paintEvent(QPaintEvent *event)
{
    HintBox::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Places the indicator's centre past half the corner radius plus half its own size and a 6 px
    // gap, vertically centred in the window.
    const QPointF centre(kCornerRadius / 2.0 + kIndicatorSize / 2.0 + 6, height() / 2.0);
    p.translate(centre);
    QPen pen(Qt::white);
    pen.setWidthF(3.0);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is brightest; the ones behind it fade out.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor c = Qt::white;
        // Alpha falls linearly with age: the spoke at m_step gets 1.0, and the spoke just after it
        // has age kSpokes-1 and is faintest, though never fully transparent.
        c.setAlphaF(1.0 - age / double(kSpokes));
        pen.setColor(c);
        p.setPen(pen);
        p.save();
        p.rotate(i * 360.0 / kSpokes);
        p.drawLine(QPointF(0, -kIndicatorSize / 4.0), QPointF(0, -kIndicatorSize / 2.0));
        p.restore();
    }
}

void ShowWaitWindow(QWidget *owner, const QString &text)
{
    RunOnGuiThread([owner, text] {
        // operator[] inserts an empty entry for a new owner, a null owner included, so the null
        // check below decides whether a window must be created.
        Shown &shown = waitWindows()[owner];
        if (!shown.window) {
            shown.window = new WaitWindow(text);
            shown.owner = owner;
            if (owner) {
                // The window is the connection's context, so if the window is deleted first this
                // handler is dropped with it.
                QObject::connect(owner, &QObject::destroyed, shown.window, [owner] {
                    const Shown gone = waitWindows().take(owner);
                    if (gone.window)
                        gone.window->deleteLater();
                });
            }
        }
        WaitWindow *w = shown.window;
        w->setText(text);
        w->centerOver(owner);
        w->show();
        w->raise();
        w->repaint();
        if (owner)
            owner->setEnabled(false);
        // Let the window system map it before the GUI thread goes on.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}

void HideWaitWindow(QWidget *owner)
{
    RunOnGuiThread([owner] {
        auto &windows = waitWindows();
        if (!windows.contains(owner))
            return;
        const Shown shown = windows.take(owner);
        delete shown.window.data();
        // A null guarded owner means the owner was already destroyed, so only the window is
        // deleted and nothing is re-enabled.
        if (QWidget *o = shown.owner.data()) {
            o->setEnabled(true);
            o->activateWindow();
            o->setFocus(Qt::OtherFocusReason);
        }
    });
}

WaitWindow *CurrentWaitWindow(QWidget *owner)
{
    WaitWindow *found = nullptr;
    RunOnGuiThread([owner, &found] { found = waitWindows().value(owner).window; });
    return found;
}

} // namespace qelvo
