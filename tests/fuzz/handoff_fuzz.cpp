// The handoff reader with start options and a provider's protocol configuration as
// they arrive from the system stand-in: two JSON texts, split at the first NUL byte.
// Each must end in a handoff, no handoff, or the handoff error.
#include "extension/handoff/provider_error.h"
#include "extension/handoff/system_extension_handoff.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Json = nlohmann::ordered_json;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const auto first = input.substr(0, split);
    const auto second = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    const Json options = Json::parse(first.begin(), first.end(), nullptr, false);
    const Json protocol = Json::parse(second.begin(), second.end(), nullptr, false);
    // References, not copies: copying recurses once per level of nesting.
    const Json none;
    const Json& givenOptions = options.is_discarded() ? none : options;
    const Json& givenProtocol = protocol.is_discarded() ? none : protocol;
    try {
        const auto handoff = nimbara::SystemExtensionHandoff::resolve(givenOptions, givenProtocol);
        if (handoff && handoff->config.empty()) std::abort();  // a handoff always carries text
    } catch (const nimbara::ProviderError& e) {
        if (e.code() != -1) std::abort();
    }
    return 0;
}
