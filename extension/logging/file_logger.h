#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbara {

// Hollowgate's log: each line is cleaned, stamped "[HH:mm:ss.SSS] [level] ", echoed
// to the system log when it is the provider's own, appended to debug.log in the App Group container and, once the
// relay is on, kept in a ring of the newest lines that the host pulls. No instances:
// the state is process-wide. Every function may be called from any thread.
class FileLogger {
public:
    struct Environment {
        // The App Group container, none when there is none.
        std::function<std::optional<std::filesystem::path>()> container;
        // The system log; lines are passed as plain text.
        std::function<void(std::string_view)> systemLog;
        // Milliseconds since the Unix epoch; shown in local time.
        std::function<std::int64_t()> wallClockMs;
        // CFBundleShortVersionString and CFBundleVersion, when the bundle has both.
        std::optional<std::pair<std::string, std::string>> bundleVersion;
    };

    struct RelayBatch {
        std::int64_t next = 0;
        std::vector<std::string> lines;
    };

    static constexpr std::size_t kRingLines = 3000;
    static constexpr std::size_t kRingBytes = 2u << 20;     // the ring's text, at most
    static constexpr std::size_t kMessageBytes = 64u << 10;  // a longer message is cut, before cleaning
    static constexpr std::uintmax_t kEmptyAtStartAbove = 1'048'576;
    static constexpr std::uintmax_t kFileCap = 4u << 20;  // while running: trimmed to the newest kFileKeep
    static constexpr std::uintmax_t kFileKeep = 1u << 20;

    // Sets where and how lines go; the next log call prepares the file again.
    static void configure(Environment environment);
    // Back to the start state: no file, relay off, empty ring (tests).
    static void reset();

    // The provider's own line: to the file, the ring and the system log.
    static void log(std::string_view level, std::string_view message);
    // A line that may tell where the user goes (the engine's lines, its error texts, the
    // tunnel's settings): to the owner-only file and the ring only, never the system
    // log, which other users of the machine may read.
    static void logPrivate(std::string_view level, std::string_view message);
    static RelayBatch relaySince(std::int64_t next);
    static void enableRelay();

    // The message as it reaches the log: colour codes and bracketed text removed,
    // white-space runs made one blank, trimmed (LogLineCleaner; linear time).
    static std::string clean(std::string_view message);
    // Without white space and line ends at both ends.
    static std::string trimmed(std::string_view text);
    // The text with invalid UTF-8 sequences replaced by U+FFFD.
    static std::string validUtf8(std::string_view text);
    // "HH:mm:ss.SSS" in local time.
    static std::string formatTime(std::int64_t epochMs);
    static std::optional<std::filesystem::path> logFilePath();
};

}  // namespace nimbara
