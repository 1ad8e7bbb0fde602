// Seeds and their URLs, the seed pool's limits, the key record check, the trace
// page, code-host URLs and the no-bootstrap memo: the parts of discovery that need
// no network.
#include "app/backend/discovery/cdn_trace.h"
#include "app/backend/discovery/endpoint_candidate.h"
#include "app/backend/discovery/endpoint_verifier.h"
#include "app/backend/discovery/network_log.h"
#include "app/backend/discovery/no_bootstrap_memo.h"
#include "app/backend/discovery/seed_pool.h"
#include "app/backend/discovery/seed_sources.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace nimbara;

namespace {

QString base64Text(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

class SettingsScope {
public:
    SettingsScope() : saved_(BuildSettings::current()) {
        BuildSettings& s = BuildSettings::current();
        s.seedUrlTemplate = QStringLiteral("https://api.{label}.{tld}/v1");
        s.topLevelDomain = QStringLiteral("net");
        s.trustedKeyId = QStringLiteral("key-1");
        s.trustedPublicKey = QStringLiteral("PUBKEY");
        s.codeHostRawUrl = QStringLiteral("https://raw.githubusercontent.com");
        s.codeHostOrg = QStringLiteral("acme");
    }
    ~SettingsScope() { BuildSettings::current() = saved_; }

private:
    BuildSettings saved_;
};

}  // namespace

TEST(Seeds, DecodeValidateAndBuildUrls) {
    SettingsScope settings;
    struct Case {
        const char* name;
        QString seed;
        bool valid;
        std::optional<QString> url;
    };
    const QString label63(63, u'a');
    const std::vector<Case> cases{
        {"plain label", base64Text("edge-7"), true, "https://api.edge-7.net/v1"},
        {"63 characters", base64Text(label63.toLatin1()), true, "https://api." + label63 + ".net/v1"},
        {"64 characters", base64Text(QByteArray(64, 'a')), false, std::nullopt},
        {"not Base64", "edge-7!!", false, std::nullopt},
        {"no padding needed", "ZWRnZS03", true, "https://api.edge-7.net/v1"},  // 6 bytes: no padding needed
        {"padding dropped", "ZWRnZQ", false, std::nullopt},
        {"padding in the middle", "ZW=nZQ==", false, std::nullopt},
        {"bad UTF-8", base64Text(QByteArray("\xff\xfe\x41\x42", 4)), false, std::nullopt},
        {"dot in label", base64Text("a.b"), false, std::nullopt},
        {"host escape", base64Text("x@evil.example#"), false, std::nullopt},
        {"path escape", base64Text("x/evil"), false, std::nullopt},
        {"empty", "", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidSeed(c.seed), c.valid);
        EXPECT_EQ(seedToEndpointUrl(c.seed), c.url);
    }
    EXPECT_EQ(decodeSeed(base64Text("héllo")), QStringLiteral("héllo"));  // decodes, but is no DNS label
    EXPECT_FALSE(isValidSeed(base64Text("héllo")));

    // The key check over plain HTTP would prove nothing: such a template makes no URL.
    BuildSettings::current().seedUrlTemplate = QStringLiteral("http://api.{label}.{tld}/v1");
    EXPECT_EQ(seedToEndpointUrl(base64Text("edge-7")), std::nullopt);
    EXPECT_TRUE(candidatesFrom({base64Text("edge-7")}, {}).empty());
}

TEST(Seeds, CandidatesKeepOrderAndReportSkippedSeeds) {
    SettingsScope settings;
    BuildSettings::current().seedUrlTemplate = QStringLiteral("https://127.0.0.1:4443/ep/{label}/v1");
    QStringList skipped;
    const auto candidates = candidatesFrom({base64Text("one"), "%%%", base64Text("two"), base64Text(QByteArray("\xc3", 1))},
                                           [&](const QString& seed) { skipped << seed; });
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], (EndpointCandidate{base64Text("one"), "https://127.0.0.1:4443/ep/one/v1"}));
    EXPECT_EQ(candidates[1].seed, base64Text("two"));
    EXPECT_EQ(skipped, (QStringList{"%%%", base64Text(QByteArray("\xc3", 1))}));
}

TEST(SeedPool, RecognisesAndFiltersSeedLists) {
    EXPECT_TRUE(SeedPool::isSeedPool("garbage\r\n  " + base64Text("node") + "  \r\n"));
    EXPECT_FALSE(SeedPool::isSeedPool("<html>\n<body>not here</body>\n"));
    EXPECT_FALSE(SeedPool::isSeedPool(""));

    // Invalid lines go, valid ones are trimmed and keep their order.
    EXPECT_EQ(SeedPool::filter(" " + base64Text("a") + "\r\nnope\n\n" + base64Text("b") + "\t\n"), base64Text("a") + "\n" + base64Text("b"));
    EXPECT_EQ(SeedPool::filter("nope\n"), std::nullopt);

    // 100 valid lines: the last 64, top to bottom as they stood.
    QStringList hundred;
    for (int i = 0; i < 100; ++i) hundred << base64Text(QStringLiteral("node-%1").arg(i).toLatin1());
    const auto kept = SeedPool::filter(hundred.join('\n'));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->split('\n'), hundred.mid(36));

    // The character limit: 50 seeds of 84 characters (85 with the line break) fit 48.
    QStringList wide;
    for (int i = 0; i < 50; ++i) wide << base64Text(QString(62, QChar('a' + i % 26)).toLatin1() + "z");
    ASSERT_EQ(wide[0].size(), 84);
    const auto fitted = SeedPool::filter(wide.join('\n'));
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->split('\n'), wide.mid(2));
    EXPECT_LE(fitted->size() + 1, SeedPool::kMaxChars);
}

TEST(SeedPool, PersistsOnlyFirstPartyListsAndStampsTheRefresh) {
    QTemporaryDir dir;
    Preferences::resetForTesting(dir.path());
    ScopedManualClock time{1'800'000'000'000};
    Preferences* prefs = test::await(Preferences::open());
    NetworkLog log;
    const QString list = base64Text("one") + "\n" + base64Text("two") + "\n";

    EXPECT_FALSE(SeedPool::persist(*prefs, log, list, false, true));
    EXPECT_TRUE(log.contains("[Seed pool] Third-party mirror body - used for this run only"));
    EXPECT_EQ(prefs->getString(prefkeys::seedPoolCache), std::nullopt);
    EXPECT_EQ(prefs->getInt(prefkeys::seedPoolRefreshedAt), 1'800'000'000'000);

    EXPECT_FALSE(SeedPool::persist(*prefs, log, QStringLiteral("not a seed"), true, false));
    EXPECT_FALSE(SeedPool::persist(*prefs, log, std::nullopt, true, false));
    EXPECT_TRUE(SeedPool::persist(*prefs, log, list, true, false));
    EXPECT_EQ(prefs->getString(prefkeys::seedPoolCache), base64Text("one") + "\n" + base64Text("two"));

    // A pool entry that was tampered with is filtered when read back.
    prefs->setString(prefkeys::seedPoolCache, QString(5000, 'A') + "\n" + base64Text("three"));
    EXPECT_EQ(SeedPool::read(*prefs), base64Text("three"));
    prefs->setInt(prefkeys::seedPoolCache, 7);  // wrong kind reads as nothing
    EXPECT_EQ(SeedPool::read(*prefs), std::nullopt);
}

TEST(EndpointVerifier, KeyResponseMustMatchTheTrustedRecord) {
    SettingsScope settings;
    const Json good = Json::parse(R"({"code":0,"message":"ok","data":{"id":"key-1","key":"PUBKEY"}})");
    EXPECT_TRUE(EndpointVerifier::isKeyResponseValid(200, good));

    struct Case {
        const char* name;
        int status;
        const char* body;
    };
    const std::vector<Case> bad{
        {"status 201", 201, R"({"code":0,"message":"ok","data":{"id":"key-1","key":"PUBKEY"}})"},
        {"other key", 200, R"({"code":0,"message":"ok","data":{"id":"key-1","key":"OTHER"}})"},
        {"other id", 200, R"({"code":0,"message":"ok","data":{"id":"key-2","key":"PUBKEY"}})"},
        {"code 1", 200, R"({"code":1,"message":"ok","data":{"id":"key-1","key":"PUBKEY"}})"},
        {"code as text", 200, R"({"code":"0","message":"ok","data":{"id":"key-1","key":"PUBKEY"}})"},
        {"no message", 200, R"({"code":0,"data":{"id":"key-1","key":"PUBKEY"}})"},
        {"data a list", 200, R"({"code":0,"message":"ok","data":["key-1","PUBKEY"]})"},
        {"key a number", 200, R"({"code":0,"message":"ok","data":{"id":"key-1","key":5}})"},
        {"no code", 200, R"({"message":"ok","data":{"id":"key-1","key":"PUBKEY"}})"},
        {"array body", 200, R"([1,2])"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(EndpointVerifier::isKeyResponseValid(c.status, Json::parse(c.body)));
    }
    EXPECT_FALSE(EndpointVerifier::isKeyResponseValid(std::nullopt, good));
}

TEST(CdnTrace, SummarisesLocationColoOrMaskedAddress) {
    EXPECT_EQ(CdnTrace::parse("fl=1\nip=203.0.113.9\ncolo=FRA\r\nloc=DE\n").summary(), "DE (FRA)");
    EXPECT_EQ(CdnTrace::parse("loc=DE\nloc=NL\ncolo=AMS\n").summary(), "NL (AMS)");  // the last line wins
    EXPECT_EQ(CdnTrace::parse("ip=203.0.113.9\nloc=DE\n").summary(), "IP: 203.0.113.*");
    EXPECT_EQ(CdnTrace::parse("ip=2001:db8::1\n").summary(), "IP: 2001:db8::*");
    EXPECT_EQ(CdnTrace::parse("<html><body>Captive portal</body></html>").summary(), "OK");
    EXPECT_EQ(CdnTrace::maskAddress("localhost"), "***");
    EXPECT_EQ(CdnTrace::maskAddress("1.2.3"), "***");
}

TEST(SeedSources, ParsesRawFileUrlsOfTheCodeHost) {
    SettingsScope settings;
    auto log = std::make_shared<NetworkLog>();
    struct Case {
        const char* url;
        bool parsed;
        SeedSources::Coordinates expected;
    };
    const std::vector<Case> cases{
        {"https://raw.githubusercontent.com/org1/repo1/main/api/endpoint.txt", true, {"org1", "repo1", "main", "api/endpoint.txt"}},
        {"https://raw.githubusercontent.com/org1/repo1/refs/heads/dev/list.txt", true, {"org1", "repo1", "dev", "list.txt"}},
        {"https://raw.githubusercontent.com/org1/repo1/refs/list.txt", true, {"org1", "repo1", "refs", "list.txt"}},
        {"https://raw.githubusercontent.com/org1/repo1/main", false, {}},
        {"https://example.com/org1/repo1/main/file.txt", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        SeedSources sources(log);
        EXPECT_EQ(sources.parseCodeHostUrl(c.url), c.parsed);
        if (!c.parsed) continue;
        EXPECT_EQ(sources.coordinates().org, c.expected.org);
        EXPECT_EQ(sources.coordinates().repo, c.expected.repo);
        EXPECT_EQ(sources.coordinates().branch, c.expected.branch);
        EXPECT_EQ(sources.coordinates().file, c.expected.file);
    }
    EXPECT_TRUE(log->contains("[Step 4/7]   Branch: dev"));

    // A raw host with a path prefix (a test server) counts segments after it.
    BuildSettings::current().codeHostRawUrl = QStringLiteral("https://127.0.0.1:4443/raw");
    SeedSources prefixed(log);
    EXPECT_TRUE(prefixed.parseCodeHostUrl("https://127.0.0.1:4443/raw/o/r/b/f.txt"));
    EXPECT_EQ(prefixed.coordinates().file, "f.txt");
    EXPECT_FALSE(prefixed.parseCodeHostUrl("https://127.0.0.1:4443/other/o/r/b/f.txt"));
}

TEST(SeedSources, SevenSourcesInPriorityOrder) {
    SettingsScope settings;
    BuildSettings::current().jsDelivrUrl = QStringLiteral("https://cdn.jsdelivr.net");
    BuildSettings::current().proxyMirrors = {"https://ghproxy.net", "https://www.mirror.example.org/",
                                            "https://127.0.0.1:4443/mirror3", "https://a.b.c", "https://d.e"};
    SeedSources sources(std::make_shared<NetworkLog>());
    const auto list = sources.sources();
    ASSERT_EQ(list.size(), 7u);
    const QString raw = "https://raw.githubusercontent.com/acme/assets/master/api/endpoint.txt";
    EXPECT_EQ(list[0].name, "GitHub Raw (compiled-in)");
    EXPECT_EQ(list[0].url, raw);
    EXPECT_EQ(list[1].name, "jsDelivr");
    EXPECT_EQ(list[1].url, "https://cdn.jsdelivr.net/gh/acme/assets@master/api/endpoint.txt");
    EXPECT_TRUE(list[0].firstParty && list[1].firstParty);
    EXPECT_EQ(list[2].name, "ghproxy");
    EXPECT_EQ(list[2].url, "https://ghproxy.net/" + raw);
    EXPECT_FALSE(list[2].firstParty);
    EXPECT_EQ(list[3].name, "mirror.example");
    EXPECT_EQ(list[4].name, "127.0.0.1/mirror3");
    EXPECT_EQ(list[6].priority, 6);
}

TEST(NoBootstrapMemo, RemembersFor24HoursAndDropsImplausibleEntries) {
    QTemporaryDir dir;
    Preferences::resetForTesting(dir.path());
    ScopedManualClock time{1'800'000'000'000};
    Preferences* prefs = test::await(Preferences::open());
    NetworkLog log;
    NoBootstrapMemo memo(*prefs, log);

    EXPECT_FALSE(memo.isValid("https://a/v1"));
    memo.remember("https://a/v1");
    EXPECT_TRUE(memo.isValid("https://a/v1"));
    EXPECT_TRUE(log.contains("[Bootstrap] https://a/v1 has no bootstrap route - remembered for 24 h"));
    time.clock.setWallMs(1'800'000'000'000 + NoBootstrapMemo::kDurationMs);
    EXPECT_FALSE(memo.isValid("https://a/v1"));  // ended

    // Three days ahead is implausible: dropped; garbage entries are ignored.
    const qint64 now = time.clock.wallMs();
    prefs->setString(prefkeys::bootstrapUnsupported,
                     QStringLiteral(R"({"https://b/v1":%1,"https://c/v1":"soon","https://d/v1":%2})")
                         .arg(now + 3 * NoBootstrapMemo::kDurationMs)
                         .arg(now + 1000));
    EXPECT_FALSE(memo.isValid("https://b/v1"));
    EXPECT_TRUE(log.contains("that ends implausibly far in the future"));
    EXPECT_EQ(memo.read().count("https://b/v1"), 0u);
    EXPECT_TRUE(memo.isValid("https://d/v1"));

    memo.remember("https://e/v1");  // prunes what is not valid now
    EXPECT_EQ(memo.read().size(), 2u);
    memo.drop("https://d/v1");
    memo.drop("https://e/v1");
    EXPECT_FALSE(prefs->contains(prefkeys::bootstrapUnsupported));

    prefs->setString(prefkeys::bootstrapUnsupported, "[not an object");
    EXPECT_TRUE(memo.read().empty());
}

TEST(NetworkLog, KeepsTheNewest500StampedLines) {
    ScopedManualClock time{1'800'000'000'000};
    NetworkLog log;
    for (int i = 0; i < 620; ++i) log.log(QStringLiteral("line %1").arg(i));
    ASSERT_EQ(log.size(), NetworkLog::kMaxLines);
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.first().endsWith("] line 120"));
    EXPECT_TRUE(lines.last().endsWith("] line 619"));
    EXPECT_TRUE(lines.first().startsWith("[2027-"));
}
