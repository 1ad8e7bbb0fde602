/*
 * Compares the start of the line by exact case, so "DEBUGGING" counts and "debug" does not; a
 * colour sequence without a closing 'm' loses just its two opening characters.
 */
#include "extension/platform_interface/engine_log_filter.h"

namespace nimbara {

bool EngineLogFilter::isVerbose(std::string_view line) {
    if (line.size() >= 2 && line[0] == '\x1b' && line[1] == '[') {
        line.remove_prefix(2);
        if (const auto m = line.find('m'); m != std::string_view::npos) line.remove_prefix(m + 1);
    }
    return line.rfind("DEBUG", 0) == 0 || line.rfind("TRACE", 0) == 0;
}

}  // namespace nimbara
