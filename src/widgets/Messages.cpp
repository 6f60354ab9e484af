#include "widgets/Messages.h"

#include "operators/CurrentOperator.h"

#include <QApplication>
#include <QMessageBox>

namespace qelvo {

namespace {
QWidget *ownerOr(QWidget *parent)
{
    return parent ? parent : QApplication::activeWindow();
}
} // namespace

void ShowInfo(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, ownerOr(parent));
    box.exec();
}

bool AskYesNo(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("询问"), text, QMessageBox::Yes | QMessageBox::No,
                    ownerOr(parent));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ShowError(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), text, QMessageBox::Ok, ownerOr(parent));
    box.exec();
}

bool RequireAdministrator(QWidget *parent, bool askAdministrator)
{
    if (IsAdministrator())
        return true;
    ShowInfo(QString::fromUtf8(askAdministrator ? kNoRightAskAdminMessage : kNoRightMessage), parent);
    return false;
}

} // namespace qelvo
