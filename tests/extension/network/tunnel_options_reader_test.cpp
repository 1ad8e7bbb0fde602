/*
 * Checks how a JSON options text is turned into tunnel network settings, from the arithmetic of
 * one mask to the whole document and back to JSON. The small steps, ipv4Mask and
 * parseAddressEntry, are tried on their own with tables of edge cases, then
 * TunnelOptionsReader::read is run on complete texts that combine them. Tests of good input go
 * through the read helper, which expects success and unwraps the settings; the test of bad input
 * calls the reader directly, because it needs the failure text. The tests share no state, so they
 * can run in any order.
 */
#include "extension/network/tunnel_options_reader.h"

#include "extension/logging/file_logger.h"

#include <climits>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using Settings = TunnelNetworkSettings;

// EXPECT_TRUE does not end the test, so a failed read is reported with its failure text and the
// caller goes on with default settings. value_or is what makes that possible: dereferencing an
// empty optional here would be undefined behaviour instead of a readable test failure.
Settings read(const std::string& json) {
    auto result = TunnelOptionsReader::read(json);
    EXPECT_TRUE(result.settings) << result.failure;
    return result.settings.value_or(Settings{});
}

// Prefixes below 0 count as 0 and those above 32 count as 32. For 30 the two lowest bits stay
// clear, so the last octet is 256 - 4 = 252. The rows 0, 64 and the two 64-bit extremes matter
// because shifting a 32-bit value by 32 or more, or by a negative count, is undefined in C++; the
// result has to come from a bounded prefix.
TEST(Ipv4MaskTest, EveryPrefixIncludingOutOfRangeGivesADefinedMask) {
    const struct {
        std::int64_t prefix;
        const char* mask;
    } cases[] = {{0, "0.0.0.0"},       {1, "128.0.0.0"},         {8, "255.0.0.0"},         {24, "255.255.255.0"},
                 {30, "255.255.255.252"}, {31, "255.255.255.254"}, {32, "255.255.255.255"}, {33, "255.255.255.255"},
                 {-1, "0.0.0.0"},      {INT64_MIN, "0.0.0.0"}, {INT64_MAX, "255.255.255.255"}, {64, "255.255.255.255"}};
    for (const auto& c : cases) EXPECT_EQ(TunnelOptionsReader::ipv4Mask(c.prefix), c.mask) << c.prefix;
}

TEST(AddressEntryTest, TwoPiecesWithAnIntegerPrefixAreUsedOthersSkipped) {
    using Entry = TunnelOptionsReader::AddressEntry;
    const struct {
        const char* text;
        std::optional<Entry> entry;
    } cases[] = {
        {"172.19.0.1/30", Entry{"172.19.0.1", 30}},
        {"10.0.0.1//24", Entry{"10.0.0.1", 24}},
        {"/10.0.0.1/24/", Entry{"10.0.0.1", 24}},
        {"fdfe::1/+126", Entry{"fdfe::1", 126}},
        {"10.0.0.1/-5", Entry{"10.0.0.1", -5}},
        {"10.0.0.1/9223372036854775807", Entry{"10.0.0.1", INT64_MAX}},
        {"10.0.0.1/-9223372036854775808", Entry{"10.0.0.1", INT64_MIN}},
        {"10.0.0.1", std::nullopt},
        {"10.0.0.1/abc", std::nullopt},
        {"10.0.0.1/24/1", std::nullopt},
        {"10.0.0.1/24x", std::nullopt},
        {"10.0.0.1/+-3", std::nullopt},
        {"10.0.0.1/-", std::nullopt},
        {"10.0.0.1/ 24", std::nullopt},
        {"10.0.0.1/9223372036854775808", std::nullopt},  // beyond 64 bits
        {"", std::nullopt},
        {"//", std::nullopt},
    };
    // Whole optionals are compared, so a refused entry equals nothing but std::nullopt and cannot
    // pass as an entry with an empty address and prefix 0.
    for (const auto& c : cases) EXPECT_EQ(TunnelOptionsReader::parseAddressEntry(c.text), c.entry) << c.text;
}

// Addresses, a route and a DNS server are all present in the text, so their absence from the
// result comes from autoRoute being false and not from missing keys. The mtu is read regardless of
// that flag.
TEST(TunnelOptionsReaderTest, AutoRouteFalseGivesOnlyTheMtu) {
    const auto s = read(R"({"mtu":1400,"autoRoute":false,"inet4Address":["172.19.0.1/30"],"dnsServerAddress":"1.1.1.1",)"
                        R"("inet6Address":["fdfe::1/126"],"inet4RouteAddress":["10.0.0.0/8"]})");
    EXPECT_EQ(s.mtu, 1400);
    // The remote address has no key in this text; it is a fixed value of the settings.
    EXPECT_EQ(s.tunnelRemoteAddress, "127.0.0.1");
    EXPECT_FALSE(s.ipv4Settings);
    EXPECT_FALSE(s.ipv6Settings);
    EXPECT_FALSE(s.dnsSettings);
    EXPECT_FALSE(s.proxySettings);
    // What reaches the log once the bracketed server list is cleaned away.
    EXPECT_EQ(FileLogger::clean(TunnelOptionsReader::describeApplying(s)),
              "setUpTunnel: applying network settings (mtu=1400, v4=false, v6=false, dns=)");
}

TEST(TunnelOptionsReaderTest, AutoRouteBuildsAddressesDefaultRoutesExclusionsAndDns) {
    const auto s = read(R"({"autoRoute":true,"inet4Address":["172.19.0.1/30"],"inet6Address":["fdfe:dcba::1/126"],)"
                        R"("dnsServerAddress":"172.19.0.2"})");
    EXPECT_EQ(s.mtu, 1500);
    ASSERT_TRUE(s.ipv4Settings);
    EXPECT_EQ(s.ipv4Settings->addresses, std::vector<std::string>{"172.19.0.1"});
    EXPECT_EQ(s.ipv4Settings->subnetMasks, std::vector<std::string>{"255.255.255.252"});
    EXPECT_EQ(s.ipv4Settings->includedRoutes, (std::vector<Settings::IPv4Route>{Settings::defaultIPv4Route()}));
    EXPECT_EQ(s.ipv4Settings->excludedRoutes,
              (std::vector<Settings::IPv4Route>{{"17.0.0.0", "255.0.0.0"}, {"224.0.0.0", "240.0.0.0"}}));
    ASSERT_TRUE(s.ipv6Settings);
    EXPECT_EQ(s.ipv6Settings->addresses, std::vector<std::string>{"fdfe:dcba::1"});
    EXPECT_EQ(s.ipv6Settings->networkPrefixLengths, std::vector<std::int64_t>{126});
    EXPECT_EQ(s.ipv6Settings->includedRoutes, (std::vector<Settings::IPv6Route>{Settings::defaultIPv6Route()}));
    EXPECT_EQ(s.ipv6Settings->excludedRoutes, (std::vector<Settings::IPv6Route>{{"ff00::", 8}}));
    ASSERT_TRUE(s.dnsSettings);
    EXPECT_EQ(s.dnsSettings->servers, std::vector<std::string>{"172.19.0.2"});
    EXPECT_EQ(s.dnsSettings->matchDomains, std::vector<std::string>{""});
    EXPECT_TRUE(s.dnsSettings->matchDomainsNoSearch);
    // The text is compared before FileLogger::clean has seen it, so the bracketed server list is
    // still there. It is the brackets that let the cleaning find and remove the servers.
    EXPECT_EQ(TunnelOptionsReader::describeApplying(s),
              "setUpTunnel: applying network settings (mtu=1500, v4=true, v6=true, dns=[\"172.19.0.2\"])");
}

TEST(TunnelOptionsReaderTest, RouteEntriesBecomeIncludedRoutesInOrder) {
    const auto s = read(R"({"autoRoute":true,"inet4Address":["10.0.0.1/24","bad"],"inet4RouteAddress":["10.1.0.0/16","x","0.0.0.0/0"],)"
                        R"("inet6Address":["fd00::1/64"],"inet6RouteAddress":["2000::/3","::/0"]})");
    EXPECT_EQ(s.ipv4Settings->addresses, std::vector<std::string>{"10.0.0.1"});
    EXPECT_EQ(s.ipv4Settings->includedRoutes,
              (std::vector<Settings::IPv4Route>{{"10.1.0.0", "255.255.0.0"}, {"0.0.0.0", "0.0.0.0"}}));
    EXPECT_EQ(s.ipv6Settings->includedRoutes, (std::vector<Settings::IPv6Route>{{"2000::", 3}, {"::", 0}}));
}

// A prefix outside its family's range is no prefix: the entry is skipped, never held at
// the nearest end (a route held at prefix 0 sends everything through the tunnel).
TEST(TunnelOptionsReaderTest, EntriesWithAPrefixOutOfRangeAreSkipped) {
    const auto s = read(R"({"autoRoute":true,"inet4Address":["10.0.0.1/33","10.0.0.2/24","10.0.0.3/-1"],)"
                        R"("inet4RouteAddress":["10.1.0.0/16","10.2.0.0/-1","10.3.0.0/33","10.4.0.0/32","10.5.0.0/0"],)"
                        R"("inet6Address":["fd00::1/129","fd00::2/64","fd00::3/-8"],)"
                        R"("inet6RouteAddress":["2000::/3","2001::/-1","2002::/200","::/0"]})");
    EXPECT_EQ(s.ipv4Settings->addresses, std::vector<std::string>{"10.0.0.2"});
    EXPECT_EQ(s.ipv4Settings->subnetMasks, std::vector<std::string>{"255.255.255.0"});
    EXPECT_EQ(s.ipv4Settings->includedRoutes,
              (std::vector<Settings::IPv4Route>{
                  {"10.1.0.0", "255.255.0.0"}, {"10.4.0.0", "255.255.255.255"}, {"10.5.0.0", "0.0.0.0"}}));
    EXPECT_EQ(s.ipv6Settings->addresses, std::vector<std::string>{"fd00::2"});
    EXPECT_EQ(s.ipv6Settings->includedRoutes, (std::vector<Settings::IPv6Route>{{"2000::", 3}, {"::", 0}}));

    // Only unusable addresses: no IPv4 settings at all.
    EXPECT_FALSE(read(R"({"autoRoute":true,"inet4Address":["10.0.0.1/-1"]})").ipv4Settings);
}

TEST(TunnelOptionsReaderTest, AbsentAndWronglyTypedKeysFallBackToTheirDefaults) {
    const struct {
        const char* json;
        std::int64_t mtu;
        bool v4, v6, dns, proxy;
    } cases[] = {
        {R"({})", 1500, false, false, false, false},
        {R"({"mtu":"1400"})", 1500, false, false, false, false},
        {R"({"mtu":1400.5})", 1500, false, false, false, false},
        {R"({"mtu":true})", 1500, false, false, false, false},
        {R"({"mtu":18446744073709551615})", 1500, false, false, false, false},
        {R"({"mtu":0})", 1500, false, false, false, false},
        {R"({"mtu":-1400})", 1500, false, false, false, false},
        {R"({"mtu":1})", 1, false, false, false, false},
        {R"({"autoRoute":"true","inet4Address":["10.0.0.1/24"]})", 1500, false, false, false, false},
        {R"({"autoRoute":1,"inet4Address":["10.0.0.1/24"]})", 1500, false, false, false, false},
        {R"({"autoRoute":true,"inet4Address":"10.0.0.1/24"})", 1500, false, false, false, false},
        {R"({"autoRoute":true,"inet4Address":["10.0.0.1/24",7]})", 1500, false, false, false, false},
        {R"({"autoRoute":true,"inet4Address":["10.0.0.1","10.0.0.1/abc"]})", 1500, false, false, false, false},
        {R"({"autoRoute":true,"inet6Address":{"a":"fd00::1/64"}})", 1500, false, false, false, false},
        {R"({"autoRoute":true,"dnsServerAddress":""})", 1500, false, false, false, false},
        {R"({"autoRoute":true,"dnsServerAddress":["1.1.1.1"]})", 1500, false, false, false, false},
        {R"({"autoRoute":true,"dnsServerAddress":"1.1.1.1"})", 1500, false, false, true, false},
        {R"({"autoRoute":false,"dnsServerAddress":"1.1.1.1"})", 1500, false, false, false, false},
        {R"({"httpProxyEnabled":"yes"})", 1500, false, false, false, false},
        {R"({"httpProxyEnabled":true})", 1500, false, false, false, true},
        {R"({"autoRoute":false,"httpProxyEnabled":true})", 1500, false, false, false, true},
        {R"({"mtu":9000,"autoRoute":true,"inet4Address":["1.2.3.4/32"],"inet6Address":["::2/128"]})", 9000, true, true, false,
         false},
    };
    for (const auto& c : cases) {
        const auto s = read(c.json);
        EXPECT_EQ(s.mtu, c.mtu) << c.json;
        EXPECT_EQ(s.ipv4Settings.has_value(), c.v4) << c.json;
        EXPECT_EQ(s.ipv6Settings.has_value(), c.v6) << c.json;
        EXPECT_EQ(s.dnsSettings.has_value(), c.dns) << c.json;
        EXPECT_EQ(s.proxySettings.has_value(), c.proxy) << c.json;
    }
}

// One host and port pair serves both protocols. A missing host becomes empty text and a missing
// port becomes 0, yet the proxy settings still exist, because the enabled flag alone decides that.
TEST(TunnelOptionsReaderTest, ProxyServerIsBothHttpAndHttpsWithDefaultsForMissingParts) {
    auto s = read(R"({"httpProxyEnabled":true})");
    const Settings::ProxyServer empty{"", 0};
    EXPECT_EQ(s.proxySettings, (Settings::ProxySettings{true, empty, true, empty}));
    s = read(R"({"httpProxyEnabled":true,"httpProxyServer":"127.0.0.1","httpProxyServerPort":2080})");
    const Settings::ProxyServer server{"127.0.0.1", 2080};
    EXPECT_EQ(s.proxySettings, (Settings::ProxySettings{true, server, true, server}));
    // A number as host and text as port are treated like missing keys: "2080" is not converted.
    s = read(R"({"httpProxyEnabled":true,"httpProxyServer":5,"httpProxyServerPort":"2080"})");
    EXPECT_EQ(s.proxySettings, (Settings::ProxySettings{true, empty, true, empty}));
}

// Malformed UTF-8 has its own message, which wins over the parser's even when the bad byte stands
// after a complete object. An array as root is "not object", but a bare 42 or "text" is reported
// as a parse failure although it is valid JSON.
TEST(TunnelOptionsReaderTest, TextThatIsNotAnOptionsObjectFailsWithItsLogLine) {
    const struct {
        std::string text;
        std::string failurePrefix;
    } cases[] = {
        {"[]", "setUpTunnel: json root not object"},
        {R"([{"mtu":1400}])", "setUpTunnel: json root not object"},
        {"{", "setUpTunnel: json parse failed: "},
        {"", "setUpTunnel: json parse failed: "},
        {"42", "setUpTunnel: json parse failed: "},
        {R"("text")", "setUpTunnel: json parse failed: "},
        {"{\"mtu\":1400}\xff", "setUpTunnel: json string not utf8"},
        {"{\"a\":\"\xc0\xaf\"}", "setUpTunnel: json string not utf8"},   // overlong
        {"{\"a\":\"\xed\xa0\x80\"}", "setUpTunnel: json string not utf8"},  // surrogate
        {"{\"a\":\"\xe2\x82\"}", "setUpTunnel: json string not utf8"},      // cut short
    };
    for (const auto& c : cases) {
        const auto result = TunnelOptionsReader::read(c.text);
        EXPECT_FALSE(result.settings) << c.text;
        // rfind with position 0 can match at the very start and nowhere else, which makes this a
        // starts-with test.
        EXPECT_EQ(result.failure.rfind(c.failurePrefix, 0), 0u) << c.text << " -> " << result.failure;
        // A trailing space in the table marks the messages that end with the parser's own words.
        // Those words are not pinned down, but something must follow; the other messages have to
        // match exactly.
        if (c.failurePrefix.back() == ' ') {
            EXPECT_GT(result.failure.size(), c.failurePrefix.size());
        } else {
            EXPECT_EQ(result.failure, c.failurePrefix);
        }
    }
    // Well-formed sequences of three and four bytes pass, so the check refuses broken UTF-8 and
    // not everything beyond ASCII.
    EXPECT_TRUE(TunnelOptionsReader::read("{\"dns\":\"\xe2\x82\xac\xf0\x9f\x98\x80\"}").settings);
}

// Absent parts are written as null, so a reader of the JSON finds the key either way. The input
// names no excluded routes and no proxy host, yet index 1 holds the fixed second exclusion and the
// single port 8080 appears under the HTTPS server.
TEST(TunnelNetworkSettingsTest, JsonFormCarriesEveryPartAndNullForAbsentOnes) {
    const auto s = read(R"({"autoRoute":true,"inet4Address":["172.19.0.1/30"],"httpProxyEnabled":true,"httpProxyServerPort":8080})");
    const auto j = s.toJson();
    EXPECT_EQ(j["mtu"], 1500);
    EXPECT_EQ(j["ipv4Settings"]["subnetMasks"][0], "255.255.255.252");
    EXPECT_EQ(j["ipv4Settings"]["excludedRoutes"][1]["destinationSubnetMask"], "240.0.0.0");
    EXPECT_TRUE(j["ipv6Settings"].is_null());
    EXPECT_TRUE(j["dnsSettings"].is_null());
    EXPECT_EQ(j["proxySettings"]["httpsServer"]["port"], 8080);
}

}  // namespace
}  // namespace nimbara
