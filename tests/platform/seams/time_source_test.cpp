/*
 * Runs timers and coroutine sleeps against a clock that the test moves by hand, and once against
 * the real event loop. The manual tests put a ScopedManualClock in place, start work through the
 * static Timer functions or TimeSource::instance(), then call advance() and compare what has run.
 * The clock has to be installed before the work starts, because neither a timer nor a sleep is
 * handed a clock as an argument.
 */
#include "platform/seams/time_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/test_support.h"

using namespace nimbara;

TEST(ManualClock, FiresTimersInTimeOrderEachAtItsInstant) {
    ScopedManualClock scope(1000);
    auto& clock = scope.clock;
    std::vector<std::pair<int, qint64>> fired;
    auto a = Timer::singleShot(300, [&] { fired.push_back({1, clock.monotonicMs()}); });
    auto b = Timer::singleShot(100, [&] { fired.push_back({2, clock.monotonicMs()}); });
    auto c = Timer::periodic(150, [&] { fired.push_back({3, clock.monotonicMs()}); });
    clock.advance(99);
    EXPECT_TRUE(fired.empty());
    clock.advance(251);  // now at 350
    // The repeating timer comes due at 150 and 300; its next turn, 450, lies past 350. At 300 it
    // ties with the one-shot, and the timer started earlier is expected first.
    std::vector<std::pair<int, qint64>> expected{{2, 100}, {3, 150}, {1, 300}, {3, 300}};
    EXPECT_EQ(fired, expected);
    // Wall time starts at the 1000 given to the scope and moves with the monotonic time: 1000 + 99
    // + 251.
    EXPECT_EQ(clock.wallMs(), 1350);
    EXPECT_FALSE(a.isActive());
    EXPECT_TRUE(c.isActive());
    c.cancel();
    clock.advance(1000);
    EXPECT_EQ(fired.size(), 4u);
}

TEST(ManualClock, TimerStartedInsideACallbackFiresInTheSameAdvance) {
    ScopedManualClock scope;
    int stage = 0;
    Timer inner;
    auto outer = Timer::singleShot(10, [&] {
        stage = 1;
        // The handle lives outside the callback because destroying it would cancel the timer. It
        // comes due at 10 + 10 = 20, exactly the end of the advance.
        inner = Timer::singleShot(10, [&] { stage = 2; });
    });
    scope.clock.advance(20);
    EXPECT_EQ(stage, 2);
}

TEST(ManualClock, DestroyedTimerNeverFires) {
    ScopedManualClock scope;
    bool fired = false;
    { auto t = Timer::singleShot(5, [&] { fired = true; }); }
    scope.clock.advance(10);
    EXPECT_FALSE(fired);
    EXPECT_EQ(scope.clock.pendingTimers(), 0);
}

TEST(ManualClock, TimerOutlivingItsClockLeavesTheGoneClockAlone) {
    // A process-wide object may keep a timer a test's clock started after that clock is gone.
    auto scope = std::make_unique<ScopedManualClock>();
    Timer timer = Timer::singleShot(5, [] {});
    scope.reset();
    EXPECT_FALSE(timer.isActive());
    timer.cancel();
    timer = Timer::singleShot(5, [] {});  // replacing it cancels the old one first
    timer.cancel();
}

namespace {
QCoro::Task<int> sleepThenAnswer(qint64 ms, int value) {
    co_await TimeSource::instance().sleep(ms);
    co_return value;
}
}  // namespace

TEST(ManualClock, SleepResumesOnlyWhenTheClockReachesIt) {
    ScopedManualClock scope;
    auto task = sleepThenAnswer(2000, 7);
    scope.clock.advance(1999);
    EXPECT_FALSE(task.isReady());
    scope.clock.advance(1);
    // Stops here on failure, since awaiting an unfinished task would wait on a clock that nothing
    // moves any more.
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(test::await(std::move(task)), 7);
}

TEST(SystemTimeSource, SleepAndTimerRunOnTheEventLoop) {
    SystemTimeSource source;
    bool fired = false;
    source.startTimer(5, false, [&] { fired = true; });
    EXPECT_FALSE(fired);  // never inside the caller's call
    EXPECT_TRUE(test::spinUntil([&] { return fired; }));
    const qint64 before = source.monotonicMs();
    test::await(source.sleep(20));
    EXPECT_GE(source.monotonicMs() - before, 19);
}
