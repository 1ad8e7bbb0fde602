#pragma once

#include "platform/seams/haptics.h"

#include <vector>

namespace nimbara::test {

// Records every haptic played, in order.
class FakeHaptics final : public Haptics {
public:
    std::vector<HapticFeedback> played;
    void play(HapticFeedback kind) override { played.push_back(kind); }
};

}  // namespace nimbara::test
