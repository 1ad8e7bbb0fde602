#pragma once

#include "app/connection/config/engine_config_index.h"
#include "app/connection/selection/rank_result.h"
#include "app/connection/selection/usable_results.h"

#include <functional>
#include <vector>

namespace nimbara {

// True for a group tag the member may not use.
using BlockedGroupTest = std::function<bool(const QString& groupTag)>;

// Which nodes reachable from `groupTag` to promote (best first, 3 at stage 0, 6 at
// stage 1, none at stage 2) and which nodes of the configuration to move back.
RankResult rankGroupMembers(const QString& groupTag, const BlockedGroupTest& blocked, int stage,
                            const EngineConfigIndex& index, const UsableResults& results);

// The usable result of a probe key, or nullptr: for callers that keep their results
// in another form than UsableResults.
using UsableResultLookup = std::function<const NodeReachability*(const QString& probeKey)>;
RankResult rankGroupMembers(const QString& groupTag, const BlockedGroupTest& blocked, int stage,
                            const EngineConfigIndex& index, const UsableResultLookup& lookup);

// Reachable first (by latency, a missing latency last), then nodes without a result,
// then unreachable ones; ties keep the configuration's outbound order.
std::vector<OutboundNode> sortCandidates(std::vector<OutboundNode> nodes, const UsableResults& results);

}  // namespace nimbara
