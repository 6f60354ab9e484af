/*
 * Routes every message box, text prompt and file or folder dialog through one place. Each public
 * function first checks its process-wide hook, held in a function-local static. When a hook is
 * set, its answer is returned and no window opens. Otherwise the matching Qt dialog runs modally,
 * owned by the given parent or the active window. File and folder dialogs start at
 * FileDialogStartPath(dir), while the hooks get dir exactly as passed.
 */
#include "widgets/Messages.h"

#include "widgets/FileDialogStart.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QStandardPaths>

namespace qelvo {

namespace {

std::function<QMessageBox::StandardButton(const MessageRequest &)> &messageHook()
{
    // A function-local static exists from its first use on, whichever translation unit asks first;
    // an empty function means no hook is set.
    static std::function<QMessageBox::StandardButton(const MessageRequest &)> hook;
    return hook;
}

std::function<QString(const QString &, const QString &)> &fileNameHook()
{
    static std::function<QString(const QString &, const QString &)> hook;
    return hook;
}

std::function<QString(const QString &, const QString &)> &folderHook()
{
    static std::function<QString(const QString &, const QString &)> hook;
    return hook;
}

using TextInputHook = std::function<std::optional<QString>(const QString &, const QString &)>;
TextInputHook &textInputHook()
{
    static TextInputHook hook;
    return hook;
}

QWidget *ownerOr(QWidget *parent)
{
    // With no parent, the active window owns the dialog so it opens over the program's current
    // window; when there is none either, the dialog has no owner.
    return parent ? parent : QApplication::activeWindow();
}

QMessageBox::StandardButton showBox(const MessageRequest &request, QWidget *parent)
{
    if (const auto &hook = messageHook())
        return hook(request);
    QMessageBox box(request.icon, request.title, request.text, request.buttons, ownerOr(parent));
    // NoButton means no explicit default, so the choice is left to QMessageBox.
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    // exec returns the StandardButton value of the button that ended the box, cast back to the
    // enum here.
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

void SetMessageHook(std::function<QMessageBox::StandardButton(const MessageRequest &)> hook)
{
    messageHook() = std::move(hook);
}

void SetFileNameHook(std::function<QString(const QString &, const QString &)> hook)
{
    fileNameHook() = std::move(hook);
}

void SetFolderHook(std::function<QString(const QString &, const QString &)> hook)
{
    folderHook() = std::move(hook);
}

void SetTextInputHook(TextInputHook hook)
{
    textInputHook() = std::move(hook);
}

void ShowInfo(const QString &text, QWidget *parent)
{
    showBox({QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, QMessageBox::Ok}, parent);
}

bool AskYesNo(const QString &text, QWidget *parent)
{
    // No is the default button, so pressing Enter without choosing answers false.
    return Ask(text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, parent) == QMessageBox::Yes;
}

QMessageBox::StandardButton Ask(const QString &text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton, QWidget *parent, const QString &title)
{
    return showBox({QMessageBox::Question, title, text, buttons, defaultButton}, parent);
}

void ShowError(const QString &text, QWidget *parent, const QString &title)
{
    showBox({QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok}, parent);
}

std::optional<QString> AskText(QWidget *parent, const QString &title, const QString &label)
{
    if (const auto &hook = textInputHook())
        return hook(title, label);
    bool ok = false;
    const QString answer = QInputDialog::getText(ownerOr(parent), title, label, QLineEdit::Normal, QString(), &ok);
    // Cancel gives nullopt, while an accepted empty text comes back as an empty string.
    if (!ok)
        return std::nullopt;
    return answer;
}

QString FileDialogStartPath(const QString &dir)
{
    if (QDir::isAbsolutePath(dir))
        return dir;
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the platform reports no Documents location or that path
    // is not an existing directory.
    if (documents.isEmpty() || !QFileInfo(documents).isDir())
        documents = QDir::homePath();
    // Example: dir "report.xlsx" becomes the Documents path joined with "report.xlsx", so the save
    // dialog proposes that name there; an empty dir opens the folder itself.
    return dir.isEmpty() ? documents : QDir(documents).filePath(dir);
}

QString GetOpenFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (const auto &hook = fileNameHook())
        return hook(caption, dir);
    return QFileDialog::getOpenFileName(ownerOr(parent), caption, FileDialogStartPath(dir), filter);
}

QString GetSaveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (const auto &hook = fileNameHook())
        return hook(caption, dir);
    return QFileDialog::getSaveFileName(ownerOr(parent), caption, FileDialogStartPath(dir), filter);
}

QString GetExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    if (const auto &hook = folderHook())
        return hook(caption, dir);
    return QFileDialog::getExistingDirectory(ownerOr(parent), caption, FileDialogStartPath(dir));
}

} // namespace qelvo
