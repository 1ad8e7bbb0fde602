/*
 * Keeps the callbacks of all copies in one shared state: until the signal fires, add appends and
 * remove erases by id; afterwards the list stays empty and add calls straight through.
 */
#include "app/connection/probing/abort_signal.h"

#include <algorithm>

namespace nimbara {

AbortSignal::AbortSignal() : d_(std::make_shared<State>()) {}

AbortSignal::CallbackId AbortSignal::add(Callback callback) {
    if (d_->fired) {
        try {
            callback();
        } catch (...) {
        }
        return 0;
    }
    const CallbackId id = d_->nextId++;
    d_->callbacks.emplace_back(id, std::move(callback));
    return id;
}

void AbortSignal::remove(CallbackId id) {
    auto& list = d_->callbacks;
    list.erase(std::remove_if(list.begin(), list.end(), [id](const auto& entry) { return entry.first == id; }),
               list.end());
}

void AbortSignal::fire() {
    if (d_->fired) return;
    d_->fired = true;
    // The state stays alive even when a callback drops the last other copy.
    const std::shared_ptr<State> keep = d_;
    // Moved out before the loop, so that a callback calling add or remove on this signal cannot
    // invalidate the iteration.
    auto callbacks = std::move(keep->callbacks);
    keep->callbacks.clear();
    for (auto& [id, callback] : callbacks) {
        try {
            callback();
        } catch (...) {
        }
    }
}

}  // namespace nimbara
