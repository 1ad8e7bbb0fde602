#include "app/connection/selection/apply_node_order.h"

#include "app/connection/config/validate_engine_config.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace nimbara {

namespace {

using Json = EngineConfigDocument::Json;
constexpr int kNoRank = std::numeric_limits<int>::max();

QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool sameNumberText(const Json& a, const Json& b) {
    const bool aFloat = a.is_number_float();
    const bool bFloat = b.is_number_float();
    if (aFloat != bFloat) return false;  // "1" is not "1.0"
    if (!aFloat) {
        if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
        if (a.is_number_integer() && !a.is_number_unsigned() && b.is_number_integer() && !b.is_number_unsigned())
            return a.get<std::int64_t>() == b.get<std::int64_t>();
        // One signed, one unsigned: the same text only for the same non-negative value.
        const Json& s = a.is_number_unsigned() ? b : a;
        const Json& u = a.is_number_unsigned() ? a : b;
        const std::int64_t signedValue = s.get<std::int64_t>();
        return signedValue >= 0 && static_cast<std::uint64_t>(signedValue) == u.get<std::uint64_t>();
    }
    const double x = a.get<double>();
    const double y = b.get<double>();
    // Written as "null" when not finite; zeros keep their sign ("-0.0").
    if (!std::isfinite(x) || !std::isfinite(y)) return !std::isfinite(x) && !std::isfinite(y);
    return x == y && std::signbit(x) == std::signbit(y);
}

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

bool sameJsonText(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) return sameNumberText(a, b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            auto i = a.begin();
            auto j = b.begin();
            for (; i != a.end(); ++i, ++j) {
                if (i.key() != j.key() || !sameJsonText(i.value(), j.value())) return false;
            }
            return true;
        }
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (size_t k = 0; k < a.size(); ++k)
                if (!sameJsonText(a[k], b[k])) return false;
            return true;
        }
        default: return a == b;
    }
}

bool sameTopLevelApartFromOutbounds(const Json& input, const Json& copy) {
    if (!input.is_object() || !copy.is_object() || input.size() != copy.size()) return false;
    for (auto it = input.begin(); it != input.end(); ++it) {
        const auto other = copy.find(it.key());
        if (other == copy.end()) return false;
        if (it.key() != "outbounds" && !sameJsonText(it.value(), *other)) return false;
    }
    return true;
}

bool sameOutboundsApartFromOrder(const Json& input, const Json& copy) {
    const auto a = input.find("outbounds");
    const auto b = copy.find("outbounds");
    if (a == input.end() || b == copy.end() || !a->is_array() || !b->is_array() || a->size() != b->size()) return false;
    for (size_t i = 0; i < a->size(); ++i) {
        const Json& x = (*a)[i];
        const Json& y = (*b)[i];
        if (!x.is_object() || !y.is_object() || x.size() != y.size()) return false;
        const auto xt = x.find("tag");
        const auto yt = y.find("tag");
        if ((xt == x.end()) != (yt == y.end()) || (xt != x.end() && !sameJsonText(*xt, *yt))) return false;
        const auto type = x.find("type");
        const bool urltest = type != x.end() && type->is_string() && type->get_ref<const std::string&>() == "urltest";
        for (auto it = x.begin(); it != x.end(); ++it) {
            const auto other = y.find(it.key());
            if (other == y.end()) return false;
            if (urltest && it.key() == "outbounds") {
                if (!it->is_array() || !other->is_array()) return false;
                std::vector<std::string> left, right;
                for (const Json& m : *it) {
                    if (!m.is_string()) return false;
                    left.push_back(m.get<std::string>());
                }
                for (const Json& m : *other) {
                    if (!m.is_string()) return false;
                    right.push_back(m.get<std::string>());
                }
                std::sort(left.begin(), left.end());
                std::sort(right.begin(), right.end());
                if (left != right) return false;
            } else if (!sameJsonText(it.value(), *other)) {
                return false;
            }
        }
    }
    return true;
}

NodeOrder applyNodeOrder(const Json& document, const RankResult& ranking, const EngineConfigIndex* knownIndex) {
    NodeOrder declined;
    if (!ranking.ok) return declined;
    std::optional<EngineConfigIndex> ownIndex;
    if (!knownIndex) {
        ownIndex = EngineConfigIndex::parse(document);
        if (!ownIndex) return declined;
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

    QHash<QString, QStringList> newMembers;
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
            } else if (index.group(member) && subgroupsCount) {
                const int groupRank = groupRanks.rankOf(member);
                if (groupRank != kNoRank) {
                    placeClass = 0;
                    rank = groupRank;
                }
            }
            placed.push_back({placeClass, rank, p});
        }
        std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
            if (a.placeClass != b.placeClass) return a.placeClass < b.placeClass;
            if (a.rank != b.rank) return a.rank < b.rank;
            return a.position < b.position;
        });
        bool moved = false;
        for (size_t i = 0; i < placed.size(); ++i) moved = moved || placed[i].position != static_cast<qsizetype>(i);
        if (!moved) continue;
        QStringList order;
        order.reserve(group.members.size());
        for (const Placed& p : placed) order << group.members[p.position];
        newMembers.insert(group.tag, order);
    }

    if (newMembers.isEmpty()) return NodeOrder{NodeOrder::Outcome::unchanged, std::nullopt};

    Json copy = document;
    for (Json& outbound : copy.at("outbounds")) {
        if (!outbound.is_object()) continue;
        const auto tag = outbound.find("tag");
        if (tag == outbound.end() || !tag->is_string()) continue;
        const auto it = newMembers.constFind(qtext(tag->get_ref<const std::string&>()));
        if (it == newMembers.cend()) continue;
        Json members = Json::array();
        for (const QString& member : *it) members.push_back(member.toStdString());
        outbound["outbounds"] = std::move(members);
    }

    if (!sameTopLevelApartFromOutbounds(document, copy) || !sameOutboundsApartFromOrder(document, copy)) return declined;
    const QStringList before = validateEngineConfig(document);
    const QStringList after = validateEngineConfig(copy);
    if (!after.isEmpty()) {
        const QSet<QString> known(before.cbegin(), before.cend());
        for (const QString& problem : after)
            if (!known.contains(problem)) return declined;
    }
    return NodeOrder{NodeOrder::Outcome::changed, std::move(copy)};
}

}  // namespace nimbara
