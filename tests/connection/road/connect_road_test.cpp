/*
 * Drives a ConnectRoad through connects, stops, zone changes and route mode changes against the
 * fakes of a RoadRig, and checks what reached the tunnel, the account and the view. Time stands
 * still until a test advances the rig's manual clock, so waits end at exact milliseconds. Tests
 * steer an outcome by setting the fakes before the step that reads them: afterStart decides what a
 * start leaves behind, and a closed hold parks a call halfway. A start made by a press is judged
 * five seconds later by a watchdog, and many tests place an event inside that window.
 */
#include "app/connection/road/connect_road.h"

#include "connection/road/road_fakes.h"

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using test::RoadRig;

// Both are relative to the rig's clock, which begins at 2027-01-15T08:00:00Z: kPast lies about two
// weeks before it and kFuture months after, and no test advances far enough to cross either.
const QString kPast = QStringLiteral("2027-01-01T00:00:00Z");
const QString kFuture = QStringLiteral("2027-06-01T00:00:00Z");

class ConnectRoadTest : public ::testing::Test {
protected:
    // Must stay declared before road: members are built in order, and road is given ports that
    // point into the rig, so the rig also has to be destroyed last.
    RoadRig rig;
    ConnectRoad road{rig.ports()};

    // Reads the tunnel's status first, so the same helper connects a stopped tunnel and stops a
    // started one. advance(0) runs what is due now without moving time. The task is dropped on
    // return, yet the road goes on: a connect parked on a closed hold still starts the tunnel
    // after the release.
    void press() {
        const bool started = rig.tunnel.status() == QLatin1String("STARTED");
        auto task = road.onConnectPressed(started);
        rig.advance(0);
    }
};

// One row of the refusal table: the state of the fakes, then the expected texts. An empty error,
// warning or location means that nothing of that kind may appear.
struct Refusal {
    const char* name;
    bool online;
    bool signedIn;
    bool member;
    // Answers isMembershipExpired() directly and is not derived from expiry, so a row can set the
    // two apart, as the last one does with a past expiry and no flag.
    bool expiredFlag;
    std::optional<QString> expiry;
    QString error;
    QString warning;
    QString location;
};

// The rows also fix which refusal wins: the third has no membership and a past expiry at once, and
// must get the activation text, not the expired one.
TEST_F(ConnectRoadTest, RefusalsEndInOneMessageAndNoStart) {
    const std::vector<Refusal> cases = {
        {"offline", false, true, true, false, {}, ConnectRoad::kOffline, {}, {}},
        {"signed out", true, false, true, false, {}, {}, ConnectRoad::kLogin, ConnectRoad::kLoginLocation},
        {"no membership", true, true, false, true, kPast, {}, ConnectRoad::kActivate, ConnectRoad::kShop},
        {"expired member", true, true, true, false, kPast, {}, ConnectRoad::kExpired, ConnectRoad::kShop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoadRig r;
        ConnectRoad cr(r.ports());
        r.view.online = c.online;
        r.account.signedIn = c.signedIn;
        r.account.member = c.member;
        r.account.expiredFlag = c.expiredFlag;
        r.account.expiry = c.expiry;
        auto task = cr.onConnectPressed(false);
        // Ten seconds outlast the watchdog's five, so a late retry would show up in the toggles
        // too.
        r.advance(10'000);
        EXPECT_EQ(r.tunnel.toggles.size(), 0u);
        // Whole lists are compared, so a second message fails the row as much as a wrong one.
        EXPECT_EQ(r.view.errors, c.error.isEmpty() ? QStringList{} : QStringList{c.error});
        EXPECT_EQ(r.view.warnings, c.warning.isEmpty() ? QStringList{} : QStringList{c.warning});
        EXPECT_EQ(r.view.locations, c.location.isEmpty() ? QStringList{} : QStringList{c.location});
        EXPECT_FALSE(cr.startAwaitingCheck());
        EXPECT_FALSE(cr.preparingStart());
    }
}

// Without a membership the past expiry is not looked up on the server again; a member with the
// same expiry causes one refresh, as ExpiryRenewedOnTheServerLetsTheConnectGoOn shows.
TEST_F(ConnectRoadTest, MembershipWithoutFlagIsSentToShopWithoutRefresh) {
    rig.account.member = false;
    rig.account.expiredFlag = true;
    rig.account.expiry = kPast;
    press();
    EXPECT_EQ(rig.account.refreshes, 0);
}

// Being offline refuses even the stop: the tunnel keeps running and one error is shown. The logs
// are cleared even on this refused press.
TEST_F(ConnectRoadTest, OfflineComesBeforeTheStop) {
    rig.tunnel.current = QStringLiteral("STARTED");
    rig.view.online = false;
    press();
    EXPECT_TRUE(rig.tunnel.toggles.empty());
    EXPECT_EQ(rig.view.errors, QStringList{ConnectRoad::kOffline});
    EXPECT_EQ(rig.tunnel.logClears, 1);
}

TEST_F(ConnectRoadTest, PressWhileStartedStopsWithoutAnyCheck) {
    RoadRig r;
    RoadPorts ports = r.ports();
    ports.account = nullptr;  // no membership or configuration check can run
    ConnectRoad cr(ports);
    r.tunnel.current = QStringLiteral("STARTED");
    auto task = cr.onConnectPressed(true);
    r.advance(0);
    ASSERT_EQ(r.tunnel.toggles.size(), 1u);
    // The fake records a stop as an empty optional, which tells this toggle from a start.
    EXPECT_FALSE(r.tunnel.toggles[0].has_value());
    EXPECT_EQ(r.tunnel.current, QStringLiteral("STOPPED"));
    EXPECT_TRUE(r.view.errors.isEmpty());
    EXPECT_FALSE(cr.watchdogActive());
}

// Unlike the stop above, a connect needs the account: with a null pointer the press ends in one
// message.
TEST_F(ConnectRoadTest, WithoutAccountHolderTheServiceIsUnavailable) {
    RoadRig r;
    RoadPorts ports = r.ports();
    ports.account = nullptr;
    ConnectRoad cr(ports);
    auto task = cr.onConnectPressed(false);
    r.advance(0);
    EXPECT_EQ(r.view.errors, QStringList{ConnectRoad::kUnavailable});
}

// The known expiry has passed, so the road asks the server once before it refuses. The refresh
// replaces the expiry with kFuture, and the connect goes on without a warning.
TEST_F(ConnectRoadTest, ExpiryRenewedOnTheServerLetsTheConnectGoOn) {
    rig.account.expiry = kPast;
    rig.account.expiryAfterRefresh = kFuture;
    press();
    EXPECT_EQ(rig.account.refreshes, 1);
    EXPECT_EQ(rig.tunnel.starts(), 1);
    EXPECT_TRUE(rig.view.warnings.isEmpty());
}

// When the refresh throws, the past expiry stays unconfirmed and the connect is let through, so an
// unreachable server does not lock a member out.
TEST_F(ConnectRoadTest, FailingRefreshBeforeConnectCountsAsNotExpired) {
    rig.account.expiry = kPast;
    rig.account.refreshThrows = true;
    press();
    EXPECT_EQ(rig.tunnel.starts(), 1);
}

TEST_F(ConnectRoadTest, FirstStartCachesItsConfigurationOnlyWhenStartedFiveSecondsLater) {
    rig.settings.zone = QStringLiteral("jp");
    press();
    ASSERT_EQ(rig.tunnel.toggles.size(), 1u);
    // The fake preparer writes its inputs into the text: the cached configuration, "rules" because
    // global is false, and the zone set above.
    EXPECT_EQ(rig.tunnel.toggles[0], QStringLiteral("prepared(Y2FjaGVk,rules,jp)"));
    // lastConfig() holds the text from before the preparation, so a later connect can prepare it
    // again.
    EXPECT_EQ(road.lastConfig(), QStringLiteral("Y2FjaGVk"));
    EXPECT_TRUE(road.startAwaitingCheck());
    EXPECT_FALSE(road.preparingStart());
    EXPECT_TRUE(road.watchdogActive());
    // One millisecond short of the check. The next one makes 5'000, the status still reads
    // STARTED, and only then is the configuration worth caching.
    rig.advance(4'999);
    EXPECT_TRUE(rig.account.saved.isEmpty());
    rig.advance(1);
    EXPECT_EQ(rig.account.saved, QStringList{QStringLiteral("Y2FjaGVk")});
    EXPECT_FALSE(road.startAwaitingCheck());
    EXPECT_FALSE(road.pendingConfig().has_value());
    EXPECT_GE(rig.view.slowWatches, 2);
}

// STARTING is neither up nor down when the check comes at 5'000 ms, so the road caches nothing and
// makes no second start.
TEST_F(ConnectRoadTest, WatchdogDuringStartingCachesNothing) {
    rig.tunnel.afterStart = QStringLiteral("STARTING");
    press();
    rig.advance(5'000);
    EXPECT_TRUE(rig.account.saved.isEmpty());
    EXPECT_EQ(rig.tunnel.starts(), 1);
    // Coming up later still does not cache the unproven configuration.
    rig.tunnel.current = QStringLiteral("STARTED");
    rig.advance(60'000);
    EXPECT_TRUE(rig.account.saved.isEmpty());
    EXPECT_TRUE(rig.view.errors.isEmpty());
}

TEST_F(ConnectRoadTest, StartThatDidNotTakeIsRetriedOnceWithAFreshUncachedConfiguration) {
    rig.tunnel.afterStart = QStringLiteral("STOPPED");
    press();
    // The fake reads afterStart when a start completes, so this change must come between the press
    // and the watchdog: the first start has left STOPPED, the retry will leave STARTED.
    rig.tunnel.afterStart = QStringLiteral("STARTED");
    rig.advance(5'000);
    EXPECT_EQ(rig.account.refreshes, 1);
    // The fetch is made with save false; the retry's configuration is cached only by its own
    // check, five seconds later.
    EXPECT_EQ(rig.account.fetchSaves, std::vector<bool>{false});
    ASSERT_EQ(rig.tunnel.starts(), 2);
    // nocache() sits inside prepared(): the cache file is disabled first and the result is then
    // prepared. retryConfig() and the saved text are the bare configuration.
    EXPECT_EQ(rig.tunnel.toggles[1], QStringLiteral("prepared(nocache(ZnJlc2g=),rules,auto)"));
    EXPECT_EQ(road.retryConfig(), QStringLiteral("ZnJlc2g="));
    EXPECT_TRUE(road.retryWatchdogActive());
    rig.advance(5'000);
    EXPECT_EQ(rig.account.saved, QStringList{QStringLiteral("ZnJlc2g=")});
    EXPECT_FALSE(road.startAwaitingCheck());
    EXPECT_TRUE(rig.view.errors.isEmpty());
}

// The person stops a tunnel that came up before its watchdog fired: the watchdog
// would read "STOPPED" as a start that did not take and start it again.
TEST_F(ConnectRoadTest, StopBeforeTheWatchdogEndsTheWatchAndStartsNothing) {
    press();
    ASSERT_EQ(rig.tunnel.current, QStringLiteral("STARTED"));
    rig.advance(2'000);
    press();  // the stop
    EXPECT_EQ(rig.tunnel.current, QStringLiteral("STOPPED"));
    // The watch ends with the stop itself and does not linger until its time, 3'000 ms later.
    EXPECT_FALSE(road.watchdogActive());
    EXPECT_FALSE(road.startAwaitingCheck());
    rig.advance(60'000);
    EXPECT_EQ(rig.tunnel.starts(), 1);
    EXPECT_EQ(rig.account.refreshes, 0);
    EXPECT_TRUE(rig.account.fetchSaves.empty());
    EXPECT_TRUE(rig.view.errors.isEmpty());
    EXPECT_TRUE(rig.view.warnings.isEmpty());
}

// The tunnel comes up, then goes down before its watchdog fires (the system's VPN
// service went away): the start took, so nothing is started again until the person
// presses, and that press is watched as its own connect.
TEST_F(ConnectRoadTest, ATunnelThatCameUpAndWentDownIsNotStartedAgainByTheWatchdog) {
    press();
    ASSERT_EQ(rig.tunnel.current, QStringLiteral("STARTED"));
    rig.advance(2'000);
    // Changed directly, without a toggle. The status now reads as it does after a start that did
    // not take; what differs is connections(), which the fake answers with 1 here and with 0
    // there.
    rig.tunnel.current = QStringLiteral("STOPPED");
    // Together with the 2'000 above this makes 5'000 ms, so the watchdog's time has come when the
    // checks below look.
    rig.advance(3'000);
    EXPECT_EQ(rig.tunnel.starts(), 1);
    EXPECT_EQ(rig.account.refreshes, 0);
    EXPECT_TRUE(rig.account.fetchSaves.empty());
    EXPECT_TRUE(rig.account.saved.isEmpty());
    EXPECT_FALSE(road.startAwaitingCheck());
    EXPECT_TRUE(rig.view.errors.isEmpty());
    rig.advance(30'000);
    EXPECT_EQ(rig.tunnel.starts(), 1);

    press();
    EXPECT_EQ(rig.tunnel.starts(), 2);
    rig.advance(5'000);
    // One entry for two starts: the first tunnel went down before its check, so its configuration
    // was not cached.
    EXPECT_EQ(rig.account.saved, QStringList{QStringLiteral("Y2FjaGVk")});
    EXPECT_TRUE(rig.view.errors.isEmpty());
}

// The same for the retry: it came up and went down before its check, so it did not
// fail to start.
TEST_F(ConnectRoadTest, ARetryThatCameUpAndWentDownReportsNoFailure) {
    rig.tunnel.afterStart = QStringLiteral("STOPPED");
    press();
    rig.tunnel.afterStart = QStringLiteral("STARTED");
    // The check at 5'000 ms finds STOPPED and makes the retry, whose own check falls 5'000 ms
    // later; the 1'000 and 4'000 below reach it exactly.
    rig.advance(5'000);
    ASSERT_EQ(rig.tunnel.starts(), 2);
    ASSERT_EQ(rig.tunnel.current, QStringLiteral("STARTED"));
    rig.advance(1'000);
    rig.tunnel.current = QStringLiteral("STOPPED");
    rig.advance(4'000);
    EXPECT_TRUE(rig.view.errors.isEmpty()) << rig.view.errors.join(u'|').toStdString();
    EXPECT_TRUE(rig.account.saved.isEmpty());
    EXPECT_FALSE(road.startAwaitingCheck());
    // The ended retry forgets its configuration as well, so nothing is left over to be cached
    // later.
    EXPECT_FALSE(road.retryConfig().has_value());
    rig.advance(30'000);
    EXPECT_EQ(rig.tunnel.starts(), 2);
}

// A start that did not take, and the person presses again before its watchdog fires,
// while the new connect still waits for its configuration: the earlier watchdog does
// not read the new connect as its own and retry beside it.
TEST_F(ConnectRoadTest, APressBeforeTheWatchdogFiresIsTheOnlyNewStart) {
    rig.tunnel.afterStart = QStringLiteral("STOPPED");
    press();
    rig.advance(4'000);
    // Closed only after the first start has gone through, so it parks the second press alone,
    // inside getEngineConfig(), where preparingStart() is true but no toggle has been sent.
    rig.account.configHold.closed = true;
    rig.tunnel.afterStart = QStringLiteral("STARTED");
    press();
    EXPECT_TRUE(road.preparingStart());
    rig.advance(1'000);  // the first connect's watchdog time
    EXPECT_EQ(rig.account.refreshes, 0);
    EXPECT_TRUE(rig.account.fetchSaves.empty());
    EXPECT_EQ(rig.tunnel.starts(), 1);
    rig.account.configHold.release();
    rig.advance(0);
    EXPECT_EQ(rig.tunnel.starts(), 2);
    rig.advance(60'000);
    EXPECT_EQ(rig.tunnel.starts(), 2);
    EXPECT_EQ(rig.account.saved, QStringList{QStringLiteral("Y2FjaGVk")});
    EXPECT_TRUE(rig.view.errors.isEmpty());
}

// The watchdog's retry awaits the membership; the person presses connect meanwhile.
TEST_F(ConnectRoadTest, PressWhileTheWatchdogPreparesItsRetryMakesTheOnlyNewStart) {
    rig.tunnel.afterStart = QStringLiteral("STOPPED");
    // A refresh that takes a second opens a window from 5'000 to 6'000 ms in which the retry is
    // under way but has not started the tunnel.
    rig.account.refreshMs = 1'000;
    press();
    rig.advance(5'000);  // the watchdog fires and refreshes the membership
    ASSERT_EQ(rig.account.refreshes, 1);
    rig.tunnel.afterStart = QStringLiteral("STARTED");
    press();
    ASSERT_EQ(rig.tunnel.current, QStringLiteral("STARTED"));
    rig.advance(60'000);
    EXPECT_EQ(rig.tunnel.starts(), 2);  // the first and the person's, no retry
    // Catches what the count above cannot: the fake takes a toggle of a started tunnel for a stop,
    // so a stray retry would leave starts() at 2 and the tunnel STOPPED.
    EXPECT_EQ(rig.tunnel.current, QStringLiteral("STARTED"));
    EXPECT_EQ(rig.account.saved, QStringList{QStringLiteral("Y2FjaGVk")});
    EXPECT_TRUE(rig.view.errors.isEmpty());
}

// The watchdog waits 5 s; a country or route mode chosen meanwhile (the tunnel is
// down, so the change only stores it) is what the retry starts with.
TEST_F(ConnectRoadTest, RetryStartsWithTheZoneAndModeChosenDuringTheWait) {
    rig.settings.zone = QStringLiteral("jp");
    rig.tunnel.afterStart = QStringLiteral("STOPPED");
    press();
    ASSERT_EQ(rig.tunnel.toggles.size(), 1u);
    EXPECT_EQ(rig.tunnel.toggles[0], QStringLiteral("prepared(Y2FjaGVk,rules,jp)"));
    rig.advance(2'000);
    auto pick = road.applyConfigChange(QStringLiteral("de"));
    rig.advance(0);
    ASSERT_TRUE(pick.isReady());
    rig.settings.global = true;
    rig.tunnel.afterStart = QStringLiteral("STARTED");
    rig.advance(3'000);
    ASSERT_EQ(rig.tunnel.starts(), 2);
    // The retry reads both settings when it starts, at 2'000 + 3'000 ms: the first start used
    // rules and jp, this one uses global and de.
    EXPECT_EQ(rig.tunnel.toggles[1], QStringLiteral("prepared(nocache(ZnJlc2g=),global,de)"));
}

TEST_F(ConnectRoadTest, RetryThatAlsoFailsShowsOneMessageAndStartsNoThird) {
    rig.tunnel.afterStart = QStringLiteral("STOPPED");
    press();
    // The start is judged at 5'000 ms and its retry at 10'000; the rest of the minute shows that
    // no third start follows and the message is not repeated.
    rig.advance(60'000);
    EXPECT_EQ(rig.tunnel.starts(), 2);
    EXPECT_EQ(rig.view.errors, QStringList{ConnectRoad::kStartFailed});
    EXPECT_TRUE(rig.account.saved.isEmpty());
    EXPECT_FALSE(road.startAwaitingCheck());
}

TEST_F(ConnectRoadTest, WatchdogSendsAnExpiredMemberToTheShopInsteadOfRetrying) {
    rig.tunnel.afterStart = QStringLiteral("STOPPED");
    press();
    // Set after the press, so the first start is already made when the watchdog finds the
    // membership expired.
    rig.account.cachedExpired = true;
    rig.advance(5'000);
    EXPECT_EQ(rig.tunnel.starts(), 1);
    EXPECT_EQ(rig.view.warnings, QStringList{ConnectRoad::kExpired});
    EXPECT_EQ(rig.view.locations, QStringList{ConnectRoad::kShop});
}

TEST_F(ConnectRoadTest, NoConfigurationAnywhereEndsTheConnect) {
    // The optional holds an empty string, which is treated as no configuration. fetchedConfig
    // still has its default, so this also shows that a connect does not turn to a fresh fetch.
    rig.account.cachedConfig = QString();
    press();
    EXPECT_EQ(rig.view.errors, QStringList{ConnectRoad::kNoConfig});
    EXPECT_EQ(rig.tunnel.starts(), 0);
    EXPECT_FALSE(road.preparingStart());
    EXPECT_FALSE(road.startAwaitingCheck());
}

TEST_F(ConnectRoadTest, ConnectFallsBackToTheLastConfiguration) {
    press();
    rig.advance(5'000);
    auto stop = road.onConnectPressed(true);
    rig.advance(0);
    // With the cached text gone, the road falls back on lastConfig(), which the first connect set
    // and the stop did not clear.
    rig.account.cachedConfig.reset();
    press();
    EXPECT_EQ(rig.tunnel.toggles.back(), QStringLiteral("prepared(Y2FjaGVk,rules,auto)"));
}

TEST_F(ConnectRoadTest, RepeatedPressesWhileStartingMakeOneStart) {
    // The tunnel keeps reading STOPPED for these 3'000 ms, so the fake would record a toggle from
    // a further press as a second start.
    rig.tunnel.answerMs = 3'000;
    auto first = road.onConnectPressed(false);
    rig.advance(0);
    EXPECT_TRUE(road.preparingStart());
    auto second = road.onConnectPressed(false);
    auto third = road.onConnectPressed(false);
    rig.advance(3'000);
    EXPECT_EQ(rig.tunnel.starts(), 1);
    EXPECT_FALSE(road.preparingStart());
}

// Two quick presses that both come before the button is disabled (the first waits for
// the membership): the second joins the first. One start, and while the host waits
// for the user's approval no watch of the second reports the start as failed.
TEST_F(ConnectRoadTest, APressBeforeTheFirstHasDisabledTheButtonJoinsItsStart) {
    // The past expiry makes the press wait for a refresh, and the closed hold keeps it there,
    // before preparingStart() turns true.
    rig.account.expiry = kPast;
    rig.account.expiryAfterRefresh = kFuture;
    rig.account.refreshHold.closed = true;
    rig.tunnel.startHold.closed = true;  // the host waits for the user's approval
    auto first = road.onConnectPressed(false);
    auto second = road.onConnectPressed(false);
    EXPECT_FALSE(road.preparingStart());  // the button is still enabled here
    rig.account.refreshHold.release();
    rig.advance(0);
    // Three times the watchdog's five seconds pass without an answer from the host; a check
    // counted from either press would find STOPPED here.
    rig.advance(15'000);
    EXPECT_EQ(rig.account.refreshes, 1);
    EXPECT_EQ(rig.tunnel.starts(), 1);
    EXPECT_TRUE(rig.view.errors.isEmpty()) << rig.view.errors.join(u'|').toStdString();
    EXPECT_FALSE(second.isReady());  // it ends with the first

    rig.tunnel.startHold.release();
    rig.advance(0);
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(second.isReady());
    rig.advance(5'000);
    EXPECT_EQ(rig.tunnel.starts(), 1);
    EXPECT_EQ(rig.account.saved, QStringList{QStringLiteral("Y2FjaGVk")});
    EXPECT_TRUE(rig.view.errors.isEmpty()) << rig.view.errors.join(u'|').toStdString();
}

TEST_F(ConnectRoadTest, PageLeavingStopsTheRoadAtItsNextMountedCheck) {
    // contextMounted() is false before the press begins, so the connect ends silently, without a
    // start or an error.
    rig.view.context = false;
    press();
    EXPECT_EQ(rig.tunnel.starts(), 0);
    EXPECT_TRUE(rig.view.errors.isEmpty());
}

TEST_F(ConnectRoadTest, ZoneChangeWhileStartedRestartsWithTheNewZone) {
    rig.tunnel.current = QStringLiteral("STARTED");
    rig.tunnel.answerMs = 0;
    // The stop leaves STOPPING, so the road must wait before it starts again. The new zone is
    // already stored during that wait.
    rig.tunnel.afterStop = QStringLiteral("STOPPING");
    auto task = road.applyConfigChange(QStringLiteral("de"));
    rig.advance(0);
    ASSERT_EQ(rig.tunnel.toggles.size(), 1u);  // the stop
    EXPECT_EQ(rig.settings.zone, QStringLiteral("de"));
    rig.advance(600);
    rig.tunnel.current = QStringLiteral("STOPPED");
    // The road notices STOPPED within these 200 ms and sends the start by itself.
    rig.advance(200);
    ASSERT_EQ(rig.tunnel.toggles.size(), 2u);
    EXPECT_EQ(rig.tunnel.toggles[1], QStringLiteral("prepared(Y2FjaGVk,rules,de)"));
    EXPECT_EQ(rig.tunnel.current, QStringLiteral("STARTED"));
    EXPECT_FALSE(road.watchdogActive());  // a restart is not retried
}

TEST_F(ConnectRoadTest, ZoneChangeGivesUpWhenTheStopNeverLands) {
    rig.tunnel.current = QStringLiteral("STARTED");
    rig.tunnel.afterStop = QStringLiteral("STOPPING");
    auto task = road.applyConfigChange(std::nullopt);
    // The status stays at STOPPING, so by now the road has given up waiting: the task has ended
    // and the stop remains the only toggle.
    rig.advance(4'000);
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(rig.tunnel.toggles.size(), 1u);
}

TEST_F(ConnectRoadTest, ZoneChangeWhileStoppedOnlyStoresAndPrepares) {
    rig.settings.zone = QStringLiteral("jp");
    auto task = road.applyConfigChange(std::nullopt);
    rig.advance(0);
    EXPECT_FALSE(rig.settings.zone.has_value());  // automatic removes the zone
    EXPECT_TRUE(rig.tunnel.toggles.empty());
    // Even with the tunnel down, the change reads the configuration and keeps it.
    EXPECT_EQ(road.lastConfig(), QStringLiteral("Y2FjaGVk"));
    // The stored configuration alone: a pick sends no forced request.
    EXPECT_EQ(rig.account.cachedReads, 1);
    EXPECT_EQ(rig.account.forcedFetches, 0);
}

TEST_F(ConnectRoadTest, ZoneChangeFailingHalfWayLeavesAnHonestStop) {
    rig.tunnel.current = QStringLiteral("STARTED");
    // Concerns starts only, so the stop succeeds first. The fake throws before it changes current,
    // which leaves STOPPED, and the road turns the exception into one message.
    rig.tunnel.startThrows = true;
    auto task = road.applyConfigChange(QStringLiteral("us"));
    rig.advance(1'000);
    EXPECT_EQ(rig.tunnel.current, QStringLiteral("STOPPED"));
    EXPECT_EQ(rig.view.errors, QStringList{ConnectRoad::kStartFailed});
}

TEST_F(ConnectRoadTest, ZoneChangeWithoutConfigurationShowsTheMessage) {
    // The message appears although the tunnel is down and no start was asked for.
    rig.account.cachedConfig.reset();
    auto task = road.applyConfigChange(QStringLiteral("us"));
    rig.advance(0);
    EXPECT_EQ(rig.view.errors, QStringList{ConnectRoad::kNoConfig});
}

TEST_F(ConnectRoadTest, RouteModeChangeWhileStartedLeavesTheTunnelRunning) {
    rig.tunnel.current = QStringLiteral("STARTED");
    rig.settings.zone = QStringLiteral("sg");
    auto task = road.setRouteMode(true);
    rig.advance(0);
    EXPECT_TRUE(task.isReady());
    EXPECT_TRUE(rig.settings.global);
    // The mode reaches the running tunnel through selectRouteMode(), with no stop and start.
    EXPECT_EQ(rig.tunnel.selectedModes, std::vector<bool>{true});
    // A mode change forces a new request where a zone change reads the cached text, so
    // lastConfig() below is the fetched one.
    EXPECT_EQ(rig.account.forcedFetches, 1);
    EXPECT_EQ(rig.account.cachedReads, 0) << "only the chosen request starts";
    EXPECT_TRUE(rig.tunnel.toggles.empty());
    EXPECT_EQ(rig.settings.zone, QStringLiteral("sg"));
    EXPECT_EQ(road.lastConfig(), QStringLiteral("ZnJlc2g="));
    EXPECT_FALSE(road.routeModeChanging());
    // And back: the configuration is fetched again, as whole as the first time.
    auto back = road.setRouteMode(false);
    rig.advance(0);
    EXPECT_EQ(rig.tunnel.selectedModes, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.account.forcedFetches, 2);
    EXPECT_EQ(road.lastConfig(), QStringLiteral("ZnJlc2g="));
    EXPECT_TRUE(rig.view.errors.isEmpty());
}

TEST_F(ConnectRoadTest, SameRouteModeDoesNothing) {
    // The fake's mode is already false, so this is no change: no request, and not even a changed()
    // call to the view.
    auto task = road.setRouteMode(false);
    rig.advance(0);
    EXPECT_EQ(rig.account.forcedFetches, 0);
    EXPECT_EQ(rig.view.rebuilds, 0);
}

}  // namespace
}  // namespace nimbara
