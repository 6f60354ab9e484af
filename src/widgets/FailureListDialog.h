#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace qelvo {

// The report of a batch command's failures, one line per failed row (for example
// "B0001：删除失败！"), shown read-only; "退出(&C)" or Esc closes it.
class FailureListDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FailureListDialog(const QString &report, QWidget *parent = nullptr);

    // Shows the report modally; nothing happens for an empty report.
    static void showReport(const QString &report, QWidget *parent = nullptr);

    QString report() const;
    QPlainTextEdit *memo() const { return m_memo; }
    QPushButton *exitButton() const { return m_exit; }

private:
    QPlainTextEdit *m_memo = nullptr;
    QPushButton *m_exit = nullptr;
};

using TForm_AA_ShowBillInfo = FailureListDialog;

} // namespace qelvo
