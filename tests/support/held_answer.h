#pragma once

#include <coroutine>
#include <utility>
#include <vector>

namespace nimbara::test {

// An answer the test holds back: while closed, every call that reaches
// `co_await hold.pass()` waits until release().
struct Hold {
    bool closed = false;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        Hold* hold;
        bool await_ready() const noexcept { return !hold->closed; }
        void await_suspend(std::coroutine_handle<> waiter) { hold->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    Awaiter pass() { return Awaiter{this}; }
    bool holding() const { return !waiters.empty(); }
    void release() {
        closed = false;
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {})) waiter.resume();
    }
};

}  // namespace nimbara::test
