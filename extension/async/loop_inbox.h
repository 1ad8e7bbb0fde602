#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace nimbara {

// Hands work from any thread to the event loop of the thread that made the inbox.
// The hand-over goes through a mutex (so race detectors see it) and an eventfd
// that wakes the loop. Work posted after the inbox is gone is dropped.
class LoopInbox {
public:
    using Post = std::function<void(std::function<void()>)>;

    LoopInbox();
    ~LoopInbox();
    LoopInbox(const LoopInbox&) = delete;
    LoopInbox& operator=(const LoopInbox&) = delete;

    // A poster that may be kept and called from any thread.
    Post poster() const;
    // Runs what is queued now (the loop does this by itself).
    void drain();

private:
    struct Core;
    std::shared_ptr<Core> core_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace nimbara
