// Endpoint discovery end to end against the simulator's sources on 127.0.0.1.
#include "app/backend/discovery/endpoint_verifier.h"
#include "app/backend/discovery/seed_pool.h"
#include "app/backend/transport/instrumented_http_client.h"

#include "backend/support/discovery_fixture.h"
#include "support/fakes_dns_lookup.h"

using namespace nimbara;
using namespace nimbara::test;
namespace urls = nimbara::sim::discovery_urls;

namespace {

QCoro::Task<bool> countingProbe(int* calls, QStringList* asked, QString url, bool answer) {
    ++*calls;
    *asked << url;
    co_return answer;
}

QCoro::Task<bool> answerProbe(bool answer) { co_return answer; }

QCoro::Task<bool> recordingProbe(Preferences* prefs, std::optional<qint64>* atSend, std::optional<qint64>* atAnswer,
                                 QString url) {
    *atSend = prefs->getInt(prefkeys::appOpenCount);
    const bool answered = co_await EndpointVerifier::verifyEndpoint(std::move(url));
    *atAnswer = prefs->getInt(prefkeys::appOpenCount);
    co_return answered;
}

QCoro::Task<> verifyInto(bool* finished, bool* result, QString url) {
    *result = co_await EndpointVerifier::verifyEndpoint(std::move(url));
    *finished = true;
}

}  // namespace

using EndpointStoreTest = DiscoveryFixture;

TEST_F(EndpointStoreTest, FirstLaunchesUseTheInitialEndpointWithoutStoringIt) {
    sources().setSeedList(b64("listed").toLatin1() + "\n");
    sources().endpoints["listed"] = Key::trusted;
    for (int launch = 1; launch <= 20; ++launch) {
        SCOPED_TRACE(launch);
        newProcess();
        sim.clearRecords();
        run();
        // Written on the turn after the run.
        EXPECT_TRUE(spinUntil([&] { return prefs->getInt(prefkeys::appOpenCount) == launch; }));
        EXPECT_TRUE(logged(QStringLiteral("App open count: %1 (bypass threshold: 20)").arg(launch)));
        EXPECT_FALSE(store->offline());
        if (launch < 20) {
            EXPECT_EQ(store->endpoint(), sim.apiBaseUrl());
            EXPECT_EQ(storedSeed(), std::nullopt);
            EXPECT_EQ(hits(urls::kTracePath), 0);
            EXPECT_TRUE(logged("========== Discovery Bypassed (Initial Endpoint Verified) =========="));
        } else {
            // The twentieth launch runs the whole pipeline and keeps what it found.
            EXPECT_EQ(store->endpoint(), urlOf("listed"));
            EXPECT_EQ(storedSeed(), b64("listed"));
            EXPECT_EQ(hits(urls::kTracePath), 1);
        }
    }
    EXPECT_EQ(statuses.front(), NetworkStatus::discovering);
    EXPECT_EQ(statuses.back(), NetworkStatus::connected);
}

TEST_F(EndpointStoreTest, LaunchCountReachesTheFileAfterTheRunNotBeforeTheRequest) {
    setLaunches(40);
    storeSeed(b64("cached"));
    sources().endpoints["cached"] = Key::trusted;
    newProcess();
    // What the preference file holds when the cached endpoint's request goes out and
    // when its answer is read.
    std::optional<qint64> atSend;
    std::optional<qint64> atAnswer;
    bool finished = false;
    auto probe = [&](QString url) { return recordingProbe(prefs, &atSend, &atAnswer, std::move(url)); };
    auto running = runDiscovery(store, probe, &finished);
    EXPECT_TRUE(store->appOpenCounted());
    EXPECT_TRUE(logged(QStringLiteral("App open count: 41 (bypass threshold: 20)")));
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_EQ(atSend, 40);
    EXPECT_EQ(atAnswer, 40);
    ASSERT_TRUE(spinUntil([&] { return prefs->getInt(prefkeys::appOpenCount) == 41; }));
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(prefs->getInt(prefkeys::appOpenCount), 41);  // the same value, once
}

TEST_F(EndpointStoreTest, CachedEndpointAnsweringFirstSkipsDiscoveryAndRefreshesThePoolLater) {
    setLaunches(40);
    storeSeed(b64("cached"));
    newProcess();
    ASSERT_EQ(store->endpoint(), urlOf("cached"));

    int calls = 0;
    QStringList asked;
    run([&calls, &asked](QString url) { return countingProbe(&calls, &asked, std::move(url), true); });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(asked, QStringList{urlOf("cached")});
    EXPECT_EQ(store->endpoint(), urlOf("cached"));
    EXPECT_EQ(sim.totalHits(), 0);  // the probe was the only question
    EXPECT_TRUE(logged("========== Discovery Complete (Cached endpoint first) =========="));
    EXPECT_FALSE(logged("Discovery Process Ended"));
    EXPECT_EQ(statuses, (std::vector<NetworkStatus>{NetworkStatus::connected, NetworkStatus::discovering,
                                                    NetworkStatus::connected}));
    ASSERT_TRUE(store->seedPoolRefreshScheduled());

    // Ten seconds later the pool is refreshed in the background.
    sources().setSeedList(b64("pool-a").toLatin1() + "\n" + b64("pool-b").toLatin1() + "\n");
    time.clock.advance(SeedPool::kRefreshDelayMs);
    ASSERT_TRUE(spinUntil([&] { return logged("[Seed pool] Refreshed via [GitHub Raw (Bitly)]"); }));
    EXPECT_EQ(prefs->getString(prefkeys::seedPoolCache), b64("pool-a") + "\n" + b64("pool-b"));
    EXPECT_EQ(prefs->getInt(prefkeys::seedPoolRefreshedAt), time.clock.wallMs());
    EXPECT_EQ(hits(urls::kTracePath), 0);
    // The race's other sources may still be answering: let them end before the next process.
    ASSERT_TRUE(spinUntil([] { return sharedHttpClient()->inFlight() == 0; }));

    // Within 24 h the next launch does not schedule another refresh.
    time.clock.advance(5 * 3'600'000);
    newProcess();
    run([&calls, &asked](QString url) { return countingProbe(&calls, &asked, std::move(url), true); });
    EXPECT_TRUE(logged("[Seed pool] Last refresh 5.0 h ago - not due"));
    EXPECT_FALSE(store->seedPoolRefreshScheduled());
}

TEST_F(EndpointStoreTest, StoredEndpointFailingOnTheFifthLaunchGivesWayToTheInitialEndpoint) {
    setLaunches(4);
    storeSeed(b64("stale"));  // its key route answers 404
    newProcess();
    run();  // no probe: the key record is asked
    EXPECT_EQ(hits(urls::keyPath("stale")), 1);
    EXPECT_EQ(store->endpoint(), sim.apiBaseUrl());
    EXPECT_EQ(storedSeed(), std::nullopt);
    EXPECT_TRUE(logged("Cached endpoint failed its probe and the initial endpoint verified - forgetting the persisted endpoint"));
    EXPECT_EQ(store->lastFailure(), std::nullopt);
}

TEST_F(EndpointStoreTest, PipelineSavesTheNewestListedSeedThatVerifies) {
    setLaunches(40);
    newProcess();
    const QByteArray list = b64("alpha").toLatin1() + "\n" +         // verifies
                            "not base64!\n" +                         // skipped
                            b64("bravo").toLatin1() + "\r\n" +        // answers another key
                            b64(QByteArray("\xff\xfe", 2)).toLatin1() + "\n" +  // bad UTF-8
                            "  " + b64("charlie").toLatin1() + "  \n";  // absent
    sources().setSeedList(list);
    sources().endpoints["alpha"] = Key::trusted;
    sources().endpoints["bravo"] = Key::wrongKey;
    run();

    EXPECT_EQ(store->endpoint(), urlOf("alpha"));
    EXPECT_EQ(storedSeed(), b64("alpha"));
    EXPECT_FALSE(store->offline());
    EXPECT_EQ(store->lastFailure(), std::nullopt);
    EXPECT_TRUE(store->firstPartyContent());
    for (const char* line : {"[Step 1/7] SUCCESS - Network type: WiFi", "[Step 3/7] SUCCESS - Location: DE (FRA)",
                             "[Step 4/7] Parsed - Org: nimbara, Repo: assets, Branch: master, File: api/endpoint.txt",
                             "[Step 5/7] SUCCESS - Content fetched via: GitHub Raw (Bitly)",
                             "[Step 6/7] 5 candidate seed(s) from GitHub content", "[Step 6/7] Skipping undecodable seed",
                             "[Step 7/7] Verifying 3 candidate(s) concurrently...",
                             "========== Discovery Complete (Primary) ==========",
                             "========== Discovery Process Ended =========="})
        EXPECT_TRUE(logged(line)) << line;
    EXPECT_TRUE(logged("[Step 7/7] " + b64("charlie") + " -> failed"));
    EXPECT_TRUE(logged("[Step 7/7] " + b64("bravo") + " -> failed"));
    // The first-party list becomes the pool (valid seeds only), stamped now.
    EXPECT_EQ(prefs->getString(prefkeys::seedPoolCache),
              b64("alpha") + "\n" + b64("bravo") + "\n" + b64("charlie"));
    EXPECT_EQ(prefs->getInt(prefkeys::seedPoolRefreshedAt), time.clock.wallMs());
}

TEST_F(EndpointStoreTest, SignpostBlockedAndMirrorServingStillSettlesWithoutPersistingThePool) {
    setLaunches(40);
    newProcess();
    sources().setSeedList(b64("mirrored").toLatin1() + "\n");
    sources().endpoints["mirrored"] = Key::trusted;
    failEvery(urls::kShortLinkPath);
    failEvery(urls::rawPath(seedListRoute()));
    failEvery(urls::jsDelivrPath("nimbara", "assets", "master", "api/endpoint.txt"));
    failEvery(urls::mirrorPath(sim, 1, seedListRoute()));
    failEvery(urls::mirrorPath(sim, 2, seedListRoute()));
    run();

    EXPECT_EQ(store->endpoint(), urlOf("mirrored"));
    EXPECT_EQ(store->lastFailure(), std::nullopt);  // the short link's failure is forgotten
    EXPECT_TRUE(logged("[Step 4/7] FAILED - Could not reach Bitly"));
    EXPECT_TRUE(logged("[Step 5/7] SUCCESS - Content fetched via: 127.0.0.1/mirror3"));
    EXPECT_TRUE(logged("[Seed pool] Third-party mirror body - used for this run only"));
    EXPECT_TRUE(logged("[Step 7/7] Endpoint from a third-party mirror - used for this run only"));
    EXPECT_FALSE(store->firstPartyContent());
    EXPECT_EQ(prefs->getString(prefkeys::seedPoolCache), std::nullopt);
    EXPECT_EQ(prefs->getInt(prefkeys::seedPoolRefreshedAt), time.clock.wallMs());
    // Neither the list nor its endpoint outlives the run.
    EXPECT_EQ(storedSeed(), std::nullopt);
    newProcess();
    EXPECT_EQ(store->endpoint(), std::nullopt);
}

TEST_F(EndpointStoreTest, ShortLinkToAPlainHttpTargetIsRefused) {
    setLaunches(40);
    newProcess();
    QString target = sim::discovery_urls::rawHost(sim) + seedListRoute();
    target.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    sources().shortLinkTarget = target;
    sources().setSeedList(b64("listed").toLatin1() + "\n");
    sources().endpoints["listed"] = Key::trusted;
    run();
    EXPECT_TRUE(logged("[Step 4/7] ERROR: Redirect target is not HTTPS - refused"));
    EXPECT_TRUE(logged("[Step 4/7] FAILED - Could not reach Bitly"));
    EXPECT_EQ(store->seedSources().signpostTarget(), std::nullopt);
    // The list comes from the compiled-in place over HTTPS instead.
    EXPECT_TRUE(logged("[Step 5/7] SUCCESS - Content fetched via: GitHub Raw (compiled-in)"));
    EXPECT_EQ(store->endpoint(), urlOf("listed"));
}

// Anyone can copy the key record: only a first-party list's endpoint is remembered.
TEST_F(EndpointStoreTest, ListedEndpointIsRememberedOnlyFromFirstPartySources) {
    struct Case {
        const char* source;     // the source that serves the list
        int blockedSources;     // sources before it that fail, in priority order
        bool remembered;
    };
    const std::vector<Case> cases{
        {"GitHub Raw (Bitly)", 0, true},
        {"GitHub Raw (compiled-in)", 1, true},  // the short link fails: raw file at the built-in place
        {"jsDelivr", 2, true},
        {"127.0.0.1/mirror1", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        sim.resetControl();
        prefs->remove(prefkeys::apiEndpointEncoded);
        setLaunches(40);
        newProcess();
        sources().setSeedList(b64("listed").toLatin1() + "\n");
        sources().endpoints["listed"] = Key::trusted;
        const std::vector<QString> blockable{urls::kShortLinkPath, urls::rawPath(seedListRoute()),
                                             urls::jsDelivrPath("nimbara", "assets", "master", "api/endpoint.txt")};
        for (int i = 0; i < c.blockedSources; ++i) failEvery(blockable[static_cast<std::size_t>(i)]);
        run();

        EXPECT_TRUE(logged(QStringLiteral("[Step 5/7] SUCCESS - Content fetched via: ") + c.source));
        EXPECT_EQ(store->endpoint(), urlOf("listed"));
        EXPECT_EQ(storedSeed(), c.remembered ? std::optional<QString>(b64("listed")) : std::nullopt);
        newProcess();
        EXPECT_EQ(store->endpoint(), c.remembered ? std::optional<QString>(urlOf("listed")) : std::nullopt);
    }
}

TEST_F(EndpointStoreTest, FailureReasonsFollowTheFirstBlockedStep) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        DiscoveryFailure expected;
    };
    const std::vector<Case> cases{
        {"CDN blocked",
         [this] {
             failEvery(urls::kTracePath);
             failEvery(urls::kShortLinkPath);
         },
         {DiscoveryFailureReason::cloudflareBlocked, QStringLiteral("Cloudflare CDN unreachable")}},
        {"redirect without a location", [this] { sources().shortLinkTarget = QString(); },
         {DiscoveryFailureReason::bitlyBlocked, QStringLiteral("Bitly unreachable")}},
        {"every seed source fails", [] {}, {DiscoveryFailureReason::githubBlocked, QStringLiteral("GitHub/CDN unreachable")}},
        {"nothing verifies",
         [this] {
             sources().setSeedList(b64("dead").toLatin1() + "\n");
             sources().endpoints["dead"] = Key::errorCode;
         },
         {DiscoveryFailureReason::serverUnreachable, QStringLiteral("API server verification failed")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.resetControl();
        sim.resetState();
        setLaunches(40);
        newProcess();
        c.arrange();
        run();
        EXPECT_TRUE(store->offline());
        EXPECT_EQ(store->endpoint(), std::nullopt);
        EXPECT_EQ(store->lastFailure(), c.expected);
        EXPECT_EQ(statuses.back(), NetworkStatus::offline);
        EXPECT_TRUE(logged("========== Discovery Complete (FAILED) - Reason: " + c.expected.toString() + " =========="));
    }
}

TEST_F(EndpointStoreTest, NoNetworkEndsTheRunAtTheFirstStep) {
    using Kinds = std::optional<QList<ConnectivityKind>>;
    struct Case {
        const char* name;
        Kinds kinds;
        QString dnsFailure;  // used when the monitor cannot tell
        std::optional<QString> networkType;
    };
    const std::vector<Case> cases{
        {"link kind none", QList<ConnectivityKind>{ConnectivityKind::none}, {}, std::nullopt},
        {"no links", QList<ConnectivityKind>{}, {}, std::nullopt},
        {"monitor fails, DNS fails", std::nullopt, QStringLiteral("Host not found"), std::nullopt},
        {"monitor fails, DNS answers", std::nullopt, {}, QStringLiteral("Connected")},
        {"first kind named", QList<ConnectivityKind>{ConnectivityKind::ethernet, ConnectivityKind::vpn}, {},
         QStringLiteral("Ethernet")},
    };
    auto dns = std::make_shared<FakeDnsLookup>();
    registerPlugin<DnsLookup>(dns);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearRecords();
        setLaunches(40);
        storeSeed(b64("kept"));
        newProcess();
        connectivity->kinds = c.kinds;
        dns->failure = c.dnsFailure;
        run([](QString) { return answerProbe(false); });
        if (c.networkType) {
            EXPECT_TRUE(logged("[Step 1/7] SUCCESS - Network type: " + *c.networkType));
            EXPECT_EQ(hits(urls::kTracePath), 1);
            continue;
        }
        EXPECT_TRUE(logged("[Step 1/7] FAILED - No network connection detected"));
        EXPECT_EQ(store->lastFailure(), (DiscoveryFailure{DiscoveryFailureReason::noNetwork, std::nullopt}));
        EXPECT_TRUE(store->offline());
        EXPECT_EQ(store->endpoint(), urlOf("kept"));  // left as it was
        EXPECT_EQ(pipelineHits(), 0);
        EXPECT_TRUE(logged("========== Discovery Process Ended =========="));
        EXPECT_EQ(statuses.back(), NetworkStatus::offline);
    }
}

TEST_F(EndpointStoreTest, ConfiguredEndpointIsTheOnlyOneTried) {
    sources().endpoints["ov"] = Key::trusted;
    const QString base = sim.baseUrl();
    struct Case {
        QString configured;
        std::optional<QString> endpoint;
        std::optional<QString> failure;
        const char* logLine;
    };
    const QString invalid = QStringLiteral("Configured Nimbara API endpoint is invalid or insecure");
    const std::vector<Case> cases{
        {"  " + base + "/ep/ov/  ", base + "/ep/ov/v1", std::nullopt, "Using explicitly configured Nimbara API endpoint"},
        {base + "/ep/ov/v1", base + "/ep/ov/v1", std::nullopt, "Using explicitly configured Nimbara API endpoint"},
        {base + "/ep/gone", std::nullopt, QStringLiteral("Configured Nimbara API endpoint is unreachable"),
         "Using explicitly configured Nimbara API endpoint"},
        {"http://127.0.0.1:1/ep/ov", std::nullopt, invalid,
         "Rejected insecure Nimbara API endpoint; HTTPS is required outside local debug development"},
        {base + "/ep/ov?debug=1", std::nullopt, invalid, "Rejected malformed Nimbara API endpoint"},
        {base + "/ep/ov#top", std::nullopt, invalid, "Rejected malformed Nimbara API endpoint"},
        {"https://user:secret@127.0.0.1/ep/ov", std::nullopt, invalid, "Rejected malformed Nimbara API endpoint"},
        {"nimbara api", std::nullopt, invalid, "Rejected malformed Nimbara API endpoint"},
        {"https://", std::nullopt, invalid, "Rejected malformed Nimbara API endpoint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured.toStdString());
        sim.clearRecords();
        storeSeed(b64("ignored"));
        setLaunches(1);
        BuildSettings::current().apiEndpointOverride = c.configured;
        newProcess();
        // Restoring already settles a valid configuration, or goes offline for a rejected one.
        EXPECT_EQ(store->offline(), c.failure == invalid);
        run();
        EXPECT_EQ(store->endpoint(), c.endpoint);
        EXPECT_EQ(store->offline(), !c.endpoint.has_value());
        if (c.failure)
            EXPECT_EQ(store->lastFailure(), (DiscoveryFailure{DiscoveryFailureReason::serverUnreachable, *c.failure}));
        else
            EXPECT_EQ(store->lastFailure(), std::nullopt);
        EXPECT_TRUE(logged(c.logLine));
        EXPECT_EQ(prefs->getInt(prefkeys::appOpenCount), 1);  // no launch counted, nothing else asked
        EXPECT_EQ(pipelineHits(), 0);
        EXPECT_EQ(hits(sim::Simulator::api("/ed25519.pub")), 0);
    }
}

TEST_F(EndpointStoreTest, TimeOutsRunOnTheClock) {
    setLaunches(40);
    storeSeed(b64("slow"));
    newProcess();
    sim.script("GET", urls::keyPath("slow"), sim::ScriptedAnswer::never());
    sim.script("GET", urls::kTracePath, sim::ScriptedAnswer::never());
    bool done = false;
    auto runner = runDiscovery(store, {}, &done);

    // The cached endpoint is slow: after 1.5 s the fallbacks are checked alongside.
    ASSERT_TRUE(spinUntil([&] { return hits(urls::keyPath("slow")) == 1; }));
    time.clock.advance(1499);
    EXPECT_FALSE(store->fallbackPreverificationRunning());
    time.clock.advance(1);
    EXPECT_TRUE(logged("[Cached-first] Cached endpoint is slow, pre-verifying the fallback list in parallel"));
    ASSERT_TRUE(spinUntil([&] { return logged(b64("fb-three") + " pre-verification FAILED"); }));

    // Its 10 s run out: the whole pipeline follows, and waits on the CDN.
    time.clock.advance(8500);
    ASSERT_TRUE(spinUntil([&] { return hits(urls::kTracePath) == 1 && !store->fallbackPreverificationRunning(); }));
    EXPECT_TRUE(logged("[Cached-first] Cached endpoint did not answer - running the full discovery pipeline"));
    time.clock.advance(9999);
    test::spinUntil([] { return false; }, 50);
    EXPECT_FALSE(logged("[Step 3/7] FAILED"));
    EXPECT_TRUE(store->discovering());
    time.clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(logged("[Step 3/7] FAILED - Could not reach Cloudflare"));
    // The stored endpoint is asked once more in step 6 (it answers 404 now) and dropped.
    EXPECT_EQ(storedSeed(), std::nullopt);
    EXPECT_EQ(store->lastFailure()->reason, DiscoveryFailureReason::cloudflareBlocked);
}

TEST_F(EndpointStoreTest, SecondCallDuringARunReturnsAtOnce) {
    setLaunches(40);
    newProcess();
    sim.script("GET", urls::kTracePath, sim::ScriptedAnswer::never());
    bool first = false;
    auto runner = runDiscovery(store, {}, &first);
    ASSERT_TRUE(spinUntil([&] { return hits(urls::kTracePath) == 1; }));
    const int linesBefore = store->networkLog().size();

    run();  // returns although the first run still waits on the CDN
    EXPECT_FALSE(first);
    EXPECT_TRUE(store->discovering());
    EXPECT_TRUE(logged("Discovery already in progress, skipping"));
    EXPECT_EQ(store->networkLog().size(), linesBefore + 1);

    time.clock.advance(10'000);
    ASSERT_TRUE(spinUntil([&] { return first; }));
    EXPECT_EQ(store->runs(), 1);

    // A later run starts with an empty log and fresh pooled connections.
    const auto clientBefore = sharedHttpClient();
    sources().setSeedList(b64("later").toLatin1() + "\n");
    sources().endpoints["later"] = Key::trusted;
    run();
    EXPECT_EQ(store->runs(), 2);
    EXPECT_TRUE(store->networkLog().lines().first().endsWith("========== Starting Endpoint Discovery =========="));
    EXPECT_TRUE(logged("Re-run of discovery in a live process - dropping pooled connections"));
    EXPECT_FALSE(logged("Discovery already in progress, skipping"));
    EXPECT_NE(sharedHttpClient(), clientBefore);
    EXPECT_EQ(store->endpoint(), urlOf("later"));
}

TEST_F(EndpointStoreTest, FallbackSeedsThenPersistedPoolAreTheLastResorts) {
    // No seed list anywhere; the second fallback seed answers.
    setLaunches(40);
    newProcess();
    sources().endpoints["fb-two"] = Key::trusted;
    run();
    EXPECT_EQ(store->endpoint(), urlOf("fb-two"));
    EXPECT_EQ(storedSeed(), b64("fb-two"));
    EXPECT_EQ(store->lastFailure(), std::nullopt);
    EXPECT_TRUE(logged("[Step 6/7] Using pre-verified fallback " + b64("fb-two") + " (no additional network call)"));
    EXPECT_TRUE(logged("========== Discovery Complete (Fallback) =========="));

    // No fallback either: the persisted pool, without the fallback seeds in it.
    sources().endpoints.clear();
    sources().endpoints["pooled"] = Key::trusted;
    prefs->remove(prefkeys::apiEndpointEncoded);
    prefs->setString(prefkeys::seedPoolCache, b64("pooled") + "\n" + b64("fb-one") + "\nbogus");
    newProcess();
    sim.clearRecords();
    run();
    EXPECT_EQ(store->endpoint(), urlOf("pooled"));
    EXPECT_EQ(storedSeed(), b64("pooled"));
    EXPECT_TRUE(logged("[Step 6/7] No pre-verified fallback, verifying the list again..."));
    EXPECT_TRUE(logged("[Step 6/7] Last resort: 1 seed(s) from the persisted pool"));
    EXPECT_TRUE(logged("========== Discovery Complete (Persisted pool) =========="));
    EXPECT_EQ(store->lastFailure(), std::nullopt);
    EXPECT_EQ(hits(urls::keyPath("fb-one")), 2);  // pre-verified, then verified again; never as a pool seed
}

TEST_F(EndpointStoreTest, OversizedSeedListIsCutToItsNewestSeeds) {
    setLaunches(40);
    newProcess();
    QByteArray list;
    for (int i = 0; i < 100; ++i) list += b64(QStringLiteral("node-%1").arg(i).toLatin1()).toLatin1() + "\n";
    sources().setSeedList(list);
    sources().endpoints["node-20"] = Key::trusted;  // too old to be tried
    run();
    EXPECT_EQ(store->endpoint(), std::nullopt);
    EXPECT_TRUE(logged("[Step 6/7] Trying only the newest 64 of 100 candidates"));
    EXPECT_TRUE(logged("[Step 7/7] Verifying 64 candidate(s) concurrently..."));
    EXPECT_EQ(hits(urls::keyPath("node-20")), 0);
    EXPECT_EQ(hits(urls::keyPath("node-35")), 0);
    EXPECT_EQ(hits(urls::keyPath("node-36")), 1);
    const auto pool = prefs->getString(prefkeys::seedPoolCache);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->split('\n').size(), 64);
    EXPECT_TRUE(pool->startsWith(b64("node-36")));
}

TEST_F(EndpointStoreTest, MalformedTracePageStillCountsAsReachable) {
    setLaunches(40);
    newProcess();
    sources().traceBody = "<html><body>Hotel Wi-Fi</body></html>";
    run();
    EXPECT_TRUE(logged("[Step 3/7] SUCCESS - Location: OK"));
    EXPECT_EQ(store->lastFailure()->reason, DiscoveryFailureReason::githubBlocked);
}

TEST_F(EndpointStoreTest, VerifyEndpointAsksTheKeyRecordOverTls) {
    struct Case {
        Key answer;
        bool verified;
    };
    const std::vector<Case> cases{{Key::trusted, true},  {Key::wrongKey, false}, {Key::errorCode, false},
                                  {Key::notJson, false}, {Key::absent, false}};
    for (const Case& c : cases) {
        sources().endpoints["k"] = c.answer;
        EXPECT_EQ(test::await(EndpointVerifier::verifyEndpoint(urlOf("k"))), c.verified) << int(c.answer);
    }
    // TLS is checked: a client that does not trust the simulator's CA cannot verify.
    BuildSettings::current().extraCaFile.clear();
    resetSharedHttpClient();
    sources().endpoints["k"] = Key::trusted;
    EXPECT_FALSE(test::await(EndpointVerifier::verifyEndpoint(urlOf("k"))));
    BuildSettings::current().extraCaFile = sim.caFile();
    resetSharedHttpClient();

    // A record that never comes fails after 10 s on the clock.
    sim.script("GET", urls::keyPath("k"), sim::ScriptedAnswer::never());
    sim.clearRecords();
    bool done = false;
    bool verified = true;
    auto runner = verifyInto(&done, &verified, urlOf("k"));
    ASSERT_TRUE(spinUntil([&] { return hits(urls::keyPath("k")) == 1; }));
    time.clock.advance(EndpointVerifier::kVerifyLimitMs);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(verified);
}
