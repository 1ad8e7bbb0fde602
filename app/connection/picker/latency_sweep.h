#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace nimbara {

// Progress and best result of one latency sweep over the service's servers.
struct LatencySweep {
    int total = 0;
    int done = 0;
    std::optional<int> best;  // milliseconds

    // One result: a latency, or none for a failed probe.
    void record(std::optional<int> latencyMs);

    enum class Look { spinner, unreachable, slow, fast };
    // What the badge shows for a sweep (none: no sweep yet).
    static Look look(const std::optional<LatencySweep>& sweep);
    // The badge's text: the best latency in milliseconds, as measured.
    static QString badgeText(int bestMs);
    static QColor lookColour(Look look);
};

}  // namespace nimbara
