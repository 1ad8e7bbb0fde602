#pragma once

#include "platform/seams/time_source.h"

#include <QEasingCurve>
#include <QObject>

namespace nimbara {

// A value animated from `from` to `to` over a duration, ticked by the app's time
// source (so tests drive it with the manual clock). Views use it for their
// transitions; painters read it as their phase.
class ViewAnimation : public QObject {
    Q_OBJECT
public:
    explicit ViewAnimation(qint64 durationMs, QObject* parent = nullptr);

    void setDuration(qint64 ms) { duration_ = ms; }
    qint64 duration() const { return duration_; }
    void setCurve(const QEasingCurve& curve) { curve_ = curve; }

    // Runs from the current value to `to` (restarting any run in progress).
    void animateTo(double to);
    // Runs from `from` to `to`, again and again until stop().
    void repeat(double from = 0, double to = 1);
    void stop();
    // Jumps to `v` without animating (stops a run).
    void setValue(double v);

    double value() const { return value_; }
    bool isRunning() const { return ticker_.isActive(); }
    // Running by repeat(): it has no end to wait for.
    bool isRepeating() const { return repeating_ && isRunning(); }

signals:
    void valueChanged(double value);
    void finished();

private:
    void start(double from, double to, bool repeating);
    void tick();

    qint64 duration_;
    QEasingCurve curve_{QEasingCurve::Linear};
    double value_ = 0;
    double from_ = 0;
    double to_ = 0;
    bool repeating_ = false;
    qint64 startedAt_ = 0;
    Timer ticker_;
};

}  // namespace nimbara
