#pragma once

#include "extension/network/tunnel_network_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nimbara {

// Turns the engine's tunnel options (JSON text) into tunnel network settings. Wrongly
// typed values count as absent and unusable address entries are skipped; only text
// that is not an options object fails.
class TunnelOptionsReader {
public:
    struct Result {
        std::optional<TunnelNetworkSettings> settings;
        std::string failure;  // the log line when there are no settings
    };
    struct AddressEntry {
        std::string address;
        std::int64_t prefix = 0;
        bool operator==(const AddressEntry&) const = default;
    };

    static Result read(std::string_view json);
    static TunnelNetworkSettings build(const nlohmann::json& options);
    static std::optional<TunnelNetworkSettings::IPv4Settings> buildIPv4Settings(const nlohmann::json& options);
    static std::optional<TunnelNetworkSettings::IPv6Settings> buildIPv6Settings(const nlohmann::json& options);

    // Dotted mask of a prefix length; lengths below 0 give 0.0.0.0, above 32 255.255.255.255.
    static std::string ipv4Mask(std::int64_t prefix);
    // "address/prefix", empty pieces dropped; none unless exactly two pieces remain and
    // the second is a decimal integer (optional sign) within 64 bits.
    static std::optional<AddressEntry> parseAddressEntry(std::string_view entry);
    // "setUpTunnel: applying network settings (mtu=..., v4=..., v6=..., dns=[...])".
    static std::string describeApplying(const TunnelNetworkSettings& settings);

    static bool isValidUtf8(std::string_view text);
};

}  // namespace nimbara
