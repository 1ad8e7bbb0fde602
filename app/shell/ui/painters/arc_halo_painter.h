#pragma once

#include "app/shell/ui/painters/custom_painter.h"
#include "app/shell/ui/motion/view_animation.h"

#include <QColor>
#include <QPointer>

#include <vector>

namespace nimbara {

// A ring of sixteen short coloured arcs that turns with `phase` (an animation of a
// double, one turn per unit).
class ArcHaloPainter : public CustomPainter {
public:
    struct Arc {
        QColor color;       // palette colour with the arc's opacity as alpha
        double startAngle;  // radians, clockwise from 3 o'clock
        double sweepAngle;  // radians
    };

    explicit ArcHaloPainter(const ViewAnimation* phase) : phase_(phase) {}

    // The sixteen arcs for phase value t.
    static std::vector<Arc> arcs(double t);
    double phaseValue() const;

    void paint(QPainter& painter, const QSizeF& size) const override;
    bool shouldRepaint(const CustomPainter&) const override { return true; }
    const ViewAnimation* repaintSource() const override { return phase_; }

private:
    QPointer<const ViewAnimation> phase_;
};

}  // namespace nimbara
