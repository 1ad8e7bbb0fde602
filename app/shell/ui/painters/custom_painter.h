#pragma once

#include <QSizeF>

class QPainter;

namespace nimbara {

class ViewAnimation;

// A painter of a decorative background: paints into the whole canvas (origin 0,0,
// `size`) and says whether replacing `previous` with it needs a repaint.
class CustomPainter {
public:
    virtual ~CustomPainter() = default;
    virtual void paint(QPainter& painter, const QSizeF& size) const = 0;
    virtual bool shouldRepaint(const CustomPainter& previous) const = 0;
    // The animation whose every tick also asks for a repaint, or none.
    virtual const ViewAnimation* repaintSource() const { return nullptr; }
};

}  // namespace nimbara
