#include "app/connection/selection/rank_group_members.h"

#include "app/connection/probing/probe_keys.h"

#include <algorithm>
#include <limits>

namespace nimbara {

namespace {

// 0 reachable, 1 no usable result, 2 unreachable.
int probeClass(const OutboundNode& node, const UsableResults& results) {
    const auto it = results.constFind(probeKey(node));
    if (it == results.cend()) return 1;
    return it->reachable ? 0 : 2;
}

}  // namespace

std::vector<OutboundNode> sortCandidates(std::vector<OutboundNode> nodes, const UsableResults& results) {
    struct Keyed {
        int probeClass;
        qint64 latency;
        const OutboundNode* node;
    };
    constexpr qint64 kNoLatency = std::numeric_limits<qint64>::max();
    std::vector<Keyed> keyed;
    keyed.reserve(nodes.size());
    for (const OutboundNode& node : nodes) {
        const int c = probeClass(node, results);
        qint64 latency = kNoLatency;
        if (c == 0) {
            const std::optional<int> ms = results.value(probeKey(node)).latencyMs;
            if (ms) latency = *ms;
        }
        keyed.push_back({c, latency, &node});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.probeClass != b.probeClass) return a.probeClass < b.probeClass;
        if (a.probeClass == 0 && a.latency != b.latency) return a.latency < b.latency;
        return a.node->position < b.node->position;
    });
    std::vector<OutboundNode> sorted;
    sorted.reserve(keyed.size());
    for (const Keyed& k : keyed) sorted.push_back(*k.node);
    return sorted;
}

RankResult rankGroupMembers(const QString& groupTag, const BlockedGroupTest& blocked, int stage,
                            const EngineConfigIndex& index, const UsableResults& results) {
    if (!index.group(groupTag)) return RankResult::notOk(RankResult::kEntryNotAGroup, stage);

    QSet<QString> blockedGroups;
    if (blocked) {
        for (const OutboundGroup& group : index.groups())
            if (blocked(group.tag)) blockedGroups.insert(group.tag);
    }
    if (blockedGroups.contains(groupTag)) return RankResult::notOk(RankResult::kEntryLocked, stage);

    const std::vector<OutboundNode> candidates =
        index.nodesReachableFrom(groupTag, [&blockedGroups](const QString& tag) { return blockedGroups.contains(tag); });
    if (candidates.empty()) return RankResult::notOk(RankResult::kNoCandidates, stage);

    const std::vector<OutboundNode> sorted = sortCandidates(candidates, results);
    QStringList reachable;
    for (const OutboundNode& node : sorted)
        if (probeClass(node, results) == 0) reachable << node.tag;
    if (reachable.isEmpty()) return RankResult::notOk(RankResult::kNothingReachable, stage);

    const qsizetype take = stage <= 0 ? 3 : stage == 1 ? 6 : 0;
    RankResult result;
    result.stage = stage;
    result.promoted = reachable.mid(0, std::min(take, reachable.size()));
    for (const OutboundNode& node : index.nodes())
        if (probeClass(node, results) == 2) result.failed.insert(node.tag);
    if (result.promoted.isEmpty() && result.failed.isEmpty())
        return RankResult::notOk(RankResult::kNothingToReorder, stage);
    result.ok = true;
    result.reason = RankResult::kOk;
    result.blocked = std::move(blockedGroups);
    return result;
}

}  // namespace nimbara
