#pragma once

#include "extension/network/network_settings_backend.h"
#include "extension/provider/tunnel_system.h"
#include "extension/system/hollowgate_bundle.h"
#include "extension/system/serial_worker.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbara::netext {
class ProviderChannel;
}

namespace nimbara {

// The system around Hollowgate on this machine: App Group files, the system stand-in
// (nimbara-netextd) over the provider channel for the network settings, a backend
// that applies them here and owns the packet flow, netlink for the default path.
class ChannelTunnelSystem final : public TunnelSystem {
public:
    // The channel must outlive this object.
    ChannelTunnelSystem(netext::ProviderChannel& channel, std::unique_ptr<NetworkSettingsBackend> backend,
                        HollowgateBundle bundle, std::vector<std::string> ownInterfaces = {});
    ~ChannelTunnelSystem() override;

    std::optional<std::filesystem::path> appGroupContainer(const std::string& groupId) override;
    std::unique_ptr<Defaults> openDefaults(const std::string& suite) override;
    std::filesystem::path temporaryDirectory() override;
    std::optional<std::filesystem::path> resourceFolder() override { return bundle_.resourceFolder(); }
    void systemLog(std::string_view line) override;
    void setTunnelNetworkSettings(const TunnelNetworkSettings& settings,
                                  TunnelProviderLink::SettingsCompletion completion) override;
    std::optional<std::int32_t> packetFlowDescriptor() override;
    PathMonitorFactory pathMonitors() override;
    [[noreturn]] void exitProcess(int status) override;

private:
    netext::ProviderChannel& channel_;
    std::unique_ptr<NetworkSettingsBackend> backend_;
    HollowgateBundle bundle_;
    std::vector<std::string> ownInterfaces_;
    SerialWorker worker_;  // the system's answers block: never on the loop thread
};

}  // namespace nimbara
