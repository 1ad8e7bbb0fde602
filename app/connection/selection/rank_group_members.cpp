/*
 * Turns stored probe answers into an order for outbound nodes and, for one group, into the tags to
 * promote and the tags that failed. Each node gets a standing (class plus latency) looked up by
 * its probe key, and sorting compares class, then latency, then position. For a group, the members
 * are first collected through nested groups, then sorted, and the leading reachable ones are cut
 * to a number set by the stage. When there is nothing to act on, the answer is a not-ok result
 * carrying a reason and the stage. No state is kept between calls.
 */
#include "app/connection/selection/rank_group_members.h"

#include "app/connection/probing/probe_keys.h"

#include <algorithm>
#include <limits>

namespace nimbara {

namespace {

// 0 reachable, 1 no usable result, 2 unreachable.
struct ProbeStanding {
    int probeClass = 1;
    qint64 latency = std::numeric_limits<qint64>::max();  // reachable without a latency: last among them
};

ProbeStanding standingOf(const NodeReachability* result) {
    if (!result) return {};
    // Only the class is set here; latency keeps its maximum default, which is harmless because
    // latencies are compared only within class 0.
    if (!result->reachable) return {2};
    ProbeStanding standing{0};
    if (result->latencyMs) standing.latency = *result->latencyMs;
    return standing;
}

ProbeStanding standingOf(const OutboundNode& node, const UsableResults& results) {
    const auto it = results.constFind(probeKey(node));
    return standingOf(it == results.cend() ? nullptr : &*it);
}

// Candidate order: probe class, then latency between reachable nodes, then position.
std::vector<const OutboundNode*> sortedByStanding(const std::vector<OutboundNode>& nodes,
                                                  const std::vector<ProbeStanding>& standings) {
    // The pointers must point into `nodes` itself: the comparator subtracts `nodes.data()` to find
    // the matching entry in `standings`, which therefore needs the same length and order.
    std::vector<const OutboundNode*> sorted;
    sorted.reserve(nodes.size());
    for (const OutboundNode& node : nodes) sorted.push_back(&node);
    std::sort(sorted.begin(), sorted.end(), [&](const OutboundNode* a, const OutboundNode* b) {
        const ProbeStanding& x = standings[static_cast<size_t>(a - nodes.data())];
        const ProbeStanding& y = standings[static_cast<size_t>(b - nodes.data())];
        if (x.probeClass != y.probeClass) return x.probeClass < y.probeClass;
        if (x.probeClass == 0 && x.latency != y.latency) return x.latency < y.latency;
        // std::sort is not stable, so this tie-break is what keeps equal standings in
        // configuration order.
        return a->position < b->position;
    });
    return sorted;
}

// EngineConfigIndex::nodesReachableFrom without copies: the nodes in the order first
// reached, depth-first, each group entered once and blocked groups not at all. The
// walk marks nodes and groups by their place in the index rather than by tag, which
// matters with thousands of members.
std::vector<const OutboundNode*> candidatesFrom(const EngineConfigIndex& index, const QString& groupTag,
                                                const QSet<QString>& blocked) {
    // With A = [n1, B, n2] and B = [n3, A] the result is n1, n3, n2: the second visit to A returns
    // at once, so groups that contain each other still end.
    std::vector<const OutboundNode*> out;
    const auto& nodes = index.nodes();
    const auto& groups = index.groups();
    std::vector<char> listed(nodes.size(), 0);
    std::vector<char> entered(groups.size(), 0);
    std::vector<std::pair<const OutboundGroup*, qsizetype>> stack;
    auto visit = [&](const QString& tag) {
        if (const OutboundGroup* g = index.group(tag)) {
            char& seen = entered[static_cast<size_t>(g - groups.data())];
            if (seen) return;
            seen = 1;
            if (blocked.contains(tag)) return;
            stack.emplace_back(g, 0);
        } else if (const OutboundNode* n = index.node(tag)) {
            char& seen = listed[static_cast<size_t>(n - nodes.data())];
            if (seen) return;
            seen = 1;
            out.push_back(n);
        }
    };
    visit(groupTag);
    while (!stack.empty()) {
        auto& [g, next] = stack.back();
        if (next >= g->members.size()) {
            stack.pop_back();
            continue;
        }
        // `next` advances before the visit, so the walk resumes at the following member once a
        // nested group is finished. `member` refers into the group's own list, not the stack, and
        // survives a reallocation by the push.
        const QString& member = g->members[next++];
        visit(member);  // may push: `g` and `next` are not used after this
    }
    return out;
}

}  // namespace

std::vector<OutboundNode> sortCandidates(std::vector<OutboundNode> nodes, const UsableResults& results) {
    std::vector<ProbeStanding> standings;
    standings.reserve(nodes.size());
    for (const OutboundNode& node : nodes) standings.push_back(standingOf(node, results));
    std::vector<OutboundNode> sorted;
    sorted.reserve(nodes.size());
    for (const OutboundNode* node : sortedByStanding(nodes, standings)) sorted.push_back(*node);
    return sorted;
}

// Adapts the result map to the lookup overload. The lambda holds `results` by reference and hands
// out pointers into it, so it must not outlive this call.
RankResult rankGroupMembers(const QString& groupTag, const BlockedGroupTest& blocked, int stage,
                            const EngineConfigIndex& index, const UsableResults& results) {
    const UsableResultLookup lookup = [&results](const QString& key) -> const NodeReachability* {
        const auto it = results.constFind(key);
        return it == results.cend() ? nullptr : &*it;
    };
    return rankGroupMembers(groupTag, blocked, stage, index, lookup);
}

RankResult rankGroupMembers(const QString& groupTag, const BlockedGroupTest& blocked, int stage,
                            const EngineConfigIndex& index, const UsableResultLookup& lookup) {
    if (!index.group(groupTag)) return RankResult::notOk(RankResult::kEntryNotAGroup, stage);

    // The test runs once per group up front, so the walk needs only a set lookup. An empty
    // function blocks nothing.
    QSet<QString> blockedGroups;
    if (blocked) {
        for (const OutboundGroup& group : index.groups())
            if (blocked(group.tag)) blockedGroups.insert(group.tag);
    }
    if (blockedGroups.contains(groupTag)) return RankResult::notOk(RankResult::kEntryLocked, stage);

    const std::vector<const OutboundNode*> candidates = candidatesFrom(index, groupTag, blockedGroups);
    if (candidates.empty()) return RankResult::notOk(RankResult::kNoCandidates, stage);

    // Each node's standing is looked up once, by its position in the outbounds.
    std::vector<ProbeStanding> byPosition;
    // Covers the whole index, not just the candidates, because the failed set below needs every
    // node. Positions must not be negative, and gaps between them keep the default class 1.
    for (const OutboundNode& node : index.nodes()) {
        if (static_cast<size_t>(node.position) >= byPosition.size()) byPosition.resize(static_cast<size_t>(node.position) + 1);
        byPosition[static_cast<size_t>(node.position)] = standingOf(lookup(probeKey(node)));
    }
    std::vector<const OutboundNode*> sorted = candidates;
    std::sort(sorted.begin(), sorted.end(), [&](const OutboundNode* a, const OutboundNode* b) {
        const ProbeStanding& x = byPosition[static_cast<size_t>(a->position)];
        const ProbeStanding& y = byPosition[static_cast<size_t>(b->position)];
        if (x.probeClass != y.probeClass) return x.probeClass < y.probeClass;
        if (x.probeClass == 0 && x.latency != y.latency) return x.latency < y.latency;
        return a->position < b->position;
    });
    QStringList reachable;
    for (const OutboundNode* node : sorted) {
        // Class 0 sorts first, so the first other class ends the reachable run.
        if (byPosition[static_cast<size_t>(node->position)].probeClass != 0) break;
        reachable << node->tag;
    }
    // Known failures alone never produce an ok result; at least one candidate must be reachable.
    if (reachable.isEmpty()) return RankResult::notOk(RankResult::kNothingReachable, stage);

    // With four reachable candidates, stage 0 promotes three, stage 1 all four, and stage 2 or
    // higher none, leaving only the failed set to act on.
    const qsizetype take = stage <= 0 ? 3 : stage == 1 ? 6 : 0;
    RankResult result;
    result.stage = stage;
    result.promoted = reachable.mid(0, std::min(take, reachable.size()));
    // Failed tags may include nodes outside this group or found only under blocked groups.
    for (const OutboundNode& node : index.nodes())
        if (byPosition[static_cast<size_t>(node.position)].probeClass == 2) result.failed.insert(node.tag);
    // Given the check above, this can be true only from stage 2 on, when nothing is promoted and
    // no node is unreachable.
    if (result.promoted.isEmpty() && result.failed.isEmpty())
        return RankResult::notOk(RankResult::kNothingToReorder, stage);
    result.ok = true;
    result.reason = RankResult::kOk;
    result.blocked = std::move(blockedGroups);
    return result;
}

}  // namespace nimbara
