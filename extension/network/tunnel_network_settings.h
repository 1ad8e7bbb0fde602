/*
 * Describes one tunnel configuration as plain values that can be copied, compared and written as
 * JSON. An absent optional group differs from a present group with empty lists, both in comparison
 * and in the JSON. Nothing here validates the values, so whoever fills the structure must keep
 * addresses, masks and prefixes consistent.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nimbara {

// The network settings of the tunnel interface, built fresh for every start attempt
// and handed to the system (and to the backend that applies them).
struct TunnelNetworkSettings {
    struct IPv4Route {
        std::string destinationAddress;
        std::string destinationSubnetMask;
        bool operator==(const IPv4Route&) const = default;
    };
    // subnetMasks[i] belongs to addresses[i], so the two lists must grow together and stay equally
    // long.
    struct IPv4Settings {
        std::vector<std::string> addresses;
        std::vector<std::string> subnetMasks;
        std::vector<IPv4Route> includedRoutes;
        std::vector<IPv4Route> excludedRoutes;
        bool operator==(const IPv4Settings&) const = default;
    };
    struct IPv6Route {
        std::string destinationAddress;
        std::int64_t destinationNetworkPrefixLength = 0;
        bool operator==(const IPv6Route&) const = default;
    };
    // Same pairing as in IPv4Settings, with networkPrefixLengths[i] belonging to addresses[i].
    struct IPv6Settings {
        std::vector<std::string> addresses;
        std::vector<std::int64_t> networkPrefixLengths;
        std::vector<IPv6Route> includedRoutes;
        std::vector<IPv6Route> excludedRoutes;
        bool operator==(const IPv6Settings&) const = default;
    };
    struct DnsSettings {
        std::vector<std::string> servers;
        std::vector<std::string> matchDomains;
        bool matchDomainsNoSearch = false;
        bool operator==(const DnsSettings&) const = default;
    };
    struct ProxyServer {
        std::string address;
        std::int64_t port = 0;
        bool operator==(const ProxyServer&) const = default;
    };
    // Each flag is independent of its server: a true flag does not promise that the optional holds
    // one, so check before use.
    struct ProxySettings {
        bool httpEnabled = false;
        std::optional<ProxyServer> httpServer;
        bool httpsEnabled = false;
        std::optional<ProxyServer> httpsServer;
        bool operator==(const ProxySettings&) const = default;
    };

    std::string tunnelRemoteAddress;
    std::int64_t mtu = 0;
    std::optional<IPv4Settings> ipv4Settings;
    std::optional<IPv6Settings> ipv6Settings;
    std::optional<DnsSettings> dnsSettings;
    std::optional<ProxySettings> proxySettings;
    // List order counts: the same routes in another order compare unequal.
    bool operator==(const TunnelNetworkSettings&) const = default;

    // A mask of zero compares no address bits, so every IPv4 destination matches. Prefix length 0
    // does the same for IPv6 below.
    static IPv4Route defaultIPv4Route() { return {"0.0.0.0", "0.0.0.0"}; }
    static IPv6Route defaultIPv6Route() { return {"::", 0}; }

    // The form that travels to the system stand-in and into the recording backend's file.
    nlohmann::ordered_json toJson() const;
};

}  // namespace nimbara
