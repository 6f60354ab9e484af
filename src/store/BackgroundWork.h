#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace qelvo {

// The one way to run work off the GUI thread. work runs on a thread of its own; when it ends,
// done gets its result (nothing for void work) or failed gets the exception it threw, on
// receiver's thread through its event loop. When receiver is gone by then, neither is called
// and both are destroyed with the connection. Work still running when the application object
// goes is waited for, so nothing outlives the program's teardown.
template <typename Work, typename Done, typename Failed>
void RunInBackground(QObject *receiver, Work work, Done done, Failed failed);

// Runs work on a thread of its own while this thread's event loop keeps going (windows paint,
// timers fire); returns when the work has ended, throwing again here what it threw.
void RunInBackgroundAndWait(const std::function<void()> &work);

// The text of a caught exception, for the operator and the error log; never empty.
QString ExceptionText(const std::exception_ptr &error);
// Writes the exception to the error log; answers its text.
QString LogException(const std::exception_ptr &error);

namespace detail {
// Starts work (which must not throw) on a new thread; deliver runs on receiver's thread after
// it, unless receiver is gone or null.
void StartBackgroundThread(QObject *receiver, std::function<void()> work, std::function<void()> deliver);
} // namespace detail

template <typename Work, typename Done, typename Failed>
void RunInBackground(QObject *receiver, Work work, Done done, Failed failed)
{
    using Result = std::invoke_result_t<Work &>;
    struct Outcome
    {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    detail::StartBackgroundThread(
        receiver,
        [outcome, work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>)
                    work();
                else
                    outcome->value.emplace(work());
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        [outcome, done = std::move(done), failed = std::move(failed)]() mutable {
            if (outcome->error) {
                failed(outcome->error);
                return;
            }
            if constexpr (std::is_void_v<Result>)
                done();
            else
                done(std::move(*outcome->value));
        });
}

} // namespace qelvo
