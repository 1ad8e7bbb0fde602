#pragma once

#include "extension/network/network_settings_backend.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace nimbara {

// Applies the settings to a real TUN device over route netlink (needs CAP_NET_ADMIN):
// MTU, addresses, routes through the tunnel in a table of its own with a rule that
// sends lookups there (excluded routes are "throw" routes back to the main table),
// and DNS through systemd-resolved where it serves this network namespace. Proxy
// settings have no system-wide counterpart here and are only noted. Its rules and
// routes go at release() (the provider's stop) and with the backend; those a crashed
// run left go when the next one opens its device. Meant for tests inside a private
// network namespace: the stand-in engine carries no traffic.
class TunBackend final : public NetworkSettingsBackend {
public:
    struct Options {
        std::string namePattern = "utun%d";
        std::uint32_t table = 7290;
        std::uint32_t rulePriority = 7290;
        std::function<void(const std::string&)> log;  // notes, not failures
        std::function<bool()> resolvedRunning;        // default: its socket exists
        // Whether resolved, which runs in the first network namespace, names links of
        // this one; default: this process is in pid 1's network namespace.
        std::function<bool()> resolvedSharesNamespace;
        std::string resolvectl = "/usr/bin/resolvectl";  // an absolute path, run with a clean environment
    };

    explicit TunBackend(Options options);
    ~TunBackend() override;

    std::optional<std::string> apply(const TunnelNetworkSettings& settings) override;
    int tunnelDescriptor() const override { return fd_.load(); }
    void release() override;
    std::string interfaceName() const;

private:
    std::optional<std::string> openDevice();
    void note(const std::string& line) const;
    void removeRulesAndRoutes();
    std::optional<std::string> applyDns(const TunnelNetworkSettings& settings);

    Options options_;
    mutable std::mutex mutex_;
    std::atomic<int> fd_{-1};
    std::string name_;
    int index_ = 0;
};

}  // namespace nimbara
