/*
 * Paints the rounded shapes views are built from: filled and outlined boxes, boxes rounded only at
 * the top, and soft shadows. Each function works on the caller's painter and restores its state
 * before returning.
 */
#include "app/shell/ui/painters/box_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace nimbara {

void BoxPainter::box(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& border,
                     double borderWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (fill.isValid() && fill.alpha() > 0) {
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, radius, radius);
    }
    if (border.isValid() && border.alpha() > 0 && borderWidth > 0) {
        // A pen straddles its path, so the path moves in by half the width to keep the border
        // inside the box. With width 2 and radius 8, the path is inset by 1 with radius 7, and the
        // outer edge of the stroke keeps radius 8.
        const double half = borderWidth / 2;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(border, borderWidth));
        const QRectF inner = rect.adjusted(half, half, -half, -half);
        const double r = std::max(0.0, radius - half);
        painter.drawRoundedRect(inner, r, r);
    }
    painter.restore();
}

void BoxPainter::topRoundedBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill) {
    QPainterPath path;
    // Limited to half the shorter side so the corners cannot overlap: radius 8 in a box 10 high
    // becomes 5.
    const double r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + r);
    // Negative sweeps run clockwise in Qt: this corner goes from the left edge to the top, the
    // next from the top to the right edge.
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(rect.right() - r, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, fill);
    painter.restore();
}

void BoxPainter::shadow(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double blur,
                        double offsetY) {
    if (!color.isValid() || color.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Concentric rings whose alpha follows a falloff: close enough to a Gaussian blur at
    // the low opacities the views use, and cheap.
    const int steps = std::max(4, static_cast<int>(std::ceil(blur / 2)));
    const QRectF base = rect.translated(0, offsetY);
    const double total = color.alphaF();
    // Largest and faintest first. For blur 10 and alpha 0.2 there are 5 filled shapes, from 5
    // units out at alpha 0.0128 to 1 unit out at 0.064; stacked, they reach about 0.18 over the
    // box itself.
    for (int i = steps; i >= 1; --i) {
        const double grow = blur / 2 * (static_cast<double>(i) / steps);
        QColor c = color;
        c.setAlphaF(static_cast<float>(total / steps * 1.6 * (1.0 - static_cast<double>(i - 1) / steps)));
        painter.setBrush(c);
        const QRectF r = base.adjusted(-grow, -grow, grow, grow);
        painter.drawRoundedRect(r, radius + grow, radius + grow);
    }
    painter.restore();
}

}  // namespace nimbara
