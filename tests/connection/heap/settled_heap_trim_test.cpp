#include "app/connection/heap/settled_heap_trim.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
// glibc's own allocator, which malloc_trim works on, whichever malloc the program
// has (a sanitizer's takes malloc over and never hands memory to glibc).
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* block);
#endif

namespace nimbara {
namespace {

struct Step {
    const char* status;  // observed first; nullptr observes nothing
    qint64 advanceMs;    // then the clock moves on this far
};

struct TrimCase {
    const char* name;
    std::vector<Step> steps;
    int trims;
    // Without it GoogleTest prints the case's bytes, padding included.
    friend void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }
};

class SettledHeapTrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(SettledHeapTrimTest, TrimsOnceTheStatusHasHeld) {
    ScopedManualClock time;
    int trims = 0;
    SettledHeapTrim trim([&] { ++trims; });
    for (const Step& step : GetParam().steps) {
        if (step.status) trim.observe(QString::fromLatin1(step.status));
        time.clock.advance(step.advanceMs);
    }
    EXPECT_EQ(trims, GetParam().trims);
}

constexpr qint64 kSettle = SettledHeapTrim::kSettleMs;

INSTANTIATE_TEST_SUITE_P(
    Statuses, SettledHeapTrimTest,
    ::testing::Values(
        TrimCase{"SettledStatus", {{"connected", kSettle}}, 1},
        TrimCase{"NotYetSettled", {{"connected", kSettle - 1}}, 0},
        // Each change starts the wait again.
        TrimCase{"ChangeRestarts", {{"connecting", kSettle - 1}, {"connected", kSettle - 1}}, 0},
        TrimCase{"AfterTheLastChange", {{"connecting", kSettle / 2}, {"connected", kSettle}}, 1},
        // The same status again (a log line, a busy flag) does not put the trim off.
        TrimCase{"SameStatusAgain", {{"connected", kSettle / 2}, {"connected", kSettle / 2}}, 1},
        // Once per settled status, however long the app then stays idle.
        TrimCase{"OncePerStatus", {{"connected", kSettle}, {"connected", 10 * kSettle}, {nullptr, 10 * kSettle}}, 1},
        TrimCase{"EachSettledStatus", {{"connected", kSettle}, {"stopping", kSettle / 2}, {"stopped", kSettle}}, 2}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(SettledHeapTrim, NothingRunsAfterItIsGone) {
    ScopedManualClock time;
    int trims = 0;
    auto trim = std::make_unique<SettledHeapTrim>([&] { ++trims; });
    trim->observe(QStringLiteral("connected"));
    trim.reset();
    time.clock.advance(2 * kSettle);
    EXPECT_EQ(trims, 0);
}

long long residentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

// The allocator's trim gives back free pages below the heap's top, which glibc's
// automatic trim (top of the heap only) keeps.
TEST(SettledHeapTrim, ReleasesFreedHeapBelowTheTop) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "glibc only";
#else
    if (residentKiB() < 0) GTEST_SKIP() << "no /proc/self/status";
    // Valgrind puts its own allocator under __libc_malloc: there is no glibc heap to trim.
    if (const char* preload = std::getenv("LD_PRELOAD"); preload && std::strstr(preload, "vgpreload"))
        GTEST_SKIP() << "glibc's allocator is replaced (valgrind)";
    struct LibcFree {
        void operator()(char* block) const { __libc_free(block); }
    };
    constexpr int kBlocks = 32 * 1024;  // 32 MiB in 1 KiB blocks, from the main heap
    std::vector<std::unique_ptr<char[], LibcFree>> blocks;
    blocks.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        blocks.emplace_back(static_cast<char*>(__libc_malloc(1000)));
        ASSERT_TRUE(blocks.back());
        std::fill_n(blocks.back().get(), 1000, char(i));
    }
    // Every other block freed: nothing merges into the top, nothing is trimmed yet.
    for (int i = 0; i < kBlocks; i += 2) blocks[i].reset();
    // Then all but the last, which pins the top.
    for (int i = 1; i < kBlocks - 1; i += 2) blocks[i].reset();
    const long long before = residentKiB();
    SettledHeapTrim::releaseFreeHeap();
    const long long after = residentKiB();
    EXPECT_GT(before - after, 16 * 1024) << "before " << before << " KiB, after " << after << " KiB";
#endif
}

}  // namespace
}  // namespace nimbara
