#pragma once

#include <QEasingCurve>
#include <QPointF>

namespace nimbara {

// A cubic curve from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2).
inline QEasingCurve cubicCurve(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// The curves the screens' animations share.
namespace Curves {
inline QEasingCurve ease() { return cubicCurve(0.25, 0.1, 0.25, 1); }
inline QEasingCurve easeOut() { return cubicCurve(0, 0, 0.58, 1); }
inline QEasingCurve easeOutCubic() { return cubicCurve(0.215, 0.61, 0.355, 1); }
inline QEasingCurve easeInOut() { return cubicCurve(0.42, 0, 0.58, 1); }
}  // namespace Curves

}  // namespace nimbara
