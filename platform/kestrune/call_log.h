#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace nimbara::kestrune {

// The newest calls the engine received, one line each, in order: a tunnel that runs
// for weeks makes a call at every pause, wake and change of the default interface.
// When the environment names a file (KESTRUNE_STANDIN_CALL_LOG) each line is
// appended there too, so a test can follow an engine inside another process.
class CallLog {
public:
    static constexpr std::size_t kKeptLines = 1000;

    CallLog();
    void add(std::string line);
    std::string joined() const;
    void clear();

    // A configuration as it may appear in a log: a hash and a length, never the text.
    static std::string describeConfig(std::string_view config);

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::string file_;
};

}  // namespace nimbara::kestrune
