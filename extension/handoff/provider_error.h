#pragma once

#include <stdexcept>
#include <string>

namespace nimbara {

// Every failure Hollowgate reports: domain "com.torvane.nimbara", code -1, the
// failure text as its description.
class ProviderError : public std::runtime_error {
public:
    static constexpr const char* kDomain = "com.torvane.nimbara";
    explicit ProviderError(const std::string& description, int code = -1) : std::runtime_error(description), code_(code) {}
    const char* domain() const { return kDomain; }
    int code() const { return code_; }
    std::string description() const { return what(); }

private:
    int code_;
};

}  // namespace nimbara
