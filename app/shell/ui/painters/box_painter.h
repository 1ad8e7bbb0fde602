#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace nimbara {

// The rounded boxes, borders and soft shadows the shared views draw.
class BoxPainter {
public:
    // Fills `rect` with corners of `radius` and draws a `borderWidth` border inside it
    // (no border when the colour is invalid or transparent).
    static void box(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                    const QColor& border = {}, double borderWidth = 1.0);
    // Same, with only the two top corners rounded.
    static void topRoundedBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill);
    // A blurred shadow of a rounded box: `color` at its own alpha, spread over `blur`,
    // moved down by `offsetY`. Drawn where the painter may paint (clipped to the widget).
    static void shadow(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double blur,
                       double offsetY);
};

}  // namespace nimbara
