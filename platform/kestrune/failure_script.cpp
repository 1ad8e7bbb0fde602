#include "platform/kestrune/failure_script.h"

#include <charconv>
#include <set>
#include <stdexcept>

namespace nimbara::kestrune {

namespace {
const std::set<std::string, std::less<>> kFunctions = {
    "Setup", "RedirectStderr", "GetTunnelOptions", "NewService", "ServiceStart", "ServiceClose", "ServiceNeedWIFIState"};
}

FailureScript FailureScript::parse(std::string_view script) {
    FailureScript result;
    while (!script.empty()) {
        const auto end = script.find(';');
        std::string_view entry = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
        if (entry.empty()) continue;
        Entry e;
        if (const auto eq = entry.find('='); eq != std::string_view::npos) {
            const auto text = entry.substr(eq + 1);
            if (text != "-") e.text = std::string(text);
            entry = entry.substr(0, eq);
        } else {
            e.text = std::string(entry.substr(0, entry.find(':'))) + " failed (scripted)";
        }
        if (const auto colon = entry.find(':'); colon != std::string_view::npos) {
            const auto count = entry.substr(colon + 1);
            int n = 0;
            const auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
            if (ec != std::errc{} || ptr != count.data() + count.size() || n < 1)
                throw std::invalid_argument("bad count in failure script: " + std::string(count));
            e.remaining = n;
            entry = entry.substr(0, colon);
        }
        if (!kFunctions.count(entry)) throw std::invalid_argument("unknown function in failure script: " + std::string(entry));
        result.entries_[std::string(entry)] = std::move(e);
    }
    return result;
}

std::optional<FailureScript::Failure> FailureScript::next(const std::string& function) {
    const auto it = entries_.find(function);
    if (it == entries_.end() || it->second.remaining == 0) return std::nullopt;
    if (it->second.remaining > 0) --it->second.remaining;
    return Failure{it->second.text};
}

}  // namespace nimbara::kestrune
