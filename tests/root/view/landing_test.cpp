// The landing view's two roads against the simulator, with the manual clock for
// every wait and real sockets for the requests.
#include "app/account/state/api_provider.h"
#include "app/backend/transport/network_watcher.h"
#include "app/connection/selection/node_selector.h"
#include "app/catalogue/current_localizations.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/root/view/app_root.h"
#include "app/root/view/app_router.h"
#include "app/root/view/landing_check.h"
#include "app/root/view/landing_screen.h"
#include "app/shell/settings/preference_keys.h"
#include "app/shell/ui/theme/icon_outlines.h"
#include "platform/toolkit/engine.h"
#include "simulator/scripted_answer.h"

#include <QCoreApplication>
#include <QPointer>

#include <limits>

#include "backend/support/startup_fixture.h"
#include "support/fakes_dns_lookup.h"
#include "support/fakes_haptics.h"
#include "support/fakes_system_locale.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

class LandingTest : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        registerPlugin<Haptics>(std::make_shared<FakeHaptics>());
        registerPlugin<SystemLocale>(std::make_shared<FakeSystemLocale>());
        // The dashboard it leaves for probes the simulator's server names: they
        // resolve to nothing, so no lookup leaves this machine.
        auto dns = std::make_shared<FakeDnsLookup>();
        dns->failure = QStringLiteral("names are not resolved in this test");
        registerPlugin<DnsLookup>(dns);
        CurrentLocalizations::instance().clear();
        listener = std::make_unique<TunnelStatusListener>(engine.appMessenger());
    }

    void TearDown() override {
        NetworkWatcher::instance().detach();
        NodeSelector::instance().detach();
        root.reset();
        router.reset();
        // Answers a test kept back go out while the simulator still serves: cut by its
        // end, the start-up request that probes the cached endpoint would count as
        // failed, and the whole discovery (the fallback endpoints' key checks too)
        // would run against a closed port.
        // (Released as they come: a retry is held too.)
        spinUntil([&] {
            sim.release();
            return !service->startupRunning();
        });
        // The dashboard's server list request ends while the simulator still answers:
        // one cut off by the simulator's end would wait for a retry on the clock,
        // after its client is gone.
        quiesce();
        StartupFixture::TearDown();
    }

    void openLanding() {
        router = std::make_unique<AppRouter>();
        root = std::make_unique<AppRoot>(*service, *listener, nullptr, *router);
        root->resize(1440, 900);
        root->show();
        ASSERT_EQ(router->currentName(), QStringLiteral("landing"));
        landing = qobject_cast<LandingScreen*>(router->currentPage());
        ASSERT_TRUE(landing);
        // What a failure says: where the router went and when the page went, on the clock.
        QObject::connect(router.get(), &AppRouter::locationChanged, router.get(), [this](const QString& location) {
            journey << QStringLiteral("%1 ms: %2").arg(time.clock.monotonicMs()).arg(location);
        });
        QObject::connect(landing, &QObject::destroyed, router.get(), [this] {
            journey << QStringLiteral("%1 ms: the landing page went").arg(time.clock.monotonicMs());
        });
        // The checks start after the first frame.
        ASSERT_TRUE(spinUntil([&] { return landing && landing->doneChecks().contains(QStringLiteral("app")); }));
    }

    // Moves the manual clock in small steps, with the event loop running between.
    void pass(qint64 ms) {
        while (ms > 0) {
            const qint64 step = std::min<qint64>(ms, 100);
            time.clock.advance(step);
            for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
            ms -= step;
            if (landing && landing->isLeaving() && !sawLeaving) {
                sawLeaving = true;
                journey << QStringLiteral("%1 ms: the landing view leaves").arg(time.clock.monotonicMs());
            }
        }
    }

    bool onLanding() const { return router->currentName() == QLatin1String("landing"); }

    void restoreSession(bool cachedMembership) {
        Json user = Json::object();
        user["id"] = 11;
        user["email"] = "member@example.com";
        user["status"] = "active";
        service->setToken(QStringLiteral("token-restored"));
        service->setUser(user);
        service->markUserRestored();
        if (cachedMembership)
            prefs->setString(prefkeys::cachedMembership,
                             QStringLiteral("{\"status\":\"active\",\"expired_at\":\"2099-01-01T00:00:00Z\"}"));
    }

    void neverAnswer(const QString& method, const QString& path) {
        sim.script(method, sim::Simulator::api(path), sim::ScriptedAnswer::never().repeat(0));
    }
    // Keeps the answers to method and path back until the test ends: every request, as
    // never answering did (a retry answered at once would let the slow road through).
    void holdAnswer(const QString& method, const QString& path) {
        sim.hold(method, sim::Simulator::api(path), std::numeric_limits<int>::max() / 2);
    }

    Engine engine;
    std::unique_ptr<TunnelStatusListener> listener;
    std::unique_ptr<AppRouter> router;
    std::unique_ptr<AppRoot> root;
    // The page goes once the view has left: a test that finds it gone fails there.
    QPointer<LandingScreen> landing;
    QStringList journey;
    bool sawLeaving = false;
    std::string told() const { return journey.join(u'\n').toStdString(); }
};

}  // namespace

TEST_F(LandingTest, FastRoadLeavesAtOnceWhileTheStartUpSequenceStillRuns) {
    cacheApi();
    launch();
    restoreSession(true);
    holdAnswer(QStringLiteral("POST"), QStringLiteral("/bootstrap"));
    openLanding();
    ASSERT_TRUE(spinUntil([&] { return landing && landing->doneChecks().size() == 4; }));
    ASSERT_TRUE(landing);
    EXPECT_TRUE(landing->isLeaving());
    pass(100);
    EXPECT_TRUE(onLanding());  // fading
    pass(400);
    EXPECT_EQ(router->location(), QStringLiteral("/dashboard"));
    // The batched start-up request goes out and is answered only at the test's end:
    // the dashboard did not wait for it.
    EXPECT_TRUE(spinUntil([&] { return batchHits() == 1; }));
}

TEST_F(LandingTest, SlowRoadGivesUpOnTheStartUpSequenceAfterEightSeconds) {
    cacheApi();
    launch();
    restoreSession(false);  // no cached membership: the slow road
    holdAnswer(QStringLiteral("POST"), QStringLiteral("/bootstrap"));
    openLanding();
    ASSERT_TRUE(landing);
    EXPECT_TRUE(landing->doneChecks().contains(QStringLiteral("simulation")));
    // The clock moves once the batched start-up request is with the simulator, which
    // keeps it. Until then it may still end on real time (a connection dropped on
    // loaded cores, the fast path still waiting for the settings), and the sequence
    // would end or start at another moment of the clock than the 8 s give-up expects.
    ASSERT_TRUE(spinUntil([&] { return batchHits() == 1 && sim.heldRequests() == 1; }));
    const qint64 start = time.clock.monotonicMs();
    pass(7'900);
    EXPECT_TRUE(onLanding()) << told();
    ASSERT_TRUE(landing) << told();
    EXPECT_FALSE(landing->isLeaving());
    pass(100);
    ASSERT_TRUE(landing) << "the clock started at " << start << " ms\n" << told();
    EXPECT_TRUE(landing->isLeaving());
    EXPECT_FALSE(landing->doneChecks().contains(QStringLiteral("account")));
    pass(500);
    EXPECT_EQ(router->location(), QStringLiteral("/dashboard"));
}

TEST_F(LandingTest, SignedOutOnlineMakesAGuestAccountAndLeavesWithoutPublicData) {
    cacheApi();
    launch();
    openLanding();
    ASSERT_TRUE(spinUntil([&] { return landing && landing->isLeaving(); }));
    ASSERT_TRUE(landing);
    EXPECT_TRUE(landing->doneChecks().contains(QStringLiteral("account")));
    // The guest's plans and bonuses arrived before the view left.
    EXPECT_TRUE(landing->doneChecks().contains(QStringLiteral("privacy")));
    EXPECT_EQ(apiHits("POST", "/auth/register"), 1);
    ApiProvider* api = root->madeApiProvider();
    ASSERT_TRUE(api);
    EXPECT_TRUE(api->isSignedIn());
    EXPECT_TRUE(api->isGuest());
    pass(500);
    EXPECT_EQ(router->location(), QStringLiteral("/dashboard"));
}

TEST_F(LandingTest, GuestAccountWaitEndsAfterTenSecondsAndTheRequestGoesOn) {
    cacheApi();
    launch();
    neverAnswer(QStringLiteral("POST"), QStringLiteral("/auth/register"));
    openLanding();
    ASSERT_TRUE(spinUntil([&] { return apiHits("POST", "/auth/register") == 1; }));
    ASSERT_TRUE(landing);
    EXPECT_TRUE(landing->doneChecks().contains(QStringLiteral("account")));
    pass(9'900);
    ASSERT_TRUE(landing);
    EXPECT_FALSE(landing->isLeaving());
    pass(200);
    // The plans and bonuses are asked for next; the view leaves once they answered.
    ASSERT_TRUE(spinUntil([&] { return landing && landing->isLeaving(); }));
    pass(500);
    EXPECT_EQ(router->location(), QStringLiteral("/dashboard"));
}

TEST_F(LandingTest, WithoutAnEndpointTheAccountStepsAreSkipped) {
    BuildSettings::current().apiEndpointOverride = QStringLiteral("http://127.0.0.1:1");  // not HTTPS: offline
    launch();
    openLanding();
    ASSERT_TRUE(spinUntil([&] { return landing && landing->isLeaving(); }));
    ASSERT_TRUE(landing);
    EXPECT_FALSE(landing->doneChecks().contains(QStringLiteral("account")));
    EXPECT_FALSE(landing->doneChecks().contains(QStringLiteral("privacy")));
    EXPECT_EQ(sim.totalHits(), 0);
    pass(500);
    EXPECT_EQ(router->location(), QStringLiteral("/dashboard"));
}

// The window can close while the landing's start-up waits on the service: the
// view and the holders go with it, what the service does for the process ends, and
// nothing of it reaches what is gone.
TEST_F(LandingTest, AWindowClosedWhileTheStartUpWaitsLeavesWhatWentAlone) {
    struct Case {
        const char* name;
        bool restored;  // a restored session with a cached membership: the fast road
        const char* method;
        const char* path;
        bool guestMade;  // the service made a guest account that it keeps
    };
    const Case cases[] = {
        {"start-up batch on the slow road", false, "POST", "/bootstrap", false},
        {"start-up batch after a fast leave", true, "POST", "/bootstrap", false},
        {"guest account", false, "POST", "/auth/register", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cacheApi();
        launch();
        if (c.restored) restoreSession(true);
        sim.hold(QString::fromLatin1(c.method), sim::Simulator::api(QString::fromLatin1(c.path)));
        openLanding();
        ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));

        NetworkWatcher::instance().detach();
        NodeSelector::instance().detach();
        root.reset();
        router.reset();
        landing = nullptr;
        sim.release();
        ASSERT_TRUE(spinUntil([&] { return !service->startupRunning() && sim.heldAnswers() == 0; }));
        quiesce();
        pass(10'000);
        quiesce();
        // A guest account the service made is kept, though nobody waits for it any more.
        EXPECT_EQ(service->isGuest(), c.guestMade);
    }
}

// The landing is the first frame: its check badges are drawn from outlines taken out
// of the icon fonts at build time, and opening a font face would cost that frame.
TEST(LandingChecks, IconsAreDrawnWithoutAnIconFont) {
    for (const LandingCheck& check : LandingCheck::all())
        EXPECT_NE(IconOutlines::find(check.icon.style, check.icon.codePoint), nullptr) << check.id.toStdString();
}
