/*
 * Tests how a configuration is prepared for a connection attempt: selector defaults are set from
 * zone and route mode, the node selector reorders the country groups, and remote rule sets are
 * pointed at files on disk. Configurations travel as Base64 text, and a step that cannot handle
 * its input hands it back unchanged, so the chain goes on. The steps are tested alone first, then
 * prepareConfig is compared with calling them by hand. The fixture gives preferences and rule
 * files temporary directories and resets the shared rule-set cache.
 */
#include "app/connection/prepare/config_helper.h"

#include "app/connection/config/rule_set_cache.h"
#include "app/connection/rules/rule_set_updater.h"
#include "app/shell/settings/preference_keys.h"
#include "connection/selection/selector_fixture.h"
#include "connection/support/qt_printers.h"
#include "platform/seams/preferences.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nimbara;
using namespace nimbara::test;
using Json = EngineConfigDocument::Json;

namespace {

QString b64(const Json& document) { return EngineConfigDocument::encode(document); }
// Parsing and encoding again removes differences in spacing, so expected text can be compared with
// a step's output directly.
QString b64(const char* json) { return b64(Json::parse(json)); }
Json decoded(const QString& base64) {
    const auto d = EngineConfigDocument::decode(base64);
    // Undecodable text becomes a null document, so the field checks that follow fail instead of
    // reading an empty optional.
    return d ? *d.document : Json();
}

// The directory is taken by value so that the coroutine frame owns its copy.
QCoro::Task<std::optional<QString>> fixedDir(QString dir) { co_return dir; }

// A configuration with the selectors, country groups and two remote rule sets.
Json fullConfig() {
    Json document = countryConfig({{"jp", 3}, {"us", 3}});
    document["outbounds"].push_back(
        {{"type", "selector"}, {"tag", "DomesticSplit"}, {"outbounds", {"direct-out", "Proxy"}}, {"default", "Proxy"}});
    // Three situations: "ads" has a file in the test directory, "gone" has none, and "mine" is
    // already local but still carries a URL.
    document["route"]["rule_set"] = Json::parse(R"([
        {"type":"remote","tag":"ads","format":"binary","url":"https://rules.test/sets/ads-block.srs","download_detour":"direct-out"},
        {"type":"remote","tag":"gone","format":"binary","url":"https://rules.test/sets/not-here.srs"},
        {"type":"local","tag":"mine","format":"binary","path":"rules/mine.srs","url":"https://rules.test/x/mine.srs"}])");
    document["experimental"] = {{"cache_file", {{"enabled", true}, {"path", "cache.db"}}}};
    return document;
}

class ConfigHelperTest : public SelectorFixture {
protected:
    void SetUp() override {
        SelectorFixture::SetUp();
        // The paths below are meaningless if a temporary directory could not be created, so stop
        // here.
        ASSERT_TRUE(rules.isValid() && prefsDir.isValid());
        // A private directory keeps the stored rule-set map apart from other tests; TearDown
        // resets the path.
        Preferences::resetForTesting(prefsDir.path());
        QFile file(rules.filePath(QStringLiteral("ads-block.srs")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // These bytes are enough for the file to be accepted, as the "ads" entry turns local. The
        // file is closed when SetUp returns, before a test reads it.
        file.write("SRS\x01 rules");
        // The cache outlives a single test, so it has to start empty for the size checks to hold.
        RuleSetCache::replace({});
        logSinkHelper = addDevLogSink([this](const DevLogLine& line) {
            if (line.tag == QLatin1String("ConfigHelper")) helperLog << line.message;
        });
    }
    void TearDown() override {
        // The sink writes into this fixture, so it has to go before the fixture does.
        removeDevLogSink(logSinkHelper);
        Preferences::resetForTesting(QString());
        SelectorFixture::TearDown();
    }

    ConfigHelper helper(NodeSelector* s) {
        // The path is copied into the callback, so a helper does not depend on the fixture when it
        // asks for the directory.
        const QString dir = rules.path();
        return ConfigHelper(s, [dir] { return fixedDir(dir); }, [](const QString&) { return std::nullopt; });
    }
    std::optional<QString> storedUrls() {
        return test::await(Preferences::open())->getString(QString(prefkeys::rulesetUrlsJson));
    }

    QTemporaryDir rules;
    QTemporaryDir prefsDir;
    QStringList helperLog;
    int logSinkHelper = 0;
};

}  // namespace

TEST_F(ConfigHelperTest, SelectorDefaultsFollowZoneAndRouteMode) {
    // The third outbound shares the tag "Proxy" but is no selector, which shows that the type is
    // checked as well as the tag. The "x" shows that an existing default is replaced.
    const QString config = b64(R"({"outbounds":[
        {"type":"selector","tag":"Proxy","outbounds":["auto","JP"],"default":"x"},
        {"type":"selector","tag":"DomesticSplit","outbounds":["direct-out","Proxy"]},
        {"type":"urltest","tag":"Proxy","outbounds":["a"],"interval":"3m"}],"other":{"k":1}})");
    struct Case {
        const char* what;
        bool global;
        std::optional<QString> zone;
        const char* proxy;
        const char* split;
    };
    // A missing and an empty zone both give "auto". The route mode alone decides the split: global
    // sends it to "Proxy", smart to "direct-out".
    const Case cases[] = {
        {"no zone, smart", false, std::nullopt, "auto", "direct-out"},
        {"empty zone, global", true, QString(), "auto", "Proxy"},
        {"a country group", false, QStringLiteral("JP"), "JP", "direct-out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Json out = decoded(ConfigHelper::applySelectorDefaults(config, c.global, c.zone));
        EXPECT_EQ(out["outbounds"][0]["default"], c.proxy);
        EXPECT_EQ(out["outbounds"][1]["default"], c.split);
        EXPECT_FALSE(out["outbounds"][2].contains("default")) << "only selectors get a default";
        EXPECT_EQ(out["other"], decoded(config)["other"]);
    }
}

TEST_F(ConfigHelperTest, EachStepAnswersItsInputWhenItFails) {
    const QString notBase64 = QStringLiteral("not base64!");
    const QString badOutbounds = b64(R"({"outbounds":{"tag":"Proxy"}})");
    // The first entry is a good selector and the second is the number 3. The whole input must come
    // back, without a half-finished edit to the first.
    const QString badEntry = b64(R"({"outbounds":[{"type":"selector","tag":"Proxy","outbounds":[]},3]})");
    const QString badExperimental = b64(R"({"experimental":[1]})");
    for (const QString& input : {notBase64, badOutbounds, badEntry})
        EXPECT_EQ(ConfigHelper::applySelectorDefaults(input, true, QStringLiteral("JP")), input);
    EXPECT_EQ(ConfigHelper::disableEngineCacheFile(notBase64), notBase64);
    EXPECT_EQ(ConfigHelper::disableEngineCacheFile(badExperimental), badExperimental);
    ConfigHelper h = helper(nullptr);
    EXPECT_EQ(test::await(h.applyLocalRuleSets(notBase64)), notBase64);
    // The static steps that failed before this call add no line under the helper's tag, so the
    // single line belongs to the rule-set step.
    ASSERT_EQ(helperLog.size(), 1);
    EXPECT_EQ(helperLog[0], QStringLiteral("ConfigHelper: local rule-set rewrite skipped: not valid Base64"));

    // Without "outbounds" or "experimental" a document comes back re-encoded only.
    const QString spaced = QString::fromLatin1(QByteArray(R"({ "log" : { "level" : "info" } })").toBase64());
    EXPECT_EQ(ConfigHelper::applySelectorDefaults(spaced, false, std::nullopt), b64(R"({"log":{"level":"info"}})"));
    EXPECT_EQ(ConfigHelper::disableEngineCacheFile(spaced), b64(R"({"log":{"level":"info"}})"));
}

TEST_F(ConfigHelperTest, TheRetryConfigurationTurnsTheCacheFileOffAndKeepsItsOtherKeys) {
    const Json out = decoded(ConfigHelper::disableEngineCacheFile(b64(fullConfig())));
    EXPECT_EQ(out["experimental"], Json::parse(R"({"cache_file":{"enabled":false,"path":"cache.db"}})"));
}

TEST_F(ConfigHelperTest, RuleSetUrlsAreCollectedRecordedAndPointedAtLocalFiles) {
    // Files are keyed by the last part of the URL. Both one.srs entries share a key: the later URL
    // wins but keeps the first position. The empty URL, the .txt file and the bare string are
    // skipped, while a local type is still collected.
    EXPECT_EQ(ConfigHelper::collectRuleSetUrls(Json::parse(R"({"route":{"rule_set":[
        {"url":"https://a.test/x/one.srs"},{"url":""},{"url":"https://a.test/y/not-a-rule-set.txt"},
        {"url":"https://b.test/z/one.srs"},{"url":"https://b.test/z/two.srs","type":"local"},"junk"]}})"))
                  .entries(),
              (std::vector<RuleSetUrlMap::Entry>{{"one.srs", "https://b.test/z/one.srs"},
                                                 {"two.srs", "https://b.test/z/two.srs"}}));
    EXPECT_TRUE(ConfigHelper::collectRuleSetUrls(Json::parse(R"({"route":[]})")).isEmpty());

    ConfigHelper h = helper(nullptr);
    const Json out = decoded(test::await(h.applyLocalRuleSets(b64(fullConfig()))));
    // Turning an entry local also removes its URL and download detour, and the path is relative.
    EXPECT_EQ(out["route"]["rule_set"][0], Json::parse(R"({"type":"local","tag":"ads","format":"binary","path":"rules/ads-block.srs"})"));
    EXPECT_EQ(out["route"]["rule_set"][1]["type"], "remote") << "no valid file: stays remote";
    // The cache holds ads-block.srs, not-here.srs and mine.srs: a URL is recorded whether or not
    // its file exists.
    EXPECT_EQ(RuleSetCache::current().size(), 3);
    // The map is not necessarily stored when the call returns, so the test waits for it.
    EXPECT_TRUE(test::spinUntil([&] { return storedUrls().has_value(); }));
    EXPECT_EQ(Json::parse(storedUrls()->toStdString())["not-here.srs"], "https://rules.test/sets/not-here.srs");
    EXPECT_EQ(RuleSetUpdater::loadRuleSetUrls(test::await(Preferences::open())), RuleSetCache::current())
        << "the stored map reads back whole and in order";

    // A configuration without rule sets empties the cache but keeps the stored map.
    test::await(h.applyLocalRuleSets(b64(R"({"outbounds":[]})")));
    EXPECT_TRUE(RuleSetCache::current().isEmpty());
    // The condition stays false on purpose: the event loop runs for 20 ms so that a late write
    // would show before the check.
    test::spinUntil([] { return false; }, 20);
    EXPECT_TRUE(storedUrls().has_value());
}

TEST_F(ConfigHelperTest, PrepareAnswersWhatTheThreeStepsGiveOneAfterTheOther) {
    preferUs2();
    start();
    ConfigHelper h = helper(selector.get());
    Json malformed = fullConfig();
    malformed["outbounds"].push_back(7);
    // One good input and three awkward ones: a bad outbound entry, text that is not Base64, and a
    // document without outbounds. Preparation must match the separate steps for these too.
    const QString inputs[] = {b64(fullConfig()), b64(malformed), QStringLiteral("%%%"), b64(R"({"route":{}})")};
    for (const QString& input : inputs) {
        for (const std::optional<QString>& zone : {std::optional<QString>(), std::optional(QStringLiteral("US"))}) {
            SCOPED_TRACE(input.left(20).toStdString() + " zone " + zone.value_or("none").toStdString());
            const QString prepared = test::await(h.prepareConfig(input, true, zone));
            const QString a = ConfigHelper::applySelectorDefaults(input, true, zone);
            // The selector takes an empty string where the other steps take a missing zone. The
            // order matters, as each step works on the text of the one before.
            const QString b = test::await(selector->reorderForConnect(a, zone.value_or(QString())));
            const QString c = test::await(h.applyLocalRuleSets(b));
            EXPECT_EQ(prepared, c);
        }
    }
    const Json out = decoded(test::await(h.prepareConfig(b64(fullConfig()), false, std::nullopt)));
    EXPECT_EQ(out["outbounds"][0]["default"], "auto");
    // fullConfig() appends DomesticSplit last, and smart routing sends it straight out.
    EXPECT_EQ(out["outbounds"].back()["default"], "direct-out");
    // The preferred us2 moves the US group ahead of JP.
    EXPECT_EQ(out["outbounds"][1]["outbounds"], Json::parse(R"(["US","JP"])"));
    EXPECT_EQ(out["route"]["rule_set"][0]["type"], "local");
}

TEST_F(ConfigHelperTest, APreparationLogsNoConfigurationText) {
    preferUs2();
    start();
    ConfigHelper h = helper(selector.get());
    // One run succeeds and one fails, so both kinds of log line are covered.
    test::await(h.prepareConfig(b64(fullConfig()), false, QStringLiteral("US")));
    test::await(h.prepareConfig(QStringLiteral("%%%"), false, std::nullopt));
    for (const QString& line : log + helperLog) {
        // The rule-set URLs contain ".test" and the broken input is "%%%", so either one in a line
        // means that configuration text was logged.
        EXPECT_FALSE(line.contains(QStringLiteral(".test"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("%%%"))) << line.toStdString();
    }
}

// The connect probe holds the preparation up to half a second; the page that owns
// the helper may go meanwhile.
TEST_F(ConfigHelperTest, AHelperDeletedDuringTheConnectProbeEndsQuietly) {
    queriedStatus = QStringLiteral("STARTED");
    start();
    holder.notifyListeners();  // the tunnel is down: nothing ranked yet, so the probe runs
    probes->delayMs = 60'000;  // no answer within the wait
    auto owned = std::make_unique<ConfigHelper>(helper(selector.get()));
    const QString config = b64(fullConfig());
    std::optional<QString> out;
    // The task and the pointer are parameters, so they live in the coroutine frame; the answer
    // itself sits in the test's scope and outlives the wait.
    auto prepare = [](QCoro::Task<QString> task, std::optional<QString>* answer) -> QCoro::Task<> {
        *answer = co_await std::move(task);
    };
    auto running = prepare(owned->prepareConfig(config, false, std::nullopt), &out);
    ASSERT_FALSE(out) << "waiting for the connect probe";
    // The helper is destroyed while its coroutine is suspended, so nothing after the wait may
    // touch its members.
    owned.reset();
    // Advancing by exactly the wait limit ends it by timeout, since the probe would need 60
    // seconds.
    time.clock.advance(NodeSelector::kConnectProbeWaitMs);
    ASSERT_TRUE(out);
    // The answer is the original text, without even the selector defaults that come before the
    // wait.
    EXPECT_EQ(*out, config) << "answered as it came, the rule sets untouched";
    EXPECT_TRUE(RuleSetCache::current().isEmpty());
}
