#pragma once

#include <QPainterPath>
#include <QRectF>

namespace nimbara {

// The shop cards' shape: top-left and bottom-right corners round at `big`, the
// other two at `small`.
QPainterPath cardShape(const QRectF& box, double big, double small);

}  // namespace nimbara
