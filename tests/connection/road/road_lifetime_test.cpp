// The dashboard owns its connect road, its expiry guard and the view they report
// to, and a tab switch deletes them while an operation waits. Each case holds one
// answer back, deletes the page, then lets the answer through: the operation ends
// without touching what went with the page (AddressSanitizer sees any read of it)
// and asks nothing more of the holders.
#include "app/connection/road/connect_road.h"
#include "app/connection/road/membership_expiry_guard.h"

#include "connection/road/road_fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace nimbara {
namespace {

using test::Hold;
using test::RoadRig;

const QString kEndedAt = QStringLiteral("2027-01-01T00:00:00Z");
const QString kUp = QStringLiteral("STARTED");
const QString kDown = QStringLiteral("STOPPED");
const QString kLanding = QStringLiteral("STOPPING");

// What the dashboard owns; its destructor does what the page's does.
struct RoadPage {
    // Both members get ports that lead to the page's own view rather than the rig's, so a report
    // made after the page went would touch freed memory.
    explicit RoadPage(RoadRig& rig) : road(portsOf(rig)), guard(portsOf(rig)) {}
    // The destructor body runs before any member is destroyed, so the road is disposed while the
    // view and the guard are still whole.
    ~RoadPage() { road.dispose(); }
    RoadPorts portsOf(RoadRig& rig) {
        RoadPorts ports = rig.ports();
        ports.view = &view;
        return ports;
    }
    // Declared first, so it is built before the road and the guard, which keep its address, and
    // destroyed after them.
    test::FakeView view;
    ConnectRoad road;
    MembershipExpiryGuard guard;
};

// Every call the road and the guard make of the holders.
struct RoadCalls {
    // A snapshot of the counters the fakes keep. The first three are lengths of recorded lists,
    // the others plain counts.
    std::size_t toggles, modes, fetches;
    int refreshes, cachedReads, forced, preparations;
    // Compares field by field, so one further call of any kind recorded here makes two snapshots
    // differ.
    bool operator==(const RoadCalls&) const = default;
};
RoadCalls callsOf(const RoadRig& rig) {
    return {rig.tunnel.toggles.size(), rig.tunnel.selectedModes.size(), rig.account.fetchSaves.size(),
            rig.account.refreshes,     rig.account.cachedReads,        rig.account.forcedFetches,
            rig.preparer.preparations};
}
// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails; without
// it the message would show the struct as raw bytes.
void PrintTo(const RoadCalls& c, std::ostream* os) {
    *os << "toggles " << c.toggles << ", modes " << c.modes << ", fetches " << c.fetches << ", refreshes "
        << c.refreshes << ", cached reads " << c.cachedReads << ", forced " << c.forced << ", preparations "
        << c.preparations;
}

using HoldOf = Hold* (*)(RoadRig&);
// The hold is looked up through a function because the table of cases is built before any rig
// exists, and each case gets a rig of its own.
Hold* refreshHold(RoadRig& r) { return &r.account.refreshHold; }
Hold* configHold(RoadRig& r) { return &r.account.configHold; }
Hold* saveHold(RoadRig& r) { return &r.account.saveHold; }
Hold* preparerHold(RoadRig& r) { return &r.preparer.hold; }
Hold* startHold(RoadRig& r) { return &r.tunnel.startHold; }
Hold* stopHold(RoadRig& r) { return &r.tunnel.stopHold; }
Hold* modeHold(RoadRig& r) { return &r.tunnel.modeHold; }
Hold* settingsHold(RoadRig& r) { return &r.settings.writeHold; }

struct WaitCase {
    const char* name;
    // The answer held back; none: the operation polls the tunnel until it reads "STOPPED".
    HoldOf hold;
    // Starts the operation, which is then left waiting.
    std::function<void(RoadRig&, RoadPage&)> start;
};

// Advancing by 0 moves no time; it lets the press run as far as it can, up to a closed hold if
// there is one.
void pressConnect(RoadRig& rig, RoadPage& page) {
    page.road.onConnectPressed(false);
    rig.advance(0);
}
// A connect whose start did not take, then the watchdog.
void failedStartThenWatchdog(RoadRig& rig, RoadPage& page, HoldOf hold) {
    // The fake tunnel reads "STOPPED" after the start, which is what makes the watchdog take the
    // retry path.
    rig.tunnel.afterStart = kDown;
    pressConnect(rig, page);
    // Closed only after the connect has passed the same step, so it is the watchdog's own refresh,
    // fetch or preparation that gets stuck and not the connect's.
    hold(rig)->closed = true;
    rig.advance(ConnectRoad::kWatchdogMs);
}

// The table walks the road's operations and the guard's through their waits, one wait per case.
// The loop at the end runs the same steps for each: start, check that it waits, delete the page,
// let the answer through, compare the calls.
TEST(RoadLifetime, APageDeletedDuringAnyWaitEndsItsOperationQuietly) {
    const std::vector<WaitCase> cases = {
        {"connect: membership refresh", refreshHold,
         [](RoadRig& rig, RoadPage& page) {
             // Only this connect case sets an expiry; the other connect cases leave it as the rig
             // has it and wait at a later step.
             rig.account.expiry = kEndedAt;
             rig.account.refreshHold.closed = true;
             pressConnect(rig, page);
         }},
        {"connect: configuration", configHold,
         [](RoadRig& rig, RoadPage& page) {
             rig.account.configHold.closed = true;
             pressConnect(rig, page);
         }},
        {"connect: preparation", preparerHold,
         [](RoadRig& rig, RoadPage& page) {
             rig.preparer.hold.closed = true;
             pressConnect(rig, page);
         }},
        {"connect: the host's start", startHold,
         [](RoadRig& rig, RoadPage& page) {
             rig.tunnel.startHold.closed = true;
             pressConnect(rig, page);
         }},
        {"disconnect: the host's stop", stopHold,
         [](RoadRig& rig, RoadPage& page) {
             // The tunnel has to be up before the press for there to be something to stop.
             rig.tunnel.current = kUp;
             rig.tunnel.stopHold.closed = true;
             page.road.onConnectPressed(true);
             rig.advance(0);
         }},
        {"watchdog: membership refresh", refreshHold,
         [](RoadRig& rig, RoadPage& page) { failedStartThenWatchdog(rig, page, refreshHold); }},
        {"watchdog: fresh configuration", configHold,
         [](RoadRig& rig, RoadPage& page) { failedStartThenWatchdog(rig, page, configHold); }},
        {"watchdog: retry preparation", preparerHold,
         [](RoadRig& rig, RoadPage& page) { failedStartThenWatchdog(rig, page, preparerHold); }},
        {"watchdog: keeping the configuration that started", saveHold,
         [](RoadRig& rig, RoadPage& page) {
             // The connect runs to its end with the save still open. Closing it afterwards catches
             // the save the watchdog makes once it finds the tunnel up.
             pressConnect(rig, page);
             rig.account.saveHold.closed = true;
             rig.advance(ConnectRoad::kWatchdogMs);
         }},
        {"retry watchdog: keeping the retry's configuration", saveHold,
         [](RoadRig& rig, RoadPage& page) {
             // Two watchdogs are needed here: the first finds the tunnel down and starts the
             // retry, which now takes, and the second finds it up and goes to save the retry's
             // configuration.
             rig.tunnel.afterStart = kDown;
             pressConnect(rig, page);
             rig.tunnel.afterStart = kUp;
             rig.advance(ConnectRoad::kWatchdogMs);
             // Closed between the two watchdogs, so the save that follows the retry's check is the
             // one held back.
             rig.account.saveHold.closed = true;
             rig.advance(ConnectRoad::kWatchdogMs);
         }},
        {"zone change: configuration", configHold,
         [](RoadRig& rig, RoadPage& page) {
             rig.tunnel.current = kUp;
             rig.account.configHold.closed = true;
             page.road.applyConfigChange(QStringLiteral("de"));
             rig.advance(0);
         }},
        {"zone change: preparation", preparerHold,
         [](RoadRig& rig, RoadPage& page) {
             rig.tunnel.current = kUp;
             rig.preparer.hold.closed = true;
             page.road.applyConfigChange(QStringLiteral("de"));
             rig.advance(0);
         }},
        {"zone change: the host's stop", stopHold,
         [](RoadRig& rig, RoadPage& page) {
             rig.tunnel.current = kUp;
             rig.tunnel.stopHold.closed = true;
             page.road.applyConfigChange(QStringLiteral("de"));
             rig.advance(0);
         }},
        {"zone change: waiting for the stop to land", nullptr,
         [](RoadRig& rig, RoadPage& page) {
             rig.tunnel.current = kUp;
             // The stop is answered, but the tunnel then reads "STOPPING", so the zone change goes
             // on polling and never gets to its new start.
             rig.tunnel.afterStop = kLanding;
             page.road.applyConfigChange(QStringLiteral("de"));
             // Three poll intervals put the operation well inside its polling, so the page is
             // deleted between two looks and not before the first.
             rig.advance(ConnectRoad::kRestartPollMs * 3);
         }},
        {"route mode: storing the mode", settingsHold,
         [](RoadRig& rig, RoadPage& page) {
             rig.tunnel.current = kUp;
             // Holds back the write to the settings; the next case leaves the write open and waits
             // at the host instead.
             rig.settings.writeHold.closed = true;
             page.road.setRouteMode(true);
             rig.advance(0);
         }},
        {"route mode: the host's switch", modeHold,
         [](RoadRig& rig, RoadPage& page) {
             rig.tunnel.current = kUp;
             rig.tunnel.modeHold.closed = true;
             page.road.setRouteMode(true);
             rig.advance(0);
         }},
        {"route mode: forced configuration", configHold,
         [](RoadRig& rig, RoadPage& page) {
             // The tunnel is not set to "STARTED" here, unlike in the two cases above, and the
             // mode change waits for a configuration instead of the host's switch.
             rig.account.configHold.closed = true;
             page.road.setRouteMode(true);
             rig.advance(0);
         }},
        {"expiry: the stop", stopHold,
         [](RoadRig& rig, RoadPage& page) {
             rig.tunnel.current = kUp;
             rig.account.expiry = kEndedAt;
             rig.tunnel.stopHold.closed = true;
             page.guard.checkMembershipExpiry();
             rig.advance(0);
         }},
        {"expiry: waiting for the stop to land", nullptr,
         [](RoadRig& rig, RoadPage& page) {
             rig.tunnel.current = kUp;
             rig.tunnel.afterStop = kUp;  // the host took the stop; no status yet
             rig.account.expiry = kEndedAt;
             page.guard.checkMembershipExpiry();
             // The guard looks at the status every 100 ms, so after 300 ms it has looked several
             // times and still found the tunnel up.
             rig.advance(300);
         }},
        {"expiry: membership refresh after the stop", refreshHold,
         [](RoadRig& rig, RoadPage& page) {
             rig.tunnel.current = kUp;
             rig.account.expiry = kEndedAt;
             rig.account.refreshHold.closed = true;
             page.guard.checkMembershipExpiry();
             // The stop is confirmed at the 100 ms look, and only then does the guard ask for the
             // refresh that is held here.
             rig.advance(100);
         }},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so counters, holds and the clock carry nothing over. It is
        // declared before the page because the page's ports lead into it.
        RoadRig rig;
        auto page = std::make_unique<RoadPage>(rig);
        c.start(rig, *page);
        if (c.hold) {
            // Proves that the operation reached the wait the case is named after. Without this
            // check, an operation that ended early would pass the comparison below without testing
            // anything.
            ASSERT_TRUE(c.hold(rig)->holding()) << "the operation waits on the held answer";
        } else {
            // These cases have no hold to ask, so the tunnel's status shows that the poll still
            // has something to wait for.
            ASSERT_NE(rig.tunnel.current, kDown) << "the stop has not landed";
        }
        // Taken before the page is deleted, so a call made by the deletion itself would count as a
        // difference too.
        const RoadCalls before = callsOf(rig);
        page.reset();
        if (c.hold) {
            // The order matters: the answer arrives when the page is already gone, and the
            // coroutine that resumes must notice that before it uses the road, the guard or the
            // view.
            c.hold(rig)->release();
        } else {
            // This is the very status the poll was waiting for, so a loop that outlived its page
            // would now go on to its next step and show up in the counts.
            rig.tunnel.current = kDown;
        }
        // A minute on the rig's clock gives timers and polls left over from the page time to fire.
        rig.advance(60'000);
        EXPECT_EQ(callsOf(rig), before) << "nothing more after the page went";
    }
}

}  // namespace
}  // namespace nimbara
