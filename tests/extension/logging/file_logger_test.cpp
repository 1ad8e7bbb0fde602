#include "extension/logging/file_logger.h"

#include "extension/support/log_capture.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using test::LogCapture;

TEST(FileLoggerCleanTest, RemovesColourCodesAndBracketedTextAndFoldsWhiteSpace) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"\x1b[32mINFO\x1b[0m[0001] connected", "INFO connected"},
        {"setUpTunnel: applying network settings (mtu=1500, v4=true, v6=false, dns=[\"172.19.0.2\"])",
         "setUpTunnel: applying network settings (mtu=1500, v4=true, v6=false, dns=)"},
        {"  \n \r\n\t ", ""},
        {"first\nsecond\r\n  third", "first second third"},
        {"[36mDEBUG[0m done", "DEBUG done"},               // colour code without its escape
        {"x [38;5;208m y", "x y"},                          // 256-colour code
        {"a [outer [inner] rest] b", "a rest] b"},          // shortest bracketed text
        {"\x1b[1;31mERROR\x1b[0m boom", "ERROR boom"},
        {"no\xe2\x80\x83wide\xc2\xa0spaces\xe2\x80\x83", "no wide spaces"},  // Unicode white space
        {"open [ bracket", "open [ bracket"},
        {"line\n[tag\nnext]", "line [tag next]"},           // "." does not cross line ends
    };
    for (const auto& c : cases) EXPECT_EQ(FileLogger::clean(c.in), c.out) << c.in;
}

TEST(FileLoggerTest, WritesTimeLevelAndCleanedMessageToFileAndSystemLog) {
    LogCapture capture("format");
    FileLogger::log("I", "\x1b[32mINFO\x1b[0m[0001] connected");
    FileLogger::log("E", "   ");
    EXPECT_EQ(capture.fileLines(), (std::vector<std::string>{"[22:13:20.042] [I] INFO connected", "[22:13:20.042] [E] "}));
    EXPECT_EQ(capture.system(), (std::vector<std::string>{"[Kestrune] [I] INFO connected", "[Kestrune] [E] "}));
    EXPECT_EQ(FileLogger::formatTime(1'700'000'000'000 - 3'600'000 * 13 + 5), "09:13:20.005");
    EXPECT_EQ(std::filesystem::status(capture.logFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(FileLoggerTest, VersionLineComesFirstOnlyWhenBothTextsExist) {
    {
        LogCapture capture("version");
        FileLogger::Environment env;
        env.container = [d = capture.dir] { return std::optional(d); };
        env.systemLog = [](std::string_view) {};
        env.wallClockMs = [] { return std::int64_t{0}; };
        env.bundleVersion = std::pair<std::string, std::string>("1.0.0", "42");
        FileLogger::configure(env);
        FileLogger::log("I", "Starting tunnel");
        FileLogger::log("I", "again");
        EXPECT_EQ(capture.messages(), (std::vector<std::string>{"App version: 1.0.0 (42)", "Starting tunnel", "again"}));
    }
    LogCapture capture("no-version");
    FileLogger::log("I", "Starting tunnel");
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Starting tunnel"});
}

TEST(FileLoggerTest, FileLargerThanOneMebibyteIsEmptiedAtPreparation) {
    for (const std::uintmax_t size : {std::uintmax_t{1'048'576}, std::uintmax_t{1'048'577}}) {
        LogCapture capture("size-" + std::to_string(size));
        std::filesystem::create_directories(capture.dir);
        { std::ofstream(capture.logFile()) << std::string(size, 'x'); }
        FileLogger::log("I", "hello");
        const auto expected = size == 1'048'576 ? size + 25 : 25;
        EXPECT_EQ(std::filesystem::file_size(capture.logFile()), expected) << size;
    }
}

TEST(FileLoggerTest, WithoutContainerLinesGoOnlyToTheSystemLogUncleanedAndPreparationIsRetried) {
    LogCapture capture("none", /*withContainer=*/false);
    FileLogger::enableRelay();
    FileLogger::log("I", "[tag] one");
    FileLogger::log("E", "two");
    EXPECT_EQ(capture.system(), (std::vector<std::string>{
                                    "[FileLogger] Failed to get App Group container", "[FileLogger] Failed to get log file path",
                                    "[Kestrune] [I] [tag] one", "[FileLogger] Failed to get App Group container",
                                    "[FileLogger] Failed to get log file path", "[Kestrune] [E] two"}));
    EXPECT_EQ(FileLogger::relaySince(0).lines.size(), 0u);
}

TEST(FileLoggerTest, LineIsLostOnlyFromTheFileWhenTheFileWasRemoved) {
    LogCapture capture("removed");
    FileLogger::enableRelay();
    FileLogger::log("I", "one");
    std::filesystem::remove(capture.logFile());
    FileLogger::log("I", "two");
    EXPECT_FALSE(std::filesystem::exists(capture.logFile()));
    EXPECT_EQ(FileLogger::relaySince(0).lines.size(), 2u);
    EXPECT_EQ(capture.system().back(), "[Kestrune] [I] two");
}

TEST(FileLoggerRelayTest, CursorAnswersFollowTheRing) {
    LogCapture capture("relay");
    FileLogger::log("I", "before relay");  // not kept
    EXPECT_EQ(FileLogger::relaySince(0).next, 0);
    FileLogger::enableRelay();
    for (int i = 0; i < 5; ++i) FileLogger::log("I", "line " + std::to_string(i));

    const struct {
        std::int64_t cursor;
        std::size_t lines;
        const char* first;
    } cases[] = {{0, 5, "line 0"}, {3, 2, "line 3"}, {5, 0, ""}, {10000, 5, "line 0"}, {-1, 5, "line 0"}};
    for (const auto& c : cases) {
        const auto batch = FileLogger::relaySince(c.cursor);
        EXPECT_EQ(batch.next, 5) << c.cursor;
        ASSERT_EQ(batch.lines.size(), c.lines) << c.cursor;
        if (c.lines) {
            EXPECT_EQ(batch.lines.front(), std::string("[22:13:20.042] [I] ") + c.first);
        }
    }
}

TEST(FileLoggerRelayTest, RingKeepsTheNewest3000LinesWithAbsoluteNumbers) {
    LogCapture capture("ring");
    FileLogger::enableRelay();
    for (int i = 0; i < 3001; ++i) FileLogger::log("I", std::to_string(i));
    for (const std::int64_t cursor : {0, 1}) {
        const auto batch = FileLogger::relaySince(cursor);
        EXPECT_EQ(batch.next, 3001);
        ASSERT_EQ(batch.lines.size(), 3000u);
        EXPECT_EQ(batch.lines.front(), "[22:13:20.042] [I] 1");
    }
    const auto newest = FileLogger::relaySince(3000);
    ASSERT_EQ(newest.lines.size(), 1u);
    EXPECT_EQ(newest.lines[0], "[22:13:20.042] [I] 3000");
}

TEST(FileLoggerRelayTest, RingAndFileStayBoundedInBytes) {
    LogCapture capture("bounded");
    FileLogger::enableRelay();
    const std::string big(FileLogger::kMessageBytes + 100, 'a');
    for (int i = 0; i < 100; ++i) FileLogger::log("I", big);  // 6.4 MiB of text offered
    const auto batch = FileLogger::relaySince(0);
    std::size_t bytes = 0;
    for (const auto& l : batch.lines) {
        bytes += l.size();
        EXPECT_EQ(l.size(), 19 + FileLogger::kMessageBytes);  // cut to the message limit
    }
    EXPECT_LE(bytes, FileLogger::kRingBytes);
    EXPECT_EQ(batch.next, 100);
    EXPECT_LE(std::filesystem::file_size(capture.logFile()), FileLogger::kFileCap);
    for (const auto& line : capture.fileLines()) EXPECT_EQ(line.size(), 19 + FileLogger::kMessageBytes);
}

TEST(FileLoggerRelayTest, ConcurrentLoggersWriteWholeLinesInRingOrder) {
    LogCapture capture("threads");
    FileLogger::enableRelay();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) FileLogger::log("I", "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    std::int64_t cursor = 0;
    std::vector<std::string> relayed;
    while (relayed.size() < 1600) {  // a reader pulling while the writers run
        auto batch = FileLogger::relaySince(cursor);
        cursor = batch.next;
        relayed.insert(relayed.end(), batch.lines.begin(), batch.lines.end());
        std::this_thread::yield();
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(capture.fileLines(), relayed);
}

}  // namespace
}  // namespace nimbara
