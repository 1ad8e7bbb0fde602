// The dashboard deleted (a tab switch) while one of its operations waits on a held
// answer: the host's reply to a start or stop, the preparation, the service. The
// operation ends quietly once the answer comes; AddressSanitizer sees any read of
// the page, its road, its guard or its holder ports after they went.
#include "app/connection/home/home_screen.h"
#include "app/connection/latency/latency_tester.h"
#include "app/connection/picker/server_picker_screen.h"
#include "app/connection/probing/probe_scheduler.h"
#include "app/notices/bell/notice_bell.h"
#include "app/shell/ui/holders/provider_scope.h"

#include "account/state/account_fixture.h"
#include "connection/support/fake_probe_connector.h"
#include "support/held_answer.h"

#include <functional>

namespace nimbara {
namespace {

const QString kHomeMember = QStringLiteral("member@nimbara.test");
const QString kHomePassword = QStringLiteral("password123");
const QString kUp = QStringLiteral("STARTED");
const QString kDown = QStringLiteral("STOPPED");

// Passes the configuration through as it came (the host reads it), once let through.
struct HeldPreparer final : RoadPreparer {
    test::Hold hold;
    int preparations = 0;
    QCoro::Task<QString> prepareConfig(QString config, bool, std::optional<QString>) override {
        ++preparations;
        co_await hold.pass();
        co_return config;
    }
    QString disableEngineCacheFile(const QString& config) override { return config; }
};

class HomeLifetimeTest : public test::AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        NoticeBell::install();  // the header's bell, which the root gives the page
        host.answer(QStringLiteral("checkZizPermission"), true);
        // Each method answers at once, or is kept for the test to answer.
        for (const char* name : {"startZiz", "stopZiz", "selectOutbound"}) {
            const QString method = QString::fromLatin1(name);
            host.answers[method] = [this, method](const MethodCall&, MethodReply reply) {
                if (holdHost.contains(method)) {
                    held.push_back([this, method, reply]() mutable { answer(method, reply); });
                    return;
                }
                answer(method, reply);
            };
        }
        makeHolders();
        ProviderScope::attach(&window, settings.get());
        ProviderScope::attach(&window, ziz.get());
        ProviderScope::attach(&window, holder.get());
        ASSERT_TRUE(run(holder->login(kHomeMember, kHomePassword)));
        page = new HomeScreen(&preparer, &tester, &window);
        page->attachHolders();
        ASSERT_TRUE(page->road());
    }
    void TearDown() override {
        delete page;
        AccountFixture::TearDown();
    }

    // The host's side: a start comes up as `startsTo`, a stop lands as `stopsTo`.
    void answer(const QString& method, MethodReply reply) {
        reply.success(true);
        if (method == QLatin1String("startZiz")) report(startsTo);
        if (method == QLatin1String("stopZiz")) report(stopsTo);
    }
    void report(const QString& status) {
        host.answer(QStringLiteral("getZizStatus"), status);
        host.sendStatus(status);
    }
    void answerHeld() {
        holdHost.clear();
        for (auto& reply : std::exchange(held, {})) reply();
    }
    // Until `done`, moving the clock over the short pauses of the holders' work
    // whenever the event loop has nothing to do; never as far as the road's 5 s
    // watchdog.
    template <typename Pred>
    bool waitFor(Pred done) {
        qint64 moved = 0;
        for (int round = 0; round < 400 && !done(); ++round) {
            if (test::spinUntil(done, 15)) break;
            const qint64 next = time.clock.nextDueIn();
            if (next < 0 || moved + next >= ConnectRoad::kWatchdogMs - 1'000) continue;
            advance(next);
            moved += next;
        }
        return done();
    }
    // Moves the clock once the network has answered what it was asked.
    void advance(qint64 ms) {
        EXPECT_TRUE(test::waitForNetwork(&sim));
        test::drainEvents();
        time.clock.advance(ms);
    }
    int starts() const { return host.callsOf(QStringLiteral("startZiz")); }
    int stops() const { return host.callsOf(QStringLiteral("stopZiz")); }
    void connectNow() {
        page->road()->onConnectPressed(false);
        ASSERT_TRUE(waitFor([&] { return ziz->status() == kUp && !ziz->busy(); }));
    }
    void deletePage() {
        delete page;
        page = nullptr;
    }
    // Lets every wait of the page's operations run out.
    void afterwards() {
        for (int i = 0; i < 30; ++i) {
            test::settle(5);
            advance(500);
        }
        test::settle(20);
    }

    QWidget window;
    ProbeScheduler scheduler;
    std::shared_ptr<test::FakeProbeConnector> network = std::make_shared<test::FakeProbeConnector>();
    test::FakeProbeConnector& connector = *network;
    LatencyTester tester{&scheduler, network};
    HeldPreparer preparer;
    HomeScreen* page = nullptr;
    QStringList holdHost;
    std::vector<std::function<void()>> held;
    QString startsTo = kUp;
    QString stopsTo = kDown;
};

TEST_F(HomeLifetimeTest, LeavingWhileTheHostAnswersAConnect) {
    holdHost << QStringLiteral("startZiz");
    page->road()->onConnectPressed(false);
    ASSERT_TRUE(waitFor([&] { return held.size() == 1u; }));
    deletePage();
    answerHeld();
    afterwards();
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(ziz->status(), kUp) << "the tunnel the person asked for stays up";
}

TEST_F(HomeLifetimeTest, LeavingWhileTheConnectIsPrepared) {
    preparer.hold.closed = true;
    page->road()->onConnectPressed(false);
    ASSERT_TRUE(waitFor([&] { return preparer.hold.holding(); }));
    deletePage();
    preparer.hold.release();
    afterwards();
    EXPECT_EQ(starts(), 0) << "nothing starts for a page that is gone";
}

// The person picks a country while connected and switches tab within 4 s: the
// restart waits for the stop to land.
TEST_F(HomeLifetimeTest, LeavingWhileAZoneChangeWaitsForTheStop) {
    connectNow();
    stopsTo = QStringLiteral("STOPPING");
    page->road()->applyConfigChange(QStringLiteral("us"));
    ASSERT_TRUE(waitFor([&] { return ziz->status() == QLatin1String("STOPPING"); }));
    advance(ConnectRoad::kRestartPollMs * 2);
    deletePage();
    report(kDown);
    afterwards();
    EXPECT_EQ(stops(), 1);
    EXPECT_EQ(starts(), 1) << "no restart once the page went";
}

TEST_F(HomeLifetimeTest, LeavingWhileTheHostSwitchesTheRouteMode) {
    connectNow();
    holdHost << QStringLiteral("selectOutbound");
    page->road()->setRouteMode(true);
    ASSERT_TRUE(waitFor([&] { return held.size() == 1u; }));
    deletePage();
    answerHeld();
    afterwards();
    EXPECT_TRUE(settings->routeModeGlobal());
    EXPECT_EQ(starts(), 1);
}

// A start that did not take: the watchdog's retry waits for the membership.
TEST_F(HomeLifetimeTest, LeavingWhileTheWatchdogRefreshesTheMembership) {
    startsTo = kDown;
    page->road()->onConnectPressed(false);
    ASSERT_TRUE(waitFor([&] { return starts() == 1 && !ziz->busy(); }));
    sim.hold(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/member")));
    advance(ConnectRoad::kWatchdogMs);
    ASSERT_TRUE(waitFor([&] { return sim.heldAnswers() == 1; }));
    deletePage();
    sim.release();
    afterwards();
    EXPECT_EQ(starts(), 1) << "no retry once the page went";
}

// The membership lapses while connected: the guard stops the tunnel and waits for
// the host, then for the stop to land.
TEST_F(HomeLifetimeTest, LeavingWhileTheExpiryGuardStopsTheTunnel) {
    for (const bool holdTheStop : {true, false}) {
        SCOPED_TRACE(holdTheStop ? "the host's stop" : "the stop landing");
        if (!page) {
            page = new HomeScreen(&preparer, &tester, &window);
            page->attachHolders();
        }
        connectNow();
        if (holdTheStop)
            holdHost << QStringLiteral("stopZiz");
        else
            stopsTo = QStringLiteral("STOPPING");
        sim.state<sim::ServiceState>().findByEmail(kHomeMember)->expiresAt =
            QDateTime::fromMSecsSinceEpoch(time.clock.wallMs() - 3'600'000, Qt::UTC);
        run(holder->refreshMembership());
        ASSERT_TRUE(waitFor([&] { return stops() >= 1 && (!holdTheStop || held.size() == 1u); }));
        deletePage();
        answerHeld();
        report(kDown);
        afterwards();
        EXPECT_EQ(ziz->status(), kDown);
        // Ready for the second round: a member again, no tunnel.
        sim.state<sim::ServiceState>().findByEmail(kHomeMember)->expiresAt =
            QDateTime::fromMSecsSinceEpoch(time.clock.wallMs() + 30LL * 86'400'000, Qt::UTC);
        run(holder->refreshMembership());
        stopsTo = kDown;
        host.calls.clear();
    }
}

TEST_F(HomeLifetimeTest, LeavingWhileThePageRefreshes) {
    ASSERT_TRUE(waitFor([&] { return page->latencySweep().has_value() && !holder->busy(); }));
    const int configs = hits("POST", "/member");
    sim.hold(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/public/server")));
    page->refresh();
    ASSERT_TRUE(waitFor([&] { return sim.heldAnswers() == 1; }));
    deletePage();
    sim.release();
    afterwards();
    EXPECT_EQ(hits("POST", "/member"), configs) << "the refresh stops with the page";
}

QCoro::Task<> heldChoice(test::Hold* hold, std::vector<std::optional<QString>>* chosen, std::optional<QString> zone) {
    co_await hold->pass();
    chosen->push_back(zone);
}
QCoro::Task<> heldExplanation(test::Hold* hold, int* shown) {
    co_await hold->pass();
    ++*shown;
}

// The picker deleted (its dialog closed, the window gone) while a choice waits on
// the dashboard, the usage explanation waits on its dialog, or the latency sweep
// waits on the probes.
TEST_F(HomeLifetimeTest, LeavingThePickerWhileAnOperationWaits) {
    ASSERT_TRUE(waitFor([&] { return !holder->servers().empty() && !holder->busy(); }));
    test::Hold choice;
    test::Hold explanation;
    std::vector<std::optional<QString>> chosen;
    int explained = 0;
    ServerPickerScreen::Actions actions;
    actions.onSelect = [&](std::optional<QString> zone) { return heldChoice(&choice, &chosen, std::move(zone)); };
    actions.closeDialog = [] {};
    actions.showUsageInfo = [&] { return heldExplanation(&explanation, &explained); };
    actions.haptic = [] {};
    // The sweep's probes answer after the picker went.
    for (const char* zone : {"jp", "us", "de", "gb"})
        connector.at(QString::fromLatin1(zone) + QStringLiteral(".") + BuildSettings::current().nodeDomain,
                     BuildSettings::current().probePort) = {.connectMs = 1'000};
    struct Case {
        const char* name;
        test::Hold* hold;
        std::function<void(ServerPickerScreen&)> start;
    };
    const Case cases[] = {
        {"choosing a country", &choice, [](ServerPickerScreen& p) { p.selectCountry(QStringLiteral("US"), false); }},
        {"choosing automatic selection", &choice, [](ServerPickerScreen& p) { p.selectAuto(); }},
        {"a country over the usage limit", &explanation,
         [](ServerPickerScreen& p) { p.selectCountry(QStringLiteral("DE"), true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* picker = new ServerPickerScreen(holder.get(), actions, &tester, &window);
        test::settle(10);  // the sweep starts after the first frame
        c.hold->closed = true;
        c.start(*picker);
        ASSERT_TRUE(c.hold->holding());
        delete picker;
        c.hold->release();
        advance(2'000);
        test::settle(10);
    }
    EXPECT_EQ(chosen, (std::vector<std::optional<QString>>{QStringLiteral("US"), std::nullopt}))
        << "the choices still reach the dashboard";
    EXPECT_EQ(explained, 1);
    EXPECT_EQ(connector.open, 0) << "the sweeps' attempts ended with their pickers";
}

}  // namespace
}  // namespace nimbara
