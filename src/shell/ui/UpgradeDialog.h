#pragma once

#include "shell/UpgradeCheck.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace qelvo {

// A newer version: its number, date and notes (as plain text, whatever they hold) and a
// button that opens the download page in the browser. Nothing is downloaded here.
class UpgradeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpgradeDialog(const UpgradeInfo &info, QWidget *parent = nullptr);

    QPlainTextEdit *notesView() const { return m_notes; }
    QPushButton *downloadButton() const { return m_download; }

private:
    UpgradeInfo m_info;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_download = nullptr;
};

// "在线升级": reads the address from config.ini, checks off the GUI thread under the busy
// hint, then tells the operator the outcome over parent. done runs after the answer was
// shown (tests wait on it); nothing happens when parent is gone by then.
void RunUpgradeCheck(QWidget *parent, const std::function<void()> &done = {});

// "升级日志": the release notes shipped with the program, read-only.
class ReleaseNotesWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ReleaseNotesWindow(QWidget *parent = nullptr);
    QPlainTextEdit *view() const { return m_view; }

private:
    QPlainTextEdit *m_view = nullptr;
};

} // namespace qelvo
