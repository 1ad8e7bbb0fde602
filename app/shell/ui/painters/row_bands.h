#pragma once

#include <QRectF>

#include <functional>

class QImage;
class QPainter;

namespace nimbara {

// Qt's raster engine hands a fill or an image draw over about a hundred rows of device
// pixels to a thread pool of one thread per core, started on first use. For what is
// painted once, as at start-up, starting those threads costs more than they save.
// Calls `draw` for consecutive bands of whole rows, in the painter's coordinates, that
// together cover `area`, each few enough device rows to stay on the painting thread.
void forEachRowBand(const QPainter& painter, const QRectF& area, const std::function<void(const QRectF& band)>& draw);
// `image` drawn into `target` so, band by band (clipped to each; the painter's clip is
// left off afterwards).
void drawImageInRowBands(QPainter& painter, const QRectF& target, const QImage& image);

}  // namespace nimbara
