#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nimbara::kestrune {

// Which calls fail and with what text: "Function[:count][=text]" entries joined by ";".
class FailureScript {
public:
    struct Failure {
        std::optional<std::string> text;  // none: the call fails without a text
    };

    // Throws std::invalid_argument on a malformed script.
    static FailureScript parse(std::string_view script);

    // The failure of this call of `function`, consuming one count; none: it succeeds.
    std::optional<Failure> next(const std::string& function);

private:
    struct Entry {
        int remaining = -1;  // -1: every call
        std::optional<std::string> text;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace nimbara::kestrune
