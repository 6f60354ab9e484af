/*
 * Draws the rounded blue hint box and manages the single shared busy hint. HintBox resizes itself
 * to its text on every setText and paints a filled rounded rectangle with white centred text, and
 * resizeEvent masks the window to the same shape. BusyHint is created once through instance().
 * ShowBusyHint and HideBusyHint pass their work to the GUI thread, so worker threads can call
 * them.
 */
#include "widgets/BusyHint.h"

#include "widgets/GuiThread.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

namespace qelvo {

const QColor HintBox::kFillColor(0x1E, 0x6E, 0xDC);

HintBox::HintBox(Qt::WindowFlags extraFlags, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | extraFlags)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Round corners with a compositor come from the transparent background, without one
    // from the mask (see resizeEvent).
    setAttribute(Qt::WA_TranslucentBackground);
    // A kAlpha of 234 gives a window opacity of about 0.92.
    setWindowOpacity(kAlpha / 255.0);
    QFont f = font();
    // A font sized in pixels reports a point size of -1, so it keeps its size instead of being
    // scaled by 1.2.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 1.2);
    setFont(f);
}

void HintBox::setText(const QString &text)
{
    m_text = text;
    fitToText();
    update();
}

void HintBox::fitToText()
{
    const QFontMetrics fm(font());
    // Example: 200-pixel text with no leading space gives 200+0+40+20 = 260; shorter text stays at
    // the 260 minimum.
    const int w = std::max(260, fm.horizontalAdvance(m_text) + leadingSpace() + 2 * kCornerRadius + 20);
    const int h = std::max(56, fm.height() + 2 * kCornerRadius);
    setFixedSize(w, h);
}

void HintBox::centerOver(const QWidget *widget)
{
    QRect area;
    // A null or hidden widget falls back to the primary screen's available area; with no screen at
    // all, the box is not moved.
    if (widget && widget->isVisible()) {
        const QWidget *win = widget->window();
        area = QRect(win->mapToGlobal(QPoint(0, 0)), win->size());
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

QRect HintBox::textRect() const
{
    // The text is inset by half the corner radius on each side, plus any leading space on the
    // left.
    return rect().adjusted(kCornerRadius / 2 + leadingSpace(), 0, -kCornerRadius / 2, 0);
}

void HintBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kFillColor);
    p.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
    p.setPen(Qt::white);
    p.drawText(textRect(), Qt::AlignCenter, m_text);
}

void HintBox::resizeEvent(QResizeEvent *event)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // The mask follows the rounded shape, so the corners are cut even where there is no
    // compositor.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

QString BusyHint::defaultText()
{
    return QStringLiteral("正在加载数据，请稍候......");
}

BusyHint::BusyHint(QWidget *parent)
    : HintBox(Qt::WindowStaysOnTopHint, parent)
{
    setText(defaultText());
}

BusyHint *BusyHint::instance()
{
    // Lives for the whole run, like the other windows created at start.
    static QPointer<BusyHint> hint;
    // QPointer becomes null if the hint is deleted, so the next call creates a new one.
    if (!hint)
        hint = new BusyHint;
    return hint;
}

void ShowBusyHint(const QString &text)
{
    RunOnGuiThread([text] {
        BusyHint *hint = BusyHint::instance();
        hint->setText(text);
        // With no active window, the hint is centred on the screen instead.
        hint->centerOver(QApplication::activeWindow());
        hint->show();
        hint->raise();
        hint->repaint();
        // Let the window system map it before the caller blocks the GUI thread.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}

void HideBusyHint()
{
    RunOnGuiThread([] {
        BusyHint *hint = BusyHint::instance();
        hint->hide();
        hint->setText(BusyHint::defaultText());
    });
}

} // namespace qelvo
