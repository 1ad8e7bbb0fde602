#pragma once

#include "app/connection/probing/probe_result.h"

#include <QtGlobal>

namespace nimbara {

// One stored probe answer of the node selector.
struct ProbeRecord {
    NodeReachability reachability;
    qint64 recordedAtMs = 0;  // wall clock
    int generation = 0;       // network generation when the probe started
};

}  // namespace nimbara
