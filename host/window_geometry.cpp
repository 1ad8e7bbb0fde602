/*
 * Computes the content size and position of a window from the screen's frames. initialPlacement
 * starts from a third of the full screen area and raises that to the minimum of
 * quarterScreenContentMinSize, which looks at the visible area alone.
 */
#include "host/window_geometry.h"

#include <cmath>

namespace nimbara::window_geometry {

QSizeF roundedSize(double w, double h) { return {std::round(w), std::round(h)}; }

QSizeF quarterScreenContentMinSize(const std::optional<ScreenFrames>& screen) {
    if (!screen || screen->visible.width() <= 0 || screen->visible.height() <= 0)
        return roundedSize(kFloorWidth, kFloorHeight);
    const double vw = screen->visible.width();
    const double vh = screen->visible.height();
    // A visible area of 1920 x 1040 gives max(960, 841.4) = 960, and so 960 x 593.
    const double a = std::max(vw / 2, vh / 2 * kPhi);
    double w = a <= kFloorWidth ? kFloorWidth : a;
    if (vw < w) w = vw;
    double h = w / kPhi;
    if (vh < h) {
        h = vh;
        w = h * kPhi;
    }
    return roundedSize(w, h);
}

Placement initialPlacement(const std::optional<ScreenFrames>& screen) {
    Placement p;
    if (!screen) {
        p.contentSize = QSizeF(kNoScreenWidth, kNoScreenHeight);
        return p;
    }
    const double W = screen->full.width();
    const double H = screen->full.height();
    // From w * h = W * H / 3 and w = h * kPhi: 1920 x 1080 gives h = 653.6 and w = 1057.5, rounded
    // to 1058 x 654.
    double h = std::sqrt(W * H / 3 / kPhi);
    double w = h * kPhi;
    if (w < kFloorWidth) {
        w = kFloorWidth;
        h = kFloorHeight;
    }
    const QSizeF minimum = quarterScreenContentMinSize(screen);
    if (w < minimum.width()) {
        w = minimum.width();
        h = minimum.width() / kPhi;
    }
    p.contentSize = roundedSize(w, h);
    p.minimumSize = minimum;
    p.constrained = true;
    const QPointF centre = screen->visible.center();
    p.origin = QPointF(centre.x() - p.contentSize.width() / 2, centre.y() - p.contentSize.height() / 2);
    return p;
}

}  // namespace nimbara::window_geometry
