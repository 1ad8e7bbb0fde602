/*
 * Draws a turning ring of short arcs whose opacity pulses in sequence. paint() reads the phase,
 * has arcs() compute colours and angles for it, and strokes each arc on a circle centred in the
 * given size. If the phase animation is gone, the ring is drawn at phase 0.
 */
#include "app/shell/ui/painters/arc_halo_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>

namespace nimbara {

namespace {

constexpr double kPi = 3.14159;  // the turn is defined with this value, not M_PI
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

const std::array<QColor, 6>& palette() {
    static const std::array<QColor, 6> colours = {
        QColor(0x6F, 0x17, 0x40), QColor(0x9D, 0x1F, 0x55), QColor(0xE8, 0x3E, 0x7C),
        QColor(0xFF, 0x9F, 0xC5), QColor(0x79, 0xD7, 0xCC), QColor(0xA7, 0xE8, 0xDE),
    };
    return colours;
}

}  // namespace

std::vector<ArcHaloPainter::Arc> ArcHaloPainter::arcs(double t) {
    std::vector<Arc> out;
    out.reserve(16);
    for (int j = 0; j < 16; ++j) {
        const double x = j / 16.0 + t;
        // The fraction runs from 0 up to 1 and wraps: arc 4 at t = 0.9 gives 1.15, so 0.15 and an
        // opacity of 0.745.
        const double f = x - std::floor(x);
        QColor c = palette()[static_cast<size_t>(j % 6)];
        c.setAlphaF(static_cast<float>(0.7 + 0.3 * f));
        // Arcs start 0.39 apart and cover 0.15, leaving gaps of 0.24 radians.
        out.push_back({c, j * 0.39 + t * 2 * kPi, 0.15});
    }
    return out;
}

double ArcHaloPainter::phaseValue() const {
    return phase_ ? phase_->value() : 0;
}

void ArcHaloPainter::paint(QPainter& painter, const QSizeF& size) const {
    const QPointF centre(size.width() / 2, size.height() / 2);
    // The width alone sets the diameter; 4 units stay free on either side for the pen's outer
    // half.
    const double side = size.width() - 8;
    const QRectF square(centre.x() - side / 2, centre.y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const Arc& arc : arcs(phaseValue())) {
        // Qt counts degrees counter-clockwise; the arcs turn clockwise on screen.
        QPainterPath path;
        // Without this move, arcTo() would first draw a line from the path's origin to the arc.
        path.arcMoveTo(square, -arc.startAngle * kRadToDeg);
        path.arcTo(square, -arc.startAngle * kRadToDeg, -arc.sweepAngle * kRadToDeg);
        QPen pen(arc.color, 2.5, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawPath(path);
    }
    painter.restore();
}

}  // namespace nimbara
