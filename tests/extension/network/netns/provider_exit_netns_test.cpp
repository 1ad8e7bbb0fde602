// The provider's process ends with its session (_exit, no destructors): what the real
// backend put on the machine goes first.
#include "extension/network/tun_backend.h"
#include "extension/network/tunnel_options_reader.h"
#include "extension/network/netns/netns_support.h"
#include "extension/system/channel_tunnel_system.h"
#include "platform/netext/provider_channel.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

using test::run;

TEST(ProviderExitNetns, TheExitTakesBackTheRulesAndRoutesOfTheTunnel) {
    NIMBARA_REQUIRE_PRIVATE_NETNS();
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun";
    // exitProcess() ends the whole process, so it runs in a child. The child shares the parent's
    // network namespace, which lets the parent inspect the rules afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
        auto backend = std::make_unique<TunBackend>(TunBackend::Options{});
        const auto options = TunnelOptionsReader::read(R"({"autoRoute":true,"inet4Address":["172.19.0.1/30"]})");
        // The child reports through its exit code: 2 when the settings are not read or applied, 3
        // when the rule is not there.
        if (!options.settings || backend->apply(*options.settings)) ::_exit(2);
        // Proves that the rule existed before the exit; otherwise its absence later would mean
        // nothing.
        if (run("ip -4 rule show").text.find("lookup 7290") == std::string::npos) ::_exit(3);
        netext::ProviderChannel channel("/nonexistent", "token");  // never connected: the exit needs none
        ChannelTunnelSystem system(channel, std::move(backend), HollowgateBundle::forExecutable("/nonexistent/hollowgate"));
        system.exitProcess(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(run("ip -4 rule show").text.find("lookup 7290"), std::string::npos) << run("ip rule show").text;
    // Empty output also covers "throw" routes, which are bound to no device and would outlast it.
    EXPECT_EQ(run("ip -4 route show table 7290").text, "");
}

}  // namespace
}  // namespace nimbara
