#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace nimbara {

// A one-shot "stop what you are doing" for one tunnel start, used on the provider's
// loop thread only: cancel() runs the registered reactions once.
class Cancellation {
public:
    using Id = std::uint64_t;
    bool cancelled() const { return cancelled_; }
    void cancel();
    // Runs at once when already cancelled (and answers 0).
    Id onCancel(std::function<void()> reaction);
    void remove(Id id) { reactions_.erase(id); }

private:
    bool cancelled_ = false;
    Id next_ = 1;
    std::map<Id, std::function<void()>> reactions_;
};

}  // namespace nimbara
