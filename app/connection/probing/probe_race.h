#pragma once

#include "app/connection/probing/abort_signal.h"
#include "platform/seams/time_source.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace nimbara {

enum class RaceReason { none, timeout, aborted, error };

// How a race ended: `reason` none with the value, or why there is no value.
template <typename T>
struct RaceOutcome {
    RaceReason reason = RaceReason::none;
    std::optional<T> value;

    bool ok() const { return reason == RaceReason::none; }
};

namespace detail {

template <typename T>
struct RaceState {
    bool settled = false;
    RaceOutcome<T> outcome;
    std::coroutine_handle<> waiter;
    TimeSource* source = nullptr;
    TimerId timer = 0;
    AbortSignal abort;
    AbortSignal::CallbackId abortCallback = 0;
    std::function<void(T)> onLateValue;

    void settle(RaceReason reason, std::optional<T> value = std::nullopt) {
        if (settled) return;
        settled = true;
        outcome.reason = reason;
        outcome.value = std::move(value);
        if (timer) source->cancelTimer(std::exchange(timer, 0));
        if (abortCallback) abort.remove(std::exchange(abortCallback, 0));
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }
};

template <typename T>
QCoro::Task<> feedRace(std::shared_ptr<RaceState<T>> state, QCoro::Task<T> value) {
    std::optional<T> got;
    bool failed = false;
    try {
        got.emplace(co_await std::move(value));
    } catch (...) {
        failed = true;
    }
    if (state->settled) {
        // Lost the race: whoever made the value must still get rid of it.
        if (got && state->onLateValue) {
            try {
                state->onLateValue(std::move(*got));
            } catch (...) {
            }
        }
        co_return;
    }
    if (failed)
        state->settle(RaceReason::error);
    else
        state->settle(RaceReason::none, std::move(got));
}

template <typename T>
struct RaceAwaiter {
    std::shared_ptr<RaceState<T>> state;
    bool await_ready() const noexcept { return state->settled; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
    void await_resume() const noexcept {}
};

}  // namespace detail

// Settles a value against an abort and an optional time-out: the first of the value,
// a failure of the value ("error"), the abort signal firing ("aborted") and the
// time-out ("timeout") decides; later ones change nothing. A value that arrives after
// the race was decided goes to `onLateValue` (its exceptions swallowed), so that a
// late socket can be closed. The race never fails.
class ProbeRace {
public:
    template <typename T>
    static QCoro::Task<RaceOutcome<T>> run(std::function<void(T)> onLateValue, std::optional<qint64> timeoutMs,
                                          AbortSignal abort, QCoro::Task<T> value) {
        auto state = std::make_shared<detail::RaceState<T>>();
        state->onLateValue = std::move(onLateValue);
        state->abort = abort;
        std::weak_ptr<detail::RaceState<T>> weak = state;
        const AbortSignal::CallbackId id = abort.add([weak] {
            if (auto s = weak.lock()) s->settle(RaceReason::aborted);
        });
        if (!state->settled) {
            state->abortCallback = id;
            if (timeoutMs) {
                state->source = &TimeSource::instance();
                state->timer = state->source->startTimer(*timeoutMs, false, [weak] {
                    if (auto s = weak.lock()) {
                        s->timer = 0;
                        s->settle(RaceReason::timeout);
                    }
                });
            }
        }
        detail::feedRace<T>(state, std::move(value));
        detail::RaceAwaiter<T> awaiter{state};
        co_await awaiter;
        co_return std::move(state->outcome);
    }
};

}  // namespace nimbara
