/*
 * Lets the logged-in operator change or clear their own password. onSave passes the three fields
 * to LoginService::changePassword inside RunOrShowDbError, then turns each ChangeResult into a
 * message and a focus change. onReset clears the password after asking first. An event filter on
 * the three password edits moves focus on Enter from old, to new, to repeat, to Save.
 */
#include "operators/ui/ChangePasswordDialog.h"

#include "operators/CurrentOperator.h"
#include "operators/LoginService.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvo {

ChangePasswordDialog::ChangePasswordDialog(TShareDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("更改登陆密码"));
    // The name comes from CurrentOperator and cannot be edited. It is the same name that save and
    // reset act on.
    auto *name = new QLineEdit(CurrentOperator().name, this);
    name->setReadOnly(true);
    name->setFocusPolicy(Qt::NoFocus);
    m_old = new QLineEdit(this);
    m_new = new QLineEdit(this);
    m_repeat = new QLineEdit(this);
    for (QLineEdit *e : {m_old, m_new, m_repeat}) {
        e->setEchoMode(QLineEdit::Password);
        e->installEventFilter(this);
    }
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("姓名："), name);
    form->addRow(QStringLiteral("旧密码："), m_old);
    form->addRow(QStringLiteral("新密码："), m_new);
    form->addRow(QStringLiteral("重复新密码："), m_repeat);

    m_reset = new QPushButton(QStringLiteral("重置密码为空"), this);
    m_reset->setFlat(true);
    m_save = new QPushButton(QStringLiteral("保存(&S)"), this);
    auto *exit = new QPushButton(QStringLiteral("退出(&C)"), this);
    // Only Save is the default button; the others never become default when focused.
    for (QPushButton *b : {m_reset, m_save, exit})
        b->setAutoDefault(false);
    m_save->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(exit);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &ChangePasswordDialog::onSave);
    connect(m_reset, &QPushButton::clicked, this, &ChangePasswordDialog::onReset);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    m_old->setFocus();
}

bool ChangePasswordDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_old)
                m_new->setFocus();
            else if (watched == m_new)
                m_repeat->setFocus();
            else if (watched == m_repeat)
                m_save->setFocus();
            // Enter is consumed in all three edits. With Save focused, a second Enter presses
            // Save, because it is the default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ChangePasswordDialog::onSave()
{
    LoginService service(m_dm);
    LoginService::ChangeResult result;
    // On a database error the message is shown and the dialog stays open.
    if (!RunOrShowDbError(this, [&] {
            result = service.changePassword(CurrentOperator().name, m_old->text(), m_new->text(), m_repeat->text());
        }))
        return;
    // Each failure keeps the dialog open and moves focus to the field at fault.
    switch (result) {
    case LoginService::ChangeResult::Mismatch:
        ShowInfo(QStringLiteral("两次新密码不一致，请重新输入！"), this);
        m_new->setFocus();
        return;
    case LoginService::ChangeResult::TooLong:
        ShowInfo(QStringLiteral("新密码内容太长，请重新输入！"), this);
        m_new->setFocus();
        return;
    case LoginService::ChangeResult::WrongOld:
        ShowInfo(QStringLiteral("旧密码错误！"), this);
        m_old->setFocus();
        return;
    case LoginService::ChangeResult::Failed: ShowInfo(QStringLiteral("修改密码失败！"), this); return;
    case LoginService::ChangeResult::Saved:
        ShowInfo(QStringLiteral("修改密码成功！"), this);
        accept();
        return;
    }
}

void ChangePasswordDialog::onReset()
{
    if (!AskYesNo(QStringLiteral("是否确定重置登陆密码为空？"), this))
        return;
    LoginService service(m_dm);
    // A reset does not close the dialog; only the result is shown.
    ShowInfo(service.resetPassword(CurrentOperator().name) ? QStringLiteral("重置密码成功！")
                                                           : QStringLiteral("重置密码失败！"),
             this);
}

} // namespace qelvo
