#pragma once

#include <QColor>
#include <QString>

#include <array>

namespace nimbara {

// What the connect button draws, in this order.
enum class NimbaraConnectionVisualState { disconnected, connecting, connected, disconnecting };

struct ConnectionVisualColours {
    std::array<QColor, 3> gradient;  // top-left to bottom-right
    QColor accent;
};

// From the tunnel status (any case) and whether a start or stop is under way.
NimbaraConnectionVisualState visualStateFor(const QString& status, bool busy);
QString visualStateName(NimbaraConnectionVisualState state);
ConnectionVisualColours visualColours(NimbaraConnectionVisualState state);
// "assets/nimbara/pose_<state>.png".
QString poseAsset(NimbaraConnectionVisualState state);
// Width to decode the pose at; 0 decodes at full size.
int poseDecodeWidth(double maxWidth, double maxHeight, double devicePixelRatio, NimbaraConnectionVisualState state);
// The button's diameter in the space it gets; an unbounded side is passed as a
// negative value.
double connectButtonDiameter(double availableWidth, double availableHeight, double windowWidth);
// The pulse runs while the state changes.
bool pulseRuns(NimbaraConnectionVisualState state);

}  // namespace nimbara
