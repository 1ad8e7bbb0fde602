#include "app/connection/selection/apply_node_order.h"
#include "app/connection/selection/rank_group_members.h"

#include "app/connection/config/validate_engine_config.h"
#include "app/connection/probing/probe_keys.h"
#include "connection/support/country_config.h"
#include "connection/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace nimbara;
using Json = EngineConfigDocument::Json;

namespace {

Json countries(const std::vector<std::pair<QString, int>>& perCountry) { return test::countryConfig(perCountry); }

EngineConfigIndex indexOf(const Json& document) { return *EngineConfigIndex::parse(document); }

QString key(const QString& tag) { return tag + QStringLiteral(".test|443|"); }

UsableResults results(std::initializer_list<std::pair<const char*, std::optional<int>>> reachable,
                      std::initializer_list<const char*> unreachable = {}) {
    UsableResults out;
    for (const auto& [tag, ms] : reachable) out.insert(key(QString::fromLatin1(tag)), {true, ms});
    for (const char* tag : unreachable) out.insert(key(QString::fromLatin1(tag)), {false, std::nullopt});
    return out;
}

QStringList members(const Json& document, const char* tag) {
    for (const Json& o : document["outbounds"])
        if (o["tag"] == tag) {
            QStringList out;
            for (const Json& m : o["outbounds"]) out << QString::fromStdString(m.get<std::string>());
            return out;
        }
    return {};
}

QStringList tags(const std::vector<OutboundNode>& nodes) {
    QStringList out;
    for (const auto& n : nodes) out << n.tag;
    return out;
}

}  // namespace

TEST(MemberRanking, CandidatesGoReachableByLatencyThenUnknownThenUnreachableWithTiesInOutboundOrder) {
    const Json document = countries({{"jp", 6}});
    const EngineConfigIndex index = indexOf(document);
    const UsableResults r = results({{"jp5", 40}, {"jp2", 40}, {"jp6", std::nullopt}, {"jp4", 10}}, {"jp1"});
    EXPECT_EQ(tags(sortCandidates(index.nodes(), r)),
              (QStringList{"jp4", "jp2", "jp5", "jp6", "jp3", "jp1"}));
}

TEST(MemberRanking, ReasonsAndHowManyArePromotedPerStage) {
    const Json document = countries({{"jp", 4}, {"us", 4}});
    const EngineConfigIndex index = indexOf(document);
    const auto blockJp = [](const QString& tag) { return tag == QLatin1String("JP_Auto"); };
    const UsableResults all = results({{"jp1", 9}, {"jp2", 8}, {"jp3", 7}, {"jp4", 6}, {"us1", 5}, {"us2", 4}, {"us3", 3}});
    struct Case {
        const char* what;
        QString group;
        BlockedGroupTest blocked;
        int stage;
        UsableResults usable;
        QString reason;
        int promoted;
    };
    const Case cases[] = {
        {"a node is not a group", "jp1", {}, 0, all, RankResult::kEntryNotAGroup, 0},
        {"nothing by that tag", "XX_Auto", {}, 0, all, RankResult::kEntryNotAGroup, 0},
        {"the member may not use it", "JP_Auto", blockJp, 0, all, RankResult::kEntryLocked, 0},
        {"no result at all", "auto", {}, 0, {}, RankResult::kNothingReachable, 0},
        {"stage 2 with nothing failed", "auto", {}, 2, all, RankResult::kNothingToReorder, 0},
        {"stage 0", "auto", {}, 0, all, RankResult::kOk, 3},
        {"stage 1", "auto", {}, 1, all, RankResult::kOk, 6},
        {"blocked subgroup skipped", "auto", blockJp, 1, all, RankResult::kOk, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RankResult rank = rankGroupMembers(c.group, c.blocked, c.stage, index, c.usable);
        EXPECT_EQ(rank.reason, c.reason);
        EXPECT_EQ(rank.ok, c.reason == RankResult::kOk);
        EXPECT_EQ(rank.promoted.size(), c.promoted);
        EXPECT_EQ(rank.stage, c.stage);
    }
    const RankResult best = rankGroupMembers("auto", {}, 0, index, all);
    EXPECT_EQ(best.promoted, (QStringList{"us3", "us2", "us1"}));
}

TEST(MemberRanking, FailedCoversTheWholeConfigurationAndAGroupWithoutNodesHasNoCandidates) {
    Json document = countries({{"jp", 2}, {"us", 2}});
    document["outbounds"].push_back({{"type", "urltest"}, {"tag", "empty"}, {"outbounds", {"direct-out"}}});
    const EngineConfigIndex index = indexOf(document);
    const RankResult rank = rankGroupMembers("JP_Auto", {}, 2, index, results({{"jp1", 5}}, {"us2"}));
    EXPECT_TRUE(rank.ok);
    EXPECT_TRUE(rank.promoted.isEmpty());
    EXPECT_EQ(rank.failed, QSet<QString>{"us2"});
    EXPECT_EQ(rankGroupMembers("empty", {}, 0, index, {}).reason, RankResult::kNoCandidates);
}

TEST(NodeOrder, CountryGroupsWithPromotedNodesMoveToTheFrontOrderedByTheirBestNode) {
    const Json document = countries({{"jp", 3}, {"us", 3}, {"de", 3}});
    const EngineConfigIndex index = indexOf(document);
    const UsableResults r = results({{"de2", 20}, {"us3", 30}, {"de1", 40}}, {"jp1", "us1"});
    for (int stage : {0, 1}) {
        SCOPED_TRACE(stage);
        const RankResult rank = rankGroupMembers("auto", {}, stage, index, r);
        const NodeOrder order = applyNodeOrder(document, rank);
        ASSERT_EQ(order.outcome, NodeOrder::Outcome::changed);
        EXPECT_EQ(members(*order.document, "auto"), (QStringList{"DE_Auto", "US_Auto", "JP_Auto"}));
        EXPECT_EQ(members(*order.document, "DE_Auto"), (QStringList{"de2", "de1", "de3"}));
        EXPECT_EQ(members(*order.document, "US_Auto"), (QStringList{"us3", "us2", "us1"}));
        EXPECT_EQ(members(*order.document, "JP_Auto"), (QStringList{"jp2", "jp3", "jp1"}));
        EXPECT_EQ(members(*order.document, "Proxy"), members(document, "Proxy")) << "selectors never change";
    }
    const RankResult late = rankGroupMembers("auto", {}, 2, index, r);
    const NodeOrder order = applyNodeOrder(document, late);
    ASSERT_EQ(order.outcome, NodeOrder::Outcome::changed);
    EXPECT_EQ(members(*order.document, "auto"), members(document, "auto")) << "no group moves at stage 2";
    EXPECT_EQ(members(*order.document, "DE_Auto"), (QStringList{"de1", "de2", "de3"}));
    EXPECT_EQ(members(*order.document, "JP_Auto"), (QStringList{"jp2", "jp3", "jp1"}));
}

TEST(NodeOrder, AFailedNodeMovesBackInEveryGroupAndASubgroupNeverDoes) {
    Json document = countries({{"jp", 3}});
    // "mix" lists a failed node, a subgroup and plain nodes; "also" lists the failed node too.
    document["outbounds"].push_back({{"type", "urltest"}, {"tag", "mix"}, {"outbounds", {"jp1", "JP_Auto", "jp2"}}});
    document["outbounds"].push_back({{"type", "urltest"}, {"tag", "also"}, {"outbounds", {"jp1", "jp3"}}});
    const RankResult rank = rankGroupMembers("JP_Auto", {}, 2, indexOf(document), results({{"jp2", 5}}, {"jp1"}));
    const NodeOrder order = applyNodeOrder(document, rank);
    ASSERT_EQ(order.outcome, NodeOrder::Outcome::changed);
    EXPECT_EQ(members(*order.document, "mix"), (QStringList{"JP_Auto", "jp2", "jp1"}));
    EXPECT_EQ(members(*order.document, "also"), (QStringList{"jp3", "jp1"}));
    EXPECT_EQ(members(*order.document, "JP_Auto"), (QStringList{"jp2", "jp3", "jp1"}));
}

TEST(NodeOrder, NothingToMoveAnswersTheSameDocumentAndANotOkRankingIsDeclined) {
    const Json document = countries({{"jp", 3}});
    const EngineConfigIndex index = indexOf(document);
    // jp1 is first already, and nothing failed.
    const RankResult rank = rankGroupMembers("JP_Auto", {}, 0, index, results({{"jp1", 5}}));
    EXPECT_EQ(applyNodeOrder(document, rank).outcome, NodeOrder::Outcome::unchanged);
    EXPECT_EQ(applyNodeOrder(document, RankResult::notOk(RankResult::kNoCandidates, 0)).outcome,
              NodeOrder::Outcome::declined);
}

TEST(NodeOrder, AGroupCycleIsRankedWithoutHanging) {
    Json document = countries({{"jp", 2}});
    // loop-a -> loop-b -> loop-a, each with a node; "auto" leads into the loop.
    document["outbounds"].push_back({{"type", "urltest"}, {"tag", "loop-a"}, {"outbounds", {"loop-b", "jp2"}}});
    document["outbounds"].push_back({{"type", "urltest"}, {"tag", "loop-b"}, {"outbounds", {"loop-a", "jp1"}}});
    document["outbounds"][1]["outbounds"].push_back("loop-a");
    EXPECT_TRUE(validateEngineConfig(document).contains(QStringLiteral("cycle:loop-a")));
    const EngineConfigIndex index = indexOf(document);
    EXPECT_EQ(tags(index.nodesReachableFrom("loop-a")), (QStringList{"jp1", "jp2"}));
    const RankResult rank = rankGroupMembers("loop-a", {}, 0, index, results({{"jp2", 5}}));
    ASSERT_TRUE(rank.ok);
    const NodeOrder order = applyNodeOrder(document, rank);
    ASSERT_EQ(order.outcome, NodeOrder::Outcome::changed);
    EXPECT_EQ(members(*order.document, "loop-a"), (QStringList{"jp2", "loop-b"}));
    EXPECT_EQ(members(*order.document, "loop-b"), (QStringList{"loop-a", "jp1"}));
    EXPECT_EQ(members(*order.document, "JP_Auto"), (QStringList{"jp2", "jp1"}));
    EXPECT_EQ(members(*order.document, "auto"), (QStringList{"JP_Auto", "loop-a"}));
}

TEST(NodeOrder, TheOrderOnlyChecksCompareEveryOtherValueAsText) {
    const Json input = countries({{"jp", 2}});
    const auto outbound = [](Json& d, const char* tag) -> Json& {
        for (Json& o : d["outbounds"])
            if (o["tag"] == tag) return o;
        throw std::logic_error("no such outbound");
    };
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        bool topLevel;
        bool outbounds;
    };
    const Case cases[] = {
        {"urltest members reordered", [&](Json& d) { outbound(d, "JP_Auto")["outbounds"] = {"jp2", "jp1"}; }, true, true},
        {"urltest member replaced", [&](Json& d) { outbound(d, "JP_Auto")["outbounds"] = {"jp2", "jp2"}; }, true, false},
        {"selector members reordered",
         [&](Json& d) { std::swap(outbound(d, "Proxy")["outbounds"][0], outbound(d, "Proxy")["outbounds"][1]); }, true, false},
        {"an integer became a float", [&](Json& d) { outbound(d, "jp1")["server_port"] = 443.0; }, true, false},
        {"a key of an outbound added", [&](Json& d) { outbound(d, "jp1")["detour"] = "direct-out"; }, true, false},
        {"a top-level value changed", [](Json& d) { d["log"]["level"] = "debug"; }, false, true},
        {"a top-level key added", [](Json& d) { d["ntp"] = Json::object(); }, false, true},
        {"a nested key added", [](Json& d) { d["log"]["x"] = 0.0; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json copy = input;
        c.change(copy);
        EXPECT_EQ(sameTopLevelApartFromOutbounds(input, copy), c.topLevel);
        EXPECT_EQ(sameOutboundsApartFromOrder(input, copy), c.outbounds);
    }
    Json a = Json::parse(R"({"v":0.0,"w":-5,"u":5})");
    Json b = Json::parse(R"({"v":-0.0,"w":-5,"u":5})");
    EXPECT_FALSE(sameJsonText(a, b));
    b["v"] = 0.0;
    b["u"] = 5u;
    EXPECT_TRUE(sameJsonText(a, b));
}
