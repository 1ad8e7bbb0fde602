/*
 * Checks how probe results turn into a new order of the nodes and groups in an engine
 * configuration. A test builds a configuration, parses it into an index and hands made-up probe
 * results to rankGroupMembers; its ranking then goes to applyNodeOrder, which rewrites the member
 * lists. Stages 0 and 1 promote reachable nodes and move failed ones back, while stage 2 just
 * moves failed ones back. Tests that add groups do so before they build the index, so that ranking
 * and rewriting see the same outbounds.
 */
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

// applyNodeOrder on a copy of `document`: the outcome and the document after it.
struct Applied {
    NodeOrderOutcome outcome;
    Json document;
};
Applied applied(const Json& document, const RankResult& ranking) {
    Json copy = document;
    const NodeOrderOutcome outcome = applyNodeOrder(copy, ranking);
    return {outcome, std::move(copy)};
}

// Builds the key under which a generated node's result is looked up: jp1 becomes jp1.test|443|,
// with nothing after the last bar. A result stored under a different text would count as missing.
QString key(const QString& tag) { return tag + QStringLiteral(".test|443|"); }

// A node falls into one of four classes: reachable with a latency, reachable without one
// (nullopt), unreachable, or named in neither list. The last has no entry at all, which ranking
// treats as unknown, not as failed.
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

// jp4 leads with 10 ms. jp2 and jp5 share 40 ms and keep document order, although jp5 is listed
// first in the results. jp6 answered without a latency and follows the measured ones, jp3 has no
// result, and jp1 failed and goes last.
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
    const auto blockJp = [](const QString& tag) { return tag == QLatin1String("JP"); };
    // us4 has no result, so seven of the eight nodes are reachable, more than the six that stage 1
    // promotes.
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
    // Stage 0 promotes at most three nodes and stage 1 at most six. With JP blocked its four nodes
    // drop out and us4 is unknown, which leaves us1, us2 and us3, so stage 1 promotes three.
    const Case cases[] = {
        {"a node is not a group", "jp1", {}, 0, all, RankResult::kEntryNotAGroup, 0},
        {"nothing by that tag", "XX", {}, 0, all, RankResult::kEntryNotAGroup, 0},
        {"the member may not use it", "JP", blockJp, 0, all, RankResult::kEntryLocked, 0},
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

// The ranking is asked for JP, yet us2 from another group counts as failed, because a failed node
// is moved back wherever it is listed. Stage 2 promotes nobody, and one failed node is enough to
// make it ok.
TEST(MemberRanking, FailedCoversTheWholeConfigurationAndAGroupWithoutNodesHasNoCandidates) {
    Json document = countries({{"jp", 2}, {"us", 2}});
    // The one member is not a node, so the answer is that there are no candidates. It takes
    // precedence over nothing being reachable, which an empty result set would otherwise give.
    document["outbounds"].push_back({{"type", "urltest"}, {"tag", "empty"}, {"outbounds", {"direct-out"}}});
    const EngineConfigIndex index = indexOf(document);
    const RankResult rank = rankGroupMembers("JP", {}, 2, index, results({{"jp1", 5}}, {"us2"}));
    EXPECT_TRUE(rank.ok);
    EXPECT_TRUE(rank.promoted.isEmpty());
    EXPECT_EQ(rank.failed, QSet<QString>{"us2"});
    EXPECT_EQ(rankGroupMembers("empty", {}, 0, index, UsableResults{}).reason, RankResult::kNoCandidates);
}

// DE's best promoted node takes 20 ms and US's takes 30 ms, so DE comes before US; JP has no
// promoted node and follows. Inside US the promoted us3 leads, the unmeasured us2 stays in the
// middle and the failed us1 goes last.
TEST(NodeOrder, CountryGroupsWithPromotedNodesMoveToTheFrontOrderedByTheirBestNode) {
    const Json document = countries({{"jp", 3}, {"us", 3}, {"de", 3}});
    const EngineConfigIndex index = indexOf(document);
    const UsableResults r = results({{"de2", 20}, {"us3", 30}, {"de1", 40}}, {"jp1", "us1"});
    for (int stage : {0, 1}) {
        SCOPED_TRACE(stage);
        const RankResult rank = rankGroupMembers("auto", {}, stage, index, r);
        const Applied order = applied(document, rank);
        ASSERT_EQ(order.outcome, NodeOrderOutcome::changed);
        EXPECT_EQ(members(order.document, "auto"), (QStringList{"DE", "US", "JP"}));
        EXPECT_EQ(members(order.document, "DE"), (QStringList{"de2", "de1", "de3"}));
        EXPECT_EQ(members(order.document, "US"), (QStringList{"us3", "us2", "us1"}));
        EXPECT_EQ(members(order.document, "JP"), (QStringList{"jp2", "jp3", "jp1"}));
        EXPECT_EQ(members(order.document, "Proxy"), members(document, "Proxy")) << "selectors never change";
    }
    // With nobody promoted, de2 stays behind de1 although it is faster, while the failed jp1 still
    // moves back.
    const RankResult late = rankGroupMembers("auto", {}, 2, index, r);
    const Applied order = applied(document, late);
    ASSERT_EQ(order.outcome, NodeOrderOutcome::changed);
    EXPECT_EQ(members(order.document, "auto"), members(document, "auto")) << "no group moves at stage 2";
    EXPECT_EQ(members(order.document, "DE"), (QStringList{"de1", "de2", "de3"}));
    EXPECT_EQ(members(order.document, "JP"), (QStringList{"jp2", "jp3", "jp1"}));
}

// JP contains the failed jp1 but is itself a group, so in mix it moves up as jp1 goes to the end:
// jp1, JP, jp2 becomes JP, jp2, jp1.
TEST(NodeOrder, AFailedNodeMovesBackInEveryGroupAndASubgroupNeverDoes) {
    Json document = countries({{"jp", 3}});
    // "mix" lists a failed node, a subgroup and plain nodes; "also" lists the failed node too.
    document["outbounds"].push_back({{"type", "urltest"}, {"tag", "mix"}, {"outbounds", {"jp1", "JP", "jp2"}}});
    document["outbounds"].push_back({{"type", "urltest"}, {"tag", "also"}, {"outbounds", {"jp1", "jp3"}}});
    const RankResult rank = rankGroupMembers("JP", {}, 2, indexOf(document), results({{"jp2", 5}}, {"jp1"}));
    const Applied order = applied(document, rank);
    ASSERT_EQ(order.outcome, NodeOrderOutcome::changed);
    EXPECT_EQ(members(order.document, "mix"), (QStringList{"JP", "jp2", "jp1"}));
    EXPECT_EQ(members(order.document, "also"), (QStringList{"jp3", "jp1"}));
    EXPECT_EQ(members(order.document, "JP"), (QStringList{"jp2", "jp3", "jp1"}));
}

// Tells two outcomes apart: a good ranking that moves nothing is unchanged, while a ranking that
// is not ok is declined.
TEST(NodeOrder, NothingToMoveAnswersTheSameDocumentAndANotOkRankingIsDeclined) {
    const Json document = countries({{"jp", 3}});
    const EngineConfigIndex index = indexOf(document);
    // jp1 is first already, and nothing failed.
    const RankResult rank = rankGroupMembers("JP", {}, 0, index, results({{"jp1", 5}}));
    EXPECT_EQ(applied(document, rank).outcome, NodeOrderOutcome::unchanged);
    EXPECT_EQ(applied(document, RankResult::notOk(RankResult::kNoCandidates, 0)).outcome, NodeOrderOutcome::declined);
}

TEST(NodeOrder, AGroupCycleIsRankedWithoutHanging) {
    Json document = countries({{"jp", 2}});
    // loop-a -> loop-b -> loop-a, each with a node; "auto" leads into the loop.
    document["outbounds"].push_back({{"type", "urltest"}, {"tag", "loop-a"}, {"outbounds", {"loop-b", "jp2"}}});
    document["outbounds"].push_back({{"type", "urltest"}, {"tag", "loop-b"}, {"outbounds", {"loop-a", "jp1"}}});
    document["outbounds"][1]["outbounds"].push_back("loop-a");
    // The document has this cycle before any reordering. It does not get the new order declined,
    // since that is about problems an order adds.
    EXPECT_TRUE(validateEngineConfig(document).contains(QStringLiteral("cycle:loop-a")));
    const EngineConfigIndex index = indexOf(document);
    EXPECT_EQ(tags(index.nodesReachableFrom("loop-a")), (QStringList{"jp1", "jp2"}));
    const RankResult rank = rankGroupMembers("loop-a", {}, 0, index, results({{"jp2", 5}}));
    ASSERT_TRUE(rank.ok);
    const Applied order = applied(document, rank);
    ASSERT_EQ(order.outcome, NodeOrderOutcome::changed);
    // jp2 moves ahead of the subgroup in loop-a. The order stays in loop-b, which does not list
    // jp2 itself, and in auto, where JP and loop-a both contain jp2.
    EXPECT_EQ(members(order.document, "loop-a"), (QStringList{"jp2", "loop-b"}));
    EXPECT_EQ(members(order.document, "loop-b"), (QStringList{"loop-a", "jp1"}));
    EXPECT_EQ(members(order.document, "JP"), (QStringList{"jp2", "jp1"}));
    EXPECT_EQ(members(order.document, "auto"), (QStringList{"JP", "loop-a"}));
}

TEST(NodeOrder, AnOrderThatWouldAddAValidationProblemIsDeclinedAndLeavesTheDocumentAsItWas) {
    // "auto" leads to P and Q, which list each other: validation reports the cycle at
    // whichever of them the walk from "auto" meets first, so putting Q first would
    // report "cycle:Q" where the document reports "cycle:P".
    const Json document = Json::parse(R"({"outbounds":[
        {"type":"urltest","tag":"auto","outbounds":["P","Q"]},
        {"type":"urltest","tag":"P","outbounds":["Q","p1"]},
        {"type":"urltest","tag":"Q","outbounds":["P","q1"]},
        {"type":"shadowsocks","tag":"p1","server":"p1.test","server_port":443},
        {"type":"shadowsocks","tag":"q1","server":"q1.test","server_port":443}]})");
    EXPECT_EQ(validateEngineConfig(document), QStringList{"cycle:P"});
    // With P blocked, q1 is reached through Q, so promoting it would put Q ahead of P, which is
    // the order that must be declined.
    const auto blockP = [](const QString& tag) { return tag == QLatin1String("P"); };
    const RankResult rank = rankGroupMembers("auto", blockP, 0, indexOf(document), results({{"q1", 5}}));
    ASSERT_TRUE(rank.ok);
    const Applied order = applied(document, rank);
    EXPECT_EQ(order.outcome, NodeOrderOutcome::declined);
    EXPECT_EQ(order.document, document);
}

// Compares lists as multisets: a,a,b has the length and the distinct texts of a,b,b but different
// counts, so it fails. A list with an entry that is not text fails even if just the order differs,
// and so do two equal values that are not lists.
TEST(NodeOrder, AMemberListMustHoldTheSameTextsInAnyOrder) {
    const Json ab = Json::parse(R"(["a","b","b"])");
    EXPECT_TRUE(sameMembersApartFromOrder(ab, Json::parse(R"(["b","a","b"])")));
    EXPECT_FALSE(sameMembersApartFromOrder(ab, Json::parse(R"(["a","a","b"])")));
    EXPECT_FALSE(sameMembersApartFromOrder(ab, Json::parse(R"(["a","b"])")));
    EXPECT_FALSE(sameMembersApartFromOrder(Json::parse(R"(["a",1])"), Json::parse(R"([1,"a"])")));
    EXPECT_FALSE(sameMembersApartFromOrder(Json::parse(R"({"a":1})"), Json::parse(R"({"a":1})")));
}
