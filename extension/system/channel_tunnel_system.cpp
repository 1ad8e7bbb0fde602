/*
 * Connects the provider's requests to this machine: Qt-based App Group storage, syslog, the
 * provider channel and the network backend. Most calls answer directly, but network settings go
 * through worker_, first to the channel and then to the backend, which also supplies the packet
 * flow's descriptor. exitProcess has the backend undo its work before the process ends.
 */
#include "extension/system/channel_tunnel_system.h"

#include "extension/network/netlink_path_monitor.h"
#include "platform/appgroup/app_group.h"
#include "platform/appgroup/shared_defaults.h"
#include "platform/netext/provider_channel.h"

#include <syslog.h>
#include <unistd.h>

namespace nimbara {

namespace {
class SharedDefaultsSuite final : public TunnelSystem::Defaults {
public:
    explicit SharedDefaultsSuite(SharedDefaults suite) : suite_(std::move(suite)) {}
    std::optional<std::string> string(const std::string& key) override {
        const auto value = suite_.string(QString::fromStdString(key));
        return value ? std::optional(value->toStdString()) : std::nullopt;
    }
    void setString(const std::string& key, const std::string& value) override {
        suite_.setString(QString::fromStdString(key), QString::fromStdString(value));
    }

private:
    SharedDefaults suite_;
};
}  // namespace

ChannelTunnelSystem::ChannelTunnelSystem(netext::ProviderChannel& channel, std::unique_ptr<NetworkSettingsBackend> backend,
                                         HollowgateBundle bundle, std::vector<std::string> ownInterfaces)
    : channel_(channel), backend_(std::move(backend)), bundle_(std::move(bundle)), ownInterfaces_(std::move(ownInterfaces)) {}

ChannelTunnelSystem::~ChannelTunnelSystem() = default;

std::optional<std::filesystem::path> ChannelTunnelSystem::appGroupContainer(const std::string& groupId) {
    const auto path = AppGroup::containerPath(QString::fromStdString(groupId));
    return path ? std::optional<std::filesystem::path>(path->toStdString()) : std::nullopt;
}

// The opened suite moves into the adapter, so the caller owns it and it does not depend on this
// object.
std::unique_ptr<TunnelSystem::Defaults> ChannelTunnelSystem::openDefaults(const std::string& suite) {
    auto opened = SharedDefaults::open(QString::fromStdString(suite));
    if (!opened) return nullptr;
    return std::make_unique<SharedDefaultsSuite>(std::move(*opened));
}

std::filesystem::path ChannelTunnelSystem::temporaryDirectory() {
    std::error_code error;
    // The error_code overload does not throw for a missing or unusable directory; /tmp is the
    // fallback.
    auto path = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : path;
}

// The length is passed along because a string_view need not end in a null, and the fixed format
// keeps percent signs in the line from being interpreted.
void ChannelTunnelSystem::systemLog(std::string_view line) {
    ::syslog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data());
}

void ChannelTunnelSystem::setTunnelNetworkSettings(const TunnelNetworkSettings& settings,
                                                   TunnelProviderLink::SettingsCompletion completion) {
    // The job copies the settings, as the caller's reference may be gone when it runs. It also
    // uses `this`: worker_ is declared last and so is destroyed before backend_. A refusal by the
    // channel completes with its message and leaves the backend untouched.
    worker_.post([this, settings, completion = std::move(completion)] {
        // The system takes the settings first; then they are applied on this machine.
        if (const auto refused = channel_.setTunnelNetworkSettings(settings.toJson()))
            return completion(refused->message);
        completion(backend_ ? backend_->apply(settings) : std::optional<std::string>("no network backend"));
    });
}

std::optional<std::int32_t> ChannelTunnelSystem::packetFlowDescriptor() {
    // A missing backend counts as -1, and a negative descriptor becomes nullopt; 0 is a valid one.
    const int fd = backend_ ? backend_->tunnelDescriptor() : -1;
    return fd >= 0 ? std::optional<std::int32_t>(fd) : std::nullopt;
}

PathMonitorFactory ChannelTunnelSystem::pathMonitors() {
    // Captures a copy of the interface names, so the factory can be used after this object is
    // gone.
    return [ignored = ownInterfaces_]() -> std::unique_ptr<PathMonitor> { return std::make_unique<NetlinkPathMonitor>(ignored); };
}

void ChannelTunnelSystem::exitProcess(int status) {
    // What the backend put on this machine (routing rules and routes) outlives the
    // process unless it is taken back now: no destructor runs from here.
    if (backend_) backend_->release();
    ::_exit(status);
}

}  // namespace nimbara
