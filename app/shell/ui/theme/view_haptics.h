#pragma once

#include "platform/seams/haptics.h"
#include "platform/seams/plugin_registry.h"

namespace nimbara {

// The feedback the shared views play: a tap on a card or the back button plays what
// success and information messages play; a primary button has a kind of its own.
struct ViewHaptics {
    static constexpr HapticFeedback tap = HapticFeedback::lightImpact;
    static constexpr HapticFeedback button = HapticFeedback::selectionClick;

    static void playTap() { plugin<Haptics>().play(tap); }
    static void playButton() { plugin<Haptics>().play(button); }
};

}  // namespace nimbara
