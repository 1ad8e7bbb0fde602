// The dashboard's server list and latency sweep over the real holders: the account
// holder against the simulator, the probes on a fake connector under the manual clock.
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/connection/home/home_screen.h"
#include "app/connection/home/home_sections.h"
#include "app/connection/home/slow_connect_hint.h"
#include "app/connection/home/slow_connect_watch.h"
#include "app/connection/latency/latency_tester.h"
#include "app/connection/picker/latency_badge.h"
#include "app/connection/picker/server_picker_screen.h"
#include "app/connection/probing/probe_scheduler.h"
#include "app/notices/bell/notice_bell.h"
#include "app/shell/ui/dialogs/modal_sheet.h"
#include "app/shell/ui/holders/provider_scope.h"
#include "app/shell/ui/views/elided_label.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <limits>
#include <memory>
#include <vector>

#include "account/state/account_fixture.h"
#include "connection/support/fake_probe_connector.h"

namespace nimbara {
namespace {

class HomeLatencyTest : public test::AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        NoticeBell::install();  // the header's bell, which the root gives the page
        saved = BuildSettings::current();
        BuildSettings::current().nodeDomain = QStringLiteral("nodes.test");
        BuildSettings::current().probePort = 443;
        makeHolders();
        ProviderScope::attach(&window, settings.get());
        ProviderScope::attach(&window, ziz.get());
        ProviderScope::attach(&window, holder.get());
        // The simulator's four servers: JP, US, DE, GB.
        connector.at(QStringLiteral("jp.nodes.test"), 443) = {.connectMs = 300};
        connector.at(QStringLiteral("us.nodes.test"), 443) = {.connectMs = 40};
        connector.at(QStringLiteral("de.nodes.test"), 443) = {.connectMs = 10, .refuse = true};
        connector.at(QStringLiteral("gb.nodes.test"), 443) = {.connectMs = 2500};
    }
    void TearDown() override {
        delete page;
        AccountFixture::TearDown();
        BuildSettings::current() = saved;
    }

    // The page in its window with its holders attached (the first frame's work).
    void openPage() {
        page = new HomeScreen(nullptr, &tester, &window);
        page->attachHolders();
        ASSERT_TRUE(test::spinUntil([&] { return page->latencySweep().has_value(); }));
    }
    // The page shown in English at the design size, the app in front, a start under way.
    void startOnShownPage() {
        AppLocalizations::setCurrent(LocaleId::fromTag(u"en"));
        window.resize(390, 844);
        window.show();
        openPage();
        emit lifecycle->stateChanged(AppLifecycleState::resumed);
        tunnel(QStringLiteral("STARTING"));
    }
    int serverRequests() const { return hits("GET", "/public/server"); }
    const LatencyBadge& badge() const { return *page->nodeSummaryRow()->badge(); }

    BuildSettings saved;
    QWidget window;
    ProbeScheduler scheduler;
    std::shared_ptr<test::FakeProbeConnector> network = std::make_shared<test::FakeProbeConnector>();
    test::FakeProbeConnector& connector = *network;
    LatencyTester tester{&scheduler, network};
    HomeScreen* page = nullptr;
};

TEST_F(HomeLatencyTest, PageStartLoadsTheServersOnceAndTheBadgeFollowsTheSweep) {
    openPage();
    EXPECT_EQ(serverRequests(), 1);
    EXPECT_EQ(holder->servers().size(), 4u);
    EXPECT_EQ(page->latencySweep()->total, 4);
    EXPECT_EQ(page->latencySweep()->done, 0);
    EXPECT_EQ(badge().look(), LatencySweep::Look::spinner);

    struct Step {
        qint64 advanceTo;
        int done;
        std::optional<int> best;
        LatencySweep::Look look;
    };
    const Step steps[] = {
        {10, 1, std::nullopt, LatencySweep::Look::spinner},  // DE refused: still nothing to show
        {40, 2, 40, LatencySweep::Look::fast},
        {300, 3, 40, LatencySweep::Look::fast},  // JP is slower: the best stays
        {2500, 4, 40, LatencySweep::Look::fast},
    };
    qint64 now = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.advanceTo);
        time.clock.advance(step.advanceTo - now);
        now = step.advanceTo;
        test::spinUntil([&] { return page->latencySweep()->done == step.done; }, 500);
        EXPECT_EQ(page->latencySweep()->done, step.done);
        EXPECT_EQ(page->latencySweep()->best, step.best);
        EXPECT_EQ(badge().look(), step.look);
    }
    EXPECT_EQ(badge().text(), LatencySweep::badgeText(40));

    // Once per page: a second call without force asks nothing.
    run(page->loadServersAndLatency());
    EXPECT_EQ(serverRequests(), 1);
    EXPECT_EQ(page->latencySweep()->done, 4);
}

// The picker's sweep: a result changes its country's badge in place and leaves the
// other rows as they were built.
TEST_F(HomeLatencyTest, APickerResultUpdatesOnlyItsCountrysRow) {
    run(holder->loadServers());
    ASSERT_EQ(holder->servers().size(), 4u);
    auto picker = std::make_unique<ServerPickerScreen>(holder.get(), ServerPickerScreen::Actions{}, &tester, &window);
    ASSERT_TRUE(test::spinUntil([&] { return picker->probed(); }));
    const QStringList codes = picker->rowCodes();
    ASSERT_EQ(codes.size(), 4);
    std::vector<QPointer<QWidget>> rows;
    for (int i = 0; i < codes.size(); ++i) rows.emplace_back(picker->rowWidget(i));
    auto badgeOf = [&](const char* code) { return rows[size_t(codes.indexOf(QLatin1String(code)))]->findChild<LatencyBadge*>(); };
    ASSERT_TRUE(badgeOf("US"));
    EXPECT_EQ(badgeOf("US")->look(), LatencySweep::Look::spinner);

    time.clock.advance(10);  // Germany refuses
    ASSERT_TRUE(test::spinUntil([&] { return picker->sweeps().at(QStringLiteral("DE")).done == 1; }, 500));
    time.clock.advance(30);  // the United States answer
    ASSERT_TRUE(test::spinUntil([&] { return picker->sweeps().at(QStringLiteral("US")).done == 1; }, 500));
    test::settle(10);
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(rows[i]) << "row " << i << " was not rebuilt";
        EXPECT_EQ(picker->rowWidget(int(i)), rows[i].data());
    }
    EXPECT_EQ(badgeOf("US")->text(), LatencySweep::badgeText(40));
    EXPECT_EQ(badgeOf("DE")->look(), LatencySweep::Look::unreachable);
    EXPECT_EQ(badgeOf("JP")->look(), LatencySweep::Look::spinner);
}

TEST_F(HomeLatencyTest, RefreshStopsTheRunningSweepAndItsLateFiguresNeverArrive) {
    for (const char* zone : {"jp", "us", "de", "gb"})
        connector.at(QString::fromLatin1(zone) + QStringLiteral(".nodes.test"), 443) = {.connectMs = 1000};
    openPage();
    ASSERT_EQ(connector.begun, 4);
    time.clock.advance(500);
    // The refresh: the list, the configuration and the membership, then a new sweep.
    auto refreshing = test::launch(test::asBool(page->refresh()));
    ASSERT_TRUE(test::spinUntil([&] { return refreshing->done; }));
    EXPECT_EQ(serverRequests(), 3) << "the refresh's own load and the forced sweep's";
    EXPECT_EQ(connector.cancelled, 4) << "the first sweep's attempts were stopped";
    ASSERT_TRUE(page->latencySweep());
    EXPECT_EQ(page->latencySweep()->done, 0);
    time.clock.advance(1000);
    test::spinUntil([&] { return page->latencySweep()->done == 4; }, 500);
    test::settle(50);
    EXPECT_EQ(page->latencySweep()->done, 4) << "only the new sweep's four figures";
    EXPECT_EQ(page->latencySweep()->best, 1000);
}

TEST_F(HomeLatencyTest, AClosedPageStopsItsProbesAndLateFiguresChangeNothing) {
    openPage();
    time.clock.advance(40);
    ASSERT_TRUE(test::spinUntil([&] { return page->latencySweep()->done == 2; }, 500));
    delete page;
    page = nullptr;
    EXPECT_EQ(connector.open, 0) << "the pending attempts were cancelled with the page";
    time.clock.advance(3000);
    test::settle(30);
}

TEST_F(HomeLatencyTest, NoServersNoSweep) {
    serviceState().servers.clear();
    page = new HomeScreen(nullptr, &tester, &window);
    page->attachHolders();
    ASSERT_TRUE(test::spinUntil([&] { return serverRequests() == 1 && !holder->busy(); }));
    test::settle(30);
    EXPECT_EQ(serverRequests(), 1);
    EXPECT_FALSE(page->latencySweep());
    EXPECT_TRUE(page->latencyLoaded());
    EXPECT_EQ(connector.begun, 0);
    EXPECT_EQ(badge().look(), LatencySweep::Look::spinner);
}

}  // namespace
}  // namespace nimbara

namespace nimbara {
namespace {

// A hint still up when the app quits goes with its window after the event loop has
// ended: its end is known at once, nothing is left waiting to be resumed.
TEST_F(HomeLatencyTest, AHintTornDownWithItsWindowEndsAtOnce) {
    startOnShownPage();
    time.clock.advance(SlowConnectWatch::kSlowMs);
    ASSERT_TRUE(test::spinUntil([&] { return ModalSheet::top(&window) != nullptr; }));
    ASSERT_TRUE(SlowConnectWatch::hintOpen());
    delete ModalSheet::top(&window);
    EXPECT_FALSE(SlowConnectWatch::hintOpen());
}

// The slow-connect hint as the page shows it: over the window, once per attempt.
TEST_F(HomeLatencyTest, ASlowStartShowsTheHintOnceAndItsCloseButtonEndsIt) {
    startOnShownPage();
    time.clock.advance(SlowConnectWatch::kSlowMs - 1);
    test::settle(20);
    EXPECT_FALSE(ModalSheet::top(&window)) << "not before 5 s";
    time.clock.advance(1);
    ASSERT_TRUE(test::spinUntil([&] { return ModalSheet::top(&window) != nullptr; }));
    auto* hint = qobject_cast<SlowConnectHint*>(ModalSheet::top(&window)->content());
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->titleLabel()->text(), QStringLiteral("Connecting is taking a little longer"));
    EXPECT_TRUE(SlowConnectWatch::hintOpen());

    hint->closeButton()->click();
    time.clock.advance(ModalSheet::kExitMs + 50);
    ASSERT_TRUE(test::spinUntil([&] { return !SlowConnectWatch::hintOpen(); }));
    // The same attempt goes on: the hint does not come back.
    time.clock.advance(3 * SlowConnectWatch::kSlowMs);
    test::settle(20);
    EXPECT_FALSE(ModalSheet::top(&window));
}

}  // namespace
}  // namespace nimbara

namespace nimbara {
namespace {

TEST_F(HomeLatencyTest, TheUsageRowReadsWholeGigabytesOnOneLine) {
    openPage();
    const auto usage = [](qint64 month, bool warn) {
        return Json{{"status", "active"},
                    {"expired_at", "2099-01-01T00:00:00Z"},
                    {"usage", {{"month_bytes", month}, {"cap_bytes", 50'000'000'000LL}, {"show_warning", warn},
                               {"over_quota", true}}}};
    };
    run(holder->applyMembership(usage(999'999'999, false)));
    EXPECT_TRUE(page->usageWarningRow()->text().isEmpty()) << "over the limit but no warning: no row";
    run(holder->applyMembership(usage(50'300'000'000LL, true)));
    EXPECT_EQ(page->usageWarningRow()->text(), QStringLiteral("Monthly Usage Limit: 50G/50G"));
    // Figures beyond 64 bits (a fraction, an unsigned) are held at the limits.
    Json huge = usage(0, true);
    huge["usage"]["month_bytes"] = 1e20;
    huge["usage"]["cap_bytes"] = std::numeric_limits<std::uint64_t>::max();
    run(holder->applyMembership(huge));
    EXPECT_EQ(holder->monthBytes(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(holder->capBytes(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(page->usageWarningRow()->text(), QStringLiteral("Monthly Usage Limit: 2147483647G/2147483647G"));
    run(holder->applyMembership(usage(50'300'000'000LL, true)));
    // A narrow row keeps its icon and shortens the text.
    UsageWarningRow row({});
    row.update(holder.get());
    row.resize(120, row.sizeHint().height());
    row.show();
    test::settle(20);
    auto* label = row.findChild<ElidedLabel*>();
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isElided());
    EXPECT_TRUE(row.findChild<QToolButton*>()->isVisible());
}

}  // namespace
}  // namespace nimbara
