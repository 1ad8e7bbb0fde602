/*
 * Checks the validator that reads a configuration document and returns its problems as short
 * texts, a kind followed by the tag or path concerned. It looks at outbounds, groups and detours,
 * searches for cycles, and then follows references from other sections such as route and dns.
 * Expected lists are compared whole, so a missing, extra or reordered problem fails a test. Unlike
 * the index, the validator keeps going after a fault and reports the rest.
 */
#include "app/connection/config/validate_engine_config.h"
#include "app/connection/config/engine_config_index.h"

#include "connection/qt_printers.h"

#include <gtest/gtest.h>

using namespace nimbara;
using Json = EngineConfigDocument::Json;

TEST(ValidateEngineConfig, EachRule) {
    struct Case {
        const char* name;
        const char* document;
        // The full expected result in order; an empty list means that nothing may be reported.
        QStringList problems;
    } cases[] = {
        {"clean", R"({"outbounds":[{"tag":"Proxy","type":"selector","outbounds":["a"],"default":"a"},
                     {"tag":"a","type":"vless","detour":"direct-out"},{"tag":"direct-out","type":"direct"}],
                     "route":{"final":"Proxy","rules":[{"outbound":"a"}]}})",
         {}},
        {"no outbounds", R"({"route":{"final":"x"}})", {"outbounds-missing"}},
        {"outbounds not a list", R"({"outbounds":{"tag":"a"}})", {"outbounds-missing"}},
        {"malformed entries", R"({"outbounds":[1,{"type":"direct"},{"tag":3}]})",
         {"outbound-malformed", "outbound-malformed", "outbound-malformed"}},
        {"duplicate tag", R"({"outbounds":[{"tag":"a","type":"direct"},{"tag":"a","type":"block"}]})",
         {"duplicate-tag:a"}},
        {"empty group", R"({"outbounds":[{"tag":"g","type":"selector","outbounds":[]},
                           {"tag":"u","type":"urltest"}]})",
         {"empty-group:g", "empty-group:u"}},
        {"duplicate member", R"({"outbounds":[{"tag":"g","type":"selector","outbounds":["a","a","a"]},
                                {"tag":"a","type":"direct"}]})",
         {"duplicate-member:g"}},
        {"missing member", R"({"outbounds":[{"tag":"g","type":"urltest","outbounds":["a","gone","gone","ep"]},
                              {"tag":"a","type":"direct"}],"endpoints":[{"tag":"ep","type":"wireguard"}]})",
         {"duplicate-member:g", "missing-member:g->gone"}},
        {"default not a member", R"({"outbounds":[{"tag":"g","type":"selector","outbounds":["a"],"default":"b"},
                                    {"tag":"a","type":"direct"},{"tag":"b","type":"direct"},
                                    {"tag":"h","type":"selector","outbounds":["a"],"default":""}]})",
         {"default-not-a-member:g->b"}},
        {"missing detour", R"({"outbounds":[{"tag":"a","type":"vless","detour":"hop"},
                              {"tag":"b","type":"vless","detour":""},{"tag":"c","type":"vless","detour":"ep"}],
                              "endpoints":[{"tag":"ep"}]})",
         {"missing-detour:a->hop"}},
        {"cycle", R"({"outbounds":[{"tag":"A","type":"selector","outbounds":["B","C"]},
                     {"tag":"B","type":"selector","outbounds":["A"]},{"tag":"C","type":"urltest","outbounds":["A"]},
                     {"tag":"S","type":"selector","outbounds":["S"]}]})",
         {"cycle:A", "cycle:S"}},
        {"references", R"({"outbounds":[{"tag":"a","type":"direct"}],
            "endpoints":[{"tag":"ep","detour":"x1"}],
            "route":{"final":"x2","rules":[{"outbound":"x3"},{"type":"logical","rules":[{"outbound":"x4"},{"outbound":"ep"}]},
                     {"outbound":""},{"outbound":5},"junk"],
                     "rule_set":[{"tag":"r","type":"remote","download_detour":"x5","detour":"a"}]},
            "dns":{"servers":[{"tag":"d","detour":"x6"}],"rules":[{"outbound":"x7"}]},
            "inbounds":[{"detour":"x8"}],"services":[{"download_detour":"x9"}],"ntp":{"detour":"x10"}})",
         {"dangling:route.final->x2", "dangling:route.rules.outbound->x3", "dangling:route.rules.outbound->x4",
          "dangling:route.rule_set.download_detour->x5", "dangling:dns.servers.detour->x6",
          "dangling:dns.rules.outbound->x7", "dangling:endpoints.detour->x1", "dangling:inbounds.detour->x8",
          "dangling:services.download_detour->x9", "dangling:ntp.detour->x10"}},
        {"odd shapes are skipped", R"({"outbounds":[],"route":[],"dns":{"servers":{},"rules":"x"},"ntp":"x",
                                      "endpoints":{"tag":"e"},"inbounds":[1,null]})",
         {}},
    };
    // Some results need a closer look. A member listed three times is one problem, and gone,
    // listed twice, gives one duplicate and one missing member. Endpoint tags count as targets, so
    // ep resolves. Empty defaults, detours and outbound references are treated as not set. A
    // reaches itself through B and through C but is reported once. Rules nested in a logical rule
    // share the path of the outer ones, so x3 and x4 differ only in the tag.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validateEngineConfig(Json::parse(c.document)), c.problems);
    }
}

TEST(ValidateEngineConfig, OrderOfProblemKinds) {
    // One document triggers six kinds of problem. The second g is reported as a duplicate but does
    // not displace the first, whose members, detour and cycle are still examined. The group
    // listing itself is a cycle, not a missing member.
    const auto problems = validateEngineConfig(Json::parse(R"({"outbounds":[
        {"tag":"g","type":"selector","outbounds":["g","x"],"detour":"y"},{"tag":"g","type":"direct"},7],
        "route":{"final":"z"}})"));
    EXPECT_EQ(problems, (QStringList{"duplicate-tag:g", "outbound-malformed", "missing-member:g->x",
                                     "missing-detour:g->y", "cycle:g",
                                     "dangling:route.final->z"}));
}

TEST(ValidateEngineConfig, DuplicateTagIsNoIndexButOneProblem) {
    const Json doc = Json::parse(R"({"outbounds":[{"tag":"n","type":"vless","server":"h","server_port":1},
                                                   {"tag":"n","type":"vless","server":"h","server_port":2}]})");
    // The index gives up on the repeated tag without saying why; the validator is what names it,
    // once, for the same document.
    EXPECT_FALSE(EngineConfigIndex::parse(doc));
    EXPECT_EQ(validateEngineConfig(doc), QStringList{"duplicate-tag:n"});
}

TEST(ValidateEngineConfig, NeverThrowsOnOddDocuments) {
    // Covers a top level that is an array or null, and a group whose member list is null. Only the
    // absence of an exception is checked, not the problems returned.
    for (const char* text : {"[]", "null", "{}", R"({"outbounds":[{"tag":"g","type":"selector","outbounds":null}]})"})
        EXPECT_NO_THROW(validateEngineConfig(Json::parse(text))) << text;
}
