#pragma once

#include <string_view>

namespace nimbara {

// The engine's debug and trace lines, which never reach the log: after at most one
// leading colour sequence the line starts with "DEBUG" or "TRACE".
class EngineLogFilter {
public:
    static bool isVerbose(std::string_view line);
};

}  // namespace nimbara
