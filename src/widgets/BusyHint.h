#pragma once

#include <QString>
#include <QWidget>

namespace qelvo {

// The look shared by the busy hint and the wait window: a borderless, rounded,
// slightly transparent blue box with one line of text.
class HintBox : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCornerRadius = 20;
    static constexpr int kAlpha = 234; // of 255
    static const QColor kFillColor;

    explicit HintBox(Qt::WindowFlags extraFlags, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    // Puts the box in the middle of the widget's window, or of the screen.
    void centerOver(const QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Room on the left of the text (the wait window draws its indicator there).
    virtual int leadingSpace() const { return 0; }
    QRect textRect() const;

private:
    void fitToText();

    QString m_text;
};

// The busy hint shown during short work on the GUI thread.
class BusyHint : public HintBox
{
    Q_OBJECT

public:
    static QString defaultText(); // "正在加载数据，请稍候......"

    explicit BusyHint(QWidget *parent = nullptr);
    // The one hint of the program, created on first use.
    static BusyHint *instance();
};

using TForm_XT_MyHint = BusyHint;

// Sets the hint's text, shows it and paints it at once. Callable from any thread.
void ShowBusyHint(const QString &text = BusyHint::defaultText());
// Hides the hint and puts the default text back. Callable from any thread.
void HideBusyHint();

} // namespace qelvo
