#pragma once

#include "extension/network/path_monitor.h"
#include "extension/platform_interface/tunnel_provider_link.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nimbara {

// What the packet-tunnel provider asks of the system around it: App Group places,
// the shared defaults suite, the system log, the tunnel's network settings and its
// packet flow, the path monitor, and ending the process. Hollowgate's is the system
// stand-in over its socket; tests use a fake.
class TunnelSystem {
public:
    class Defaults {
    public:
        virtual ~Defaults() = default;
        virtual std::optional<std::string> string(const std::string& key) = 0;
        virtual void setString(const std::string& key, const std::string& value) = 0;
    };

    virtual ~TunnelSystem() = default;
    virtual std::optional<std::filesystem::path> appGroupContainer(const std::string& groupId) = 0;
    // null when the suite cannot be opened.
    virtual std::unique_ptr<Defaults> openDefaults(const std::string& suite) = 0;
    virtual std::filesystem::path temporaryDirectory() = 0;
    // The extension's own resources (holding "rules"), none when it has none.
    virtual std::optional<std::filesystem::path> resourceFolder() = 0;
    virtual void systemLog(std::string_view line) = 0;
    // Applies the settings; the completion runs once, on any thread.
    virtual void setTunnelNetworkSettings(const TunnelNetworkSettings& settings,
                                          TunnelProviderLink::SettingsCompletion completion) = 0;
    virtual std::optional<std::int32_t> packetFlowDescriptor() = 0;
    virtual PathMonitorFactory pathMonitors() = 0;
    // Ends the process at once with this status, without clean-up handlers.
    virtual void exitProcess(int status) = 0;
};

}  // namespace nimbara
