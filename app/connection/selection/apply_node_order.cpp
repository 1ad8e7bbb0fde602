#include "app/connection/selection/apply_node_order.h"

#include "app/connection/config/validate_engine_config.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <string_view>
#include <limits>
#include <vector>

namespace nimbara {

namespace {

using Json = EngineConfigDocument::Json;
constexpr int kNoRank = std::numeric_limits<int>::max();

QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Rank of every group that one applyNodeOrder call has finished, and the walk that
// fills it: the smallest promoted position a group leads to, through subgroups not
// blocked, each group entered once per walk (so cycles end).
class GroupRanks {
public:
    GroupRanks(const EngineConfigIndex& index, const QHash<QString, int>& promotedPositions, const QSet<QString>& blocked)
        : index_(index), promoted_(promotedPositions), blocked_(blocked) {}

    int rankOf(const QString& tag) {
        int immediate = kNoRank;
        QSet<QString> path;
        if (resolve(tag, path, immediate)) return immediate;
        // An explicit stack: a long chain of groups cannot exhaust the call stack.
        struct Frame {
            const OutboundGroup* group;
            qsizetype next;
            int best;
        };
        std::vector<Frame> stack;
        enter(tag, path, stack);
        int answer = kNoRank;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next >= frame.group->members.size()) {
                const int done = frame.best;
                finished_.insert(frame.group->tag, done);
                path.remove(frame.group->tag);
                stack.pop_back();
                if (stack.empty())
                    answer = done;
                else
                    stack.back().best = std::min(stack.back().best, done);
                continue;
            }
            const QString& member = frame.group->members[frame.next++];
            int rank = kNoRank;
            if (resolve(member, path, rank))
                frame.best = std::min(frame.best, rank);
            else
                enter(member, path, stack);  // `frame` is not used after this
        }
        return answer;
    }

private:
    template <typename Stack>
    void enter(const QString& tag, QSet<QString>& path, Stack& stack) {
        path.insert(tag);
        stack.push_back({index_.group(tag), 0, kNoRank});
    }

    // The rank when it is known without entering `tag`; false for a group to enter.
    bool resolve(const QString& tag, const QSet<QString>& path, int& rank) const {
        if (index_.node(tag)) {
            rank = promoted_.value(tag, kNoRank);
            return true;
        }
        if (!index_.group(tag) || blocked_.contains(tag)) return true;
        if (const auto it = finished_.constFind(tag); it != finished_.cend()) {
            rank = *it;
            return true;
        }
        return path.contains(tag);  // a cycle: no rank
    }

    const EngineConfigIndex& index_;
    const QHash<QString, int>& promoted_;
    const QSet<QString>& blocked_;
    QHash<QString, int> finished_;
};

}  // namespace

bool sameMembersApartFromOrder(const Json& before, const Json& after) {
    if (!before.is_array() || !after.is_array() || before.size() != after.size()) return false;
    std::vector<std::string_view> left, right;
    left.reserve(before.size());
    right.reserve(after.size());
    for (const Json& m : before) {
        if (!m.is_string()) return false;
        left.push_back(m.get_ref<const std::string&>());
    }
    for (const Json& m : after) {
        if (!m.is_string()) return false;
        right.push_back(m.get_ref<const std::string&>());
    }
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    return left == right;
}

NodeOrderOutcome applyNodeOrder(Json& document, const RankResult& ranking, const EngineConfigIndex* knownIndex) {
    if (!ranking.ok) return NodeOrderOutcome::declined;
    std::optional<EngineConfigIndex> ownIndex;
    if (!knownIndex) {
        ownIndex = EngineConfigIndex::parse(document);
        if (!ownIndex) return NodeOrderOutcome::declined;
        knownIndex = &*ownIndex;
    }
    const EngineConfigIndex& index = *knownIndex;

    QHash<QString, int> promotedPositions;
    for (qsizetype i = 0; i < ranking.promoted.size(); ++i) {
        const QString& tag = ranking.promoted[i];
        if (index.node(tag) && !promotedPositions.contains(tag)) promotedPositions.insert(tag, static_cast<int>(i));
    }
    const bool subgroupsCount = ranking.stage <= 1 && !promotedPositions.isEmpty();
    GroupRanks groupRanks(index, promotedPositions, ranking.blocked);

    // Tag of a group to reorder -> the new order as positions in its member list.
    QHash<QString, std::vector<qsizetype>> newMembers;
    for (const OutboundGroup& group : index.groups()) {
        if (group.type != QLatin1String("urltest")) continue;
        struct Placed {
            int placeClass;
            int rank;
            qsizetype position;
        };
        std::vector<Placed> placed;
        placed.reserve(static_cast<size_t>(group.members.size()));
        for (qsizetype p = 0; p < group.members.size(); ++p) {
            const QString& member = group.members[p];
            int placeClass = 1;
            int rank = 0;
            if (index.node(member)) {
                if (const auto it = promotedPositions.constFind(member); it != promotedPositions.cend()) {
                    placeClass = 0;
                    rank = *it;
                } else if (ranking.failed.contains(member)) {
                    placeClass = 2;
                }
            } else if (subgroupsCount && index.group(member)) {
                const int groupRank = groupRanks.rankOf(member);
                if (groupRank != kNoRank) {
                    placeClass = 0;
                    rank = groupRank;
                }
            }
            placed.push_back({placeClass, rank, p});
        }
        std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
            if (a.placeClass != b.placeClass) return a.placeClass < b.placeClass;
            if (a.rank != b.rank) return a.rank < b.rank;
            return a.position < b.position;
        });
        bool moved = false;
        for (size_t i = 0; i < placed.size() && !moved; ++i) moved = placed[i].position != static_cast<qsizetype>(i);
        if (!moved) continue;
        std::vector<qsizetype> order;
        order.reserve(placed.size());
        for (const Placed& p : placed) order.push_back(p.position);
        newMembers.insert(group.tag, std::move(order));
    }
    if (newMembers.isEmpty()) return NodeOrderOutcome::unchanged;

    // The new lists go in place of the old ones, which are kept to put back. Nothing
    // else of the document is touched, so the one thing to prove is that each list
    // holds the same member texts as before.
    std::vector<std::pair<Json*, Json>> replaced;
    auto putBack = [&replaced] {
        for (auto& [members, old] : replaced) *members = std::move(old);
        replaced.clear();
    };
    try {
        for (Json& outbound : document.at("outbounds")) {
            if (!outbound.is_object()) continue;
            const auto type = outbound.find("type");
            if (type == outbound.end() || !type->is_string() || type->get_ref<const std::string&>() != "urltest") continue;
            const auto tag = outbound.find("tag");
            if (tag == outbound.end() || !tag->is_string()) continue;
            const auto it = newMembers.constFind(qtext(tag->get_ref<const std::string&>()));
            if (it == newMembers.cend()) continue;
            Json& members = outbound.at("outbounds");
            if (!members.is_array() || members.size() != it->size()) {
                putBack();
                return NodeOrderOutcome::declined;
            }
            Json reordered = Json::array();
            for (const qsizetype position : *it) reordered.push_back(members.at(static_cast<size_t>(position)));
            if (!sameMembersApartFromOrder(members, reordered)) {
                putBack();
                return NodeOrderOutcome::declined;
            }
            replaced.emplace_back(&members, std::move(members));
            members = std::move(reordered);
        }
        // The input's own problems only matter when the new order has any.
        const QStringList problemsAfter = validateEngineConfig(document);
        if (!problemsAfter.isEmpty()) {
            // The old lists in and out again, to see what the input had.
            for (auto& [members, old] : replaced) std::swap(*members, old);
            const QStringList problemsBefore = validateEngineConfig(document);
            for (auto& [members, old] : replaced) std::swap(*members, old);
            const QSet<QString> known(problemsBefore.cbegin(), problemsBefore.cend());
            for (const QString& problem : problemsAfter) {
                if (!known.contains(problem)) {
                    putBack();
                    return NodeOrderOutcome::declined;
                }
            }
        }
    } catch (...) {
        // Whatever failed, the document leaves as it came.
        putBack();
        throw;
    }
    return NodeOrderOutcome::changed;
}

}  // namespace nimbara
