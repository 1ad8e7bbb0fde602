#include "extension/logging/file_logger.h"

#include "extension/logging/log_file_trimmer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace nimbara {

namespace {

constexpr const char* kLogFileName = "debug.log";

struct State {
    // Serialises log calls: one preparation, whole lines in the file, ring and file in one order.
    std::mutex logMutex;
    FileLogger::Environment environment;
    bool isInitialized = false;
    std::optional<std::filesystem::path> logFile;
    std::uintmax_t fileSize = 0;

    std::mutex relayLock;
    bool relayEnabled = false;
    std::deque<std::string> relayLines;
    std::size_t relayBytes = 0;
    std::int64_t relayBase = 0;
};

State& state() {
    static State* s = new State;  // outlives every thread that may still log at exit
    return *s;
}

FileLogger::Environment defaults() {
    FileLogger::Environment e;
    e.container = [] { return std::optional<std::filesystem::path>{}; };
    e.systemLog = [](std::string_view line) { ::syslog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data()); };
    e.wallClockMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    return e;
}

const icu::RegexPattern* compile(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    auto* compiled = icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status);
    if (U_FAILURE(status)) std::abort();
    return compiled;
}

std::string cutAtCodePoint(std::string text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

void relayAppend(State& s, std::string line) {
    std::lock_guard lock(s.relayLock);
    if (!s.relayEnabled) return;
    s.relayBytes += line.size();
    s.relayLines.push_back(std::move(line));
    while (s.relayLines.size() > FileLogger::kRingLines ||
           (s.relayBytes > FileLogger::kRingBytes && s.relayLines.size() > 1)) {
        s.relayBytes -= s.relayLines.front().size();
        s.relayLines.pop_front();
        ++s.relayBase;
    }
}

std::optional<std::filesystem::path> logFilePathLocked(State& s) {
    const auto container = s.environment.container ? s.environment.container() : std::nullopt;
    if (!container) {
        s.environment.systemLog("[FileLogger] Failed to get App Group container");
        return std::nullopt;
    }
    std::error_code ignored;
    std::filesystem::create_directories(*container, ignored);
    return *container / kLogFileName;
}

void writeLocked(State& s, std::string_view level, std::string_view message);

void initializeLocked(State& s) {
    const auto path = logFilePathLocked(s);
    if (!path) {
        s.environment.systemLog("[FileLogger] Failed to get log file path");
        return;
    }
    if (const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) {
        s.environment.systemLog(std::string("[FileLogger] Error checking log file size: ") + std::strerror(errno));
    } else if (static_cast<std::uintmax_t>(st.st_size) > FileLogger::kEmptyAtStartAbove) {
        // Replaced by an empty file under a temporary name, so a reader never sees half.
        const std::string temporary = path->string() + ".new";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::fsync(fd) != 0 || ::rename(temporary.c_str(), path->c_str()) != 0)
            s.environment.systemLog(std::string("[FileLogger] Error checking log file size: ") + std::strerror(errno));
        else
            st.st_size = 0;
        if (fd >= 0) ::close(fd);
    }
    s.fileSize = static_cast<std::uintmax_t>(st.st_size);
    s.logFile = path;
    s.isInitialized = true;
    if (const auto& v = s.environment.bundleVersion) writeLocked(s, "I", "App version: " + v->first + " (" + v->second + ")");
}

void appendToFile(State& s, const std::string& line) {
    const int fd = ::open(s.logFile->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;  // removed since: this line is only in the system log and the ring
    std::string out = line + "\n";
    const char* data = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        const auto n = ::write(fd, data, left);
        if (n <= 0) break;
        data += n;
        left -= static_cast<std::size_t>(n);
        s.fileSize += static_cast<std::uintmax_t>(n);
    }
    ::close(fd);
    if (s.fileSize > FileLogger::kFileCap && LogFileTrimmer::trim(*s.logFile, FileLogger::kFileCap, FileLogger::kFileKeep)) {
        struct stat st {};
        s.fileSize = ::stat(s.logFile->c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    }
}

void writeLocked(State& s, std::string_view level, std::string_view message) {
    const std::string cleaned = cutAtCodePoint(FileLogger::clean(message), FileLogger::kMessageBytes);
    const std::string time = FileLogger::formatTime(s.environment.wallClockMs());
    s.environment.systemLog("[Kestrune] [" + std::string(level) + "] " + cleaned);
    const std::string line = "[" + time + "] [" + std::string(level) + "] " + cleaned;
    relayAppend(s, line);
    appendToFile(s, line);
}

}  // namespace

void FileLogger::configure(Environment environment) {
    auto& s = state();
    std::lock_guard lock(s.logMutex);
    auto d = defaults();
    if (!environment.container) environment.container = d.container;
    if (!environment.systemLog) environment.systemLog = d.systemLog;
    if (!environment.wallClockMs) environment.wallClockMs = d.wallClockMs;
    s.environment = std::move(environment);
    s.isInitialized = false;
    s.logFile.reset();
}

void FileLogger::reset() {
    auto& s = state();
    {
        std::lock_guard lock(s.logMutex);
        s.environment = defaults();
        s.isInitialized = false;
        s.logFile.reset();
    }
    std::lock_guard lock(s.relayLock);
    s.relayEnabled = false;
    s.relayLines.clear();
    s.relayBytes = 0;
    s.relayBase = 0;
}

void FileLogger::log(std::string_view level, std::string_view message) {
    auto& s = state();
    std::lock_guard lock(s.logMutex);
    if (!s.environment.systemLog) s.environment = defaults();
    if (!s.isInitialized) initializeLocked(s);
    if (!s.logFile) {
        s.environment.systemLog("[Kestrune] [" + std::string(level) + "] " + std::string(message));
        return;
    }
    writeLocked(s, level, message);
}

FileLogger::RelayBatch FileLogger::relaySince(std::int64_t next) {
    auto& s = state();
    std::lock_guard lock(s.relayLock);
    const auto count = static_cast<std::int64_t>(s.relayLines.size());
    const std::int64_t end = s.relayBase + count;
    RelayBatch batch{end, {}};
    if (next > end || next < s.relayBase)
        batch.lines.assign(s.relayLines.begin(), s.relayLines.end());
    else if (next < end)
        batch.lines.assign(s.relayLines.begin() + (next - s.relayBase), s.relayLines.end());
    return batch;
}

void FileLogger::enableRelay() {
    auto& s = state();
    std::lock_guard lock(s.relayLock);
    s.relayEnabled = true;
}

std::string FileLogger::clean(std::string_view message) {
    static const icu::RegexPattern* colourAndTags =
        compile("\\x1B\\[[0-9;]*[a-zA-Z]|\\[\\d+m|\\[\\d{4}\\]|\\[38;5;\\d+m|\\[.*?\\]");
    static const icu::RegexPattern* whiteSpace = compile("\\s+");
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(message.data(), static_cast<int32_t>(message.size())));
    {
        std::unique_ptr<icu::RegexMatcher> m(colourAndTags->matcher(text, status));
        if (U_SUCCESS(status)) text = m->replaceAll(icu::UnicodeString(), status);
    }
    {
        std::unique_ptr<icu::RegexMatcher> m(whiteSpace->matcher(text, status));
        if (U_SUCCESS(status)) text = m->replaceAll(icu::UnicodeString(u' '), status);
    }
    int32_t begin = 0, end = text.length();
    while (begin < end && u_isUWhiteSpace(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
    while (end > begin && u_isUWhiteSpace(text.char32At(text.moveIndex32(end, -1)))) end = text.moveIndex32(end, -1);
    std::string out;
    text.tempSubStringBetween(begin, end).toUTF8String(out);
    return out;
}

std::string FileLogger::trimmed(std::string_view text) {
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t begin = 0, end = u.length();
    while (begin < end && u_isUWhiteSpace(u.char32At(begin))) begin = u.moveIndex32(begin, 1);
    while (end > begin && u_isUWhiteSpace(u.char32At(u.moveIndex32(end, -1)))) end = u.moveIndex32(end, -1);
    std::string out;
    u.tempSubStringBetween(begin, end).toUTF8String(out);
    return out;
}

std::string FileLogger::validUtf8(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUTF8String(out);
    return out;
}

std::string FileLogger::formatTime(std::int64_t epochMs) {
    const std::time_t seconds = static_cast<std::time_t>(epochMs / 1000 - (epochMs % 1000 < 0 ? 1 : 0));
    const int ms = static_cast<int>(((epochMs % 1000) + 1000) % 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, ms);
    return buffer;
}

std::optional<std::filesystem::path> FileLogger::logFilePath() {
    auto& s = state();
    std::lock_guard lock(s.logMutex);
    if (!s.environment.systemLog) s.environment = defaults();
    return logFilePathLocked(s);
}

}  // namespace nimbara
