#pragma once

#include <memory>

namespace nimbara {

// Kinds of haptic feedback App asks for. Which kind a control plays is decided by
// its owner (messages by kind, buttons, taps, the code input).
enum class HapticFeedback { lightImpact, mediumImpact, heavyImpact, selectionClick, vibrate };

// Platform haptic feedback. Desktops have no haptic engine: the default does nothing.
// Tests register a recording fake with registerPlugin<Haptics>().
class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void play(HapticFeedback kind) = 0;

    static std::shared_ptr<Haptics> createDefault();
};

}  // namespace nimbara
