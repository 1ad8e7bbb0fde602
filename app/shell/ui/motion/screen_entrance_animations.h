#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>

class QVariantAnimation;
class QWidget;

namespace nimbara {

// A part [begin, end] of a controller's run, mapped through a curve: 0 before
// begin, 1 after end.
struct AnimationInterval {
    double begin = 0;
    double end = 1;
    QEasingCurve curve{QEasingCurve::Linear};

    double transform(double controllerValue) const;
};

// A value a view reads: from `begin` to `end` as the interval goes from 0 to 1.
template <typename V>
struct DerivedAnimation {
    V begin{};
    V end{};
    AnimationInterval interval;

    V valueAt(double controllerValue) const { return begin + (end - begin) * interval.transform(controllerValue); }
};

// The shared animation set-ups of the screens: a controller running from 0 to 1
// over the set-up's duration (linear), and the animations derived from it. The
// controller belongs to the screen and goes away with it; an entrance runs once
// per insertion.
class ScreenEntranceAnimations : public QObject {
    Q_OBJECT
public:
    enum class SetUp {
        entranceShort,           // 500 ms, started at insertion
        entranceShortFadeSlide,  // 500 ms: fade over 0-0.6 (ease-out), slide (0, 0.2) to 0 over 0.2-0.8 (ease-out-cubic)
        entranceLong,            // 800 ms: fade over 0-0.6 (ease-out)
        stepSlide,               // 600 ms: progress (ease-out), slide (1, 0) to 0 (ease-out-cubic); run on a step change
        guidePulse,              // 1200 ms: pulse (ease-in-out), forward and back without end once asked
    };

    // Creates `setUp` for `screen` (which owns it) and starts the entrances.
    static ScreenEntranceAnimations* setUp(SetUp setUp, QWidget* screen);

    static int durationOf(SetUp setUp);

    SetUp which() const { return setUp_; }
    QVariantAnimation* controller() const { return controller_; }
    // Where the controller stands, 0 to 1.
    double value() const;

    // The animations this set-up keeps (absent ones stay empty).
    const std::optional<DerivedAnimation<double>>& fade() const { return fade_; }
    const std::optional<DerivedAnimation<QPointF>>& slide() const { return slide_; }
    const std::optional<DerivedAnimation<double>>& progress() const { return progress_; }
    const std::optional<DerivedAnimation<double>>& pulse() const { return pulse_; }

    // Current values for the view: opacity (1 without a fade), slide offset in units
    // of the child's size ((0, 0) without a slide), progress and pulse (0 without).
    double opacity() const;
    QPointF slideOffset() const;
    double progressValue() const;
    double pulseValue() const;

    // Runs the controller forward from 0 (a step change).
    void run();
    // Runs the controller back to 0 from where it stands (a step that is left), then
    // calls `done`; at once when it stands at 0. A run() meanwhile drops `done`.
    void runBack(std::function<void()> done);
    // Runs the controller forward and back without end (the login guide).
    void repeatPulse();
    // Stops a running pulse where it stands; repeatPulse() starts it again.
    void stopPulse();
    bool isRepeating() const { return repeating_; }

signals:
    // The controller moved: views read the values again.
    void ticked();

private:
    ScreenEntranceAnimations(SetUp setUp, QWidget* screen);

    SetUp setUp_;
    QVariantAnimation* controller_;
    std::optional<DerivedAnimation<double>> fade_;
    std::optional<DerivedAnimation<QPointF>> slide_;
    std::optional<DerivedAnimation<double>> progress_;
    std::optional<DerivedAnimation<double>> pulse_;
    bool repeating_ = false;
    std::function<void()> afterBack_;
};

}  // namespace nimbara
