#pragma once

namespace nimbara {

// The drag of pulling a page down from its top, shared by RefreshablePage and
// PullToRefresh (which differ only in looks). A press starts tracking; a move
// further down than `engageDistance` from the press, while the page is at its top,
// engages the pull; the pull's distance then follows the pointer until release or
// cancel. Positions are in the caller's coordinates, downwards positive.
class PullDragTracker {
public:
    struct Options {
        double engageDistance = 0;
        // Distance from where the pull engaged (true) or from the press (false).
        bool measureFromEngage = false;
    };

    explicit PullDragTracker(Options options) : options_(options) {}

    // A press (also one without the release of the last): a fresh drag.
    void press(double y);
    // Answers true exactly when this move engaged the pull.
    bool move(double y, bool atTop);
    // Ends the drag; answers whether a pull was under way.
    bool release();

    bool isTracking() const { return tracking_; }
    bool isPulling() const { return pulling_; }
    // Pointer position minus the start (press or engage point); negative above it.
    double distance() const { return lastY_ - startY_; }
    double startY() const { return startY_; }

private:
    Options options_;
    bool tracking_ = false;
    bool pulling_ = false;
    double startY_ = 0;
    double lastY_ = 0;
};

}  // namespace nimbara
