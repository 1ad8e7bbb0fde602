/*
 * Pits a value, a time-out and an abort signal against each other and checks that the first to
 * happen settles the race once. The test plays the value's side through Pending, which valueOf()
 * awaits, and moves the manual clock for the time-out. A value that arrives after the race is
 * settled goes to the late handler and leaves the outcome alone.
 */
#include "app/connection/probing/probe_race.h"

#include "platform/seams/time_source.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace nimbara;

namespace {

// A value the test hands over (or fails) when it likes.
struct Pending {
    bool done = false;
    bool fail = false;
    int value = 0;
    std::coroutine_handle<> handle;
    void give(int v) {
        done = true;
        value = v;
        // The fields are set before resuming because valueOf() reads them straight away. Clearing
        // the handle first keeps a second call from resuming a coroutine that has already moved
        // on.
        if (auto h = std::exchange(handle, {})) h.resume();
    }
    void failNow() {
        done = true;
        fail = true;
        if (auto h = std::exchange(handle, {})) h.resume();
    }
};
struct PendingAwaiter {
    std::shared_ptr<Pending> p;
    // A value given before anyone awaits it is returned without suspending, which the
    // already-fired case below relies on.
    bool await_ready() const noexcept { return p->done; }
    void await_suspend(std::coroutine_handle<> h) { p->handle = h; }
    void await_resume() const noexcept {}
};
QCoro::Task<int> valueOf(std::shared_ptr<Pending> p) {
    PendingAwaiter a{p};
    co_await a;
    if (p->fail) throw std::runtime_error("failed");
    co_return p->value;
}

struct RaceResult {
    std::optional<RaceOutcome<int>> outcome;
};
QCoro::Task<> raceInto(std::shared_ptr<RaceResult> into, std::function<void(int)> late, std::optional<qint64> timeout,
                       AbortSignal abort, std::shared_ptr<Pending> p) {
    QCoro::Task<RaceOutcome<int>> race = ProbeRace::run<int>(std::move(late), timeout, abort, valueOf(p));
    into->outcome = co_await std::move(race);
}

class ProbeRaceTest : public ::testing::Test {
protected:
    ScopedManualClock time;
    AbortSignal abort;
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();
    std::shared_ptr<RaceResult> result = std::make_shared<RaceResult>();
    std::vector<int> late;

    void start(std::optional<qint64> timeout = 1000) {
        raceInto(result, [this](int v) { late.push_back(v); }, timeout, abort, pending);
    }
};

}  // namespace

TEST_F(ProbeRaceTest, TheFirstOfValueErrorAbortAndTimeoutDecides) {
    start();
    ASSERT_FALSE(result->outcome);
    pending->give(7);
    ASSERT_TRUE(result->outcome);
    EXPECT_TRUE(result->outcome->ok());
    EXPECT_EQ(result->outcome->value, 7);
    EXPECT_EQ(time.clock.pendingTimers(), 0) << "the time-out is cancelled once settled";
    abort.fire();
    EXPECT_TRUE(result->outcome->ok());
}

TEST_F(ProbeRaceTest, AFailingValueIsAnError) {
    start();
    pending->failNow();
    ASSERT_TRUE(result->outcome);
    EXPECT_EQ(result->outcome->reason, RaceReason::error);
    EXPECT_FALSE(result->outcome->value);
}

TEST_F(ProbeRaceTest, AValueAfterTheTimeOutGoesToTheLateHandlerOnly) {
    start(1000);
    // At 999 ms the 1000 ms limit has not passed; the next millisecond reaches it exactly, and
    // that already counts as timed out.
    time.clock.advance(999);
    EXPECT_FALSE(result->outcome);
    time.clock.advance(1);
    ASSERT_TRUE(result->outcome);
    EXPECT_EQ(result->outcome->reason, RaceReason::timeout);
    pending->give(5);
    EXPECT_EQ(late, std::vector<int>{5});
    EXPECT_FALSE(result->outcome->value);
}

TEST_F(ProbeRaceTest, AbortBeforeOrDuringTheRaceWinsAndLeavesNoCallbackBehind) {
    start(std::nullopt);
    abort.fire();
    ASSERT_TRUE(result->outcome);
    EXPECT_EQ(result->outcome->reason, RaceReason::aborted);
    pending->give(1);
    EXPECT_EQ(late, std::vector<int>{1});

    // Already fired: decided at once.
    auto again = std::make_shared<RaceResult>();
    auto ready = std::make_shared<Pending>();
    ready->give(2);
    // The signal has fired and the value is ready too, yet the abort wins; the value 2 still
    // reaches the late handler, after the 1 from the first race.
    raceInto(again, [this](int v) { late.push_back(v); }, 1000, abort, ready);
    ASSERT_TRUE(again->outcome);
    EXPECT_EQ(again->outcome->reason, RaceReason::aborted);
    EXPECT_EQ(late, (std::vector<int>{1, 2}));
    EXPECT_EQ(time.clock.pendingTimers(), 0);

    AbortSignal other;
    auto third = std::make_shared<RaceResult>();
    auto value = std::make_shared<Pending>();
    raceInto(third, {}, 1000, other, value);
    // This signal never fires, so a count of 0 shows that the race removed its own callback when
    // the value settled it.
    value->give(3);
    EXPECT_EQ(other.callbackCount(), 0);
}
