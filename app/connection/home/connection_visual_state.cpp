/*
 * Maps the tunnel status to one of four looks and gives the colours, picture and sizes for each.
 * The functions keep no state, so the same input always gives the same answer.
 */
#include "app/connection/home/connection_visual_state.h"

#include <algorithm>
#include <cmath>

namespace nimbara {

// STARTING and STOPPING decide alone. Otherwise `busy` tells which way things are going: busy
// while started means a stop, and busy with another status, an empty one included, means a start.
NimbaraConnectionVisualState visualStateFor(const QString& status, bool busy) {
    const QString s = status.toUpper();
    if (s == QLatin1String("STARTING")) return NimbaraConnectionVisualState::connecting;
    if (s == QLatin1String("STOPPING")) return NimbaraConnectionVisualState::disconnecting;
    if (s == QLatin1String("STARTED"))
        return busy ? NimbaraConnectionVisualState::disconnecting : NimbaraConnectionVisualState::connected;
    return busy ? NimbaraConnectionVisualState::connecting : NimbaraConnectionVisualState::disconnected;
}

QString visualStateName(NimbaraConnectionVisualState state) {
    switch (state) {
    case NimbaraConnectionVisualState::disconnected: return QStringLiteral("disconnected");
    case NimbaraConnectionVisualState::connecting: return QStringLiteral("connecting");
    case NimbaraConnectionVisualState::connected: return QStringLiteral("connected");
    case NimbaraConnectionVisualState::disconnecting: return QStringLiteral("disconnecting");
    }
    return {};
}

ConnectionVisualColours visualColours(NimbaraConnectionVisualState state) {
    // fromRgb() ignores the alpha byte, so these six-digit values come out opaque.
    const auto c = [](QRgb rgb) { return QColor::fromRgb(rgb); };
    switch (state) {
    case NimbaraConnectionVisualState::disconnected: return {{c(0xFFC9DC), c(0xD62C68), c(0x9D1F55)}, c(0x9D1F55)};
    case NimbaraConnectionVisualState::connecting: return {{c(0xFFB15C), c(0xFF9FC5), c(0xD62C68)}, c(0xFF9FC5)};
    case NimbaraConnectionVisualState::connected: return {{c(0x92E0A6), c(0x4FBE73), c(0xD62C68)}, c(0x4FBE73)};
    case NimbaraConnectionVisualState::disconnecting: return {{c(0xFFC2D7), c(0xD62C68), c(0x9D1F55)}, c(0x9D1F55)};
    }
    return {};
}

QString poseAsset(NimbaraConnectionVisualState state) {
    return QStringLiteral("assets/nimbara/pose_%1.png").arg(visualStateName(state));
}

int poseDecodeWidth(double maxWidth, double maxHeight, double devicePixelRatio, NimbaraConnectionVisualState state) {
    const double side = std::max(maxWidth, maxHeight);
    // Not a usable size, so no limit is given.
    if (!std::isfinite(side) || side <= 0) return 0;
    const auto pixels = static_cast<long long>(std::ceil(side * devicePixelRatio));
    // Rounds up to a multiple of 128, so small size changes keep the same width: 235 at a ratio of
    // 1.5 is 353 pixels and gives 384.
    const long long rounded = (pixels + 127) / 128 * 128;
    const long long cap = state == NimbaraConnectionVisualState::disconnected ? 1254 : 1536;
    // The cap comes after the rounding, so the result need not be a multiple of 128: 1200 pixels
    // round to 1280 and give 1254 when disconnected.
    return static_cast<int>(std::min(rounded, cap));
}

double connectButtonDiameter(double availableWidth, double availableHeight, double windowWidth) {
    // With both sides unbounded and a window 320 wide, this is min(320, 350, 350) = 320.
    const double width = availableWidth < 0 ? windowWidth : availableWidth;
    const double height = availableHeight < 0 ? 350.0 : availableHeight;
    return std::min({width, height, 350.0});
}

bool pulseRuns(NimbaraConnectionVisualState state) {
    return state == NimbaraConnectionVisualState::connecting || state == NimbaraConnectionVisualState::disconnecting;
}

}  // namespace nimbara
