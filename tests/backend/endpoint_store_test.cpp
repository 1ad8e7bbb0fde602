// Endpoint discovery end to end against the simulator's sources on 127.0.0.1.
#include "app/backend/endpoint_verifier.h"
#include "app/backend/seed_pool.h"

#include "discovery_fixture.h"
#include "support/fakes_dns_lookup.h"

using namespace nimbara;
using namespace nimbara::test;
namespace urls = nimbara::sim::discovery_urls;

namespace {

// The url is taken by value so that the coroutine frame owns it. The two pointers aim at locals of
// the test, which must outlive the task. Counting comes before the answer, so a probe that answers
// false is still counted.
QCoro::Task<bool> countingProbe(int* calls, QStringList* asked, QString url, bool answer) {
    ++*calls;
    *asked << url;
    co_return answer;
}

QString reasonOf(const std::optional<DiscoveryFailure>& failure) {
    return failure ? failure->toString() : QStringLiteral("none");
}

}  // namespace

using EndpointStoreTest = DiscoveryFixture;

TEST_F(EndpointStoreTest, FirstLaunchesUseTheInitialEndpointWithoutStoringIt) {
    // A seed that would verify is on offer from the first launch, so the nineteen bypassed
    // launches show a decision by launch count and not a lack of candidates.
    sources().setSeedList(b64("listed").toLatin1() + "\n");
    sources().endpoints["listed"] = Key::trusted;
    for (int launch = 1; launch <= 20; ++launch) {
        SCOPED_TRACE(launch);
        newProcess();
        // Clearing the records for each launch makes the hit counts below belong to that launch
        // alone; without it they would add up over the loop.
        sim.clearRecords();
        run();
        EXPECT_EQ(prefs->getInt(prefkeys::appOpenCount), launch);
        EXPECT_TRUE(logged(QStringLiteral("App open count: %1 (bypass threshold: 20)").arg(launch)));
        EXPECT_FALSE(store->offline());
        // Launch 19 is the last below the threshold of 20 and keeps the initial endpoint. Zero
        // hits on the trace route show that the pipeline's network steps were not started.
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

TEST_F(EndpointStoreTest, CachedEndpointAnsweringFirstSkipsDiscoveryAndRefreshesThePoolLater) {
    // Forty launches are well past the threshold of 20, so the bypass for early launches cannot
    // explain the result. The seed is stored before newProcess because the new store reads it
    // while being set up: the endpoint is there before run.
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
    // The stored endpoint counts as connected before anything is checked; the run then reports
    // discovering and connected again.
    EXPECT_EQ(statuses, (std::vector<NetworkStatus>{NetworkStatus::connected, NetworkStatus::discovering,
                                                    NetworkStatus::connected}));
    ASSERT_TRUE(store->seedPoolRefreshScheduled());

    // Ten seconds later the pool is refreshed in the background.
    sources().setSeedList(b64("pool-a").toLatin1() + "\n" + b64("pool-b").toLatin1() + "\n");
    // The list is put in place after the run and the manual clock is moved by exactly the delay,
    // so the fetch can come from the scheduled refresh alone. The request itself is asynchronous,
    // hence the wait for its log line.
    time.clock.advance(SeedPool::kRefreshDelayMs);
    ASSERT_TRUE(spinUntil([&] { return logged("[Seed pool] Refreshed via [GitHub Raw (Bitly)]"); }));
    EXPECT_EQ(prefs->getString(prefkeys::seedPoolCache), b64("pool-a") + "\n" + b64("pool-b"));
    // The clock moves when the test advances it, so the stamp can be compared to the millisecond.
    EXPECT_EQ(prefs->getInt(prefkeys::seedPoolRefreshedAt), time.clock.wallMs());
    EXPECT_EQ(hits(urls::kTracePath), 0);

    // Within 24 h the next launch does not schedule another refresh.
    time.clock.advance(5 * 3'600'000);
    newProcess();
    run([&calls, &asked](QString url) { return countingProbe(&calls, &asked, std::move(url), true); });
    // The clock went on by 5 * 3,600,000 = 18,000,000 ms since the stamp, which the log gives as
    // 5.0 h, under the 24 h limit.
    EXPECT_TRUE(logged("[Seed pool] Last refresh 5.0 h ago - not due"));
    EXPECT_FALSE(store->seedPoolRefreshScheduled());
}

TEST_F(EndpointStoreTest, StoredEndpointFailingOnTheFifthLaunchGivesWayToTheInitialEndpoint) {
    // The run adds one to the four launches set here, making this the fifth. That is below 20, so
    // the initial endpoint may take over once the stored one fails.
    setLaunches(4);
    storeSeed(b64("stale"));  // its key route answers 404
    newProcess();
    run();  // no probe: the key record is asked
    EXPECT_EQ(hits(urls::keyPath("stale")), 1);
    EXPECT_EQ(store->endpoint(), sim.apiBaseUrl());
    // The seed is dropped from the preferences as well, so the next launch does not start from it
    // again.
    EXPECT_EQ(storedSeed(), std::nullopt);
    EXPECT_TRUE(logged("Cached endpoint failed its probe and the initial endpoint verified - forgetting the persisted endpoint"));
    EXPECT_EQ(store->lastFailure(), std::nullopt);
}

TEST_F(EndpointStoreTest, PipelineSavesTheNewestListedSeedThatVerifies) {
    setLaunches(40);
    newProcess();
    // Five lines give five candidates. The second is not base64 and the fourth does not decode to
    // UTF-8, so three are left to verify. The carriage return after bravo and the spaces round
    // charlie must be trimmed, as the stored pool below shows.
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
    // The two failures are logged with the seed as listed, in base64, and do not stop alpha from
    // winning. They also stay in the pool below, because a seed needs to decode to be kept there,
    // not to verify.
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
    // With the short link, the raw file, the CDN copy and the first two mirrors failing, the third
    // mirror is the one left to serve the list.
    failEvery(urls::kShortLinkPath);
    failEvery(urls::rawPath(seedListRoute()));
    failEvery(urls::jsDelivrPath("nimbara", "assets", "master", "api/endpoint.txt"));
    failEvery(urls::mirrorPath(sim, 1, seedListRoute()));
    failEvery(urls::mirrorPath(sim, 2, seedListRoute()));
    run();

    EXPECT_EQ(store->endpoint(), urlOf("mirrored"));
    EXPECT_EQ(storedSeed(), b64("mirrored"));
    EXPECT_EQ(store->lastFailure(), std::nullopt);  // the short link's failure is forgotten
    EXPECT_TRUE(logged("[Step 4/7] FAILED - Could not reach Bitly"));
    EXPECT_TRUE(logged("[Step 5/7] SUCCESS - Content fetched via: 127.0.0.1/mirror3"));
    EXPECT_TRUE(logged("[Seed pool] Third-party mirror body - used for this run only"));
    EXPECT_FALSE(store->firstPartyContent());
    // A mirror's body may settle this run but is not written to the pool. The refresh time is
    // stamped all the same, so the stamp alone does not prove that a pool was stored.
    EXPECT_EQ(prefs->getString(prefkeys::seedPoolCache), std::nullopt);
    EXPECT_EQ(prefs->getInt(prefkeys::seedPoolRefreshedAt), time.clock.wallMs());
}

TEST_F(EndpointStoreTest, FailureReasonsFollowTheFirstBlockedStep) {
    // The arrange step is a function because it must run after the simulator has been reset;
    // faults set up while building the table would be wiped.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        DiscoveryFailure expected;
    };
    const std::vector<Case> cases{
        {"CDN blocked",
         [this] {
             // Both the trace and the short link fail here, yet the expected reason names the CDN:
             // the earlier step decides.
             failEvery(urls::kTracePath);
             failEvery(urls::kShortLinkPath);
         },
         {DiscoveryFailureReason::cloudflareBlocked, QStringLiteral("Cloudflare CDN unreachable")}},
        {"redirect without a location", [this] { sources().shortLinkTarget = QString(); },
         {DiscoveryFailureReason::bitlyBlocked, QStringLiteral("Bitly unreachable")}},
        {"every seed source fails", [] {}, {DiscoveryFailureReason::githubBlocked, QStringLiteral("GitHub/CDN unreachable")}},
        {"nothing verifies",
         [this] {
             // The list is fetched and the seed decodes, so the earlier steps pass and the failure
             // belongs to the verification.
             sources().setSeedList(b64("dead").toLatin1() + "\n");
             sources().endpoints["dead"] = Key::errorCode;
         },
         {DiscoveryFailureReason::serverUnreachable, QStringLiteral("API server verification failed")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: reset the simulator, set the launch count past the bypass, start a
        // new process, then arrange the fault and run. The third case arranges nothing and relies
        // on the reset to leave no seed list to fetch.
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
        EXPECT_EQ(ApiClientlessOffline(), true);
    }
}
