#pragma once

#include "app/shell/ui/feedback/api_result.h"
#include "platform/seams/async.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

namespace nimbara {

// How long a guarded call waits for its operation.
inline constexpr qint64 kGuardedCallTimeLimitMs = 30'000;

// The failure text of a guarded call that ran out of time.
QString guardedCallTimeoutText();

namespace detail {

template <typename Task>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};

template <typename F>
using OperationValue = typename TaskValue<std::invoke_result_t<F&>>::type;

// Keeps the operation object (and so the captures of a coroutine lambda) alive for
// as long as its task runs, which may be past the caller's time-out.
template <typename T, typename F>
QCoro::Task<T> runKeepingAlive(std::shared_ptr<F> operation) {
    if constexpr (std::is_void_v<T>) {
        co_await (*operation)();
    } else {
        co_return co_await (*operation)();
    }
}

// The user text of a caught failure.
QString describeGuardedFailure(std::exception_ptr error);

// Shows `text` as an error message when the caller asked for it and its view is
// still there.
void reportGuardedFailure(const QPointer<QWidget>& context, bool showError, const QString& text);

}  // namespace detail

// Runs `operation` (a callable without arguments answering QCoro::Task<T>) and waits
// for it at most 30 s. Never fails: a time-out or an error becomes a failure result
// with a user text, shown as an error message when `showError` is true and
// `context` is given and still alive. An operation that times out goes on; its late
// outcome is ignored.
template <typename F>
QCoro::Task<ApiResult<detail::OperationValue<F>>> guardedCall(F operation, QWidget* context, bool showError) {
    using T = detail::OperationValue<F>;
    const QPointer<QWidget> view(context);
    auto kept = std::make_shared<F>(std::move(operation));
    QString failure;
    try {
        auto limited = withTimeLimit<T>(detail::runKeepingAlive<T, F>(std::move(kept)), kGuardedCallTimeLimitMs);
        auto outcome = co_await std::move(limited);
        if (outcome) co_return ApiResult<T>::succeeded(std::move(*outcome));
        failure = guardedCallTimeoutText();
    } catch (...) {
        failure = detail::describeGuardedFailure(std::current_exception());
    }
    detail::reportGuardedFailure(view, showError, failure);
    co_return ApiResult<T>::failed(std::move(failure));
}

// guardedCall for a write that must reach the service at most once (a ticket, a
// reply): it completes only when the operation has ended, so nothing can send the
// write again while the first may still arrive. When the time limit passed before
// the end, it fails with the time-out text all the same. Shows nothing.
template <typename F>
QCoro::Task<ApiResult<detail::OperationValue<F>>> guardedCallToTheEnd(F operation) {
    using T = detail::OperationValue<F>;
    auto kept = std::make_shared<F>(std::move(operation));
    auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::settle<T>(outcome, [kept]() { return (*kept)(); }, {});
    if (!outcome->done) {
        detail::DeadlineAwaiter<T> deadline{outcome, kGuardedCallTimeLimitMs};
        co_await deadline;
    }
    const bool late = !outcome->done;
    if (late) {
        detail::OutcomeAwaiter<T> end{outcome};
        co_await end;
        co_return ApiResult<T>::failed(guardedCallTimeoutText());
    }
    if (outcome->error) co_return ApiResult<T>::failed(detail::describeGuardedFailure(outcome->error));
    if constexpr (std::is_void_v<T>)
        co_return ApiResult<T>::succeeded();
    else
        co_return ApiResult<T>::succeeded(std::move(*outcome->value));
}

// guardedCall with a loading flag around it: setLoading(true) before, setLoading(false)
// after, also when the wait ends in an error (which then passes on).
template <typename F>
QCoro::Task<ApiResult<detail::OperationValue<F>>> guardedCallWithLoading(F operation, QWidget* context,
                                                                         std::function<void(bool)> setLoading,
                                                                         bool showError = true) {
    using T = detail::OperationValue<F>;
    const QPointer<QWidget> view(context);
    setLoading(true);
    std::optional<ApiResult<T>> result;
    std::exception_ptr error;
    try {
        auto call = guardedCall(std::move(operation), view.data(), showError);
        result.emplace(co_await std::move(call));
    } catch (...) {
        error = std::current_exception();
    }
    setLoading(false);
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
}

}  // namespace nimbara
