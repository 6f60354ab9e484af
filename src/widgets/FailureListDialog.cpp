/*
 * Builds a modal, read-only report window: a three-label heading with the middle word in bold red,
 * the report in an unwrapped plain-text area, and one exit button wired to reject. showReport is
 * the usual way in: it skips an empty report and otherwise runs a stack-allocated dialog through
 * exec until it closes.
 */
#include "widgets/FailureListDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvo {

FailureListDialog::FailureListDialog(const QString &report, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("提示"));
    setModal(true);
    resize(520, 380);

    auto *layout = new QVBoxLayout(this);

    auto *heading = new QHBoxLayout;
    // Zero spacing lets the three labels read as one sentence while only the middle one is styled.
    heading->setSpacing(0);
    auto *before = new QLabel(QStringLiteral("以下为"), this);
    auto *failed = new QLabel(QStringLiteral("失败"), this);
    auto *after = new QLabel(QStringLiteral("的记录："), this);
    failed->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    heading->addWidget(before);
    heading->addWidget(failed);
    heading->addWidget(after);
    heading->addStretch(1);
    layout->addLayout(heading);

    m_memo = new QPlainTextEdit(this);
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QString text = report;
    // Windows line ends become single newlines, so each report line shows once without a stray
    // carriage return.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_memo->setPlainText(text);
    m_memo->setFocusPolicy(Qt::ClickFocus); // the exit button has the focus at first
    layout->addWidget(m_memo, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_exit = new QPushButton(QStringLiteral("退出(&C)"), this);
    m_exit->setDefault(true);
    m_exit->setAutoDefault(true);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_exit);
    layout->addLayout(buttons);

    m_exit->setFocus(Qt::OtherFocusReason);
}

QString FailureListDialog::report() const
{
    return m_memo->toPlainText();
}

void FailureListDialog::showReport(const QString &report, QWidget *parent)
{
    if (report.isEmpty())
        return;
    FailureListDialog dialog(report, parent);
    dialog.exec();
}

} // namespace qelvo
