/*
 * Paints a corner-to-corner gradient tinted by the accent, then thin translucent circles over it.
 * The dark flag picks the gradient's colours and the strength of the rings, and shouldRepaint
 * compares that flag and the accent.
 */
#include "app/shell/ui/painters/ring_backdrop_painter.h"

#include "app/shell/ui/painters/row_bands.h"
#include "app/shell/ui/theme/app_theme.h"

#include <QLinearGradient>
#include <QPainter>

namespace nimbara {

void RingBackdropPainter::paint(QPainter& painter, const QSizeF& size) const {
    const QRectF rect(QPointF(0, 0), size);
    // Anchored to the whole canvas rather than to a band, so the gradient runs on without a seam
    // from band to band.
    QLinearGradient wash(rect.topLeft(), rect.bottomRight());
    if (darkMode_) {
        wash.setColorAt(0, QColor(0x07, 0x1B, 0x25));
        wash.setColorAt(1, AppTheme::blend(QColor(0x09, 0x16, 0x1C), accent_, 0.16));
    } else {
        wash.setColorAt(0, QColor(0xFF, 0xFE, 0xFB));
        wash.setColorAt(1, AppTheme::blend(Qt::white, accent_, 0.12));
    }
    // In bands of rows: the whole fill would start Qt's painting threads.
    forEachRowBand(painter, rect, [&](const QRectF& band) { painter.fillRect(band, wash); });

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppTheme::withOpacity(accent_, darkMode_ ? 0.13 : 0.10), 1.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // On an 800 by 500 canvas this is (200, 210). The radii do not scale, so smaller canvases cut
    // off more of the rings.
    const QPointF centre(size.width() * 0.25, size.height() * 0.42);
    for (double r : {90.0, 150.0, 210.0, 270.0, 330.0}) painter.drawEllipse(centre, r, r);
    painter.restore();
}

bool RingBackdropPainter::shouldRepaint(const CustomPainter& previous) const {
    const auto* old = dynamic_cast<const RingBackdropPainter*>(&previous);
    return !old || old->darkMode_ != darkMode_ || old->accent_ != accent_;
}

}  // namespace nimbara
