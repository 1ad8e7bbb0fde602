#pragma once

#include "extension/async/cancellation.h"
#include "platform/seams/time_source.h"

#include <coroutine>
#include <memory>

namespace nimbara {

// A suspension of a task on the loop thread that ends with whichever comes first:
// complete(), the time limit (on the injectable time source) or the cancellation.
// Later ones do nothing, so a late completion is harmless.
class LoopWait : public std::enable_shared_from_this<LoopWait> {
public:
    enum class Outcome { Pending, Completed, TimedOut, Cancelled };

    // timeoutMs < 0: no limit. cancellation may be null.
    static std::shared_ptr<LoopWait> create(qint64 timeoutMs, std::shared_ptr<Cancellation> cancellation);
    ~LoopWait();

    void complete() { finish(Outcome::Completed); }
    Outcome outcome() const { return outcome_; }

    // co_await on this; the state stays in the LoopWait, so copies of the awaiter are harmless.
    struct Awaiter {
        std::shared_ptr<LoopWait> wait;
        bool await_ready() const noexcept { return wait->outcome_ != Outcome::Pending; }
        void await_suspend(std::coroutine_handle<> handle) const { wait->handle_ = handle; }
        Outcome await_resume() const noexcept { return wait->outcome_; }
    };
    Awaiter until() { return Awaiter{shared_from_this()}; }

    LoopWait(const LoopWait&) = delete;
    LoopWait& operator=(const LoopWait&) = delete;

private:
    LoopWait() = default;
    void finish(Outcome outcome);

    Outcome outcome_ = Outcome::Pending;
    std::coroutine_handle<> handle_;
    TimeSource* source_ = nullptr;
    TimerId timer_ = 0;
    std::shared_ptr<Cancellation> cancellation_;
    Cancellation::Id reaction_ = 0;
};

}  // namespace nimbara
