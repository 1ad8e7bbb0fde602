/*
 * Traces one closed outline clockwise from the top edge; each corner is a quadratic curve with the
 * box's own corner as control point, so it bulges towards that corner and meets both sides
 * smoothly.
 */
#include "app/shop/screen/card_shape.h"

namespace nimbara {

QPainterPath cardShape(const QRectF& box, double big, double small) {
    QPainterPath path;
    path.moveTo(box.left() + big, box.top());
    path.lineTo(box.right() - small, box.top());
    path.quadTo(box.right(), box.top(), box.right(), box.top() + small);
    path.lineTo(box.right(), box.bottom() - big);
    path.quadTo(box.right(), box.bottom(), box.right() - big, box.bottom());
    path.lineTo(box.left() + small, box.bottom());
    path.quadTo(box.left(), box.bottom(), box.left(), box.bottom() - small);
    path.lineTo(box.left(), box.top() + big);
    path.quadTo(box.left(), box.top(), box.left() + big, box.top());
    return path;
}

}  // namespace nimbara
