/*
 * Fills the canvas with one of two flat colours chosen by the dark flag; a replacement needs a
 * repaint when that flag or the painter's type differs.
 */
#include "app/shell/ui/painters/connection_scene_painter.h"

#include <QPainter>

namespace nimbara {

void ConnectionScenePainter::paint(QPainter& painter, const QSizeF& size) const {
    painter.fillRect(QRectF(QPointF(0, 0), size), darkMode_ ? QColor(0x4A, 0x29, 0x39) : QColor(0xF7, 0xDB, 0xE6));
}

bool ConnectionScenePainter::shouldRepaint(const CustomPainter& previous) const {
    const auto* old = dynamic_cast<const ConnectionScenePainter*>(&previous);
    return !old || old->darkMode_ != darkMode_;
}

}  // namespace nimbara
