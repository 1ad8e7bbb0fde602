// The start-up sequence of a launch, end to end against the simulator: discovery
// with the batched preload as the probe, the start-up gate, the session refresh, the
// memo of endpoints without the batched route, and ensureStarted's single flight.
#include "app/backend/startup/startup_sequence.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/startup_trace.h"

#include "backend/support/startup_fixture.h"

#include <QTcpServer>

using namespace nimbara;
using namespace nimbara::test;

namespace {

const QString kSequenceToken = QStringLiteral("session-a");

}  // namespace

class StartupSequenceTest : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        StartupTrace::clearForTesting();
        sink_ = addDevLogSink([this](const DevLogLine& line) {
            if (line.tag == QLatin1String("ApiService")) serviceLines << line.message;
        });
    }
    void TearDown() override {
        removeDevLogSink(sink_);
        StartupTrace::clearForTesting();
        StartupFixture::TearDown();
    }

    bool marked(const QString& label) const { return StartupTrace::markedAt(label).has_value(); }

    QStringList serviceLines;

private:
    int sink_ = 0;
};

TEST_F(StartupSequenceTest, CachedEndpointAnsweringTheBatchSettlesInOneExchange) {
    cacheApi();
    launch(kSequenceToken);
    runSequence();

    // One POST /bootstrap was the probe, the key check and the preload at once.
    EXPECT_EQ(batchHits(), 1);
    EXPECT_EQ(askedSections(), (QStringList{"ed25519_pub", "user", "member", "bonus", "notices_unread", "product",
                                            "server"}));
    EXPECT_EQ(keyHits(), 0);
    EXPECT_EQ(store->endpoint(), apiUrl);
    EXPECT_TRUE(store->networkLog().contains(QStringLiteral("Discovery Complete (Cached endpoint first)")));
    // The session refresh reused the preloaded user.
    EXPECT_EQ(singleHits(), 0);
    EXPECT_EQ(service->user().value_or(Json()).value("status", ""), "active");
    for (const char* label : {"start-up sequence begin", "endpoint settled", "session refreshed"})
        EXPECT_TRUE(marked(QString::fromLatin1(label))) << label;
    EXPECT_LE(*StartupTrace::markedAt(StartupSequence::kBeginMark), *StartupTrace::markedAt(StartupSequence::kSettledMark));
    EXPECT_FALSE(client->isPreloadWindowOpen());
    EXPECT_TRUE(serviceLines.isEmpty());

    // Screens asking within 30 s get the preloaded answers.
    const ApiResponse<Json> member = test::await(client->sendApiRequest(
        QStringLiteral("GET"), QStringLiteral("/member"), RequestOptions{.requiresAuth = true}));
    EXPECT_EQ(member.code, 0);
    EXPECT_EQ(apiHits("GET", "/member"), 0);
}

TEST_F(StartupSequenceTest, SignedOutLaunchAsksOnlyThePublicSections) {
    cacheApi();
    launch();
    runSequence();
    EXPECT_EQ(askedSections(), (QStringList{"ed25519_pub", "product", "server"}));
    EXPECT_EQ(singleHits(), 0);
    // Without a token the session check answers locally.
    EXPECT_EQ(apiHits("POST", "/user"), 0);
    EXPECT_TRUE(marked(StartupSequence::kSessionMark));
}

TEST_F(StartupSequenceTest, FirstLaunchVerifiesTheInitialEndpointThenPreloadsWithoutTheKey) {
    struct Case {
        std::optional<QString> token;
        QStringList sections;
    };
    const Case cases[] = {
        {std::nullopt, {"product", "server"}},
        {kSequenceToken, {"user", "member", "bonus", "notices_unread", "product", "server"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token.value_or(QStringLiteral("signed out")).toStdString());
        prefs->remove(prefkeys::appOpenCount);
        sim.clearRecords();
        StartupTrace::clearForTesting();
        launch(c.token);
        ASSERT_FALSE(store->endpoint());
        runSequence();
        EXPECT_EQ(store->endpoint(), apiUrl);
        EXPECT_EQ(storedSeed(), std::nullopt);  // the initial endpoint is not stored
        EXPECT_EQ(keyHits(), 1);                // the bypass verified it
        EXPECT_EQ(batchHits(), 1);
        EXPECT_EQ(askedSections(), c.sections);
        EXPECT_EQ(singleHits(), 0);
        EXPECT_TRUE(marked(StartupSequence::kSettledMark));
    }
}

TEST_F(StartupSequenceTest, AnEndpointWithoutTheBatchIsRememberedForADayThenAskedAgain) {
    cacheApi();
    const qint64 start = time.clock.wallMs();
    // Another endpoint's memo that ran out, and one that ends implausibly late.
    prefs->setString(prefkeys::bootstrapUnsupported,
                     QStringLiteral(R"({"https://old.test/v1": %1, "https://far.test/v1": %2})")
                         .arg(start - 1)
                         .arg(start + 3 * 86'400'000LL));
    batch().mode = sim::BootstrapRoute::Mode::absent;
    launch(kSequenceToken);
    runSequence();

    // The key check went singly, and so did the resources, while it ran.
    EXPECT_EQ(batchHits(), 1);
    EXPECT_EQ(keyHits(), 1);
    EXPECT_TRUE(spinUntil([&] { return singleHits() == 6; }));
    EXPECT_EQ(store->endpoint(), apiUrl);
    EXPECT_TRUE(marked(StartupSequence::kSettledMark));
    EXPECT_TRUE(store->networkLog().contains(
        QStringLiteral("[Bootstrap] %1 has no bootstrap route - remembered for 24 h").arg(apiUrl)));
    // Only our entry is left, ending a day from now.
    const Json memo = Json::parse(prefs->getString(prefkeys::bootstrapUnsupported)->toStdString());
    EXPECT_EQ(memo, Json::parse(QStringLiteral(R"({"%1": %2})").arg(apiUrl).arg(start + 86'400'000LL).toStdString()));

    // The next launch does not ask for the batch and fetches singly.
    sim.clearRecords();
    batch().mode = sim::BootstrapRoute::Mode::serve;
    launch(kSequenceToken);
    runSequence();
    EXPECT_EQ(batchHits(), 0);
    EXPECT_EQ(keyHits(), 1);
    EXPECT_TRUE(spinUntil([&] { return singleHits() == 6; }));

    // A day later the memo has run out: the batch is asked again and, served, the
    // memo entry goes.
    time.clock.setWallMs(start + 86'400'000LL);
    sim.clearRecords();
    launch(kSequenceToken);
    runSequence();
    EXPECT_EQ(batchHits(), 1);
    EXPECT_EQ(keyHits(), 0);
    EXPECT_EQ(singleHits(), 0);
    EXPECT_FALSE(prefs->contains(prefkeys::bootstrapUnsupported));
}

TEST_F(StartupSequenceTest, AMemoEndingImplausiblyLateIsDroppedAndTheBatchTried) {
    cacheApi();
    prefs->setString(prefkeys::bootstrapUnsupported,
                     QStringLiteral(R"({"%1": %2})").arg(apiUrl).arg(time.clock.wallMs() + 3 * 86'400'000LL));
    launch(kSequenceToken);
    runSequence();
    EXPECT_EQ(batchHits(), 1);
    EXPECT_EQ(singleHits(), 0);
    EXPECT_FALSE(prefs->contains(prefkeys::bootstrapUnsupported));
}

TEST_F(StartupSequenceTest, NoNetworkEndsWithoutSettlingAndRunsAgainNextTime) {
    connectivity->kinds = QList<ConnectivityKind>{ConnectivityKind::none};
    BuildSettings::current().initialEndpoint = QStringLiteral("https://127.0.0.1:1/v1");  // refused
    launch(kSequenceToken);
    runSequence();

    EXPECT_TRUE(store->offline());
    EXPECT_EQ(store->lastFailure().value_or(DiscoveryFailure{}).reason, DiscoveryFailureReason::noNetwork);
    EXPECT_TRUE(marked(StartupSequence::kBeginMark));
    EXPECT_FALSE(marked(StartupSequence::kSettledMark));
    EXPECT_FALSE(marked(StartupSequence::kSessionMark));
    EXPECT_EQ(batchHits() + keyHits() + singleHits(), 0);
    EXPECT_FALSE(client->isPreloadWindowOpen());
    EXPECT_TRUE(serviceLines.isEmpty());

    // Nothing ended online: the next call runs the sequence again at once.
    const int runs = store->runs();
    runSequence();
    EXPECT_EQ(store->runs(), runs + 1);
}

TEST_F(StartupSequenceTest, WaitingRequestsGoAheadSixtySecondsAfterTheGateOpened) {
    // The cached endpoint takes the batch and the key record and never answers;
    // every other discovery source is a black hole. Early in the app's life the
    // initial endpoint is tried too, so the sequence is still at it after a minute.
    QTcpServer hole;
    ASSERT_TRUE(hole.listen(QHostAddress::LocalHost));
    const QString blackHole = QStringLiteral("https://127.0.0.1:%1").arg(hole.serverPort());
    BuildSettings& s = BuildSettings::current();
    s.initialEndpoint = blackHole + QStringLiteral("/v1");
    s.traceUrl = blackHole + QStringLiteral("/trace");
    s.shortLinkUrl = blackHole + QStringLiteral("/short");
    s.codeHostRawUrl = blackHole + QStringLiteral("/raw");
    s.jsDelivrUrl = blackHole + QStringLiteral("/jsdelivr");
    for (QString& mirror : s.proxyMirrors) mirror = blackHole + QStringLiteral("/mirror");
    s.fallbackSeeds.clear();
    sim.script(QStringLiteral("POST"), sim::BootstrapRoute::kPath, sim::ScriptedAnswer::never().repeat(0));
    sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/ed25519.pub")),
               sim::ScriptedAnswer::never().repeat(0));
    cacheApi();
    setLaunches(5);
    launch(kSequenceToken);

    auto sequence = launchVoid(service->ensureStarted());
    ASSERT_TRUE(client->isPreloadWindowOpen());
    // A screen asks for the server list meanwhile: it waits for the gate.
    auto servers = test::launch(client->sendApiRequest(QStringLiteral("GET"), QStringLiteral("/public/server")));
    advance(59'500);
    EXPECT_FALSE(servers->done);
    EXPECT_EQ(apiHits("GET", "/public/server"), 0);
    ASSERT_TRUE(service->startupRunning());
    ASSERT_FALSE(*sequence);

    advance(500);
    ASSERT_TRUE(spinUntil([&] { return servers->done; }));
    EXPECT_EQ(servers->result->code, 0);
    EXPECT_EQ(apiHits("GET", "/public/server"), 1);
    EXPECT_TRUE(service->startupRunning());  // the sequence goes on by itself
    EXPECT_FALSE(marked(StartupSequence::kSettledMark));
}

TEST_F(StartupSequenceTest, EnsureStartedIsSingleFlightAndRestsThirtySecondsAfterAnOnlineRun) {
    cacheApi();
    launch(kSequenceToken);
    // Two callers while it runs share one sequence.
    auto first = launchVoid(service->ensureStarted());
    auto second = launchVoid(service->ensureStarted());
    ASSERT_TRUE(spinUntil([&] { return *first && *second; }));
    EXPECT_EQ(batchHits(), 1);
    EXPECT_EQ(store->runs(), 1);

    // Within 30 s of an online run a call returns at once; forced, it runs again.
    advance(10'000);
    runSequence();
    EXPECT_EQ(store->runs(), 1);
    EXPECT_EQ(batchHits(), 1);
    quiesce();
    auto forced = launchVoid(service->restartStartup());
    ASSERT_TRUE(spinUntil([&] { return *forced; }));
    EXPECT_EQ(store->runs(), 2);
    EXPECT_EQ(batchHits(), 2);

    // 30 s after that run, an unforced call runs again too.
    advance(30'000);
    runSequence();
    EXPECT_EQ(store->runs(), 3);
}

TEST_F(StartupSequenceTest, RefreshSessionIsSingleFlight) {
    cacheApi();
    launch(kSequenceToken);
    runSequence();
    sim.clearRecords();
    advance(31'000);  // past the reuse of the preloaded user

    auto first = test::launch(service->refreshSession());
    auto second = test::launch(service->refreshSession(true));
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(apiHits("POST", "/user"), 1);
    EXPECT_EQ(*first->result, *second->result);
    EXPECT_EQ(first->result->value("message", ""), "Authentication valid");

    // Once it ended, the next call checks again.
    auto third = test::launch(service->refreshSession());
    ASSERT_TRUE(spinUntil([&] { return third->done; }));
    EXPECT_EQ(apiHits("POST", "/user"), 2);
}
