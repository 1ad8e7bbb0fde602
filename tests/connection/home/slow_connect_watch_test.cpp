/*
 * Drives the slow-start watch through its input lambdas and a manual clock, so that seconds pass
 * without waiting. A test changes the fixture's fields, notifies the watch through set(), advances
 * the clock and counts how often the hint was shown or dismissed.
 */
#include "app/connection/home/slow_connect_watch.h"

#include <gtest/gtest.h>

namespace nimbara {
namespace {

class SlowConnectWatchTest : public ::testing::Test {
protected:
    // The clock and the fields read by the lambdas are declared before the watch, so they are
    // built first and outlive it.
    ScopedManualClock clock;
    QString status = QStringLiteral("STOPPED");
    bool busy = false;
    bool preparing = false;
    bool foreground = true;
    bool canShow = true;
    int shown = 0;
    int dismissed = 0;
    SlowConnectWatch watch{SlowConnectWatch::Inputs{
        .status = [this] { return status; },
        .providerBusy = [this] { return busy; },
        .preparingStart = [this] { return preparing; },
        .foreground = [this] { return foreground; },
        .showHint = [this] {
            if (canShow) ++shown;
            // The answer tells the watch whether the hint really appeared; after false it tries
            // again later.
            return canShow;
        },
        .dismissHint = [this] { ++dismissed; },
    }};
    // The open flag is static and shared by every watch, so it is cleared on both sides of a test.
    void SetUp() override { SlowConnectWatch::hintOpen() = false; }
    void TearDown() override { SlowConnectWatch::hintOpen() = false; }
    void set(const char* s, bool b = false, bool p = false) {
        status = QString::fromLatin1(s);
        busy = b;
        preparing = p;
        // The watch reads its inputs through the lambdas, so they must be set before it is
        // notified.
        watch.watch();
    }
};

TEST_F(SlowConnectWatchTest, StartInProgressRules) {
    struct Case {
        const char* status;
        bool busy, preparing, inProgress;
    };
    // STARTED and STOPPING overrule both flags. UNKNOWN counts when preparing but not when merely
    // busy, while STOPPED and INVALID count when busy.
    const Case cases[] = {
        {"STARTED", true, true, false}, {"STOPPING", false, true, false}, {"UNKNOWN", false, true, true},
        {"STARTING", false, false, true}, {"STOPPED", false, false, false}, {"STOPPED", true, false, true},
        {"INVALID", true, false, true}, {"UNKNOWN", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(SlowConnectWatch::isStartInProgress(QString::fromLatin1(c.status), c.busy, c.preparing), c.inProgress);
    }
}

TEST_F(SlowConnectWatchTest, FastStartShowsNoHint) {
    set("STOPPED", false, true);
    clock.clock.advance(3'000);
    set("STARTED");
    clock.clock.advance(10'000);
    EXPECT_EQ(shown, 0);
}

TEST_F(SlowConnectWatchTest, SlowStartShowsTheHintOncePerAttempt) {
    set("STARTING");
    // The hint is due at exactly 5,000 ms: nothing at 4,999, shown one millisecond later.
    clock.clock.advance(4'999);
    EXPECT_EQ(shown, 0);
    clock.clock.advance(1);
    EXPECT_EQ(shown, 1);
    watch.hintClosed();
    set("STARTING", true);  // same attempt, more notifications
    clock.clock.advance(20'000);
    EXPECT_EQ(shown, 1);
    set("STARTED");
    EXPECT_EQ(dismissed, 1);
    set("STOPPED", true);  // a new attempt may show it again
    clock.clock.advance(5'000);
    EXPECT_EQ(shown, 2);
}

TEST_F(SlowConnectWatchTest, SlowInTheBackgroundShowsSoonAfterComingBack) {
    foreground = false;
    set("STARTING");
    clock.clock.advance(30'000);
    EXPECT_EQ(shown, 0);
    foreground = true;
    // The wait was over long ago, so the next one-second look is enough; the return to the
    // foreground is not notified.
    clock.clock.advance(1'000);
    EXPECT_EQ(shown, 1);
}

TEST_F(SlowConnectWatchTest, WithoutAContextItLooksAgainEverySecond) {
    canShow = false;
    set("STARTING");
    clock.clock.advance(5'000);
    // A refused hint must not count as open, or the retry would be blocked.
    EXPECT_FALSE(SlowConnectWatch::hintOpen());
    canShow = true;
    clock.clock.advance(1'000);
    EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace nimbara
