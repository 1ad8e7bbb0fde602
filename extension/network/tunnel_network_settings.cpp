/*
 * Writes the settings as an ordered JSON object, so keys come out in the order they are assigned
 * here. Each top-level key is present whatever the settings hold: an optional group that is absent
 * becomes null instead of being left out. Lists keep their stored order, and no value is checked
 * or changed on the way.
 */
#include "extension/network/tunnel_network_settings.h"

namespace nimbara {

namespace {
using Json = nlohmann::ordered_json;

// An absent server gives null, which a reader can tell from a present one with an empty address
// and port 0.
Json proxyServer(const std::optional<TunnelNetworkSettings::ProxyServer>& s) {
    if (!s) return nullptr;
    return Json{{"address", s->address}, {"port", s->port}};
}
}  // namespace

nlohmann::ordered_json TunnelNetworkSettings::toJson() const {
    Json j;
    j["tunnelRemoteAddress"] = tunnelRemoteAddress;
    j["mtu"] = mtu;
    if (ipv4Settings) {
        // The explicit arrays matter: a default-constructed Json is null, so a family without
        // excluded routes would otherwise show null instead of [].
        Json routes4 = Json::array(), excluded4 = Json::array();
        for (const auto& r : ipv4Settings->includedRoutes)
            routes4.push_back({{"destinationAddress", r.destinationAddress}, {"destinationSubnetMask", r.destinationSubnetMask}});
        for (const auto& r : ipv4Settings->excludedRoutes)
            excluded4.push_back({{"destinationAddress", r.destinationAddress}, {"destinationSubnetMask", r.destinationSubnetMask}});
        // Addresses and masks go out as two parallel lists, so a reader must pair them by
        // position.
        j["ipv4Settings"] = {{"addresses", ipv4Settings->addresses},
                             {"subnetMasks", ipv4Settings->subnetMasks},
                             {"includedRoutes", routes4},
                             {"excludedRoutes", excluded4}};
    } else {
        j["ipv4Settings"] = nullptr;
    }
    if (ipv6Settings) {
        Json routes6 = Json::array(), excluded6 = Json::array();
        for (const auto& r : ipv6Settings->includedRoutes)
            routes6.push_back({{"destinationAddress", r.destinationAddress},
                               {"destinationNetworkPrefixLength", r.destinationNetworkPrefixLength}});
        for (const auto& r : ipv6Settings->excludedRoutes)
            excluded6.push_back({{"destinationAddress", r.destinationAddress},
                                 {"destinationNetworkPrefixLength", r.destinationNetworkPrefixLength}});
        // Prefix lengths stay numbers here, while the IPv4 group carries its masks as dotted text.
        j["ipv6Settings"] = {{"addresses", ipv6Settings->addresses},
                             {"networkPrefixLengths", ipv6Settings->networkPrefixLengths},
                             {"includedRoutes", routes6},
                             {"excludedRoutes", excluded6}};
    } else {
        j["ipv6Settings"] = nullptr;
    }
    if (dnsSettings)
        j["dnsSettings"] = {{"servers", dnsSettings->servers},
                            {"matchDomains", dnsSettings->matchDomains},
                            {"matchDomainsNoSearch", dnsSettings->matchDomainsNoSearch}};
    else
        j["dnsSettings"] = nullptr;
    if (proxySettings)
        j["proxySettings"] = {{"httpEnabled", proxySettings->httpEnabled},
                              {"httpServer", proxyServer(proxySettings->httpServer)},
                              {"httpsEnabled", proxySettings->httpsEnabled},
                              {"httpsServer", proxyServer(proxySettings->httpsServer)}};
    else
        j["proxySettings"] = nullptr;
    return j;
}

}  // namespace nimbara
