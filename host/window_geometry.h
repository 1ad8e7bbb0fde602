#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace nimbara {

// The window's size rules: content covers a third of the screen's area with the
// golden-ratio aspect, never below a quarter-screen minimum.
namespace window_geometry {

inline constexpr double kPhi = 1.61803398875;  // this exact double, not the longer one
inline constexpr double kFloorWidth = 720.0;
inline constexpr double kFloorHeight = 444.98447189989537;  // 720 / kPhi
inline constexpr double kNoScreenWidth = 460.0;
inline constexpr double kNoScreenHeight = 830.0;

struct ScreenFrames {
    QRectF full;
    QRectF visible;  // without panels and bars
};

// Rounds each side to the nearest whole number, halves away from zero.
QSizeF roundedSize(double w, double h);

QSizeF quarterScreenContentMinSize(const std::optional<ScreenFrames>& screen);

struct Placement {
    QSizeF contentSize;
    std::optional<QSizeF> minimumSize;  // none without a screen
    bool constrained = false;           // aspect ratio kept, zoom button off
    std::optional<QPointF> origin;      // top-left of the content; none leaves the window where it is
};

Placement initialPlacement(const std::optional<ScreenFrames>& screen);

}  // namespace window_geometry
}  // namespace nimbara
