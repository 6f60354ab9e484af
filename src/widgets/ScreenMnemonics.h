#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace qelvo {

// Keeps the Alt+letter of a screen's buttons ahead of the main window's menu bar while the
// focus is inside the screen: "保存新增(&S)" must save, not open "系统(&S)". The menu stays
// reachable by mouse, by F10 and by Alt alone, and by its letter from anywhere else.
class ScreenMnemonics : public QObject
{
public:
    explicit ScreenMnemonics(QWidget *screen);
    ~ScreenMnemonics() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractButton *buttonFor(const QKeyEvent *key) const;

    QPointer<QWidget> m_screen;
};

} // namespace qelvo
