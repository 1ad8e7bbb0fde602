#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace nimbara {

// A one-shot cancel token. Copies share one state: whoever holds a copy can fire it
// or listen to it. Callers hand one to a probe; the scheduler gives each task its own.
class AbortSignal {
public:
    using Callback = std::function<void()>;
    using CallbackId = quint64;

    AbortSignal();

    bool fired() const { return d_->fired; }

    // Registers `callback`; when the signal has already fired it runs at once and
    // the answer is 0 (nothing to remove).
    CallbackId add(Callback callback);
    void remove(CallbackId id);
    // Only the first call acts: every callback registered at that moment runs once,
    // in order, even one that an earlier callback removed; their exceptions are
    // swallowed.
    void fire();

    int callbackCount() const { return static_cast<int>(d_->callbacks.size()); }
    bool sameAs(const AbortSignal& other) const { return d_ == other.d_; }

private:
    struct State {
        bool fired = false;
        CallbackId nextId = 1;
        std::vector<std::pair<CallbackId, Callback>> callbacks;
    };
    std::shared_ptr<State> d_;
};

}  // namespace nimbara
