/*
 * Tests how SystemExtensionHandoff finds the tunnel configuration and how it seeds rule files. The
 * resolve tests pass JSON options and a JSON protocol straight in and look at the config text or
 * the error that comes back. The seeding tests share a fixture with a bundle side under
 * Resources/rules and a working side. A test must lay out both sides before it calls seed, then
 * checks the returned count, the files on disk and the collected log lines.
 */
#include "extension/handoff/system_extension_handoff.h"

#include "extension/handoff/provider_error.h"
#include "extension/support/test_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Builds a protocol that resolve accepts as a second candidate. The type matters: the table below
// has a row with another type, and its configuration is passed over.
Json provider(Json configuration) {
    return Json{{"type", "tunnelProvider"}, {"providerBundleIdentifier", "com.torvane.nimbara.hollowgate"},
                {"serverAddress", "Nimbara"}, {"providerConfiguration", std::move(configuration)}};
}

// Reduces the handoff to its config text so a table row can expect nullopt for "no candidate". A
// ProviderError is not caught here and would fail the calling test.
std::optional<std::string> resolved(const Json& options, const Json& protocol) {
    const auto h = SystemExtensionHandoff::resolve(options, protocol);
    return h ? std::optional(h->config) : std::nullopt;
}

// A candidate decides by having the "config" key, not by being present: options of {"x":1} are
// skipped and the protocol's {"b":2} is taken. Options that are an array are skipped too, even
// with a good map inside. When neither side has the key the result is nullopt, not an error.
TEST(SystemExtensionHandoffTest, FirstCandidateWithConfigDecides) {
    const Json good = {{"config", "{\"a\":1}"}};
    const Json other = {{"config", "{\"b\":2}"}};
    const struct {
        const char* what;
        Json options, protocol;
        std::optional<std::string> config;
    } cases[] = {
        {"options win", good, provider(other), "{\"a\":1}"},
        {"options without config", Json{{"x", 1}}, provider(other), "{\"b\":2}"},
        {"empty options", Json::object(), provider(other), "{\"b\":2}"},
        {"no options", nullptr, provider(other), "{\"b\":2}"},
        {"other keys ignored", Json{{"config", "c"}, {"extra", true}}, nullptr, "c"},
        {"neither has config", Json{{"x", 1}}, provider(Json{{"y", 2}}), std::nullopt},
        {"nothing at all", nullptr, nullptr, std::nullopt},
        {"not a tunnel provider protocol", nullptr, Json{{"type", "other"}, {"providerConfiguration", other}}, std::nullopt},
        {"provider configuration null", nullptr, provider(nullptr), std::nullopt},
        {"options not a map", Json::array({good}), provider(other), "{\"b\":2}"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(c.options, c.protocol), c.config) << c.what;
}

// Whatever the protocol holds, it is looked at in place: a copy of a value nested this
// deep would recurse once per level and overflow the stack.
TEST(SystemExtensionHandoffTest, ADeeplyNestedProtocolIsReadWithoutCopies) {
    // The 100,000 nested arrays stand under "type", so the value that tells the kind of protocol
    // is itself the deep one. It is not the expected text, hence no candidate.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const Json protocol = Json::parse(R"({"type": )" + deep + "}");
    EXPECT_EQ(resolved(nullptr, protocol), std::nullopt);
}

TEST(SystemExtensionHandoffTest, UnusableConfigInTheDecidingCandidateIsTheHandoffError) {
    const Json good = provider(Json{{"config", "{}"}});
    // Here the key is present but its value is no usable text. Such a candidate still decides:
    // resolve throws instead of falling back to the good protocol passed beside it.
    for (const Json& bad : {Json(42), Json(""), Json(nullptr), Json::object(), Json(true)}) {
        try {
            SystemExtensionHandoff::resolve(Json{{"config", bad}}, good);
            // Reached only when resolve returned normally. The failure is not fatal, so the
            // remaining values are still tried.
            ADD_FAILURE() << bad.dump();
        } catch (const ProviderError& e) {
            EXPECT_EQ(e.description(), "System extension handoff: handoff carries an empty config");
            EXPECT_STREQ(e.domain(), "com.torvane.nimbara");
            EXPECT_EQ(e.code(), -1);
        }
        // With null options the protocol is the deciding candidate, and the same bad values must
        // throw there as well.
        EXPECT_THROW(SystemExtensionHandoff::resolve(nullptr, provider(Json{{"config", bad}})), ProviderError) << bad.dump();
    }
}

class RuleSetSeedingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder, so tests of this fixture do not share files.
        // Clearing it first drops what an interrupted run left behind. The working folder is not
        // created here, which leaves that to the seeding or to the test.
        root = test::testDir("seeding-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "Resources" / "rules");
    }
    void TearDown() override { fs::remove_all(root); }
    void bundle(const std::string& name, const std::string& content) { write(root / "Resources" / "rules" / name, content); }
    static void write(const fs::path& p, const std::string& content) {
        fs::create_directories(p.parent_path());
        // The temporary stream is closed at the end of the statement, so the content is in the
        // file before the caller goes on.
        std::ofstream(p, std::ios::binary) << content;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Log lines are appended to the fixture's list, which is not cleared between calls.
    int seed() {
        return SystemExtensionHandoff::seedBundledRuleSets(root / "working", root / "Resources",
                                                           [this](std::string_view l) { lines.emplace_back(l); });
    }
    fs::path target(const std::string& name) { return root / "working" / "rules" / name; }
    fs::path root;
    std::vector<std::string> lines;
};

TEST_F(RuleSetSeedingTest, CopiesMissingReplacesDifferentAndKeepsIdenticalFiles) {
    bundle("geoip-cn.srs", "SRS-new-geoip");
    bundle("geosite-cn.srs", "SRS-same");
    bundle("ads.srs", "SRS-ads-v2");
    bundle("README.txt", "not a rule set");
    bundle("UPPER.SRS", "SRS-upper");
    fs::create_directories(root / "Resources" / "rules" / "folder");
    write(target("geosite-cn.srs"), "SRS-same");
    write(target("ads.srs"), "SRS-ads-v1");          // same size, other content: refreshed
    write(target("geoip-cn.srs"), "old");               // other size: replaced
    // Equal content would not show whether the file was rewritten, so its modification time is
    // kept for comparison.
    const auto before = fs::last_write_time(target("geosite-cn.srs"));

    // The count is of rule sets in place afterwards, not of copies: two were written and
    // geosite-cn.srs was already right. The upper-case suffix does not match.
    EXPECT_EQ(seed(), 3);
    EXPECT_EQ(read(target("geoip-cn.srs")), "SRS-new-geoip");
    EXPECT_EQ(read(target("ads.srs")), "SRS-ads-v2");
    EXPECT_EQ(fs::last_write_time(target("geosite-cn.srs")), before);  // left alone
    EXPECT_FALSE(fs::exists(target("README.txt")));
    EXPECT_FALSE(fs::exists(target("UPPER.SRS")));
    EXPECT_FALSE(fs::exists(target("folder")));
    for (const auto& e : fs::directory_iterator(root / "working" / "rules"))
        EXPECT_EQ(e.path().extension(), ".srs") << e.path();  // no temporary left behind
    EXPECT_TRUE(lines.empty());
}

TEST_F(RuleSetSeedingTest, TargetInTheWayIsLoggedAndTheOthersStillCounted) {
    bundle("a.srs", "SRS-a");
    bundle("b.srs", "SRS-b");
    bundle("c.srs", "SRS-c");
    write(target("a.srs"), "SRS-a");                 // in place
    // The child makes the folder non-empty, so a file cannot simply be renamed over it.
    fs::create_directories(target("b.srs") / "child");  // a folder where the file goes: cannot be replaced
    // a.srs counts though nothing was copied, and c.srs counts although b.srs failed.
    EXPECT_EQ(seed(), 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[PacketTunnelProvider] seeding b.srs failed: ", 0), 0u) << lines[0];
    EXPECT_EQ(read(target("c.srs")), "SRS-c");
}

TEST_F(RuleSetSeedingTest, FilesAreTakenInTheOrderOfTheFolderListing) {
    // Created in reverse, so a listing in order of creation differs from a sorted one.
    for (const char* name : {"h.srs", "g.srs", "f.srs", "e.srs", "d.srs", "c.srs", "b.srs", "a.srs"}) bundle(name, "SRS");
    // Each failed copy logs its file's name, which makes the log a record of the order of the
    // attempts.
    write(root / "working", "a file where the working folder goes: every copy fails");
    std::vector<std::string> listing;
    for (const auto& e : fs::directory_iterator(root / "Resources" / "rules")) listing.push_back(e.path().filename().string());
    // On a sorted listing the test could not tell listing order from sorting.
    if (std::is_sorted(listing.begin(), listing.end())) GTEST_SKIP() << "this file system lists the folder sorted";
    EXPECT_EQ(seed(), 0);
    std::vector<std::string> order;
    for (const auto& line : lines) {
        const std::string prefix = "[PacketTunnelProvider] seeding ";
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        // Takes the text between the prefix and the next blank: "h.srs failed: ..." gives "h.srs".
        order.push_back(line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size()));
    }
    EXPECT_EQ(order, listing);
}

TEST_F(RuleSetSeedingTest, MissingResourcesAreLoggedAndCountZero) {
    EXPECT_EQ(SystemExtensionHandoff::seedBundledRuleSets(root / "working", std::nullopt,
                                                          [this](std::string_view l) { lines.emplace_back(l); }),
              0);
    fs::remove_all(root / "Resources" / "rules");
    EXPECT_EQ(seed(), 0);
    // Without a resource folder the message shows "?". With one it names that folder, not the
    // rules folder inside it.
    EXPECT_EQ(lines, (std::vector<std::string>{"[PacketTunnelProvider] no bundled rule-sets found in ?",
                                               "[PacketTunnelProvider] no bundled rule-sets found in " +
                                                   (root / "Resources").string()}));
}

}  // namespace
}  // namespace nimbara
