/*
 * Suspends a coroutine until completion, time-out or cancellation, whichever reaches finish first.
 * create arms the timer and the cancel reaction, and both lead to finish, which records the
 * outcome, disarms what is left and resumes the coroutine. The callbacks hold weak references
 * only, so someone else must keep the object alive.
 */
#include "extension/async/loop_wait.h"

namespace nimbara {

std::shared_ptr<LoopWait> LoopWait::create(qint64 timeoutMs, std::shared_ptr<Cancellation> cancellation) {
    std::shared_ptr<LoopWait> wait(new LoopWait);
    std::weak_ptr<LoopWait> weak = wait;
    if (timeoutMs >= 0) {
        wait->source_ = &TimeSource::instance();
        wait->timer_ = wait->source_->startTimer(timeoutMs, false, [weak] {
            if (auto w = weak.lock()) {
                // This timer has just fired; clearing its id keeps finish from cancelling it.
                w->timer_ = 0;
                w->finish(Outcome::TimedOut);
            }
        });
    }
    if (cancellation) {
        wait->cancellation_ = cancellation;
        wait->reaction_ = cancellation->onCancel([weak] {
            if (auto w = weak.lock()) {
                w->reaction_ = 0;
                w->finish(Outcome::Cancelled);
            }
        });
    }
    return wait;
}

LoopWait::~LoopWait() {
    if (timer_ && source_) source_->cancelTimer(timer_);
    if (reaction_ && cancellation_) cancellation_->remove(reaction_);
}

void LoopWait::finish(Outcome outcome) {
    if (outcome_ != Outcome::Pending) return;
    outcome_ = outcome;
    if (timer_ && source_) source_->cancelTimer(timer_);
    timer_ = 0;
    if (reaction_ && cancellation_) cancellation_->remove(reaction_);
    reaction_ = 0;
    // Comes last because the resumed coroutine may release this object; the handle is emptied
    // first so it is resumed only once.
    if (auto h = std::exchange(handle_, {})) h.resume();
}

}  // namespace nimbara
