/*
 * Drives a screen's entrance, step and pulse animations from one linear controller. Each set-up
 * fills in only the derived animations it uses, and every tick tells the views to read them again;
 * each derived value maps the controller's position through its own interval and curve. Entrances
 * start on creation, while step slides and pulses wait for run(), runBack() or repeatPulse(). The
 * repeating flag and the stored callback decide what happens when the controller reaches an end.
 */
#include "app/shell/ui/motion/screen_entrance_animations.h"

#include "app/shell/ui/motion/cubic_curves.h"

#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace nimbara {

double AnimationInterval::transform(double controllerValue) const {
    // For the interval 0.2 to 0.8, a controller at 0.5 gives (0.5 - 0.2) / 0.6 = 0.5 before the
    // curve. begin and end must differ, as their distance is the divisor.
    const double t = std::clamp((controllerValue - begin) / (end - begin), 0.0, 1.0);
    // The ends skip the curve, so a finished animation rests exactly on its end value.
    if (t == 0.0 || t == 1.0) return t;
    return curve.valueForProgress(t);
}

int ScreenEntranceAnimations::durationOf(SetUp setUp) {
    switch (setUp) {
    case SetUp::entranceShort:
    case SetUp::entranceShortFadeSlide: return 500;
    case SetUp::entranceLong: return 800;
    case SetUp::stepSlide: return 600;
    case SetUp::guidePulse: return 1200;
    }
    // Reached only by a value that is none of the enumerators.
    return 500;
}

ScreenEntranceAnimations* ScreenEntranceAnimations::setUp(SetUp setUp, QWidget* screen) {
    auto* animations = new ScreenEntranceAnimations(setUp, screen);
    switch (setUp) {
    case SetUp::entranceShort:
    case SetUp::entranceShortFadeSlide:
    case SetUp::entranceLong: animations->run(); break;
    case SetUp::stepSlide:
    case SetUp::guidePulse: break;
    }
    return animations;
}

ScreenEntranceAnimations::ScreenEntranceAnimations(SetUp setUp, QWidget* screen)
    : QObject(screen), setUp_(setUp), controller_(new QVariantAnimation(this)) {
    controller_->setStartValue(0.0);
    controller_->setEndValue(1.0);
    controller_->setDuration(durationOf(setUp));
    controller_->setEasingCurve(QEasingCurve::Linear);
    connect(controller_, &QVariantAnimation::valueChanged, this, &ScreenEntranceAnimations::ticked);
    // Forward and back without end: turn round at each end.
    connect(controller_, &QVariantAnimation::finished, this, [this] {
        // The callback is moved out of the member before it is called, so it can store a new one
        // through runBack() without that being wiped afterwards.
        if (controller_->direction() == QAbstractAnimation::Backward && afterBack_) return std::exchange(afterBack_, {})();
        if (!repeating_) return;
        controller_->setDirection(controller_->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                         : QAbstractAnimation::Forward);
        controller_->start();
    });

    switch (setUp) {
    case SetUp::entranceShort: break;
    // Of the 500 ms, the fade takes the first 300 and the slide runs from 100 to 400.
    case SetUp::entranceShortFadeSlide:
        fade_ = DerivedAnimation<double>{0.0, 1.0, {0.0, 0.6, Curves::easeOut()}};
        slide_ = DerivedAnimation<QPointF>{QPointF(0, 0.2), QPointF(0, 0), {0.2, 0.8, Curves::easeOutCubic()}};
        break;
    case SetUp::entranceLong: fade_ = DerivedAnimation<double>{0.0, 1.0, {0.0, 0.6, Curves::easeOut()}}; break;
    case SetUp::stepSlide:
        progress_ = DerivedAnimation<double>{0.0, 1.0, {0.0, 1.0, Curves::easeOut()}};
        slide_ = DerivedAnimation<QPointF>{QPointF(1, 0), QPointF(0, 0), {0.0, 1.0, Curves::easeOutCubic()}};
        break;
    case SetUp::guidePulse: pulse_ = DerivedAnimation<double>{0.0, 1.0, {0.0, 1.0, Curves::easeInOut()}}; break;
    }
}

// Reads elapsed time rather than the animated value, so the position stays linear and only the
// intervals' curves shape it. A zero duration counts as finished.
double ScreenEntranceAnimations::value() const {
    const int duration = controller_->duration();
    return duration > 0 ? std::clamp(static_cast<double>(controller_->currentTime()) / duration, 0.0, 1.0) : 1.0;
}

double ScreenEntranceAnimations::opacity() const { return fade_ ? fade_->valueAt(value()) : 1.0; }

QPointF ScreenEntranceAnimations::slideOffset() const { return slide_ ? slide_->valueAt(value()) : QPointF(); }

double ScreenEntranceAnimations::progressValue() const { return progress_ ? progress_->valueAt(value()) : 0.0; }

double ScreenEntranceAnimations::pulseValue() const { return pulse_ ? pulse_->valueAt(value()) : 0.0; }

void ScreenEntranceAnimations::run() {
    // Cleared before the controller is touched, so no signal from the calls below can reach an old
    // callback or turn the run round.
    repeating_ = false;
    afterBack_ = nullptr;
    controller_->stop();
    controller_->setDirection(QAbstractAnimation::Forward);
    controller_->setCurrentTime(0);
    controller_->start();
}

void ScreenEntranceAnimations::runBack(std::function<void()> done) {
    repeating_ = false;
    afterBack_ = std::move(done);
    const bool running = controller_->state() == QAbstractAnimation::Running;
    // Already at rest at 0, there is no backward run whose end could call the callback, so it is
    // called here.
    if (!running && value() <= 0.0) return std::exchange(afterBack_, {})();
    controller_->setDirection(QAbstractAnimation::Backward);
    // From a rest at the end a stopped controller starts back from there.
    if (!running) controller_->start();
}

void ScreenEntranceAnimations::repeatPulse() {
    // A second request must not throw a pulse in progress back to 0.
    if (repeating_) return;
    repeating_ = true;
    // A paused pulse goes on from its position in the direction it had.
    if (controller_->state() == QAbstractAnimation::Paused) {
        controller_->resume();
        return;
    }
    controller_->setDirection(QAbstractAnimation::Forward);
    controller_->start();
}

void ScreenEntranceAnimations::stopPulse() {
    repeating_ = false;
    // Pausing keeps time and direction for repeatPulse(); a stopped controller would start over.
    controller_->pause();
}

}  // namespace nimbara
