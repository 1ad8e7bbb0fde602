#pragma once

#include "extension/network/tunnel_network_settings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nimbara {

// What the platform object needs of the tunnel provider that owns it.
class TunnelProviderLink {
public:
    using SettingsCompletion = std::function<void(std::optional<std::string> error)>;
    virtual ~TunnelProviderLink() = default;
    // Hands the settings to the system; the completion runs once, on any thread.
    virtual void setTunnelNetworkSettings(const TunnelNetworkSettings& settings, SettingsCompletion completion) = 0;
    // The packet flow's descriptor when the system names it.
    virtual std::optional<std::int32_t> packetFlowDescriptor() = 0;
};

}  // namespace nimbara
