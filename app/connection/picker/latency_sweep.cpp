/*
 * Folds probe results into a count and a minimum, and maps that state to the badge's look, colour
 * and text.
 */
#include "app/connection/picker/latency_sweep.h"

namespace nimbara {

void LatencySweep::record(std::optional<int> latencyMs) {
    ++done;
    if (latencyMs && (!best || *latencyMs < *best)) best = latencyMs;
}

LatencySweep::Look LatencySweep::look(const std::optional<LatencySweep>& sweep) {
    if (!sweep) return Look::spinner;
    // With a total of 3, two failures still show the spinner and the third gives unreachable; a
    // total of 0 is unreachable at once.
    if (!sweep->best) return sweep->done < sweep->total ? Look::spinner : Look::unreachable;
    return *sweep->best > 2000 ? Look::slow : Look::fast;
}

QString LatencySweep::badgeText(int bestMs) { return QStringLiteral("%1 ms").arg(bestMs); }

QColor LatencySweep::lookColour(Look look) {
    switch (look) {
    case Look::unreachable:
    case Look::slow: return QColor::fromRgb(0xF44336);
    case Look::fast: return QColor::fromRgb(0x4CAF50);
    case Look::spinner: break;
    }
    return QColor::fromRgb(0x9E9E9E);
}

}  // namespace nimbara
