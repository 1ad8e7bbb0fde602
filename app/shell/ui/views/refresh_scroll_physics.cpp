/*
 * Halves wheel steps that move a scroll area's content away from the end it rests at, and decides
 * whether a fling starts. An event filter on the viewport turns vertical wheel events into
 * offsets, passes them through applyPhysicsToUserOffset and moves the scroll bar itself when the
 * offset was changed; otherwise the scroll area handles the event as usual.
 */
#include "app/shell/ui/views/refresh_scroll_physics.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace nimbara {

namespace {

// Hands the viewport's wheel steps through the physics.
class WheelThroughPhysics : public QObject {
public:
    WheelThroughPhysics(RefreshScrollPhysics physics, QAbstractScrollArea* area)
        : QObject(area), physics_(std::move(physics)), area_(area) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || watched != area_->viewport()) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->angleDelta().y() == 0 && wheel->pixelDelta().y() == 0) return false;
        QScrollBar* bar = area_->verticalScrollBar();
        // Positive toward the start, as a drag hands it over.
        const double offset = !wheel->pixelDelta().isNull()
                                  ? wheel->pixelDelta().y()
                                  : wheel->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * bar->singleStep();
        const ScrollMetrics position{static_cast<double>(bar->value()), static_cast<double>(bar->minimum()),
                                     static_cast<double>(bar->maximum())};
        const double applied = physics_.applyPhysicsToUserOffset(position, offset);
        if (applied == offset) return false;  // the scroll area's own step
        // With 3 scroll lines and a single step of 20, one notch down at the top gives -60, halved
        // to -30, so the bar goes from 0 to 30.
        bar->setValue(static_cast<int>(std::lround(position.pixels - applied)));
        return true;
    }

private:
    RefreshScrollPhysics physics_;
    QAbstractScrollArea* area_;
};

}  // namespace

double RefreshScrollPhysics::applyPhysicsToUserOffset(const ScrollMetrics& position, double offset) const {
    const bool leavingStart = offset < 0 && position.pixels <= position.minScrollExtent;
    const bool leavingEnd = offset > 0 && position.pixels >= position.maxScrollExtent;
    return leavingStart || leavingEnd ? offset / 2 : offset;
}

std::optional<ClampingFling> RefreshScrollPhysics::createBallisticSimulation(const ScrollMetrics& position,
                                                                             double velocity) const {
    // A parent's answer is final, even nullopt; the checks below apply only without one.
    if (parent_) return parent_(position, velocity);
    if (std::abs(velocity) < kFlingTolerance) return std::nullopt;
    // Velocity has the opposite sign to a user offset: negative runs toward the start.
    if (velocity < 0 && position.pixels <= position.minScrollExtent) return std::nullopt;
    if (velocity > 0 && position.pixels >= position.maxScrollExtent) return std::nullopt;
    return ClampingFling{position.pixels, velocity, position.minScrollExtent, position.maxScrollExtent};
}

void RefreshScrollPhysics::install(QAbstractScrollArea* area) const {
    // The filter holds its own copy of the physics and is a child of the area, so this object need
    // not outlive the call.
    area->viewport()->installEventFilter(new WheelThroughPhysics(*this, area));
}

}  // namespace nimbara
