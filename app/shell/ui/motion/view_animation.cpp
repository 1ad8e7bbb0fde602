/*
 * Moves a number between two values on a periodic timer, announcing each step. Every run goes
 * through start(), which replaces the one before, and tick() then computes the value from the time
 * elapsed since the start, so late ticks do not stretch the run.
 */
#include "app/shell/ui/motion/view_animation.h"

#include <algorithm>

namespace nimbara {

namespace {
constexpr qint64 kFrameMs = 16;
}

ViewAnimation::ViewAnimation(qint64 durationMs, QObject* parent) : QObject(parent), duration_(durationMs) {}

void ViewAnimation::animateTo(double to) {
    start(value_, to, false);
}

void ViewAnimation::repeat(double from, double to) {
    start(from, to, true);
}

void ViewAnimation::stop() {
    ticker_.cancel();
}

void ViewAnimation::setValue(double v) {
    ticker_.cancel();
    if (v == value_) return;
    value_ = v;
    emit valueChanged(value_);
}

void ViewAnimation::start(double from, double to, bool repeating) {
    ticker_.cancel();
    from_ = from;
    to_ = to;
    repeating_ = repeating;
    startedAt_ = TimeSource::instance().monotonicMs();
    // With no duration the value jumps to its target, and finished() is still emitted for those
    // waiting.
    if (duration_ <= 0 && !repeating) {
        setValue(to);
        emit finished();
        return;
    }
    if (value_ != from) {
        value_ = from;
        emit valueChanged(value_);
    }
    ticker_ = Timer::periodic(kFrameMs, [this] { tick(); });
}

void ViewAnimation::tick() {
    const qint64 elapsed = TimeSource::instance().monotonicMs() - startedAt_;
    double t = duration_ > 0 ? static_cast<double>(elapsed) / static_cast<double>(duration_) : 1.0;
    bool done = false;
    if (repeating_) {
        // Only the fraction of the current round counts: 2.25 rounds become 0.25.
        t -= static_cast<double>(static_cast<qint64>(t));
    } else if (t >= 1) {
        t = 1;
        done = true;
    }
    value_ = from_ + (to_ - from_) * curve_.valueForProgress(std::clamp(t, 0.0, 1.0));
    if (done) value_ = to_;
    // Cancelled before the signals, so a run started by a finished() listener keeps its timer.
    if (done) ticker_.cancel();
    emit valueChanged(value_);
    if (done) emit finished();
}

}  // namespace nimbara
