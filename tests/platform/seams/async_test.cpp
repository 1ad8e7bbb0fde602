/*
 * Checks, on a manual clock, that concurrent callers of SingleFlight get the outcome of one run
 * and that withTimeLimit gives up an answer without stopping the operation behind it. The small
 * coroutines sleep through TimeSource, so a sleeping one ends only when the test advances the
 * clock. Hence the order in the tests: install ScopedManualClock, start the tasks, advance, then
 * await.
 */
#include "platform/seams/async.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/test_support.h"

using namespace nimbara;

namespace {
// Counts before it sleeps, so the counter holds runs started, even those still pending.
QCoro::Task<int> slowValue(int* runs, qint64 ms, int value) {
    ++*runs;
    co_await TimeSource::instance().sleep(ms);
    co_return value;
}
QCoro::Task<int> slowFailure(qint64 ms) {
    co_await TimeSource::instance().sleep(ms);
    throw std::runtime_error("boom");
}
QCoro::Task<int> immediate(int* runs) {
    ++*runs;
    co_return 5;
}
}  // namespace

TEST(SingleFlight, ConcurrentCallersShareOneRunAndALaterCallStartsAnother) {
    ScopedManualClock scope;
    SingleFlight<int> flight;
    int runs = 0;
    auto first = flight.run([&] { return slowValue(&runs, 100, 1); });
    // Offers 2 but is answered 1 below: its callable is not called while the first run is pending,
    // which the count of 1 confirms.
    auto second = flight.run([&] { return slowValue(&runs, 100, 2); });
    EXPECT_TRUE(flight.running());
    scope.clock.advance(100);
    EXPECT_FALSE(flight.running());
    EXPECT_EQ(test::await(std::move(first)), 1);
    EXPECT_EQ(test::await(std::move(second)), 1);
    EXPECT_EQ(runs, 1);

    auto third = flight.run([&] { return slowValue(&runs, 10, 3); });
    scope.clock.advance(10);
    EXPECT_EQ(test::await(std::move(third)), 3);
    EXPECT_EQ(runs, 2);
}

TEST(SingleFlight, SynchronousRunAndFailuresReachEveryCaller) {
    ScopedManualClock scope;
    SingleFlight<int> flight;
    int runs = 0;
    EXPECT_EQ(test::await(flight.run([&] { return immediate(&runs); })), 5);
    // The run above ended without suspending, so the flight must be free again at once; sharing it
    // here would leave the count at 1.
    EXPECT_EQ(test::await(flight.run([&] { return immediate(&runs); })), 5);
    EXPECT_EQ(runs, 2);

    auto a = flight.run([] { return slowFailure(50); });
    auto b = flight.run([] { return slowFailure(50); });
    scope.clock.advance(50);
    EXPECT_THROW(test::await(std::move(a)), std::runtime_error);
    EXPECT_THROW(test::await(std::move(b)), std::runtime_error);
}

TEST(WithTimeLimit, DeadlineAnswersNothingButTheOperationGoesOn) {
    ScopedManualClock scope;
    int runs = 0;
    auto limited = withTimeLimit(slowValue(&runs, 30'000, 9), 8000);
    scope.clock.advance(8000);
    ASSERT_TRUE(limited.isReady());
    EXPECT_FALSE(test::await(std::move(limited)).has_value());
    EXPECT_EQ(scope.clock.pendingTimers(), 1);  // the operation's own sleep is still pending
    // 8,000 + 22,000 reaches the operation's 30,000 ms, so its own timer fires although its answer
    // was given up.
    scope.clock.advance(22'000);
    EXPECT_EQ(scope.clock.pendingTimers(), 0);
}

TEST(WithTimeLimit, ValueBeforeDeadlineCancelsTheDeadlineTimer) {
    ScopedManualClock scope;
    int runs = 0;
    auto limited = withTimeLimit(slowValue(&runs, 100, 4), 8000);
    scope.clock.advance(100);
    ASSERT_TRUE(limited.isReady());
    EXPECT_EQ(test::await(std::move(limited)), std::optional<int>(4));
    // The deadline still had 7,900 ms to go; zero timers means the early answer removed it.
    EXPECT_EQ(scope.clock.pendingTimers(), 0);

    auto failing = withTimeLimit(slowFailure(10), 8000);
    scope.clock.advance(10);
    EXPECT_THROW(test::await(std::move(failing)), std::runtime_error);
    EXPECT_EQ(test::await(withTimeLimit(immediate(&runs), 10)), std::optional<int>(5));
}

namespace {
// Counts after its sleep, unlike slowValue, so the counter holds operations that ran to their end.
QCoro::Task<> slowVoid(int* finished, qint64 ms) {
    co_await TimeSource::instance().sleep(ms);
    ++*finished;
}
}  // namespace

TEST(WithTimeLimit, VoidOperationsAnswerMonostateInTimeAndNothingAfter) {
    ScopedManualClock scope;
    int finished = 0;
    auto inTime = withTimeLimit(slowVoid(&finished, 10), 100);
    scope.clock.advance(10);
    EXPECT_TRUE(test::await(std::move(inTime)).has_value());

    auto late = withTimeLimit(slowVoid(&finished, 500), 100);
    scope.clock.advance(100);
    EXPECT_FALSE(test::await(std::move(late)).has_value());
    scope.clock.advance(400);
    // The late operation counts too: it ended at 100 + 400 = 500 ms, long after its caller got
    // nothing.
    EXPECT_EQ(finished, 2);
}
