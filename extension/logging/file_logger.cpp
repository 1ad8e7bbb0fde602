#include "extension/logging/file_logger.h"

#include "extension/logging/log_file_trimmer.h"
#include "extension/logging/log_line_cleaner.h"
#include "platform/atomicfile/atomic_file.h"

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

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace nimbara {

namespace {

constexpr const char* kLogFileName = "debug.log";
constexpr const char* kEmptyingSuffix = ".new";

struct State {
    // Guards the environment and the one preparation of the file; held only while preparing.
    std::mutex prepareMutex;
    std::shared_ptr<const FileLogger::Environment> environment;
    bool isInitialized = false;
    std::optional<std::filesystem::path> logFile;

    // Ring and file take lines in one order, each a single append (and now and then a
    // trim of the file); the cleaning of a line happens before, outside every lock.
    std::mutex fileMutex;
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

// At most `max` bytes, without splitting a UTF-8 sequence (bytes that belong to none
// are cut where they stand).
std::string_view cutAtCodePoint(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t end = max;
    while (end > 0 && max - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = max;
    return text.substr(0, end);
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

std::shared_ptr<const FileLogger::Environment> environmentLocked(State& s) {
    if (!s.environment) s.environment = std::make_shared<const FileLogger::Environment>(defaults());
    return s.environment;
}

std::optional<std::filesystem::path> findLogFile(const FileLogger::Environment& env) {
    const auto container = env.container ? env.container() : std::nullopt;
    if (!container) {
        env.systemLog("[FileLogger] Failed to get App Group container");
        return std::nullopt;
    }
    std::error_code ignored;
    std::filesystem::create_directories(*container, ignored);
    return *container / kLogFileName;
}

void appendToFile(State& s, const std::filesystem::path& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;  // removed since: this line is only in the system log and the ring
    // Whole lines or nothing: a write cut short (a full disk) is taken back, so the file
    // never ends in a fragment that the next line would run on from.
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const auto n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (left == 0)
        s.fileSize += text.size();
    else if (left < text.size() && sized)
        (void)::ftruncate(fd, before.st_size);  // on failure the fragment stays; nothing better is left to do
    ::close(fd);
    if (s.fileSize > FileLogger::kFileCap && LogFileTrimmer::trim(file, FileLogger::kFileCap, FileLogger::kFileKeep)) {
        struct stat st {};
        s.fileSize = ::stat(file.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    }
}

// One line: cut first, so that no message costs more than the limit, then cleaned and
// stamped without any lock held; only the append to the ring and the file is serialised.
void writeLine(State& s, const FileLogger::Environment& env, const std::filesystem::path& file, std::string_view level,
               std::string_view message, bool echo = true) {
    std::string cleaned = LogLineCleaner::clean(cutAtCodePoint(message, FileLogger::kMessageBytes));
    cleaned.resize(cutAtCodePoint(cleaned, FileLogger::kMessageBytes).size());  // U+FFFD for a stray byte is longer
    const std::string time = FileLogger::formatTime(env.wallClockMs());
    if (echo) env.systemLog("[Kestrune] [" + std::string(level) + "] " + cleaned);
    std::string line = "[" + time + "] [" + std::string(level) + "] " + cleaned + "\n";
    std::lock_guard lock(s.fileMutex);
    appendToFile(s, file, line);
    line.pop_back();
    relayAppend(s, std::move(line));
}

void initializeLocked(State& s, const FileLogger::Environment& env) {
    const auto path = findLogFile(env);
    if (!path) {
        env.systemLog("[FileLogger] Failed to get log file path");
        return;
    }
    // Left by an emptying or a trim that did not finish (a kill, a full disk).
    AtomicFile::removeStaleTemporary(*path, kEmptyingSuffix);
    AtomicFile::removeStaleTemporary(*path, LogFileTrimmer::kTemporarySuffix);
    if (const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) {
        env.systemLog(std::string("[FileLogger] Error checking log file size: ") + std::strerror(errno));
    } else if (static_cast<std::uintmax_t>(st.st_size) > FileLogger::kEmptyAtStartAbove) {
        // Replaced whole by an empty file, so a reader never sees half.
        if (const auto error = AtomicFile::write(*path, {}, {0600, kEmptyingSuffix}))
            env.systemLog("[FileLogger] Error checking log file size: " + *error);
        else
            st.st_size = 0;
    }
    {
        std::lock_guard lock(s.fileMutex);
        s.fileSize = static_cast<std::uintmax_t>(st.st_size);
    }
    s.logFile = path;
    s.isInitialized = true;
    if (const auto& v = env.bundleVersion) writeLine(s, env, *path, "I", "App version: " + v->first + " (" + v->second + ")");
}

}  // namespace

void FileLogger::configure(Environment environment) {
    auto& s = state();
    std::lock_guard lock(s.prepareMutex);
    auto d = defaults();
    if (!environment.container) environment.container = d.container;
    if (!environment.systemLog) environment.systemLog = d.systemLog;
    if (!environment.wallClockMs) environment.wallClockMs = d.wallClockMs;
    s.environment = std::make_shared<const Environment>(std::move(environment));
    s.isInitialized = false;
    s.logFile.reset();
}

void FileLogger::reset() {
    auto& s = state();
    {
        std::lock_guard lock(s.prepareMutex);
        s.environment = std::make_shared<const Environment>(defaults());
        s.isInitialized = false;
        s.logFile.reset();
    }
    std::lock_guard lock(s.relayLock);
    s.relayEnabled = false;
    s.relayLines.clear();
    s.relayBytes = 0;
    s.relayBase = 0;
}

namespace {
void logLine(std::string_view level, std::string_view message, bool echo) {
    auto& s = state();
    std::shared_ptr<const FileLogger::Environment> env;
    std::optional<std::filesystem::path> file;
    {
        std::lock_guard lock(s.prepareMutex);
        env = environmentLocked(s);
        if (!s.isInitialized) initializeLocked(s, *env);
        file = s.logFile;
    }
    if (!file) {
        if (echo) env->systemLog("[Kestrune] [" + std::string(level) + "] " + std::string(message));
        return;
    }
    writeLine(s, *env, *file, level, message, echo);
}
}  // namespace

void FileLogger::log(std::string_view level, std::string_view message) { logLine(level, message, true); }

void FileLogger::logPrivate(std::string_view level, std::string_view message) { logLine(level, message, false); }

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

std::string FileLogger::clean(std::string_view message) { return LogLineCleaner::clean(message); }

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
    std::shared_ptr<const Environment> env;
    {
        std::lock_guard lock(s.prepareMutex);
        env = environmentLocked(s);
    }
    return findLogFile(*env);
}

}  // namespace nimbara
