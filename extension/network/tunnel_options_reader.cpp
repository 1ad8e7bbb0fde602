/*
 * Checks the text in stages, first encoding, then syntax, then the root type, and passes just an
 * object on to build(). After that, bad values no longer cause a failure: small lookup helpers
 * turn a missing or wrongly typed value into an absent one, and the caller picks the default. Both
 * address families share one entry parser and one range check, so their builders see prefixes
 * already within range. No state is kept between calls.
 */
#include "extension/network/tunnel_options_reader.h"

#include <charconv>
#include <vector>

namespace nimbara {

namespace {
using Json = nlohmann::json;

// The pointer leads into `options`, so it must not outlive that object or a change to it.
const Json* field(const Json& options, const char* key) {
    const auto it = options.find(key);
    return it == options.end() ? nullptr : &*it;
}

// The number 1 or the text "true" does not count, just a JSON true.
bool isTrue(const Json& options, const char* key) {
    const auto* v = field(options, key);
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::string> text(const Json& options, const char* key) {
    const auto* v = field(options, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// A number with a fraction part, even 1500.0, is a float to the parser and counts as absent.
std::optional<std::int64_t> integer(const Json& options, const char* key) {
    const auto* v = field(options, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    // The parser stores non-negative integers as unsigned. Without this check a value above
    // INT64_MAX would turn negative in the conversion: 18446744073709551615 would read as -1.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return v->get<std::int64_t>();
}

// The usable entries of a list of texts; a list with anything but texts counts as absent.
// An entry whose prefix is outside 0 to `maxPrefix` is skipped: held at the nearest end,
// a route 10.2.0.0/-1 would become a default route through the tunnel.
std::vector<TunnelOptionsReader::AddressEntry> entries(const Json& options, const char* key, std::int64_t maxPrefix) {
    std::vector<TunnelOptionsReader::AddressEntry> out;
    const auto* list = field(options, key);
    if (!list || !list->is_array()) return out;
    // Types are checked over the whole list before an entry is parsed, so one wrong type discards
    // the good entries too: ["a/24", 5] gives nothing, while ["a/24", "b"] still gives the first.
    for (const auto& e : *list)
        if (!e.is_string()) return {};
    for (const auto& e : *list)
        if (auto parsed = TunnelOptionsReader::parseAddressEntry(e.get_ref<const std::string&>());
            parsed && parsed->prefix >= 0 && parsed->prefix <= maxPrefix)
            out.push_back(*parsed);
    return out;
}
}  // namespace

std::string TunnelOptionsReader::ipv4Mask(std::int64_t prefix) {
    const std::int64_t bits = prefix < 0 ? 0 : prefix > 32 ? 32 : prefix;
    // The shift runs in 64 bits and the cast drops what lies above bit 31. Prefix 20 shifts by 12
    // and leaves 0xFFFFF000, printed as 255.255.240.0.
    const std::uint32_t mask = bits == 0 ? 0u : static_cast<std::uint32_t>(0xFFFFFFFFull << (32 - bits));
    return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." + std::to_string((mask >> 8) & 0xFF) +
           "." + std::to_string(mask & 0xFF);
}

std::optional<TunnelOptionsReader::AddressEntry> TunnelOptionsReader::parseAddressEntry(std::string_view entry) {
    std::vector<std::string_view> pieces;
    // Takes one piece per round. The last round finds no slash, and substr with npos then takes
    // the rest. "/a//24" gives "a" and "24", because empty pieces are not kept.
    while (true) {
        const auto slash = entry.find('/');
        const auto piece = entry.substr(0, slash);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string_view::npos) break;
        entry.remove_prefix(slash + 1);
    }
    if (pieces.size() != 2) return std::nullopt;
    std::string_view number = pieces[1];
    // Empty pieces were dropped above, so front() has a character to read.
    const bool negative = number.front() == '-';
    if (negative || number.front() == '+') number.remove_prefix(1);
    if (number.empty()) return std::nullopt;
    // With the one sign removed, just digits may remain, so "+-5" and "24x" end here.
    for (const char c : number)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), magnitude);
    // A digit string too large for 64 bits comes back as an error from from_chars, not as a
    // wrapped number.
    if (ec != std::errc{} || ptr != number.data() + number.size()) return std::nullopt;
    // The negative side reaches one further: 9223372036854775808 is accepted with a minus and
    // refused without one.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(INT64_MAX);
    if (magnitude > limit) return std::nullopt;
    // Subtracting in unsigned arithmetic wraps instead of overflowing, so a magnitude of 2^63
    // becomes INT64_MIN.
    const std::int64_t prefix = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return AddressEntry{std::string(pieces[0]), prefix};
}

std::optional<TunnelNetworkSettings::IPv4Settings> TunnelOptionsReader::buildIPv4Settings(const nlohmann::json& options) {
    const auto addresses = entries(options, "inet4Address", 32);
    // Without a usable address the whole family is absent, and its routes are not even read.
    if (addresses.empty()) return std::nullopt;
    TunnelNetworkSettings::IPv4Settings s;
    for (const auto& a : addresses) {
        s.addresses.push_back(a.address);
        s.subnetMasks.push_back(ipv4Mask(a.prefix));
    }
    for (const auto& r : entries(options, "inet4RouteAddress", 32)) s.includedRoutes.push_back({r.address, ipv4Mask(r.prefix)});
    // Applies both when no routes were given and when none of those given was usable.
    if (s.includedRoutes.empty()) s.includedRoutes.push_back(TunnelNetworkSettings::defaultIPv4Route());
    s.excludedRoutes = {{"17.0.0.0", "255.0.0.0"}, {"224.0.0.0", "240.0.0.0"}};
    return s;
}

std::optional<TunnelNetworkSettings::IPv6Settings> TunnelOptionsReader::buildIPv6Settings(const nlohmann::json& options) {
    const auto addresses = entries(options, "inet6Address", 128);
    if (addresses.empty()) return std::nullopt;
    TunnelNetworkSettings::IPv6Settings s;
    for (const auto& a : addresses) {
        s.addresses.push_back(a.address);
        s.networkPrefixLengths.push_back(a.prefix);
    }
    for (const auto& r : entries(options, "inet6RouteAddress", 128)) s.includedRoutes.push_back({r.address, r.prefix});
    if (s.includedRoutes.empty()) s.includedRoutes.push_back(TunnelNetworkSettings::defaultIPv6Route());
    // The IPv6 multicast range, again excluded whatever the options say.
    s.excludedRoutes = {{"ff00::", 8}};
    return s;
}

TunnelNetworkSettings TunnelOptionsReader::build(const nlohmann::json& options) {
    TunnelNetworkSettings s;
    s.tunnelRemoteAddress = "127.0.0.1";
    // No tunnel carries a packet with an MTU of zero or below.
    const std::int64_t mtu = integer(options, "mtu").value_or(1500);
    s.mtu = mtu > 0 ? mtu : 1500;
    // Without this flag DNS and both address families stay absent, even if the options list
    // addresses.
    if (isTrue(options, "autoRoute")) {
        if (auto dns = text(options, "dnsServerAddress"); dns && !dns->empty())
            s.dnsSettings = TunnelNetworkSettings::DnsSettings{{*dns}, {""}, true};
        s.ipv4Settings = buildIPv4Settings(options);
        s.ipv6Settings = buildIPv6Settings(options);
    }
    // The proxy does not depend on autoRoute. HTTP and HTTPS get the same server, and a missing
    // address or port becomes an empty text or 0.
    if (isTrue(options, "httpProxyEnabled")) {
        const TunnelNetworkSettings::ProxyServer server{text(options, "httpProxyServer").value_or(""),
                                                        integer(options, "httpProxyServerPort").value_or(0)};
        s.proxySettings = TunnelNetworkSettings::ProxySettings{true, server, true, server};
    }
    return s;
}

TunnelOptionsReader::Result TunnelOptionsReader::read(std::string_view json) {
    // Comes before parsing, so badly encoded text gets this message and not one from the parser.
    if (!isValidUtf8(json)) return {std::nullopt, "setUpTunnel: json string not utf8"};
    Json options;
    try {
        options = Json::parse(json.begin(), json.end());
    } catch (const Json::exception& e) {
        return {std::nullopt, std::string("setUpTunnel: json parse failed: ") + e.what()};
    }
    // A lone number or text is valid JSON and passes the parser, so it is turned away here. An
    // array gets the message for a wrong root below.
    if (!options.is_object() && !options.is_array())
        return {std::nullopt, "setUpTunnel: json parse failed: the text is neither a JSON object nor an array"};
    if (!options.is_object()) return {std::nullopt, "setUpTunnel: json root not object"};
    return {build(options), {}};
}

std::string TunnelOptionsReader::describeApplying(const TunnelNetworkSettings& settings) {
    // Servers "a" and "b" give ["a", "b"], and absent DNS settings give []. The texts are inserted
    // without escaping.
    std::string dns = "[";
    if (settings.dnsSettings)
        for (std::size_t i = 0; i < settings.dnsSettings->servers.size(); ++i)
            dns += (i ? ", \"" : "\"") + settings.dnsSettings->servers[i] + "\"";
    dns += "]";
    return "setUpTunnel: applying network settings (mtu=" + std::to_string(settings.mtu) +
           ", v4=" + (settings.ipv4Settings ? "true" : "false") + ", v6=" + (settings.ipv6Settings ? "true" : "false") +
           ", dns=" + dns + ")";
}

// For each character, n is the number of continuation bytes that must follow and cp gathers the
// code point, starting with the payload bits of the lead byte.
bool TunnelOptionsReader::isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    while (i < text.size()) {
        const unsigned char c = s[i];
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + n. A text that ends after E2 80 is refused here,
        // before the loop would read past its end.
        if (i + n >= text.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses code points written longer than needed, surrogates and values beyond Unicode. C0
        // AF decodes to 0x2F, which fits in one byte, and ED A0 80 decodes to the surrogate
        // 0xD800.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace nimbara
