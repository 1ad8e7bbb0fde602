/*
 * Splits a tall area into short strips and calls back for them from top to bottom, on the caller's
 * thread.
 */
#include "app/shell/ui/painters/row_bands.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace nimbara {

namespace {
// Qt splits a run of 96 rows or more into parts of about 64.
constexpr double kDeviceRowsPerBand = 64;
}  // namespace

void forEachRowBand(const QPainter& painter, const QRectF& area, const std::function<void(const QRectF& band)>& draw) {
    if (area.isEmpty()) return;
    const double ratio = painter.device() ? std::max(1.0, painter.device()->devicePixelRatioF()) : 1.0;
    // Converts device rows to painter rows, rounding down: at ratio 1.5 a band is 42 rows, or 63
    // device rows.
    const double rows = std::max(1.0, std::floor(kDeviceRowsPerBand / ratio));
    const double bottom = area.bottom();
    for (double top = std::floor(area.top()); top < bottom; top += rows) {
        // A fractional top edge shortens the first band, so later ones start on whole rows.
        const double from = std::max(top, area.top());
        draw(QRectF(area.left(), from, area.width(), std::min(top + rows, bottom) - from));
    }
}

void drawImageInRowBands(QPainter& painter, const QRectF& target, const QImage& image) {
    forEachRowBand(painter, target, [&](const QRectF& band) {
        // The full target is drawn each time, so the image's scaling is the same in every band.
        painter.setClipRect(band);
        painter.drawImage(target, image);
    });
    painter.setClipping(false);
}

}  // namespace nimbara
