#pragma once

#include "platform/seams/time_source.h"

#include <functional>

namespace nimbara {

// The seconds left before a mailed code may be asked for again. It counts down once
// a second on the time source and calls `onTick` when it starts and at each step.
class ResendCountdown {
public:
    explicit ResendCountdown(std::function<void()> onTick) : onTick_(std::move(onTick)) {}

    void start(int seconds);
    int remaining() const { return remaining_; }

private:
    std::function<void()> onTick_;
    int remaining_ = 0;
    Timer timer_;  // cancelled with this object
};

}  // namespace nimbara
