#pragma once

#include "extension/async/cancellation.h"
#include "extension/async/loop_inbox.h"
#include "extension/handoff/provider_error.h"
#include "extension/handoff/system_extension_handoff.h"
#include "extension/platform_interface/service_platform_interface.h"
#include "extension/platform_interface/tunnel_provider_link.h"
#include "extension/provider/tunnel_system.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace nimbara {

// The packet-tunnel provider: resolves the handoff, prepares the engine, starts its
// service with up to 10 attempts, closes it at the stop, pauses and wakes it around
// sleep, and answers the host's log-relay messages. Starts and stops run as tasks on
// the loop thread that made the provider; sleep, wake and messages may come from any
// thread. A stop ends a start that is still running: no service starts after it.
class PacketTunnelProvider final : public TunnelProviderLink, public std::enable_shared_from_this<PacketTunnelProvider> {
public:
    static constexpr const char* kAppGroup = "group.com.torvane.nimbara";
    static constexpr const char* kConfigKey = "com.torvane.nimbara.config";
    static constexpr const char* kStatusKey = "com.torvane.nimbara.status";
    static constexpr int kMaxAttempts = 10;
    static constexpr qint64 kRetryStepMs = 500;
    // stderr.log is trimmed to its newest part before each redirection.
    static constexpr std::uintmax_t kStderrCap = 4u << 20;
    static constexpr std::uintmax_t kStderrKeep = 1u << 20;

    static std::shared_ptr<PacketTunnelProvider> create(std::shared_ptr<TunnelSystem> system);
    ~PacketTunnelProvider() override;

    using Json = nlohmann::ordered_json;
    // options: the start options (null when none); protocol: the provider's protocol
    // configuration. Throws ProviderError.
    QCoro::Task<> startTunnel(Json options, Json protocol);
    // The system's entry: one task per call; the completion gets nothing or the error.
    void startTunnel(Json options, Json protocol, std::function<void(std::optional<ProviderError>)> completion);
    QCoro::Task<> stopTunnel(int reason);
    // The completion is not called when the stop ends the process.
    void stopTunnel(int reason, std::function<void()> completion);
    // The session is over (the daemon went away): stops the tunnel with reason 0 unless
    // no start came since the last stop, then calls `done` (also when the stop ends
    // the process, it is not called).
    void endSession(std::function<void()> done);
    // nullopt: no reply.
    std::optional<std::string> handleAppMessage(const std::string& data);
    void sleep(const std::function<void()>& completion);
    void wake();

    static bool isVerboseEngineLine(std::string_view line);
    // Writes a line at level "I" unless it is a verbose engine line.
    static void writeLog(std::string_view line);

    std::int64_t serviceID() const { return serviceID_.load(); }
    bool hasPlatformInterface() const { return platformInterface_ != nullptr; }
    bool hasHandoff() const { return handoff_.has_value(); }

    // TunnelProviderLink
    void setTunnelNetworkSettings(const TunnelNetworkSettings& settings, SettingsCompletion completion) override;
    std::optional<std::int32_t> packetFlowDescriptor() override;

private:
    explicit PacketTunnelProvider(std::shared_ptr<TunnelSystem> system);
    QCoro::Task<> startService(std::shared_ptr<Cancellation> cancellation);
    void writeStatus(const char* status);

    std::shared_ptr<TunnelSystem> system_;
    std::atomic<std::int64_t> serviceID_{0};  // read by sleep and wake on the system's threads
    std::shared_ptr<ServicePlatformInterface> platformInterface_;
    std::optional<SystemExtensionHandoff> handoff_;
    std::shared_ptr<Cancellation> runningStart_;
    bool startedSinceStop_ = false;
    LoopInbox inbox_;
};

}  // namespace nimbara
