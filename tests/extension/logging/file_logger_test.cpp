/*
 * Tests the path of a message through FileLogger: it is cut to a byte limit, cleaned, and then
 * handed to the system log, to debug.log and, once the relay is enabled, to a ring in memory that
 * readers follow with a cursor. The first line logged also prepares the file, so a test must
 * arrange leftovers, file sizes and its own environment before that line. Most tests build a
 * LogCapture first, log, and compare what reached the outlets. The cleaner is also compared with a
 * regular expression on random input, and two tests run on a full disk.
 */
#include "extension/logging/file_logger.h"
#include "extension/logging/log_line_cleaner.h"

#include "extension/support/log_capture.h"
#include "support/full_disk.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using test::LogCapture;

// Tags are removed first, then each run of white space becomes one blank and the ends are trimmed.
// A bracket that never closes is kept as text.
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

// The tag pattern as a backtracking regular expression: right, but quadratic on a
// line of "[" that never closes. The cleaner must give its results.
std::string cleanedByRegex(const std::string& message) {
    // ICU functions do nothing once the status holds a failure, so the single check after the last
    // replacement covers the steps before it.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // The order of the alternatives matters where several match at one "[". In "[36mDEBUG[0m [x]"
    // the colour code "[36m" is taken alone; were the bracketed text tried first, it would swallow
    // everything up to the "]". The patterns are static, so they are compiled on the first call
    // and reused for the thousands of rounds.
    static const std::unique_ptr<icu::RegexPattern> tags(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("\\x1B\\[[0-9;]*[a-zA-Z]|\\[\\d+m|\\[\\d{4}\\]|\\[38;5;\\d+m|\\[.*?\\]"), 0, parseError,
        status));
    static const std::unique_ptr<icu::RegexPattern> blanks(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("\\s+"), 0, parseError, status));
    // Malformed UTF-8 becomes U+FFFD in this conversion, so the cleaner has to turn a stray byte
    // into the same character.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(message);
    // Tags go before blanks are folded: "a [x] b" becomes "a  b" and then "a b". In the other
    // order both blanks would stay.
    text = std::unique_ptr<icu::RegexMatcher>(tags->matcher(text, status))->replaceAll(icu::UnicodeString(), status);
    text = std::unique_ptr<icu::RegexMatcher>(blanks->matcher(text, status))->replaceAll(icu::UnicodeString(u' '), status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::string out;
    text.toUTF8String(out);
    return FileLogger::trimmed(out);
}

TEST(LogLineCleanerTest, GivesTheRegularExpressionsResultOnEveryMixOfTagPieces) {
    // Pieces that start, end or break tags; other digits, line ends and white space
    // beyond ASCII; a stray UTF-8 byte.
    const std::vector<std::string> pieces = {
        "[", "]", "\x1b", "\x1b[", "m", "0", "36", "1234", ";", "38;5;", "a", "Z", " ", "\t", "\n", "\r\n", "\v",
        "\xc2\x85",       // NEL
        "\xe2\x80\xa8",   // line separator
        "\xe2\x80\x83",   // em space
        "\xd9\xa3",       // Arabic-Indic three
        "\xef\xbc\x93",   // fullwidth three
        "\xff", "\xc3\xa9", "x"};
    // A fixed seed, and plain remainders instead of a library distribution, give the same messages
    // on each run, so a mismatch can be repeated.
    std::mt19937 random(38);
    for (int round = 0; round < 20000; ++round) {
        std::string message;
        // Zero to 13 pieces, so the empty message is tried too.
        const int length = static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i) message += pieces[random() % pieces.size()];
        // The printed form escapes control characters and stray bytes, which would be unreadable
        // in the raw message.
        ASSERT_EQ(LogLineCleaner::clean(message), cleanedByRegex(message)) << ::testing::PrintToString(message);
    }
}

// The limit holds twice, for the raw message and for the cleaned text. A cut never splits a
// character: limit - 1 letters followed by a two-byte character leave just the letters.
TEST(FileLoggerTest, LongMessagesAreCutBeforeTheyAreCleaned) {
    constexpr std::size_t limit = FileLogger::kMessageBytes;
    const struct {
        const char* what;
        std::string message;
        std::string written;
    } cases[] = {
        // The "]" lies beyond the cut: the bracket no longer closes.
        {"tag closed past the cut", "[" + std::string(limit, 'a') + "] tail", "[" + std::string(limit - 1, 'a')},
        // Blanks only up to the cut: nothing is left of the words after them.
        {"blanks up to the cut", std::string(limit + 10, ' ') + "words", ""},
        {"no split character", std::string(limit - 1, 'x') + "\xc3\xa9", std::string(limit - 1, 'x')},
        // Each stray byte becomes U+FFFD, three bytes: the cleaned text is cut again.
        {"stray bytes", std::string(limit + 5, '\x80'), [] {
             // Adds whole three-byte characters while they fit, so the expected text may end one
             // or two bytes short of the limit. With a limit of 8 it would be 6 bytes long.
             std::string s;
             while (s.size() + 3 <= limit) s += "\xef\xbf\xbd";
             return s;
         }()},
        {"1 MiB of [", std::string(1u << 20, '['), std::string(limit, '[')},
    };
    for (const auto& c : cases) {
        // A capture for each case, so that exactly one message is expected in its file.
        LogCapture capture("cut");
        FileLogger::log("I", c.message);
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(messages[0].size(), c.written.size()) << c.what;
        // Compared as a truth value because a failing EXPECT_EQ would print both long texts; the
        // size check above gives the useful hint.
        EXPECT_TRUE(messages[0] == c.written) << c.what;
    }
}

TEST(FileLoggerTest, ALineIsNotHeldBehindAnotherStillOnItsWay) {
    LogCapture capture("not-held");
    FileLogger::enableRelay();
    std::mutex mutex;
    std::condition_variable changed;
    // The first two flags are shared between the threads under the mutex. The third is set by the
    // engine thread and read after the join.
    bool longLineInside = false;
    bool stopLineDone = false;
    bool stopLineCameFirst = false;
    FileLogger::Environment env;
    env.container = [d = capture.dir] { return std::optional(d); };
    env.wallClockMs = [] { return std::int64_t{0}; };
    // The long line stays in its system-log step until the other line is written.
    env.systemLog = [&](std::string_view line) {
        // The callback runs inside the log call of whichever thread is logging. Lines without the
        // run of brackets return at once, so "first" and the stop line are not delayed.
        if (line.find("[[[[") == std::string_view::npos) return;
        std::unique_lock lock(mutex);
        longLineInside = true;
        changed.notify_all();
        // The bound only keeps a failing test from hanging.
        stopLineCameFirst = changed.wait_for(lock, std::chrono::seconds(20), [&] { return stopLineDone; });
    };
    FileLogger::configure(env);
    // Without this line the long one would also have to prepare the file, and the stop line might
    // wait for that instead of for the step under test.
    FileLogger::log("I", "first");  // prepared before the race

    // 16 KiB of "[" that never closes: long to clean for a backtracking pattern.
    std::thread engine([] { FileLogger::log("I", std::string(16u << 10, '[')); });
    {
        std::unique_lock lock(mutex);
        // Not an ASSERT: returning here with the thread still joinable would end the whole
        // process.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return longLineInside; }));
    }
    // Called while the engine thread sits in its system-log callback. If the logger held a lock
    // around that callback, this call would block until the callback's time limit ran out, and
    // stopLineCameFirst would stay false.
    FileLogger::log("I", "Stopping tunnel, reason: 1");
    {
        std::lock_guard lock(mutex);
        stopLineDone = true;
    }
    // Must come before the join, since the engine thread is waiting for it.
    changed.notify_all();
    engine.join();
    EXPECT_TRUE(stopLineCameFirst);
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 3u);
    // The stop line is in the file ahead of the long one, although the long one was logged
    // earlier: a line takes its place in the file after its system-log step.
    EXPECT_EQ(messages[1], "Stopping tunnel, reason: 1");
    EXPECT_EQ(messages[2].size(), 16u << 10);
    // Three lines numbered 0 to 2 are in the ring, so the next number is 3.
    EXPECT_EQ(FileLogger::relaySince(0).next, 3);
}

TEST(FileLoggerTest, AnUnfinishedEmptyingOrTrimIsRemovedAtPreparation) {
    for (const char* name : {"debug.log.new", "debug.log.trim"}) {
        SCOPED_TRACE(name);
        LogCapture capture(std::string("leftover-") + name);
        // The leftover has to exist before the first line, so the test creates the folder itself.
        std::filesystem::create_directories(capture.dir);
        const auto leftover = capture.dir / name;
        { std::ofstream(leftover) << "half"; }
        FileLogger::log("I", "hello");
        EXPECT_FALSE(std::filesystem::exists(leftover));
        // The leftover's text must be dropped, not carried over into the log.
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"hello"});
    }
}

// The emptying of an oversize log at start needs no room: on a full disk it still
// replaces the log whole, leaves nothing beside it, and the first line fits in the
// room it freed.
TEST(FileLoggerTest, OnAFullDiskAnOversizeLogIsStillEmptiedAtPreparation) {
    // Outside the small disk there is nothing to fill, so the test is run again inside one and
    // this pass ends there.
    const auto disk = test::FullDisk::inside();
    if (!disk) return test::FullDisk::runThisTestInside();
    const std::filesystem::path dir = disk->folder().toStdString();
    const auto file = dir / "debug.log";
    { std::ofstream(file) << std::string(FileLogger::kEmptyAtStartAbove + 1, 'x'); }
    // Filled after the oversize log is written and before the first line, so that preparation is
    // what meets the full disk.
    disk->fill();

    // The capture brings no container of its own; the environment below points the logger at the
    // folder on the small disk.
    LogCapture capture("full-disk", false);
    FileLogger::Environment env;
    env.container = [dir] { return std::optional<std::filesystem::path>(dir); };
    env.systemLog = [&capture](std::string_view line) {
        std::lock_guard lock(capture.mutex);
        capture.systemLines.emplace_back(line);
    };
    // 1,700,000,000 seconds leave 80,000 seconds in their UTC day, which is 22:13:20; the last 42
    // ms give the ".042" in the expected line.
    env.wallClockMs = [] { return std::int64_t{1'700'000'000'042}; };
    FileLogger::configure(std::move(env));
    FileLogger::log("I", "hello");

    std::ifstream in(file);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "[22:13:20.042] [I] hello");
    // No second line may follow: the run of "x" is gone completely.
    EXPECT_FALSE(std::getline(in, line));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
    disk->free();
}

// A line that does not fit on a full disk is left out of the file whole: no fragment
// stays for the next line to run on from (the ring still has it).
TEST(FileLoggerTest, OnAFullDiskALineIsWrittenWholeOrNotAtAll) {
    const auto disk = test::FullDisk::inside();
    if (!disk) return test::FullDisk::runThisTestInside();
    const std::filesystem::path dir = disk->folder().toStdString();
    const auto file = dir / "debug.log";
    // These are 4000 bytes. With pages of 4096 bytes, 96 are still free in the file's last page
    // even on a full disk, so a plain append of the 320-byte line could write a fragment before it
    // failed.
    const std::string before = std::string(3999, 'o') + "\n";  // most of one page
    { std::ofstream(file) << before; }

    LogCapture capture("full-disk-line", false);
    FileLogger::Environment env;
    env.container = [dir] { return std::optional<std::filesystem::path>(dir); };
    env.systemLog = [](std::string_view) {};
    env.wallClockMs = [] { return std::int64_t{1'700'000'000'042}; };
    FileLogger::configure(std::move(env));
    FileLogger::enableRelay();
    auto content = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    disk->fill();
    FileLogger::log("I", std::string(300, 'x'));
    EXPECT_EQ(content(), before) << content().size() << " bytes";
    disk->free();
    FileLogger::log("I", "after");
    // The new line starts right after the old content, which shows both that no fragment stayed
    // and that the logger goes on once there is room.
    EXPECT_EQ(content(), before + "[22:13:20.042] [I] after\n");
    EXPECT_EQ(FileLogger::relaySince(0).lines.size(), 2u);
}

TEST(FileLoggerTest, WritesTimeLevelAndCleanedMessageToFileAndSystemLog) {
    LogCapture capture("format");
    FileLogger::log("I", "\x1b[32mINFO\x1b[0m[0001] connected");
    // A message that cleans to nothing still makes a line, with its prefix and the trailing blank.
    FileLogger::log("E", "   ");
    EXPECT_EQ(capture.fileLines(), (std::vector<std::string>{"[22:13:20.042] [I] INFO connected", "[22:13:20.042] [E] "}));
    EXPECT_EQ(capture.system(), (std::vector<std::string>{"[Kestrune] [I] INFO connected", "[Kestrune] [E] "}));
    // Thirteen hours before 22:13:20 is 09:13:20, and 5 ms is written ".005": hours and
    // milliseconds are padded with zeros.
    EXPECT_EQ(FileLogger::formatTime(1'700'000'000'000 - 3'600'000 * 13 + 5), "09:13:20.005");
    // Masked with all permission bits and compared for equality, so any further bit set for group
    // or others fails.
    EXPECT_EQ(std::filesystem::status(capture.logFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Only the provider's own lines reach the system log (readable by more than this user);
// a private line goes to the owner-only file and the ring alone, also without a file.
TEST(FileLoggerTest, PrivateLinesStayOutOfTheSystemLog) {
    LogCapture capture("private");
    FileLogger::enableRelay();
    FileLogger::log("I", "Starting tunnel");
    FileLogger::logPrivate("I", "dial tcp 203.0.113.7:443 via node-7");
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Starting tunnel", "dial tcp 203.0.113.7:443 via node-7"}));
    EXPECT_EQ(FileLogger::relaySince(0).lines.size(), 2u);
    EXPECT_EQ(capture.system(), std::vector<std::string>{"[Kestrune] [I] Starting tunnel"});

    LogCapture without("private-none", /*withContainer=*/false);
    FileLogger::logPrivate("E", "dial tcp 203.0.113.7:443");
    // The system log need not be empty here, since the logger reports the missing container there.
    // What counts is that the address is in none of its lines.
    for (const auto& line : without.system()) EXPECT_EQ(line.find("203.0.113.7"), std::string::npos) << line;
}

TEST(FileLoggerTest, VersionLineComesFirstOnlyWhenBothTextsExist) {
    {
        LogCapture capture("version");
        FileLogger::Environment env;
        env.container = [d = capture.dir] { return std::optional(d); };
        env.systemLog = [](std::string_view) {};
        env.wallClockMs = [] { return std::int64_t{0}; };
        // Both texts are given as one pair, and they become a line of their own ahead of the
        // message that caused the preparation.
        env.bundleVersion = std::pair<std::string, std::string>("1.0.0", "42");
        FileLogger::configure(env);
        FileLogger::log("I", "Starting tunnel");
        // A second message shows that the version line is not repeated.
        FileLogger::log("I", "again");
        EXPECT_EQ(capture.messages(), (std::vector<std::string>{"App version: 1.0.0 (42)", "Starting tunnel", "again"}));
    }
    LogCapture capture("no-version");
    FileLogger::log("I", "Starting tunnel");
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Starting tunnel"});
}

TEST(FileLoggerTest, FileLargerThanOneMebibyteIsEmptiedAtPreparation) {
    // The sizes on both sides of the limit: exactly 1 MiB is kept and appended to, one byte more
    // is emptied.
    for (const std::uintmax_t size : {std::uintmax_t{1'048'576}, std::uintmax_t{1'048'577}}) {
        LogCapture capture("size-" + std::to_string(size));
        std::filesystem::create_directories(capture.dir);
        { std::ofstream(capture.logFile()) << std::string(size, 'x'); }
        FileLogger::log("I", "hello");
        // 25 bytes are the 19 of "[22:13:20.042] [I] ", the 5 of "hello" and the line end.
        const auto expected = size == 1'048'576 ? size + 25 : 25;
        EXPECT_EQ(std::filesystem::file_size(capture.logFile()), expected) << size;
    }
}

TEST(FileLoggerTest, WithoutContainerLinesGoOnlyToTheSystemLogUncleanedAndPreparationIsRetried) {
    LogCapture capture("none", /*withContainer=*/false);
    FileLogger::enableRelay();
    FileLogger::log("I", "[tag] one");
    FileLogger::log("E", "two");
    // The two failure lines come before each message because each log call tries the preparation
    // again. "[tag]" is still there, as this path skips the cleaning.
    EXPECT_EQ(capture.system(), (std::vector<std::string>{
                                    "[FileLogger] Failed to get App Group container", "[FileLogger] Failed to get log file path",
                                    "[Kestrune] [I] [tag] one", "[FileLogger] Failed to get App Group container",
                                    "[FileLogger] Failed to get log file path", "[Kestrune] [E] two"}));
    // Even with the relay enabled, lines logged without a container do not enter the ring.
    EXPECT_EQ(FileLogger::relaySince(0).lines.size(), 0u);
}

TEST(FileLoggerTest, LineIsLostOnlyFromTheFileWhenTheFileWasRemoved) {
    LogCapture capture("removed");
    FileLogger::enableRelay();
    FileLogger::log("I", "one");
    // Removed after preparation has succeeded. The logger does not create the file again for the
    // next line, while the ring and the system log still get it.
    std::filesystem::remove(capture.logFile());
    FileLogger::log("I", "two");
    EXPECT_FALSE(std::filesystem::exists(capture.logFile()));
    EXPECT_EQ(FileLogger::relaySince(0).lines.size(), 2u);
    EXPECT_EQ(capture.system().back(), "[Kestrune] [I] two");
}

TEST(FileLoggerRelayTest, CursorAnswersFollowTheRing) {
    LogCapture capture("relay");
    FileLogger::log("I", "before relay");  // not kept
    // Numbering starts with the first line kept, so the earlier line takes no number.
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
        // An empty batch has no front line to look at.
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
    // The cursor counts lines since the start, not places in the ring: 3000 is the last of 3001
    // lines, though the ring holds 3000.
    const auto newest = FileLogger::relaySince(3000);
    ASSERT_EQ(newest.lines.size(), 1u);
    EXPECT_EQ(newest.lines[0], "[22:13:20.042] [I] 3000");
}

TEST(FileLoggerRelayTest, RingAndFileStayBoundedInBytes) {
    LogCapture capture("bounded");
    FileLogger::enableRelay();
    const std::string big(FileLogger::kMessageBytes + 100, 'a');
    // 100 lines are far below the ring's limit of 3000, so if the batch is shorter, it is the
    // limit in bytes that dropped lines.
    for (int i = 0; i < 100; ++i) FileLogger::log("I", big);  // 6.4 MiB of text offered
    const auto batch = FileLogger::relaySince(0);
    std::size_t bytes = 0;
    for (const auto& l : batch.lines) {
        bytes += l.size();
        // 19 bytes of time and level stand before the message. They are not part of the message
        // limit, and the ring keeps no line end.
        EXPECT_EQ(l.size(), 19 + FileLogger::kMessageBytes);  // cut to the message limit
    }
    EXPECT_LE(bytes, FileLogger::kRingBytes);
    // Dropped lines keep their numbers, so the next number is 100 however many are left.
    EXPECT_EQ(batch.next, 100);
    EXPECT_LE(std::filesystem::file_size(capture.logFile()), FileLogger::kFileCap);
    // Trimming the file must cut between lines; a cut inside one would leave a shorter line here.
    for (const auto& line : capture.fileLines()) EXPECT_EQ(line.size(), 19 + FileLogger::kMessageBytes);
}

TEST(FileLoggerRelayTest, ConcurrentLoggersWriteWholeLinesInRingOrder) {
    LogCapture capture("threads");
    FileLogger::enableRelay();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // Thread and line number make each text unique, so a lost, doubled or swapped line
            // shows up in the comparison.
            for (int i = 0; i < 200; ++i) FileLogger::log("I", "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    std::int64_t cursor = 0;
    std::vector<std::string> relayed;
    // The 8 threads write 200 lines each. 1600 lines stay below the ring's 3000, so the line limit
    // cannot drop any before the reader has them.
    while (relayed.size() < 1600) {  // a reader pulling while the writers run
        auto batch = FileLogger::relaySince(cursor);
        // Going on from the returned number takes each line once, with no gap between batches.
        cursor = batch.next;
        relayed.insert(relayed.end(), batch.lines.begin(), batch.lines.end());
        std::this_thread::yield();
    }
    for (auto& th : threads) th.join();
    // Compared after the joins, when the writers have finished with the file. Equality requires a
    // line to get its ring number and its place in the file in the same order, whichever thread
    // logged it.
    EXPECT_EQ(capture.fileLines(), relayed);
}

}  // namespace
}  // namespace nimbara
