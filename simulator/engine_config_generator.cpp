/*
 * Builds a whole engine configuration from a few options, with nothing random: the same options,
 * base URL and seed give the same JSON. One loop makes the nodes and collects their tags, overall
 * and by country; the groups, rules and DNS entries are then written around those tags. Sections
 * refer to each other by tag only, so a renamed tag has to change wherever it is used.
 * `brokenReferences` keeps this layout but plants names that no outbound has, and adds a loop of
 * two selectors, for testing how a reader copes.
 */
#include "simulator/engine_config_generator.h"

#include <algorithm>

namespace nimbara::sim {

namespace {

std::string s(const QString& text) { return text.toStdString(); }

// Has the shape of a version 4 UUID but is computed, so a new seed changes the credentials and the
// same seed repeats them. Seed 1 and node 0 give 00000001-0000-4000-8000-000000001eef, where 1eef
// is 7919. The widths are only minimums; the masks keep each part from growing longer.
QString fakeUuid(qint64 seed, int node) {
    return QStringLiteral("%1-%2-4%3-8%4-%5")
        .arg(seed & 0xffffffff, 8, 16, QLatin1Char('0'))
        .arg(node & 0xffff, 4, 16, QLatin1Char('0'))
        .arg((seed >> 8) & 0xfff, 3, 16, QLatin1Char('0'))
        .arg(node % 0xfff, 3, 16, QLatin1Char('0'))
        .arg((seed * 7919 + node) & 0xffffffffffffLL, 12, 16, QLatin1Char('0'));
}

// Node kinds in turn, so every configuration has each of them.
Json nodeOutbound(int i, const QString& tag, const EngineConfigOptions& o, qint64 seed) {
    // Given endpoints are dealt out in turn: with three of them, node 4 takes index 1. Without
    // them all nodes share `nodeServer` and `nodePort`.
    const bool pointed = !o.nodeEndpoints.empty();
    const auto& endpoint = pointed ? o.nodeEndpoints[static_cast<size_t>(i) % o.nodeEndpoints.size()]
                                   : std::pair<QString, int>();
    // Refers into `endpoint`, which lives to the end of the function.
    const QString& nodeServer = pointed ? endpoint.first : o.nodeServer;
    const int nodePort = pointed ? endpoint.second : o.nodePort;
    Json n = Json::object();
    const QString credential = fakeUuid(seed, i);
    // It takes seven nodes to see each case; with three there are only trojan, vless and vmess.
    switch (i % 7) {
        case 0:  // TLS with a server name and ALPN
            n["type"] = "trojan";
            n["tag"] = s(tag);
            n["server"] = s(nodeServer);
            n["server_port"] = nodePort;
            n["password"] = s(credential);
            // The name comes from the tag, so node JP-01 asks for jp-01.nodes.nimbara.test.
            n["tls"] = {{"enabled", true}, {"server_name", s(tag.toLower() + QStringLiteral(".nodes.nimbara.test"))},
                        {"alpn", {"h2", "http/1.1"}}};
            break;
        case 1:  // reality: a TCP-only probe
            n["type"] = "vless";
            n["tag"] = s(tag);
            n["server"] = s(nodeServer);
            n["server_port"] = nodePort;
            n["uuid"] = s(credential);
            n["tls"] = {{"enabled", true},
                        {"server_name", "www.nimbara.test"},
                        {"reality", {{"enabled", true}, {"public_key", "c2ltdWxhdGVkLXB1YmxpYy1rZXk"}, {"short_id", "0123abcd"}}}};
            break;
        case 2:  // TLS without a server name, host-name server
            n["type"] = "vmess";
            n["tag"] = s(tag);
            // A fixed host name whatever the options say; only the port follows them.
            n["server"] = "localhost";
            n["server_port"] = nodePort;
            n["uuid"] = s(credential);
            n["security"] = "auto";
            // ALPN is a plain string here and a list in the trojan node, so a reader meets both
            // forms.
            n["tls"] = {{"enabled", true}, {"alpn", "h2"}};
            break;
        case 3:  // no TLS
            n["type"] = "shadowsocks";
            n["tag"] = s(tag);
            n["server"] = s(nodeServer);
            n["server_port"] = nodePort;
            n["method"] = "2022-blake3-aes-128-gcm";
            // 22 characters and "==" make 24, the length of a 16-byte key in Base64. The cut keeps
            // the seed and node parts at the front.
            n["password"] = s(credential.left(22) + QStringLiteral("=="));
            break;
        case 4:  // TLS without a server name, address server: TCP only
            n["type"] = "anytls";
            n["tag"] = s(tag);
            n["server"] = s(nodeServer);
            n["server_port"] = nodePort;
            n["password"] = s(credential);
            n["tls"] = {{"enabled", true}};
            break;
        case 5:  // a kind the probes do not reach
            n["type"] = "wireguard";
            n["tag"] = s(tag);
            n["server"] = s(nodeServer);
            n["server_port"] = nodePort;
            n["password"] = s(credential);
            // Looks like a TLS node with a server name, so a probe has to go by the type to leave
            // it out.
            n["tls"] = {{"enabled", true}, {"server_name", s(tag.toLower() + QStringLiteral(".nodes.nimbara.test"))}};
            break;
        default:  // TLS with a server name, skip verification: TCP only
            n["type"] = "vless";
            n["tag"] = s(tag);
            n["server"] = s(nodeServer);
            n["server_port"] = nodePort;
            n["uuid"] = s(credential);
            n["tls"] = {{"enabled", true}, {"server_name", s(tag.toLower() + QStringLiteral(".nodes.nimbara.test"))},
                        {"insecure", true}};
            break;
    }
    return n;
}

// `members` are tags and should name outbounds of the same configuration.
Json urltest(const std::string& tag, Json members) {
    Json g = Json::object();
    g["type"] = "urltest";
    g["tag"] = tag;
    g["outbounds"] = std::move(members);
    g["url"] = "https://probe.nimbara.test/generate_204";
    g["interval"] = "3m";
    g["tolerance"] = 50;
    return g;
}

}  // namespace

// The order matters: a configuration for three countries uses JP, US and DE. Each code also serves
// as a group tag, so it must be unique, and the length of the list limits the number of countries.
const QStringList& countryCodes() {
    static const QStringList codes = {
        "JP", "US", "DE", "GB", "SG", "HK", "TW", "KR", "FR", "NL", "CA", "AU", "IN", "BR", "SE", "CH", "IT", "ES",
        "PL", "TR", "AE", "ZA", "MX", "AR", "FI", "NO", "DK", "IE", "AT", "BE", "CZ", "HU", "RO", "UA", "IL", "TH",
        "VN", "MY", "ID", "PH", "NZ", "CL", "CO", "PE", "PT", "GR", "BG", "RS", "HR", "EE"};
    return codes;
}

// The names need a four-character ending, which is cut off to make the tag, and the route rules
// refer to those tags. The first entry is the one that gets the broken download detour.
const QStringList& generatedRuleSetNames() {
    static const QStringList names = {"ads-block.srs", "private-net.srs", "domestic-domains.srs", "domestic-ip.srs",
                                      "foreign-domains.srs"};
    return names;
}

Json generateEngineConfig(const EngineConfigOptions& options, const QString& ruleSetBaseUrl, qint64 credentialSeed) {
    EngineConfigOptions o = options;
    // At least one of each: zero countries would make the remainder in the loop a division by
    // zero, and more than the list holds would index past its end.
    o.nodes = std::clamp(o.nodes, 1, EngineConfigOptions::kMaxNodes);
    o.countries = std::clamp(o.countries, 1, static_cast<int>(countryCodes().size()));

    Json nodes = Json::array();
    Json allTags = Json::array();
    // Starting from arrays, a country that gets no node has an empty list and not null: with five
    // countries and three nodes the last two stay empty.
    std::vector<Json> perCountry(static_cast<size_t>(o.countries), Json::array());
    std::vector<int> counters(static_cast<size_t>(o.countries), 0);
    for (int i = 0; i < o.nodes; ++i) {
        // Deals the nodes round the countries. Five nodes over three countries become JP-01,
        // US-01, DE-01, JP-02 and US-02.
        const int c = i % o.countries;
        const QString tag = QStringLiteral("%1-%2").arg(countryCodes()[c]).arg(++counters[static_cast<size_t>(c)], 2,
                                                                                10, QLatin1Char('0'));
        nodes.push_back(nodeOutbound(i, tag, o, credentialSeed));
        allTags.push_back(s(tag));
        perCountry[static_cast<size_t>(c)].push_back(s(tag));
    }

    Json proxyMembers = Json::array({"auto"});
    // A country's zone is its two-letter group: the server picker hands the bare code.
    for (int c = 0; c < o.countries; ++c) proxyMembers.push_back(s(countryCodes()[c]));
    for (const Json& tag : allTags) proxyMembers.push_back(tag);
    // "XX" is not among the country codes, so no group or node can have this tag.
    if (o.brokenReferences) proxyMembers.push_back("XX");

    Json outbounds = Json::array();
    outbounds.push_back({{"type", "selector"}, {"tag", "Proxy"}, {"outbounds", proxyMembers}, {"default", "auto"}});
    // In the broken form the default is not one of the two members.
    outbounds.push_back({{"type", "selector"},
                         {"tag", "DomesticSplit"},
                         {"outbounds", {"direct-out", "Proxy"}},
                         {"default", o.brokenReferences ? "nowhere" : "direct-out"}});
    // "auto" chooses among all nodes, while each group after it covers one country under its bare
    // code.
    outbounds.push_back(urltest("auto", allTags));
    for (int c = 0; c < o.countries; ++c)
        outbounds.push_back(urltest(s(countryCodes()[c]), perCountry[static_cast<size_t>(c)]));
    // Empties `nodes`; the tags needed elsewhere were copied in the first loop.
    for (Json& node : nodes) outbounds.push_back(std::move(node));
    outbounds.push_back({{"type", "direct"}, {"tag", "direct-out"}});
    if (o.brokenReferences) {
        // `back()` is still "direct-out" here, so this has to come before the two loop selectors
        // are added.
        outbounds.back()["detour"] = "gone-hop";
        // Each selector has the other as its only member, so following them never reaches a node.
        outbounds.push_back({{"type", "selector"}, {"tag", "loop-a"}, {"outbounds", {"loop-b"}}});
        outbounds.push_back({{"type", "selector"}, {"tag", "loop-b"}, {"outbounds", {"loop-a"}}});
    }

    Json ruleSets = Json::array();
    for (const QString& name : generatedRuleSetNames()) {
        Json entry = Json::object();
        entry["type"] = "remote";
        // "ads-block.srs" becomes "ads-block", the name the rules below use.
        entry["tag"] = s(name.chopped(4));
        entry["format"] = "binary";
        entry["url"] = s(ruleSetBaseUrl + QLatin1Char('/') + name);
        entry["download_detour"] = o.brokenReferences && name == generatedRuleSetNames().constFirst() ? "nope" : "direct-out";
        entry["update_interval"] = "1d";
        ruleSets.push_back(std::move(entry));
    }

    Json rules = Json::array();
    rules.push_back({{"action", "sniff"}});
    rules.push_back({{"protocol", "dns"}, {"action", "hijack-dns"}});
    // The five generated rule sets are all used from here on; a tag changed in one place alone
    // leaves a rule pointing at nothing.
    rules.push_back({{"rule_set", {"ads-block"}}, {"action", "reject"}});
    rules.push_back({{"ip_is_private", true}, {"outbound", "direct-out"}});
    rules.push_back({{"rule_set", {"private-net"}}, {"outbound", "direct-out"}});
    rules.push_back({{"rule_set", {"domestic-domains", "domestic-ip"}}, {"outbound", "DomesticSplit"}});
    // The outbounds sit on the inner rules and not on the outer one, so a check of references has
    // to look inside "rules" to find "missing-out".
    rules.push_back({{"type", "logical"},
                     {"mode", "or"},
                     {"rules", {{{"rule_set", {"foreign-domains"}}, {"outbound", "Proxy"}},
                                {{"port", 853}, {"outbound", o.brokenReferences ? "missing-out" : "Proxy"}}}}});

    Json config = Json::object();
    config["log"] = {{"level", "info"}, {"timestamp", true}};
    // The "detour" of a DNS server is an outbound tag too, and the broken form gives one server an
    // unknown one.
    config["dns"] = {
        {"servers",
         {{{"tag", "dns-remote"}, {"address", "https://dns.nimbara.test/dns-query"}, {"detour", "Proxy"}},
          {{"tag", "dns-direct"}, {"address", "local"}, {"detour", o.brokenReferences ? "gone-dns" : "direct-out"}}}},
        {"rules", {{{"rule_set", {"domestic-domains"}}, {"server", "dns-direct"}}}},
        {"final", "dns-remote"},
        {"strategy", "prefer_ipv4"}};
    config["inbounds"] = {{{"type", "tun"},
                           {"tag", "tun-in"},
                           {"address", {"172.19.0.1/30", "fdfe:dcba:9876::1/126"}},
                           {"auto_route", true},
                           {"strict_route", true},
                           {"stack", "mixed"}}};
    config["outbounds"] = std::move(outbounds);
    // Uses `nodeServer` even when `nodeEndpoints` is set. The private key varies with the last two
    // digits of the seed only, so seeds 7 and 107 share it.
    config["endpoints"] = {{{"type", "wireguard"},
                            {"tag", "wg-ep"},
                            {"address", {"10.7.0.2/32"}},
                            {"private_key", s(QStringLiteral("c2ltLXByaXZhdGUta2V5LQ%1==").arg(credentialSeed % 100, 2, 10, QLatin1Char('0')))},
                            {"peers",
                             {{{"address", s(o.nodeServer)},
                               {"port", 51820},
                               {"public_key", "c2ltLXB1YmxpYy1rZXktMDAwMDAwMDAwMDAwMDA="},
                               {"allowed_ips", {"0.0.0.0/0", "::/0"}}}}}}};
    // "final" names an outbound as well; the broken form points it at "Gone".
    config["route"] = {{"rules", std::move(rules)},
                       {"rule_set", std::move(ruleSets)},
                       {"final", o.brokenReferences ? "Gone" : "Proxy"},
                       {"auto_detect_interface", true}};
    config["experimental"] = {{"cache_file", {{"enabled", true}, {"path", "cache.db"}, {"store_rdrc", true}}}};
    return config;
}

}  // namespace nimbara::sim
