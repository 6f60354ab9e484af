#pragma once

#include "store/DbError.h"
#include "store/ErrorLog.h"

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

// How a data-layer failure is reported where the usual way (code "SQL" in the error log, the
// error's own text in the box) does not fit a screen: DbErrorReport().withLogCode(...).
struct DbErrorReport
{
    QString logCode = QStringLiteral("SQL");
    QString lead; // shown before the error's text; the log keeps the text alone
    std::function<void()> cleanup; // runs before the box, e.g. hides a wait window that would cover it

    DbErrorReport withLogCode(const QString &code) const
    {
        DbErrorReport r = *this;
        r.logCode = code;
        return r;
    }
    DbErrorReport withLead(const QString &text) const
    {
        DbErrorReport r = *this;
        r.lead = text;
        return r;
    }
    DbErrorReport withCleanup(std::function<void()> work) const
    {
        DbErrorReport r = *this;
        r.cleanup = std::move(work);
        return r;
    }
};

// A data-layer failure reaching a screen's edge: details to the error log, the text to the user.
void ShowDbError(const DbError &error, QWidget *parent = nullptr);
void ShowDbError(const DbError &error, QWidget *parent, const DbErrorReport &report);
// A list that could not be read (its model's lastError()): to the error log and to the user.
void ShowListReadError(const QString &detail, QWidget *parent = nullptr);

namespace detail {
// Runs work; on a DbError calls failed(error). Work without a result answers whether it ran
// through; work with one answers it, or nothing after a failure.
template <typename Work, typename Failed> auto RunCatchingDbError(Work &&work, Failed &&failed)
{
    using Result = std::remove_cvref_t<std::invoke_result_t<Work &>>;
    try {
        if constexpr (std::is_void_v<Result>) {
            work();
            return true;
        } else {
            return std::optional<Result>(work());
        }
    } catch (const DbError &e) {
        failed(e);
        if constexpr (std::is_void_v<Result>)
            return false;
        else
            return std::optional<Result>();
    }
}
} // namespace detail

// Runs work; a DbError it throws is shown through ShowDbError. Answers true/false for work
// without a result, else the result or nothing after a failure.
template <typename Work> auto RunOrShowDbError(QWidget *parent, const DbErrorReport &report, Work &&work)
{
    return detail::RunCatchingDbError(std::forward<Work>(work),
                                      [&](const DbError &e) { ShowDbError(e, parent, report); });
}
template <typename Work> auto RunOrShowDbError(QWidget *parent, Work &&work)
{
    return RunOrShowDbError(parent, DbErrorReport{}, std::forward<Work>(work));
}
// The same for failures nobody is shown (start-up steps, conveniences, worker threads): the
// error goes to the error log under logCode only.
template <typename Work> auto RunOrLogDbError(const QString &logCode, Work &&work)
{
    return detail::RunCatchingDbError(std::forward<Work>(work),
                                      [&](const DbError &e) { LogError(logCode, e.message()); });
}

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

// The administrator gate: false (after the refusal message) unless the operator is one.
bool RequireAdministrator(QWidget *parent = nullptr, bool askAdministrator = false);

inline constexpr const char *kNoRightMessage
    = "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请在基础数据->员工目录->员工资料中增加管理员权限！";
inline constexpr const char *kNoRightAskAdminMessage
    = "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工目录->员工资料中增加管理员权限！";

} // namespace qelvo
