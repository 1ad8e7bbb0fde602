#pragma once

#include "extension/logging/file_logger.h"
#include "extension/support/test_dir.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nimbara::test {

// Points FileLogger at a fresh container under the test's temporary directory, with
// a fixed clock, and keeps the system-log lines; resets the logger at the end.
class LogCapture {
public:
    explicit LogCapture(std::string name, bool withContainer = true) {
        dir = testDir("log-" + name);
        std::filesystem::remove_all(dir);
        FileLogger::reset();
        FileLogger::Environment env;
        if (withContainer) {
            const auto d = dir;
            env.container = [d] { return std::optional<std::filesystem::path>(d); };
        }
        env.systemLog = [this](std::string_view line) {
            std::lock_guard lock(mutex);
            systemLines.emplace_back(line);
        };
        env.wallClockMs = [] { return std::int64_t{1'700'000'000'042}; };  // 22:13:20.042 UTC
        FileLogger::configure(std::move(env));
    }
    ~LogCapture() { FileLogger::reset(); }

    std::filesystem::path logFile() const { return dir / "debug.log"; }

    std::vector<std::string> fileLines() const {
        std::vector<std::string> lines;
        std::ifstream in(logFile());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Messages of the file's lines, without the time and level.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& l : fileLines()) out.push_back(l.size() >= 19 ? l.substr(19) : l);
        return out;
    }
    std::vector<std::string> system() {
        std::lock_guard lock(mutex);
        return systemLines;
    }

    std::filesystem::path dir;
    std::mutex mutex;
    std::vector<std::string> systemLines;
};

}  // namespace nimbara::test
