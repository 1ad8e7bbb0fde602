// The engine's tunnel options text, read into tunnel network settings: every input
// ends in settings or a failure line, and settings always serialise.
#include "extension/network/tunnel_options_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto result = nimbara::TunnelOptionsReader::read(input);
    if (result.settings.has_value() == !result.failure.empty()) std::abort();
    if (result.settings) {
        (void)result.settings->toJson().dump();
        (void)nimbara::TunnelOptionsReader::describeApplying(*result.settings);
    }
    return 0;
}
