#pragma once

#include <functional>
#include <memory>
#include <optional>

class QAbstractScrollArea;

namespace nimbara {

// Where a scroll view stands, as its physics sees it.
struct ScrollMetrics {
    double pixels = 0;
    double minScrollExtent = 0;
    double maxScrollExtent = 0;
};

// A fling that starts at `position` with `velocity` (px/s) and stops at the extents.
struct ClampingFling {
    double position = 0;
    double velocity = 0;
    double minScrollExtent = 0;
    double maxScrollExtent = 0;
};

// The scroll behaviour of the account details page. A drag that moves the content
// away from the end it rests at moves it by half the finger's distance; a fling is
// the parent's when there is one, else a clamping fling unless it is too slow or
// runs into the end it is at.
// The user offset is the drag delta as a scroll view hands it over: the new position
// is the old one minus the offset, so a positive offset moves toward the start.
class RefreshScrollPhysics {
public:
    // A parent's fling decision.
    using Fling = std::function<std::optional<ClampingFling>(const ScrollMetrics&, double velocity)>;

    // Speeds below this (px/s) do not fling.
    static constexpr double kFlingTolerance = 50;

    explicit RefreshScrollPhysics(Fling parent = {}) : parent_(std::move(parent)) {}

    // This physics on top of `ancestor`.
    RefreshScrollPhysics applyTo(Fling ancestor) const { return RefreshScrollPhysics(std::move(ancestor)); }
    bool hasParent() const { return static_cast<bool>(parent_); }

    double applyPhysicsToUserOffset(const ScrollMetrics& position, double offset) const;
    std::optional<ClampingFling> createBallisticSimulation(const ScrollMetrics& position, double velocity) const;

    // Gives `area`'s vertical scrolling this behaviour: a wheel step that leaves the
    // end the content rests at moves it half as far.
    void install(QAbstractScrollArea* area) const;

private:
    Fling parent_;
};

}  // namespace nimbara
