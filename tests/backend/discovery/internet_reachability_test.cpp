// The reachability probe: one lookup of the build's DNS check host.
#include "app/backend/discovery/internet_reachability.h"

#include "platform/seams/build_settings.h"
#include "platform/seams/plugin_registry.h"

#include <QHostAddress>

#include <gtest/gtest.h>

#include "support/fakes_dns_lookup.h"
#include "support/test_support.h"

using namespace nimbara;

namespace {
class ReachabilityTest : public ::testing::Test {
protected:
    // The build settings and the plugin registry are shared by the whole process, so the settings
    // are copied and the registry emptied before the fake goes in. TearDown has to undo both, or a
    // later test would see this host and this fake.
    void SetUp() override {
        saved = BuildSettings::current();
        PluginRegistry::clear();
        registerPlugin<DnsLookup>(dns);
    }
    void TearDown() override {
        PluginRegistry::clear();
        BuildSettings::current() = saved;
    }
    std::shared_ptr<test::FakeDnsLookup> dns = std::make_shared<test::FakeDnsLookup>();
    BuildSettings saved;
};
}  // namespace

TEST_F(ReachabilityTest, LooksUpTheBuildsCheckHost) {
    BuildSettings::current().dnsCheckHost = "check.example";
    const auto addresses = test::await(probeInternetReachability());
    // Comparing the whole list also proves that one lookup was made, for the host set after SetUp.
    EXPECT_EQ(dns->hostsAsked, QStringList{"check.example"});
    EXPECT_EQ(addresses, dns->addresses);
}

TEST_F(ReachabilityTest, AFailedLookupFailsTheProbe) {
    dns->failure = "Host not found";
    EXPECT_THROW(test::await(probeInternetReachability()), DnsLookupError);
}
