/*
 * Exercises a one-shot signal: firing runs the stored callbacks in the order they were added and
 * empties the list, so a second fire finds nothing to run. Copies of a signal share that state.
 */
#include "app/connection/probing/abort_signal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace nimbara;

TEST(AbortSignalTest, FiresOnceRunningEveryCallbackInOrderDespiteErrors) {
    AbortSignal signal;
    std::vector<int> order;
    signal.add([&] { order.push_back(1); });
    signal.add([&] { throw std::runtime_error("ignored"); });
    signal.add([&] { order.push_back(3); });
    signal.fire();
    signal.fire();
    EXPECT_TRUE(signal.fired());
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    EXPECT_EQ(signal.callbackCount(), 0);
}

TEST(AbortSignalTest, CallbackAddedAfterFiringRunsAtOnceAndRemovedOnesDoNot) {
    AbortSignal signal;
    int runs = 0;
    const auto id = signal.add([&] { ++runs; });
    signal.remove(id);
    signal.fire();
    EXPECT_EQ(runs, 0);
    // Id 0 means nothing was stored: the signal had already fired, so add() ran the callback
    // itself.
    EXPECT_EQ(signal.add([&] { ++runs; }), 0u);
    EXPECT_EQ(runs, 1);
}

TEST(AbortSignalTest, CopiesShareOneStateAndACallbackRemovedDuringFiringStillRuns) {
    AbortSignal signal;
    AbortSignal copy = signal;
    int second = 0;
    AbortSignal::CallbackId secondId = 0;
    // Captures secondId by reference, since the second id exists only after the next add()
    // returns.
    signal.add([&] { copy.remove(secondId); });
    secondId = signal.add([&] { ++second; });
    copy.fire();
    EXPECT_TRUE(signal.fired());
    EXPECT_TRUE(signal.sameAs(copy));
    EXPECT_EQ(second, 1);
}
