#pragma once

#include "app/shell/ui/motion/view_animation.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace nimbara {

// The entrance of a list's items one after another: item i fades in and rises by
// `rise` pixels over its own stretch of one controller run, i * 0.08 to that plus
// 0.3 (ease-out cubic). Items attached after the run ended appear at once. The items
// are drawn through a graphics effect only while the run lasts.
class StaggeredEntrance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDurationMs = 1200;

    explicit StaggeredEntrance(double rise, QObject* parent = nullptr);
    ~StaggeredEntrance() override;

    // Runs the controller from the start.
    void start();
    bool hasEnded() const { return ended_; }
    // Draws `item`, the list's item number `index`, at its point of the entrance.
    void attach(QWidget* item, int index);

    // Where item `index` stands (0 hidden and low, 1 in place) when the controller
    // stands at `t` (0 to 1).
    static double itemValue(int index, double t);
    double riseAt(double value) const { return rise_ * (1.0 - value); }
    double controllerValue() const { return controller_.value(); }

private:
    void repaintItems();
    void end();

    double rise_;
    ViewAnimation controller_;
    bool ended_ = false;
    std::vector<QPointer<QWidget>> items_;
};

}  // namespace nimbara
