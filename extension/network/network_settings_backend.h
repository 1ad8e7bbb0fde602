#pragma once

#include "extension/network/tunnel_network_settings.h"

#include <optional>
#include <string>

namespace nimbara {

// Applies tunnel network settings to this machine and owns the tunnel's packet flow.
class NetworkSettingsBackend {
public:
    virtual ~NetworkSettingsBackend() = default;
    // Called on a worker thread, one call at a time; an error text when it failed.
    virtual std::optional<std::string> apply(const TunnelNetworkSettings& settings) = 0;
    // The packet flow's descriptor once settings were applied, else -1. It stays open
    // as long as the backend lives; nobody else closes it.
    virtual int tunnelDescriptor() const = 0;
    // Takes back what apply() put on this machine, before the process ends (its
    // destructor does not run then).
    virtual void release() {}
};

}  // namespace nimbara
