/*
 * Drives the scheduler with runs that end only when the test opens their gate, so the order of
 * starts and the use of the six slots can be seen step by step. submit() launches ask(), which
 * asks the scheduler for a keyed run; once a slot is given, gated() records the key and waits on a
 * new Gate. finish() opens the gate, the caller's Answer is filled, and the freed slot goes to the
 * next waiting task. The checks follow these calls directly, without turning an event loop.
 */
#include "app/connection/probing/probe_scheduler.h"

#include "platform/seams/time_source.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <stdexcept>

using namespace nimbara;

namespace {

// Runs that end when the test says: every started run waits on its key's gate.
struct Gates {
    struct Gate {
        bool open = false;
        int value = 0;
        bool fail = false;
        std::coroutine_handle<> handle;
        AbortSignal cancel;
    };
    QHash<QString, std::shared_ptr<Gate>> gates;  // the latest run of each key
    // Keeps gates that a later run of the same key has pushed out of the map, so that TearDown()
    // can still end them.
    QList<std::shared_ptr<Gate>> all;
    QStringList started;  // keys in start order
    bool endOnCancel = false;  // like a real probe, instead of holding the slot

    void finish(const QString& key, int value = 1, bool fail = false) {
        auto gate = gates.value(key);
        ASSERT_TRUE(gate) << key.toStdString();
        gate->open = true;
        gate->value = value;
        gate->fail = fail;
        if (auto h = std::exchange(gate->handle, {})) h.resume();
    }
    bool cancelled(const QString& key) const { return gates.value(key) && gates.value(key)->cancel.fired(); }
};

struct GateAwaiter {
    std::shared_ptr<Gates::Gate> gate;
    bool await_ready() const noexcept { return gate->open; }
    void await_suspend(std::coroutine_handle<> h) { gate->handle = h; }
    void await_resume() const noexcept {}
};

// The gate and the key are recorded before the first suspension, so a test can read started right
// after a run gets its slot.
QCoro::Task<int> gated(std::shared_ptr<Gates> gates, QString key, AbortSignal cancel) {
    auto gate = std::make_shared<Gates::Gate>();
    gate->cancel = cancel;
    gates->gates.insert(key, gate);
    gates->all << gate;
    gates->started << key;
    if (gates->endOnCancel) {
        // The gate holds a copy of the signal, and copies share their callbacks, so a strong
        // pointer here would keep the two alive through each other.
        std::weak_ptr<Gates::Gate> weak = gate;
        cancel.add([weak] {
            if (auto g = weak.lock()) {
                g->open = true;
                g->fail = true;
                if (auto h = std::exchange(g->handle, {})) h.resume();
            }
        });
    }
    GateAwaiter a{gate};
    co_await a;
    if (gate->fail) throw std::runtime_error("probe failed");
    co_return gate->value;
}

struct Answer {
    bool done = false;
    std::optional<int> value;
};

QCoro::Task<> ask(ProbeScheduler* scheduler, std::shared_ptr<Gates> gates, AbortSignal caller, bool high, QString key,
                  std::shared_ptr<Answer> into) {
    std::function<QCoro::Task<int>(AbortSignal)> task = [gates, key](AbortSignal cancel) {
        return gated(gates, key, cancel);
    };
    QCoro::Task<std::optional<int>> run = scheduler->run<int>(caller, high, task, key);
    into->value = co_await std::move(run);
    into->done = true;
}

class ProbeSchedulerTest : public ::testing::Test {
protected:
    // Every run the test left waiting ends, so no caller stays suspended.
    void TearDown() override {
        // Opening gates lets queued tasks start and add gates of their own, so rounds repeat until
        // one finds nothing closed; 100 only bounds the loop. The fixture's members, the scheduler
        // among them, are still alive at this point.
        for (int round = 0; round < 100; ++round) {
            bool opened = false;
            const auto all = gates->all;  // ending a run starts the next, which adds its gate
            for (const auto& gate : all) {
                if (gate->open) continue;
                gate->open = true;
                opened = true;
                if (auto h = std::exchange(gate->handle, {})) h.resume();
            }
            if (!opened) break;
        }
    }

    ScopedManualClock time;
    ProbeScheduler scheduler;
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();

    std::shared_ptr<Answer> submit(const QString& key, bool high = false, AbortSignal caller = AbortSignal()) {
        auto answer = std::make_shared<Answer>();
        ask(&scheduler, gates, caller, high, key, answer);
        return answer;
    }
};

}  // namespace

TEST_F(ProbeSchedulerTest, RunsAtMostSixAndStartsTheNextWhenOneEnds) {
    std::vector<std::shared_ptr<Answer>> answers;
    for (int i = 0; i < 9; ++i) answers.push_back(submit(QStringLiteral("k%1").arg(i)));
    EXPECT_EQ(scheduler.running(), 6);
    EXPECT_EQ(scheduler.waitingNormal(), 3);
    EXPECT_EQ(gates->started.size(), 6);

    gates->finish(QStringLiteral("k2"), 42);
    EXPECT_TRUE(answers[2]->done);
    EXPECT_EQ(answers[2]->value, 42);
    EXPECT_EQ(gates->started.last(), QStringLiteral("k6")) << "first in, first out";
    EXPECT_EQ(scheduler.running(), 6);
    EXPECT_FALSE(scheduler.hasTask(QStringLiteral("k2")));
}

TEST_F(ProbeSchedulerTest, HighTasksGoFirstButLeaveSlotsToNormalOnesWhileFourHighRun) {
    for (int i = 0; i < 6; ++i) submit(QStringLiteral("h%1").arg(i), true);
    EXPECT_EQ(scheduler.runningHigh(), 6);
    for (int i = 0; i < 3; ++i) submit(QStringLiteral("n%1").arg(i));
    for (int i = 6; i < 9; ++i) submit(QStringLiteral("h%1").arg(i), true);

    // Each freed slot: to a normal task while four or more high ones run, else high.
    const QStringList expected = {QStringLiteral("n0"), QStringLiteral("n1"), QStringLiteral("h6"),
                                  QStringLiteral("h7"), QStringLiteral("h8"), QStringLiteral("n2")};
    // Six high tasks run at first. h0 and h1 ending leave 5 and 4 high ones, so n0 and n1 get the
    // slots. h2 leaves 3, so h6 starts and brings the count back to 4; h3 and h4 go the same way
    // with h7 and h8. h5 leaves 3 as well, but no high task waits any more, so n2 starts.
    for (int i = 0; i < 6; ++i) {
        gates->finish(QStringLiteral("h%1").arg(i));
        EXPECT_EQ(gates->started.last(), expected[i]) << "after finishing h" << i;
    }
}

TEST_F(ProbeSchedulerTest, WithNoNormalTaskWaitingHighTasksUseEverySlot) {
    for (int i = 0; i < 7; ++i) submit(QStringLiteral("h%1").arg(i), true);
    EXPECT_EQ(scheduler.running(), 6);
    EXPECT_EQ(scheduler.runningHigh(), 6);
    // Five high tasks still run, which would favour a normal one, but none is waiting.
    gates->finish(QStringLiteral("h0"));
    EXPECT_EQ(gates->started.last(), QStringLiteral("h6"));
}

TEST_F(ProbeSchedulerTest, AHighRequestLiftsAWaitingNormalTaskOfTheSameKey) {
    for (int i = 0; i < 6; ++i) submit(QStringLiteral("busy%1").arg(i));
    submit(QStringLiteral("n"));
    submit(QStringLiteral("m"));
    // The key is the same, so no second task is made: m moves from the normal queue to the high
    // one and overtakes n, which was there first.
    submit(QStringLiteral("m"), true);
    EXPECT_EQ(scheduler.waitingHigh(), 1);
    EXPECT_EQ(scheduler.waitingNormal(), 1);
    gates->finish(QStringLiteral("busy0"));
    EXPECT_EQ(gates->started.last(), QStringLiteral("m"));
}

TEST_F(ProbeSchedulerTest, CallersOfOneKeyShareARunAndOneLeavingDoesNotStopIt) {
    AbortSignal first;
    auto a = submit(QStringLiteral("k"), false, first);
    auto b = submit(QStringLiteral("k"));
    EXPECT_EQ(gates->started.size(), 1);
    // The leaving caller is answered at once with no value; the run goes on because the second
    // caller still waits for it.
    first.fire();
    EXPECT_TRUE(a->done);
    EXPECT_FALSE(a->value);
    EXPECT_FALSE(gates->cancelled(QStringLiteral("k")));
    gates->finish(QStringLiteral("k"), 9);
    EXPECT_EQ(b->value, 9);
}

TEST_F(ProbeSchedulerTest, ATaskWhoseCallersAllLeaveBeforeItStartsNeverRuns) {
    for (int i = 0; i < 6; ++i) submit(QStringLiteral("busy%1").arg(i));
    AbortSignal one, two;
    auto a = submit(QStringLiteral("k"), false, one);
    auto b = submit(QStringLiteral("k"), true, two);
    one.fire();
    two.fire();
    EXPECT_TRUE(a->done && b->done);
    EXPECT_FALSE(scheduler.hasTask(QStringLiteral("k")));
    EXPECT_EQ(scheduler.waitingHigh() + scheduler.waitingNormal(), 0);
    // Emptying the slots would give k its chance to start, had it been left in a queue.
    for (int i = 0; i < 6; ++i) gates->finish(QStringLiteral("busy%1").arg(i));
    EXPECT_FALSE(gates->started.contains(QStringLiteral("k")));
    EXPECT_EQ(scheduler.running(), 0);
}

TEST_F(ProbeSchedulerTest, ARunningTaskLeftByEveryCallerIsCancelledAndKeepsItsSlotUntilItEnds) {
    AbortSignal caller;
    auto a = submit(QStringLiteral("k"), false, caller);
    // The gate ignores cancellation here, so the run stays unfinished: the key is free again while
    // the slot is still counted.
    caller.fire();
    EXPECT_TRUE(a->done);
    EXPECT_TRUE(gates->cancelled(QStringLiteral("k")));
    EXPECT_FALSE(scheduler.hasTask(QStringLiteral("k")));
    EXPECT_EQ(scheduler.running(), 1);

    // A new request makes a new task rather than joining the cancelled one.
    auto b = submit(QStringLiteral("k"));
    EXPECT_EQ(gates->started.count(QStringLiteral("k")), 2);
    EXPECT_EQ(scheduler.running(), 2);
    // finish() looks up the latest gate of the key, so this ends the second run; the cancelled
    // first one stays suspended until TearDown().
    gates->finish(QStringLiteral("k"), 3);
    EXPECT_EQ(b->value, 3);
}

TEST_F(ProbeSchedulerTest, ACallerThatFiredBeforeAskingGetsNothingAndMakesNoTask) {
    AbortSignal fired;
    fired.fire();
    auto a = submit(QStringLiteral("k"), false, fired);
    EXPECT_TRUE(a->done);
    EXPECT_FALSE(a->value);
    EXPECT_FALSE(scheduler.hasTask(QStringLiteral("k")));
    EXPECT_TRUE(gates->started.isEmpty());
}

TEST_F(ProbeSchedulerTest, ARunLongerThanTwelveSecondsGivesNothingAndIsCancelled) {
    auto a = submit(QStringLiteral("slow"));
    time.clock.advance(ProbeScheduler::kTaskTimeoutMs - 1);
    EXPECT_FALSE(a->done);
    time.clock.advance(1);
    EXPECT_TRUE(a->done);
    EXPECT_FALSE(a->value);
    EXPECT_TRUE(gates->cancelled(QStringLiteral("slow")));
    // Unlike a run its callers left, a timed-out one gives up its slot at once, even though its
    // gate is still closed.
    EXPECT_EQ(scheduler.running(), 0);
    gates->finish(QStringLiteral("slow"), 1);  // late: nobody hears of it
}

TEST_F(ProbeSchedulerTest, AFailedRunOrAValueOfAnotherTypeGivesNothing) {
    auto a = submit(QStringLiteral("k"));
    gates->finish(QStringLiteral("k"), 1, true);
    EXPECT_TRUE(a->done);
    EXPECT_FALSE(a->value);

    struct Into {
        bool done = false;
        std::optional<QString> value;
    };
    auto text = std::make_shared<Into>();
    auto number = submit(QStringLiteral("shared"));
    [](ProbeScheduler* s, std::shared_ptr<Into> into) -> QCoro::Task<> {
        std::function<QCoro::Task<QString>(AbortSignal)> never = [](AbortSignal) -> QCoro::Task<QString> {
            co_return QStringLiteral("unused");
        };
        // The key already has a task, so this joins it and its own function is not called. The int
        // result cannot be handed out as a QString, which gives an empty answer rather than an
        // error.
        QCoro::Task<std::optional<QString>> run = s->run<QString>(AbortSignal(), false, never, QStringLiteral("shared"));
        into->value = co_await std::move(run);
        into->done = true;
    }(&scheduler, text);
    gates->finish(QStringLiteral("shared"), 5);
    EXPECT_EQ(number->value, 5);
    EXPECT_TRUE(text->done);
    EXPECT_FALSE(text->value) << "joined an int task: the answer is not a text";
}

TEST_F(ProbeSchedulerTest, TasksOfACallerThatIsLeavingAreNotStartedInTheSlotsItFrees) {
    gates->endOnCancel = true;
    AbortSignal screen;  // a screen that asked for eight hosts goes away
    for (int i = 0; i < 8; ++i) submit(QStringLiteral("k%1").arg(i), false, screen);
    auto other = submit(QStringLiteral("other"));
    // k0 to k5 hold the slots; k6, k7 and other wait. Each cancelled run frees its slot while the
    // signal is still going through its callbacks, so the callers of k6 and k7 may not have been
    // told yet. Their tasks must be passed over all the same: six starts plus other make 7.
    screen.fire();
    EXPECT_EQ(gates->started.size(), 7);
    EXPECT_EQ(gates->started.last(), QStringLiteral("other")) << "k6 and k7 never ran";
    EXPECT_EQ(scheduler.waitingNormal(), 0);
    gates->finish(QStringLiteral("other"), 4);
    EXPECT_EQ(other->value, 4);
}
