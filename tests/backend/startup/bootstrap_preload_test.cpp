// The batched preload on one endpoint: what it asks, what it stores for reuse, what
// it fetches singly, and when it remembers that the endpoint lacks the route.
#include "app/backend/startup/bootstrap_preload.h"
#include "app/backend/discovery/endpoint_store.h"

#include "backend/support/startup_fixture.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

const QString kToken = QStringLiteral("session-a");

QStringList allKeys() {
    QStringList keys;
    for (const PreloadableRequest& request : preloadableRequests()) keys << request.key;
    return keys;
}

// A key record answer that is not the trusted one.
sim::SimResponse wrongKey() {
    Json data = Json::object();
    data["id"] = "nimbara-api-2025";
    data["key"] = "not-the-trusted-key";
    return sim::SimResponse::envelope(0, QStringLiteral("success"), data);
}

}  // namespace

class BootstrapPreloadTest : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        cacheApi();
        launch(kToken);
        service->syncClientToken();
        ASSERT_EQ(store->endpoint(), apiUrl);
        client->openPreloadWindow();
    }

    BootstrapResult bootstrap(bool probe) {
        return test::await(BootstrapPreload::bootstrapEndpoint(client.get(), store, probe));
    }

    // Entries a request would reuse now, by key.
    QStringList reusable() {
        QStringList keys;
        for (const QString& key : allKeys())
            if (client->reusableEntry(key)) keys << key;
        return keys;
    }
};

TEST_F(BootstrapPreloadTest, SectionsFollowTheSessionAndTheProbeInTableOrder) {
    struct Case {
        bool signedIn;
        bool probe;
        QStringList sections;
    };
    const Case cases[] = {
        {false, true, {"ed25519_pub", "product", "server"}},
        {false, false, {"product", "server"}},
        {true, true, {"ed25519_pub", "user", "member", "bonus", "notices_unread", "product", "server"}},
        {true, false, {"user", "member", "bonus", "notices_unread", "product", "server"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("signed in %1, probe %2").arg(c.signedIn).arg(c.probe).toStdString());
        client->setToken(c.signedIn ? std::optional<QString>(kToken) : std::nullopt);
        client->openPreloadWindow();
        EXPECT_TRUE(bootstrap(c.probe).verified);
        EXPECT_EQ(askedSections(), c.sections);
        const auto request = sim.lastRequest(QStringLiteral("POST"), sim::BootstrapRoute::kPath);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->json()->value("product", Json()), Json::object());
        // The token goes along when there is one; the room identifier always.
        EXPECT_EQ(request->bearerToken(), c.signedIn ? std::optional<QString>(kToken) : std::nullopt);
        EXPECT_TRUE(request->header("X-Room-Id"));
    }
    // Every section was served: nothing was fetched singly.
    EXPECT_EQ(singleHits(), 0);
    EXPECT_EQ(keyHits(), 0);
}

TEST_F(BootstrapPreloadTest, ServedSectionsAreReusedWithoutASingleRequest) {
    EXPECT_TRUE(bootstrap(true).verified);
    EXPECT_EQ(batchHits(), 1);
    EXPECT_EQ(reusable(), allKeys());

    // A screen's request takes the preloaded answer: the same data the single
    // request gives, without sending it.
    client->releaseStartupGate();
    const ApiResponse<Json> servers =
        test::await(client->sendApiRequest(QStringLiteral("GET"), QStringLiteral("/public/server")));
    EXPECT_EQ(servers.code, 0);
    EXPECT_EQ(apiHits("GET", "/public/server"), 0);
    client->resetPreload();
    const ApiResponse<Json> single =
        test::await(client->sendApiRequest(QStringLiteral("GET"), QStringLiteral("/public/server")));
    EXPECT_EQ(apiHits("GET", "/public/server"), 1);
    EXPECT_EQ(servers.data, single.data);
    EXPECT_FALSE(memoEnd(apiUrl));
}

TEST_F(BootstrapPreloadTest, AnswersOfTheBatchDecideVerificationStorageAndTheMemo) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool verified;
        QStringList stored;  // keys reusable afterwards
        int singles;         // resources fetched one by one
        int keyRequests;     // GET /ed25519.pub sent
        bool memo;           // remembered as lacking the route
    };
    QStringList allButMember = allKeys();
    allButMember.removeAll(QStringLiteral("GET /member"));
    const Case cases[] = {
        {"a member section answered 401 is fetched singly", [this] {
             batch().sectionOverrides[QStringLiteral("member")] =
                 sim::SimResponse::envelope(401, QStringLiteral("Token expired"), std::nullopt, 401);
         }, true, allButMember, 1, 0, false},
        {"a wrong key leaves nothing behind", [this] {
             batch().sectionOverrides[QStringLiteral("ed25519_pub")] = wrongKey();
         }, false, {}, 0, 0, false},
        {"a missing key section is checked singly", [this] {
             batch().omitted.insert(QStringLiteral("ed25519_pub"));
         }, true, allKeys(), 0, 1, false},
        {"404", [this] { batch().mode = sim::BootstrapRoute::Mode::absent; },
         true, {}, 6, 1, true},
        {"405", [this] {
             sim.script(QStringLiteral("POST"), sim::BootstrapRoute::kPath,
                          sim::ScriptedAnswer::envelope(405, QStringLiteral("Method Not Allowed"), std::nullopt, 405));
         }, true, {}, 6, 1, true},
        {"501 without a JSON body", [this] {
             sim.script(QStringLiteral("POST"), sim::BootstrapRoute::kPath,
                          sim::ScriptedAnswer::respond(sim::SimResponse::raw(501, "text/html", "<h1>no</h1>")));
         }, true, {}, 6, 1, true},
        {"code 0 without sections", [this] {
             batch().mode = sim::BootstrapRoute::Mode::withoutSections;
         }, true, {}, 6, 1, true},
        {"a server error is not a missing route", [this] {
             sim.script(QStringLiteral("POST"), sim::BootstrapRoute::kPath,
                          sim::ScriptedAnswer::envelope(500, QStringLiteral("busy"), std::nullopt, 500));
         }, true, {}, 6, 1, false},
        {"404 on an endpoint that fails the key check", [this] {
             batch().mode = sim::BootstrapRoute::Mode::absent;
             sources().apiKeyAnswer = sim::DiscoverySources::KeyAnswer::wrongKey;
         }, false, {}, 6, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.resetControl();
        batch() = sim::BootstrapRoute{};
        sources().apiKeyAnswer = sim::DiscoverySources::KeyAnswer::trusted;
        prefs->remove(prefkeys::bootstrapUnsupported);
        client->openPreloadWindow();
        c.arrange();

        EXPECT_EQ(bootstrap(true).verified, c.verified);
        EXPECT_EQ(keyHits(), c.keyRequests);
        // Every asked resource that the batch did not serve goes out on its own.
        EXPECT_TRUE(spinUntil([&] { return singleHits() >= c.singles; }));
        quiesce();
        EXPECT_EQ(singleHits(), c.singles);
        if (!c.verified) {
            EXPECT_EQ(reusable(), QStringList());
        } else {
            for (const QString& key : c.stored) {
                auto entry = client->reusableEntry(key);
                EXPECT_TRUE(entry && entry->isResolved()) << key.toStdString();
            }
        }
        const std::optional<qint64> end = memoEnd(apiUrl);
        EXPECT_EQ(end.has_value(), c.memo);
        if (end) {
            EXPECT_EQ(*end, time.clock.wallMs() + 86'400'000);
        }
    }
}

TEST_F(BootstrapPreloadTest, ASignInWhileTheBatchIsOutDiscardsItsUserSections) {
    auto result = test::launch(BootstrapPreload::bootstrapEndpoint(client.get(), store, true));
    // The batch is on the wire with token A; the session changes before it answers.
    client->setToken(QStringLiteral("session-b"));
    ASSERT_TRUE(spinUntil([&] { return result->done; }));
    EXPECT_TRUE(result->result->verified);
    for (const PreloadableRequest& request : preloadableRequests()) {
        SCOPED_TRACE(request.key.toStdString());
        EXPECT_EQ(client->pendingEntry(request.key) != nullptr, !request.userScoped);
    }
    // Single fetches are made for the old session only: none go out.
    quiesce();
    EXPECT_EQ(singleHits(), 0);
}

TEST_F(BootstrapPreloadTest, ABatchWithoutAnswerShortensTheKeyCheckAndIsNotAskedAgain) {
    sim.script(QStringLiteral("POST"), sim::BootstrapRoute::kPath, sim::ScriptedAnswer::never().repeat(0));
    sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/ed25519.pub")), sim::ScriptedAnswer::never());

    // 8 s for the batch, then 4 s (not 8) for the key record; nothing else goes out
    // before the endpoint verified.
    auto first = test::launch(BootstrapPreload::bootstrapEndpoint(client.get(), store, true));
    ASSERT_TRUE(spinUntil([&] { return batchHits() == 1; }));
    advance(8'000);
    ASSERT_TRUE(spinUntil([&] { return keyHits() == 1; }));
    EXPECT_EQ(time.clock.nextDueIn(), 4'000);
    advance(4'000);
    ASSERT_TRUE(spinUntil([&] { return first->done; }));
    EXPECT_FALSE(first->result->verified);
    EXPECT_EQ(singleHits(), 0);
    EXPECT_TRUE(client->endpointsWithoutBootstrap().count(apiUrl));
    EXPECT_FALSE(memoEnd(apiUrl));  // no answer is no proof the route is missing

    // Later in the same process the batch is skipped; once the key verifies, the
    // resources are fetched singly.
    client->openPreloadWindow();
    EXPECT_TRUE(bootstrap(true).verified);
    EXPECT_EQ(batchHits(), 1);
    EXPECT_EQ(keyHits(), 2);
    EXPECT_TRUE(spinUntil([&] { return singleHits() == 6; }));

    // A new process asks the batch again.
    sim.clearScripts();
    launch(kToken);
    service->syncClientToken();
    client->openPreloadWindow();
    EXPECT_TRUE(bootstrap(true).verified);
    EXPECT_EQ(batchHits(), 2);
}
