/*
 * Turns pointer positions into a pull in two stages: press() arms the tracker, then a move()
 * engages it once, and release() resets both flags.
 */
#include "app/shell/ui/views/pull_drag_tracker.h"

namespace nimbara {

void PullDragTracker::press(double y) {
    tracking_ = true;
    pulling_ = false;
    startY_ = y;
    lastY_ = y;
}

bool PullDragTracker::move(double y, bool atTop) {
    if (!tracking_) return false;
    bool engaged = false;
    if (!pulling_ && atTop && y > startY_ + options_.engageDistance) {
        pulling_ = true;
        engaged = true;
        // Restarting here makes the distance grow from 0 instead of jumping to engageDistance.
        if (options_.measureFromEngage) startY_ = y;
    }
    if (pulling_) lastY_ = y;
    return engaged;
}

bool PullDragTracker::release() {
    const bool wasPulling = pulling_;
    tracking_ = false;
    pulling_ = false;
    return wasPulling;
}

}  // namespace nimbara
