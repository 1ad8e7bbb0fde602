#pragma once

#include "platform/seams/time_source.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

namespace detail {
template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// One outcome that several parties wait for; they are called in the order they came.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    std::vector<std::function<void()>> waiters;

    void finish() {
        done = true;
        auto pending = std::move(waiters);
        waiters.clear();
        for (auto& w : pending) w();
    }
    T get() const {
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>) return *value;
    }
};

template <typename T>
struct OutcomeAwaiter {
    std::shared_ptr<Outcome<T>> outcome;
    bool await_ready() const noexcept { return outcome->done; }
    void await_suspend(std::coroutine_handle<> h) { outcome->waiters.push_back([h] { h.resume(); }); }
    void await_resume() const noexcept {}
};

template <typename T, typename Factory>
QCoro::Task<> settle(std::shared_ptr<Outcome<T>> outcome, Factory start, std::function<void()> before) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await start();
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await start());
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    if (before) before();
    outcome->finish();
}

// Resumes the waiter at the deadline or when the outcome is done, whichever is first.
template <typename T>
struct DeadlineAwaiter {
    std::shared_ptr<Outcome<T>> outcome;
    qint64 ms;
    struct State {
        bool fired = false;
        TimerId timer = 0;
        TimeSource* source = nullptr;
        std::coroutine_handle<> handle;
        void fire(bool cancelTimer) {
            if (fired) return;
            fired = true;
            if (cancelTimer) source->cancelTimer(timer);
            handle.resume();
        }
    };
    bool await_ready() const noexcept { return outcome->done; }
    void await_suspend(std::coroutine_handle<> h) {
        auto state = std::make_shared<State>();
        state->handle = h;
        state->source = &TimeSource::instance();
        state->timer = state->source->startTimer(ms, false, [state] { state->fire(false); });
        outcome->waiters.push_back([state] { state->fire(true); });
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Single flight: while one run is going, every caller of run() shares it and gets
// its result (or its exception); the first call after it ends starts a fresh run.
template <typename T>
class SingleFlight {
public:
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> factory) {
        auto outcome = slot_->current;
        if (!outcome) {
            outcome = std::make_shared<detail::Outcome<T>>();
            slot_->current = outcome;
            std::weak_ptr<Slot> slot = slot_;
            detail::settle<T>(outcome, std::move(factory), [slot, outcome] {
                if (auto s = slot.lock(); s && s->current == outcome) s->current.reset();
            });
        }
        detail::OutcomeAwaiter<T> waiter{outcome};
        co_await waiter;
        co_return outcome->get();
    }
    bool running() const { return slot_->current != nullptr; }

private:
    struct Slot {
        std::shared_ptr<detail::Outcome<T>> current;
    };
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

// Waits for `task` at most `ms` on the current time source. The operation is never
// cancelled: it goes on after the deadline and its own effects still happen.
// Answers the value (std::monostate for void), or nothing when the deadline came
// first. A failure of the operation before the deadline is rethrown.
template <typename T>
QCoro::Task<std::optional<detail::Stored<T>>> withTimeLimit(QCoro::Task<T> task, qint64 ms) {
    auto outcome = std::make_shared<detail::Outcome<T>>();
    auto holder = std::make_shared<QCoro::Task<T>>(std::move(task));
    detail::settle<T>(outcome, [holder]() -> QCoro::Task<T> { return std::move(*holder); }, {});
    if (!outcome->done) {
        detail::DeadlineAwaiter<T> deadline{outcome, ms};
        co_await deadline;
    }
    if (!outcome->done) co_return std::nullopt;
    if (outcome->error) std::rethrow_exception(outcome->error);
    // Returned as the optional itself: QCoro's promise keeps its value in a variant
    // whose first alternative is std::monostate, so a bare monostate (a void
    // operation's value) would land there and read back as a bad variant access.
    co_return std::optional<detail::Stored<T>>(std::move(*outcome->value));
}

}  // namespace nimbara
