#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

class QWidget;

namespace qelvo {

// Every message box and file dialog of the program goes through here, so that tests can
// say the next answer or file name instead of finding a window.

// "提示" box with the information icon and an OK button.
void ShowInfo(const QString &text, QWidget *parent = nullptr);
// "询问" question with Yes/No; true for Yes.
bool AskYesNo(const QString &text, QWidget *parent = nullptr);
// A question with other buttons ("询问", question icon); the button pressed, or the escape
// button's answer when the box is closed.
QMessageBox::StandardButton Ask(const QString &text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton, QWidget *parent = nullptr,
                                const QString &title = QStringLiteral("询问"));
// An error the user must see (database failures and the like).
void ShowError(const QString &text, QWidget *parent = nullptr, const QString &title = QStringLiteral("错误"));

// File dialogs; an empty text when cancelled.
QString GetOpenFileName(QWidget *parent, const QString &caption, const QString &dir = {}, const QString &filter = {});
QString GetSaveFileName(QWidget *parent, const QString &caption, const QString &dir = {}, const QString &filter = {});
// A folder picker; an empty text when cancelled.
QString GetExistingDirectory(QWidget *parent, const QString &caption, const QString &dir = {});
// A one-line text; nothing when cancelled.
std::optional<QString> AskText(QWidget *parent, const QString &title, const QString &label);

// What a box would show, for an answering hook.
struct MessageRequest
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};
// While set, boxes are answered by the hook instead of being shown (tests).
void SetMessageHook(std::function<QMessageBox::StandardButton(const MessageRequest &)> hook);
// While set, file dialogs take the hook's answer (caption and proposed folder or name in,
// file name out).
void SetFileNameHook(std::function<QString(const QString &caption, const QString &dir)> hook);
// While set, folder pickers take the hook's answer (caption and proposed folder in, folder out).
void SetFolderHook(std::function<QString(const QString &caption, const QString &dir)> hook);
// While set, text questions take the hook's answer (title and label in).
void SetTextInputHook(std::function<std::optional<QString>(const QString &title, const QString &label)> hook);

} // namespace qelvo
