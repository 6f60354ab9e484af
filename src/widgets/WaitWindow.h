#pragma once

#include "widgets/BusyHint.h"

class QTimer;

namespace qelvo {

// The wait window shown over a window while background work runs: the hint's look, an
// animated activity indicator and a text. Stays on top.
class WaitWindow : public HintBox
{
    Q_OBJECT

public:
    explicit WaitWindow(const QString &text = {}, QWidget *parent = nullptr);

    bool isAnimating() const;
    int animationStep() const { return m_step; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    int leadingSpace() const override { return kIndicatorSize + 12; }

private:
    static constexpr int kIndicatorSize = 28;
    static constexpr int kSpokes = 12;

    QTimer *m_timer = nullptr;
    int m_step = 0;
};

using TFrm_WaitLoading1 = WaitWindow;

// Shows the wait window with the text over owner (which may be null) and disables the
// owner; a second call for the same owner only changes the text. HideWaitWindow frees
// the window, enables the owner again and gives it the focus. Both may be called from
// any thread: the work is done on the GUI thread while the caller waits.
void ShowWaitWindow(QWidget *owner, const QString &text);
void HideWaitWindow(QWidget *owner);
// The wait window shown for owner, or null.
WaitWindow *CurrentWaitWindow(QWidget *owner);

} // namespace qelvo
