#pragma once

#include <cstdint>
#include <filesystem>

namespace nimbara {

// Keeps a log file within a size: above `cap` it is replaced (temporary file,
// flushed, renamed over) by its newest `keep` bytes, starting at a line start.
class LogFileTrimmer {
public:
    // True when the file was trimmed. A missing file is left alone.
    static bool trim(const std::filesystem::path& file, std::uintmax_t cap, std::uintmax_t keep);
};

}  // namespace nimbara
