/*
 * Turns an engine configuration into the smaller JSON object of tunnel options. The text is
 * parsed, the first tun inbound is looked up, and its fields are copied one by one into a new
 * object that is returned as text. Optional fields of an unexpected type are left out rather than
 * reported, so errors come only from the document as a whole.
 */
#include "platform/kestrune/tunnel_options_deriver.h"

#include <nlohmann/json.hpp>

namespace nimbara::kestrune {

namespace {
using Json = nlohmann::ordered_json;

void splitByFamily(const Json& list, Json& v4, Json& v6) {
    if (!list.is_array()) return;
    for (const auto& entry : list) {
        if (!entry.is_string()) continue;
        const auto text = entry.get<std::string>();
        (text.find(':') != std::string::npos ? v6 : v4).push_back(text);
    }
}
}  // namespace

std::variant<std::optional<std::string>, TunnelOptionsDeriver::Error> TunnelOptionsDeriver::derive(std::string_view config) {
    if (config.empty()) return Error{"decode config: empty configuration"};
    Json doc;
    try {
        doc = Json::parse(config.begin(), config.end());
    } catch (const Json::parse_error& e) {
        // Only the byte position is passed on, because the parser's own message can quote the
        // input.
        return Error{"decode config: invalid JSON at byte " + std::to_string(e.byte)};
    } catch (const Json::exception&) {
        // A number past double's range is out_of_range, not a parse_error.
        return Error{"decode config: invalid JSON"};
    }
    if (!doc.is_object()) return Error{"decode config: configuration is not an object"};

    const Json* tun = nullptr;
    if (const auto it = doc.find("inbounds"); it != doc.end() && it->is_array())
        for (const auto& inbound : *it)
            if (inbound.is_object() && inbound.value("type", Json()) == "tun") {
                tun = &inbound;
                break;
            }
    if (!tun) return std::optional<std::string>{};

    Json options = Json::object();
    if (const auto mtu = tun->find("mtu"); mtu != tun->end() && mtu->is_number_integer()) options["mtu"] = *mtu;
    // Comparing as JSON makes a value of another type, such as 1 or "true", count as false instead
    // of throwing.
    const bool autoRoute = tun->value("auto_route", Json(false)) == true;
    options["autoRoute"] = autoRoute;

    Json v4 = Json::array(), v6 = Json::array(), r4 = Json::array(), r6 = Json::array();
    if (const auto a = tun->find("address"); a != tun->end()) splitByFamily(*a, v4, v6);
    if (const auto a = tun->find("route_address"); a != tun->end()) splitByFamily(*a, r4, r6);
    if (!v4.empty()) options["inet4Address"] = v4;
    if (!v6.empty()) options["inet6Address"] = v6;
    if (!r4.empty()) options["inet4RouteAddress"] = r4;
    if (!r6.empty()) options["inet6RouteAddress"] = r6;
    // The engine answers DNS on the tunnel's own first IPv4 address.
    if (autoRoute && !v4.empty()) {
        const auto first = v4.front().get<std::string>();
        options["dnsServerAddress"] = first.substr(0, first.find('/'));
    }
    if (const auto platform = tun->find("platform"); platform != tun->end() && platform->is_object())
        if (const auto proxy = platform->find("http_proxy"); proxy != platform->end() && proxy->is_object()) {
            options["httpProxyEnabled"] = proxy->value("enabled", Json(false)) == true;
            if (const auto s = proxy->find("server"); s != proxy->end() && s->is_string()) options["httpProxyServer"] = *s;
            if (const auto p = proxy->find("server_port"); p != proxy->end() && p->is_number_integer())
                options["httpProxyServerPort"] = *p;
        }
    return std::optional<std::string>{options.dump()};
}

}  // namespace nimbara::kestrune
