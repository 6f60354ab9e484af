/*
 * Restarts an elapsed timer on every key, mouse button, mouse move, wheel or touch-begin event
 * that the application-wide filter sees, so idleSeconds counts from the last input.
 */
#include "operators/IdleMonitor.h"

#include <QCoreApplication>
#include <QEvent>

namespace qelvo {

IdleMonitor::IdleMonitor(QObject *parent)
    : QObject(parent)
{
    m_lastInput.start();
}

void IdleMonitor::install()
{
    // Without an application instance no filter is installed, and only touch() resets the timer.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

bool IdleMonitor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin: m_lastInput.restart(); break;
    default: break;
    }
    // Events are passed on unchanged; the filter only watches.
    return QObject::eventFilter(watched, event);
}

} // namespace qelvo
