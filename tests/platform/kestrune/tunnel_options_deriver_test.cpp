/*
 * Checks how tunnel options are derived from an engine configuration in JSON. derive returns
 * either an error or an optional text, and the two helpers each read one side, which separates
 * three outcomes: options, no options and a failure. The cases cover the split of addresses by
 * family, keys that appear only under a condition, and error texts that must not repeat the
 * configuration.
 */
#include "platform/kestrune/tunnel_options_deriver.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace nimbara::kestrune {
namespace {

using Json = nlohmann::json;

// Null stands for no options and for an error alike, so a test expecting null also checks that
// error() is empty.
Json derived(const std::string& config) {
    auto result = TunnelOptionsDeriver::derive(config);
    const auto* options = std::get_if<std::optional<std::string>>(&result);
    if (!options || !*options) return nullptr;
    return Json::parse(**options);
}

std::string error(const std::string& config) {
    auto result = TunnelOptionsDeriver::derive(config);
    const auto* e = std::get_if<TunnelOptionsDeriver::Error>(&result);
    return e ? e->text : "";
}

TEST(TunnelOptionsDeriverTest, AutoRouteTunGivesAddressesRoutesDnsAndProxy) {
    const Json options = derived(R"({"inbounds":[{"type":"mixed"},{"type":"tun","address":["172.19.0.1/30","fdfe::1/126"],)"
                                 R"("route_address":["10.0.0.0/8","2000::/3"],"mtu":1400,"auto_route":true,)"
                                 R"("platform":{"http_proxy":{"enabled":true,"server":"127.0.0.1","server_port":2080}}}]})");
    EXPECT_EQ(options["mtu"], 1400);
    EXPECT_EQ(options["autoRoute"], true);
    EXPECT_EQ(options["inet4Address"], Json::array({"172.19.0.1/30"}));
    EXPECT_EQ(options["inet6Address"], Json::array({"fdfe::1/126"}));
    EXPECT_EQ(options["inet4RouteAddress"], Json::array({"10.0.0.0/8"}));
    EXPECT_EQ(options["inet6RouteAddress"], Json::array({"2000::/3"}));
    EXPECT_EQ(options["dnsServerAddress"], "172.19.0.1");
    EXPECT_EQ(options["httpProxyEnabled"], true);
    EXPECT_EQ(options["httpProxyServer"], "127.0.0.1");
    EXPECT_EQ(options["httpProxyServerPort"], 2080);
}

TEST(TunnelOptionsDeriverTest, WithoutAutoRouteThereIsNoDnsServer) {
    const Json options = derived(R"({"inbounds":[{"type":"tun","address":["172.19.0.1/30"]}]})");
    EXPECT_EQ(options["autoRoute"], false);
    // Settings that do not apply are left out, not written as null or 0.
    EXPECT_FALSE(options.contains("dnsServerAddress"));
    EXPECT_FALSE(options.contains("mtu"));
    EXPECT_FALSE(options.contains("httpProxyEnabled"));
}

TEST(TunnelOptionsDeriverTest, NoTunInboundGivesNoOptions) {
    EXPECT_EQ(derived(R"({"outbounds":[]})"), nullptr);
    EXPECT_EQ(error(R"({"outbounds":[]})"), "");
}

TEST(TunnelOptionsDeriverTest, ErrorsNeverQuoteTheConfiguration) {
    EXPECT_EQ(error(""), "decode config: empty configuration");
    EXPECT_EQ(error("[1,2]"), "decode config: configuration is not an object");
    // The JSON breaks off inside the password, where a parser's own message could quote it; only
    // the byte position may be reported.
    const std::string bad = error(R"({"password":"hunter2)");
    EXPECT_EQ(bad.rfind("decode config: invalid JSON at byte ", 0), 0u);
    EXPECT_EQ(bad.find("hunter2"), std::string::npos);
    // A number past double's range is the library's out_of_range, not a parse error:
    // a failure line, not an exception that ends the extension.
    EXPECT_EQ(error(R"({"inbounds":[{"type":"tun","mtu":1e400}]})"), "decode config: invalid JSON");
}

}  // namespace
}  // namespace nimbara::kestrune
