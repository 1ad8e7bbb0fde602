// The stand-in engine's reading of a configuration into tunnel options: every input
// ends in options, none, or an error line; never an exception, and options always
// parse back as an object.
#include "platform/kestrune/tunnel_options_deriver.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto result = nimbara::kestrune::TunnelOptionsDeriver::derive(input);
    if (const auto* options = std::get_if<std::optional<std::string>>(&result); options && *options)
        if (!nlohmann::json::parse(**options).is_object()) std::abort();
    return 0;
}
