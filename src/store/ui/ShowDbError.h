#pragma once

#include "store/DbError.h"
#include "store/ErrorLog.h"

#include <QString>
#include <functional>
#include <optional>
#include <type_traits>

class QWidget;

namespace qelvo {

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

} // namespace qelvo
