#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;

namespace qelvo {

// The shared progress window of batch commands (deletes, updates, export): a label and
// one bar that runs from 0 to the number of rows, one step per row. It cannot be
// cancelled; while it is up the rest of the program takes no input, but it keeps
// painting.
class ProgressWindow : public QDialog
{
    Q_OBJECT

public:
    static QString defaultText(); // "正在处理数据，请稍候......"

    explicit ProgressWindow(QWidget *parent = nullptr);
    // The one window of the program, created on first use.
    static ProgressWindow *shared();

    // Range 0..maximum, value 0, shown over the active window.
    void start(int maximum, const QString &text = {});
    void step(int by = 1);
    void setValue(int value);
    int value() const;
    int maximum() const;
    void setText(const QString &text);
    QString text() const;
    // Hidden, value back to 0, default text.
    void finish();
    bool isRunning() const { return m_running; }

    QProgressBar *progressBar() const { return m_bar; }
    QLabel *label() const { return m_label; }

public Q_SLOTS:
    void reject() override; // no cancel while running

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void pumpEvents(bool force);

    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
    bool m_running = false;
    QElapsedTimer m_sincePump;
};

using TForm_Importprocess = ProgressWindow;

// Runs the shared (or a given) progress window for the life of a batch, so that it is
// finished on every way out, exceptions included.
class ProgressScope
{
public:
    explicit ProgressScope(int maximum, const QString &text = {}, ProgressWindow *window = nullptr);
    ~ProgressScope();
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;

    void step(int by = 1) { m_window->step(by); }
    ProgressWindow *window() const { return m_window; }

private:
    ProgressWindow *m_window;
};

} // namespace qelvo
