/*
 * Installed on the whole application, the filter sees every ShortcutOverride and KeyPress sent to
 * a widget. While the focus is inside the screen, buttonFor looks for a visible, enabled button of
 * the screen whose mnemonic matches the Alt+letter. If one matches, the event is consumed, and a
 * non-repeated KeyPress clicks it. The object is a child of the screen and removes its filter when
 * destroyed.
 */
#include "widgets/ScreenMnemonics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace qelvo {

ScreenMnemonics::ScreenMnemonics(QWidget *screen)
    : QObject(screen)
    , m_screen(screen)
{
    qApp->installEventFilter(this);
}

ScreenMnemonics::~ScreenMnemonics()
{
    qApp->removeEventFilter(this);
}

QAbstractButton *ScreenMnemonics::buttonFor(const QKeyEvent *key) const
{
    if (!m_screen || !m_screen->isVisible())
        return nullptr;
    // The keypad flag is masked off; any other modifier besides Alt, or a key outside A to Z,
    // means no match.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::AltModifier || key->key() < Qt::Key_A || key->key() > Qt::Key_Z)
        return nullptr;
    QWidget *focus = QApplication::focusWidget();
    // The focus must be the screen or inside it, so Alt+letter from other windows still reaches
    // the menu bar.
    if (!focus || (focus != m_screen && !m_screen->isAncestorOf(focus)))
        return nullptr;
    const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(key->key())));
    const QList<QAbstractButton *> buttons = m_screen->findChildren<QAbstractButton *>();
    for (QAbstractButton *b : buttons) {
        if (b->isVisible() && b->isEnabled() && QKeySequence::mnemonic(b->text()) == pressed)
            return b;
    }
    return nullptr;
}

bool ScreenMnemonics::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    QAbstractButton *button = buttonFor(key);
    if (!button)
        return false;
    // Accepting the override keeps the menu bar's shortcut from firing; the key then
    // arrives as a key press, which presses the button.
    event->accept();
    if (type == QEvent::KeyPress && !key->isAutoRepeat())
        button->click();
    return true;
}

} // namespace qelvo
