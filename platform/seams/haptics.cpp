/*
 * Supplies default haptics that ignore each request, so callers can play feedback without checking
 * the platform.
 */
#include "platform/seams/haptics.h"

namespace nimbara {

namespace {
class NoHaptics final : public Haptics {
public:
    void play(HapticFeedback) override {}
};
}  // namespace

std::shared_ptr<Haptics> Haptics::createDefault() { return std::make_shared<NoHaptics>(); }

}  // namespace nimbara
