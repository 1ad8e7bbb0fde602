/*
 * Applies tunnel settings through the real TUN backend and compares what the kernel then holds, as
 * printed by the ip tool, with what the settings asked for. JSON goes through the options reader
 * into apply(), which returns no value on success or an error text; what the backend cannot apply
 * but tolerates arrives as a note through the log callback. The tests cover replacing settings,
 * DNS handed to a fake resolvectl, and cleaning up by destructor, by release() and after a run
 * that ended without either. Routes and rules are looked for in table 7290.
 */
#include "extension/network/tun_backend.h"

#include "extension/network/tunnel_descriptor_scanner.h"
#include "extension/network/tunnel_options_reader.h"
#include "extension/network/netns/netns_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using test::run;

// The result is dereferenced unchecked, so pass only JSON that the reader accepts.
TunnelNetworkSettings settings(const std::string& json) { return *TunnelOptionsReader::read(json).settings; }

// Holds no backend itself: each test makes its own as a local, which is gone before the fixture
// whose notes the log callback writes to.
class TunBackendNetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBARA_REQUIRE_PRIVATE_NETNS();
        if (::access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun";
    }
    TunBackend::Options options() {
        TunBackend::Options o;
        // Reads of notes in the tests take the same mutex, so the backend may log from any thread.
        o.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            notes.push_back(line);
        };
        // With resolved reported as absent, DNS settings end as a note and no resolver is touched.
        // The DNS tests override this.
        o.resolvedRunning = [] { return false; };
        return o;
    }
    std::mutex mutex;
    std::vector<std::string> notes;
};

TEST_F(TunBackendNetnsTest, AppliesMtuAddressesRoutesAndRulesAndRemovesThemWithTheDevice) {
    // Declared outside the block so that the device can still be looked up by name once the
    // backend is destroyed.
    std::string name;
    {
        TunBackend backend(options());
        ASSERT_EQ(backend.apply(settings(R"({"mtu":1400,"autoRoute":true,"inet4Address":["172.19.0.1/30"],)"
                                         R"("inet6Address":["fdfe:dcba:9876::1/126"],"dnsServerAddress":"172.19.0.2",)"
                                         R"("httpProxyEnabled":true})")),
                  std::nullopt);
        name = backend.interfaceName();
        // rfind at position 0 is a prefix test: it gives 0 only if the name starts with "utun".
        ASSERT_EQ(name.rfind("utun", 0), 0u) << name;

        const auto link = run("ip -o link show dev " + name).text;
        EXPECT_NE(link.find("mtu 1400"), std::string::npos) << link;
        // The comma matters: without it the LOWER_UP flag would match as well.
        EXPECT_NE(link.find(",UP"), std::string::npos) << link;
        EXPECT_NE(run("ip -o -4 addr show dev " + name).text.find("inet 172.19.0.1/30"), std::string::npos);
        EXPECT_NE(run("ip -o -6 addr show dev " + name).text.find("inet6 fdfe:dcba:9876::1/126"), std::string::npos);
        const auto routes4 = run("ip -4 route show table 7290").text;
        EXPECT_NE(routes4.find("default dev " + name), std::string::npos) << routes4;
        // A "throw" route ends the lookup in this table and lets the next rule decide, so these
        // ranges stay out of the tunnel despite the default route beside them.
        EXPECT_NE(routes4.find("throw 17.0.0.0/8"), std::string::npos) << routes4;
        EXPECT_NE(routes4.find("throw 224.0.0.0/4"), std::string::npos) << routes4;
        const auto routes6 = run("ip -6 route show table 7290").text;
        EXPECT_NE(routes6.find("default dev " + name), std::string::npos) << routes6;
        EXPECT_NE(routes6.find("throw ff00::/8"), std::string::npos) << routes6;
        // The number before the tab is the rule's priority. At 7290 it comes before the main
        // table's rule at 32766, so the tunnel's table is asked first.
        EXPECT_NE(run("ip -4 rule show").text.find("7290:\tfrom all lookup 7290"), std::string::npos);
        EXPECT_NE(run("ip -6 rule show").text.find("7290:\tfrom all lookup 7290"), std::string::npos);
        // Lookups that the rule sends through the tunnel.
        EXPECT_NE(run("ip -4 route get 198.51.100.7").text.find("dev " + name), std::string::npos);
        {
            std::lock_guard lock(mutex);
            // Compared as a whole, so a further note or another order fails too.
            EXPECT_EQ(notes, (std::vector<std::string>{
                                 "network: systemd-resolved is not running; DNS servers not applied",
                                 "network: HTTP proxy settings have no system-wide counterpart here; not applied"}));
        }
        // This backend holds the one TUN descriptor the test has opened, so the scan must arrive
        // at the same number.
        EXPECT_EQ(TunnelDescriptorScanner::find(), backend.tunnelDescriptor());
        EXPECT_EQ(TunnelDescriptorScanner::tunName(backend.tunnelDescriptor()), name);

        // A later attempt's settings replace the earlier ones.
        ASSERT_EQ(backend.apply(settings(R"({"mtu":1280,"autoRoute":true,"inet4Address":["10.9.0.1/24"],)"
                                         R"("inet4RouteAddress":["10.10.0.7/16"]})")),
                  std::nullopt);
        // The second apply reconfigures the existing device instead of making another.
        EXPECT_EQ(backend.interfaceName(), name);
        const auto addresses = run("ip -o addr show dev " + name).text;
        EXPECT_EQ(addresses.find("172.19.0.1"), std::string::npos) << addresses;
        EXPECT_EQ(addresses.find("fdfe:dcba"), std::string::npos) << addresses;
        EXPECT_NE(addresses.find("inet 10.9.0.1/24"), std::string::npos) << addresses;
        EXPECT_NE(run("ip -o link show dev " + name).text.find("mtu 1280"), std::string::npos);
        const auto replaced = run("ip -4 route show table 7290").text;
        EXPECT_NE(replaced.find("10.10.0.0/16 dev " + name), std::string::npos) << replaced;
        EXPECT_EQ(replaced.find("default"), std::string::npos) << replaced;
        // The new settings have no IPv6 address, so the IPv6 routes and rule of the first ones
        // must go entirely.
        EXPECT_EQ(run("ip -6 route show table 7290").text, "");
        EXPECT_EQ(run("ip -6 rule show").text.find("lookup 7290"), std::string::npos);
    }
    // The backend was destroyed at the end of the block; ip fails for a device that does not
    // exist.
    EXPECT_NE(run("ip link show dev " + name).status, 0);
    EXPECT_EQ(run("ip -4 route show table 7290").text, "");
    EXPECT_EQ(run("ip -4 rule show").text.find("lookup 7290"), std::string::npos);
}

TEST_F(TunBackendNetnsTest, SettingsTheKernelCannotTakeAreErrors) {
    TunBackend backend(options());
    // A null error marks settings that must be accepted.
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"mtu":20})", "invalid MTU 20"},
        {R"({"autoRoute":true,"inet4Address":["abc/24"]})", "invalid IPv4 address abc"},
        {R"({"autoRoute":true,"inet6Address":["fd00::zz/64"]})", "invalid IPv6 address fd00::zz"},
        {R"({"autoRoute":true,"inet4Address":["10.0.0.1/24"],"dnsServerAddress":"not-an-address"})", nullptr},
    };
    // One backend takes the cases in turn, so a refused apply must not keep a later one from
    // succeeding.
    for (const auto& c : cases) {
        const auto error = backend.apply(settings(c.json));
        if (c.error)
            EXPECT_EQ(error, std::optional<std::string>(c.error)) << c.json;
        else
            EXPECT_EQ(error, std::nullopt) << c.json;  // resolved is not running: DNS is only noted
    }
}

// A stand-in resolvectl that writes each call and the environment it got.
struct FakeResolvectl {
    FakeResolvectl() {
        std::filesystem::create_directories(dir);
        // Tests in one process share this folder, so the calls of an earlier test are cleared
        // first.
        std::filesystem::remove(calls);
        // Each call becomes one line with its arguments joined by spaces; the environment goes to
        // a second file, which read(".env") returns.
        std::ofstream(tool) << "#!/bin/sh\necho \"$@\" >> " << calls.string() << "\nenv >> " << calls.string() << ".env\n";
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    }
    // A file that does not exist reads as empty, so an empty result means the tool never ran.
    std::string read(const std::string& suffix = {}) const {
        std::ifstream in(calls.string() + suffix);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Must stay the first member: tool and calls are initialized from it, in order of declaration.
    // The process id keeps parallel runs apart.
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("fake-resolvectl-" + std::to_string(::getpid()));
    std::filesystem::path tool = dir / "resolvectl";
    std::filesystem::path calls = dir / "calls";
};

const char* const kWithDns = R"({"autoRoute":true,"inet4Address":["172.19.0.1/30"],"dnsServerAddress":"172.19.0.2"})";

TEST_F(TunBackendNetnsTest, DnsGoesToResolvedForTheTunnelInterfaceWithACatchAllDomain) {
    FakeResolvectl fake;
    auto o = options();
    o.resolvedRunning = [] { return true; };
    // Needed because this program's namespace is its own, so the default check would leave DNS
    // alone.
    o.resolvedSharesNamespace = [] { return true; };
    o.resolvectl = fake.tool.string();
    ::setenv("NIMBARA_LEAKED_INTO_TOOLS", "1", 1);
    TunBackend backend(o);
    ASSERT_EQ(backend.apply(settings(kWithDns)), std::nullopt);
    ::unsetenv("NIMBARA_LEAKED_INTO_TOOLS");
    // Two calls in this order: the server for the link, then the routing domain "~.", which
    // matches every name and so sends all lookups to that server.
    EXPECT_EQ(fake.read(), "dns " + backend.interfaceName() + " 172.19.0.2\ndomain " + backend.interfaceName() + " ~.\n");
    // It runs with an environment of its own, not the provider's.
    const std::string env = fake.read(".env");
    EXPECT_NE(env.find("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), std::string::npos) << env;
    EXPECT_EQ(env.find("NIMBARA_LEAKED_INTO_TOOLS"), std::string::npos) << env;
}

// resolved runs in the machine's first namespace: a link name of this one could name
// another link there. Nor is a tool found through PATH.
TEST_F(TunBackendNetnsTest, DnsIsLeftAloneForResolvedOfAnotherNamespaceOrAToolWithoutItsPath) {
    FakeResolvectl fake;
    struct Case {
        bool sameNamespace;  // the default check when false: this program's namespace is its own
        std::string tool;
        const char* note;
    };
    // Each case has a single obstacle: the first gives an absolute tool path but keeps the default
    // namespace check, the second passes that check but gives a bare tool name.
    for (const Case& c : {Case{false, fake.tool.string(), "network: systemd-resolved serves another network namespace; DNS servers not applied"},
                          Case{true, "resolvectl", "network: resolvectl is not given by an absolute path; DNS servers not applied"}}) {
        auto o = options();
        o.resolvedRunning = [] { return true; };
        if (c.sameNamespace) o.resolvedSharesNamespace = [] { return true; };
        o.resolvectl = c.tool;
        {
            std::lock_guard lock(mutex);
            // Both cases log into the same fixture, so the first case's note must not count for
            // the second.
            notes.clear();
        }
        TunBackend backend(o);
        ASSERT_EQ(backend.apply(settings(kWithDns)), std::nullopt);
        std::lock_guard lock(mutex);
        EXPECT_EQ(notes, std::vector<std::string>{c.note});
    }
    // Neither case may have started the tool.
    EXPECT_EQ(fake.read(), "");
}

// Has an address of each family, so that rules and routes are made for IPv4 and IPv6 alike.
const char* const kRouted = R"({"mtu":1400,"autoRoute":true,"inet4Address":["172.19.0.1/30"],"inet6Address":["fd00::1/126"]})";

// True as soon as one of the four places holds something, so a false result proves that both rules
// and both tables are gone.
bool leftovers() {
    return run("ip -4 rule show").text.find("lookup 7290") != std::string::npos ||
           run("ip -6 rule show").text.find("lookup 7290") != std::string::npos ||
           !run("ip -4 route show table 7290").text.empty() || !run("ip -6 route show table 7290").text.empty();
}

// Its rules and routes go at release (the provider's stop), while the backend lives on.
TEST_F(TunBackendNetnsTest, ReleaseTakesBackRulesRoutesAndTheDevice) {
    TunBackend backend(options());
    ASSERT_EQ(backend.apply(settings(kRouted)), std::nullopt);
    const std::string name = backend.interfaceName();
    // Without this, the check after the release would also pass if nothing had ever been
    // installed.
    ASSERT_TRUE(leftovers());
    backend.release();
    EXPECT_FALSE(leftovers()) << run("ip rule show; ip route show table 7290").text;
    EXPECT_NE(run("ip link show dev " + name).status, 0);
    EXPECT_EQ(backend.tunnelDescriptor(), -1);
}

// A run killed without its release leaves rules and "throw" routes, which no device
// takes with it: the next run's first settings remove them.
TEST_F(TunBackendNetnsTest, WhatACrashedRunLeftGoesAtTheNextStart) {
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit runs no destructors, so the child ends as a killed process would.
        TunBackend crashing(options());
        ::_exit(crashing.apply(settings(kRouted)) ? 1 : 0);  // ends without its release
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 0 means that the child's apply succeeded.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(leftovers());

    // Also when that start fails at once.
    TunBackend next(options());
    // The settings are refused for their MTU, so the check below passes only if the cleaning
    // happens even when apply returns an error.
    ASSERT_EQ(next.apply(settings(R"({"mtu":20})")), std::optional<std::string>("invalid MTU 20"));
    EXPECT_FALSE(leftovers()) << run("ip rule show; ip route show table 7290").text;
}

TEST_F(TunBackendNetnsTest, ScanFindsTheLowestTunnelDescriptor) {
    TunBackend first(options());
    TunBackend second(options());
    ASSERT_EQ(first.apply(settings("{}")), std::nullopt);
    ASSERT_EQ(second.apply(settings("{}")), std::nullopt);
    // Which backend got the lower number is left open; the minimum holds either way.
    EXPECT_EQ(TunnelDescriptorScanner::find(), std::min(first.tunnelDescriptor(), second.tunnelDescriptor()));
    // No tunnel here has this name, and the scan says so with -1 instead of falling back to
    // another tunnel.
    EXPECT_EQ(TunnelDescriptorScanner::find("nomatch"), -1);
}

}  // namespace
}  // namespace nimbara
