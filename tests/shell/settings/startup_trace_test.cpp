/*
 * Checks the startup stopwatch from two sides: the text lines it sends to the dev log and the
 * offsets that markedAt returns. The fixture collects the log lines through a sink and runs on a
 * manual clock, so time moves only when a test advances it and the expected numbers are exact. The
 * trace state is static and outlives a single test, so it is cleared both before and after each
 * one.
 */
#include "app/shell/settings/startup_trace.h"

#include "app/shell/settings/dev_log.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

using namespace nimbara;

namespace {
class StartupTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartupTrace::clearForTesting();
        // The lambda captures this, so TearDown must remove the sink before the fixture is
        // destroyed. The tag filter keeps unrelated log lines out of the exact comparisons.
        sink = addDevLogSink([this](const DevLogLine& line) {
            if (line.tag == "StartupTrace") lines.push_back(line.message);
        });
    }
    void TearDown() override {
        removeDevLogSink(sink);
        StartupTrace::clearForTesting();
    }
    ScopedManualClock time{1'800'000'000'000};
    std::vector<QString> lines;
    int sink = 0;
};
}  // namespace

TEST_F(StartupTraceTest, ResetMarksMainAtZeroAndLinesCarryTheElapsedTime) {
    time.clock.advance(5000);  // the stopwatch starts at reset, not at process start
    StartupTrace::reset();
    time.clock.advance(412);
    StartupTrace::mark("storage ready");
    time.clock.advance(1);
    StartupTrace::mark("first request sent", QString("GET api.example.net/v1/bootstrap"));
    time.clock.advance(87);
    StartupTrace::mark("first response", QString("HTTP 200"));
    StartupTrace::mark("landing first frame", QString(""));

    // Offsets are totals since reset, not gaps between marks: 412, then 412 + 1 = 413, then 413 +
    // 87 = 500. The last two marks share 500 because the clock doesn't move between them.
    const std::vector<QString> expected{
        "+0 ms  main()",
        "+412 ms  storage ready",
        "+413 ms  first request sent  (GET api.example.net/v1/bootstrap)",
        "+500 ms  first response  (HTTP 200)",
        "+500 ms  landing first frame  ()",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(StartupTrace::markedAt("main()"), 0);
    EXPECT_EQ(StartupTrace::markedAt("storage ready"), 412);
    EXPECT_EQ(StartupTrace::markedAt("first response"), 500);
}

TEST_F(StartupTraceTest, OnlyTheFirstMarkOfALabelCounts) {
    StartupTrace::reset();
    time.clock.advance(30);
    StartupTrace::mark("first request sent", QString("GET a.example/x"));
    time.clock.advance(70);
    // The label alone decides what is a repeat, so a different detail, or none, at 100 ms changes
    // nothing.
    StartupTrace::mark("first request sent", QString("POST b.example/y"));
    StartupTrace::mark("first request sent");

    // One line from reset's own main() mark plus one for the first request.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "+30 ms  first request sent  (GET a.example/x)");
    EXPECT_EQ(StartupTrace::markedAt("first request sent"), 30);
    EXPECT_EQ(StartupTrace::markedAt("dashboard first frame"), std::nullopt);
    EXPECT_EQ(StartupTrace::marks().size(), 2u);
}

TEST_F(StartupTraceTest, MarkBeforeResetStartsTheStopwatch) {
    time.clock.advance(900);
    // Without a reset, the first mark becomes zero, so the earlier 900 is not counted.
    StartupTrace::mark("start-up sequence begin");
    time.clock.advance(25);
    StartupTrace::mark("endpoint settled");
    EXPECT_EQ(StartupTrace::markedAt("start-up sequence begin"), 0);
    EXPECT_EQ(StartupTrace::markedAt("endpoint settled"), 25);
}

TEST_F(StartupTraceTest, ResetForgetsEveryMark) {
    StartupTrace::reset();
    StartupTrace::mark("storage ready");
    time.clock.advance(10);
    StartupTrace::reset();
    EXPECT_EQ(StartupTrace::markedAt("storage ready"), std::nullopt);
    time.clock.advance(7);
    StartupTrace::mark("storage ready");
    // Reads 7 rather than 17 because the second reset restarts the count. The captured lines still
    // include those from before it, hence back().
    EXPECT_EQ(lines.back(), "+7 ms  storage ready");
}
