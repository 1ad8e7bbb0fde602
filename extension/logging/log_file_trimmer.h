#pragma once

#include <cstdint>
#include <filesystem>

namespace nimbara {

// Keeps a log file within a size: above `cap` it is replaced whole (through the
// atomic-write helper, under the fixed temporary name file + kTemporarySuffix) by
// its newest `keep` bytes, starting at a line start.
class LogFileTrimmer {
public:
    static constexpr const char* kTemporarySuffix = ".trim";

    // True when the file was trimmed. A missing file is left alone.
    static bool trim(const std::filesystem::path& file, std::uintmax_t cap, std::uintmax_t keep);
};

}  // namespace nimbara
