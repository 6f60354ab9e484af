/*
 * Edits the logged-in operator's idle-lock minutes and two printing options, starting from the
 * values in CurrentOperator. The minutes text is normalized when editing finishes and again on
 * save. An event filter sends Enter in the minutes field to the save button. Saving goes through
 * SavePersonalOptions, and the dialog closes only when that call succeeds.
 */
#include "shell/ui/MyConfigDialog.h"

#include "operators/CurrentOperator.h"
#include "operators/PersonalOptions.h"
#include "widgets/Messages.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvo {

MyConfigDialog::MyConfigDialog(TShareDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("我的设置"));
    const OperatorInfo &op = CurrentOperator();
    m_minutes = new QLineEdit(QString::number(op.idleMinutes), this);
    m_minutes->installEventFilter(this);
    m_preview = new QCheckBox(QStringLiteral("打印单据前先预览"), this);
    m_preview->setChecked(op.printPreview);
    m_defaultPrint = new QCheckBox(QStringLiteral("保存单据后直接打印预览"), this);
    m_defaultPrint->setChecked(op.defaultPrint);

    auto *minutesRow = new QHBoxLayout;
    minutesRow->addWidget(m_minutes);
    minutesRow->addWidget(new QLabel(QStringLiteral("分钟（0为不锁定）"), this));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("离开锁定时间："), minutesRow);
    form->addRow(QString(), m_preview);
    form->addRow(QString(), m_defaultPrint);

    m_save = new QPushButton(QStringLiteral("保存(&S)"), this);
    auto *exit = new QPushButton(QStringLiteral("退出(&C)"), this);
    // Neither button is auto-default, so Enter does not press either one; Enter in the minutes
    // field is handled by eventFilter instead.
    m_save->setAutoDefault(false);
    exit->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(exit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // Rewrites the field in place whenever editing finishes, for example on leaving the field.
    connect(m_minutes, &QLineEdit::editingFinished, this,
            [this] { m_minutes->setText(NormalizeIdleMinutes(m_minutes->text())); });
    connect(m_save, &QPushButton::clicked, this, &MyConfigDialog::onSave);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    m_minutes->setFocus();
}

bool MyConfigDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_minutes && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The key press is consumed here, so the line edit never sees this Enter and its
            // editingFinished handler does not run; that is why onSave normalizes the text itself.
            m_save->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MyConfigDialog::onSave()
{
    // A non-number still in the field when saving by Enter counts as 0.
    const QString minutes = NormalizeIdleMinutes(m_minutes->text());
    m_minutes->setText(minutes);
    // On failure the dialog stays open with focus back in the minutes field, so the operator can
    // correct the value or try again.
    if (!SavePersonalOptions(m_dm, minutes.toInt(), m_preview->isChecked(), m_defaultPrint->isChecked())) {
        ShowInfo(QStringLiteral("保存失败！"), this);
        m_minutes->setFocus();
        return;
    }
    accept();
}

} // namespace qelvo
