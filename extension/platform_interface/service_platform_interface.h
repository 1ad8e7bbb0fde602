#pragma once

#include "extension/async/cancellation.h"
#include "extension/async/loop_inbox.h"
#include "extension/network/network_path.h"
#include "extension/network/path_monitor.h"
#include "extension/platform_interface/tunnel_provider_link.h"
#include "platform/kestrune/kestrune.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

namespace nimbara {

// How the engine reaches the system: the callback record handed to NewService, the
// engine's log lines, the default-interface watch, and the tunnel's network settings.
// Made on the provider's loop thread; the callbacks arrive on engine threads and
// find the object through current().
class ServicePlatformInterface : public std::enable_shared_from_this<ServicePlatformInterface> {
public:
    // The longest wait for the system to take network settings.
    static constexpr qint64 kSettingsTimeoutMs = 30'000;

    // Fills the record and becomes current(), replacing any earlier object. `post`
    // hands work to the provider's loop thread (LoopInbox).
    static std::shared_ptr<ServicePlatformInterface> create(std::weak_ptr<TunnelProviderLink> provider,
                                                            PathMonitorFactory monitors, LoopInbox::Post post);
    ~ServicePlatformInterface();
    ServicePlatformInterface(const ServicePlatformInterface&) = delete;
    ServicePlatformInterface& operator=(const ServicePlatformInterface&) = delete;

    static std::shared_ptr<ServicePlatformInterface> current();

    // The record whose address the engine keeps until its service is closed.
    PlatformInterface* record() { return &struct_; }

    // Applies the engine's tunnel options as the tunnel's network settings and
    // answers the tunnel descriptor, or -1 (the reason is logged). Waits for the
    // system at most kSettingsTimeoutMs; a cancellation ends the wait at once.
    QCoro::Task<std::int32_t> setUpTunnel(std::string tunnelOptionsJson, std::shared_ptr<Cancellation> cancellation = {});

    bool hasMonitor();

    // The callbacks of the record.
    static void writeLogCallback(const char* text);
    static std::int32_t findConnectionOwnerCallback(std::int32_t, const char*, std::int32_t, const char*, std::int32_t);
    static char* packageNameByUidCallback(std::int32_t);
    static std::int32_t uidByPackageNameCallback(const char*);
    static std::int32_t startInterfaceMonitorCallback(std::int64_t serviceId);
    static std::int32_t stopInterfaceMonitorCallback(std::int64_t serviceId);
    static std::int32_t autoDetectInterfaceControlCallback(std::int32_t fd);
    static void sendNotificationCallback(const char*);
    static char* readWifiStateCallback();
    static void clearDnsCacheCallback();

private:
    ServicePlatformInterface(std::weak_ptr<TunnelProviderLink> provider, PathMonitorFactory monitors, LoopInbox::Post post);
    void writeLog(std::string_view text);
    std::int32_t startInterfaceMonitor(std::int64_t serviceId);
    std::int32_t stopInterfaceMonitor();
    static void pushDefaultInterface(std::int64_t serviceId, const NetworkPath& path);

    const std::weak_ptr<TunnelProviderLink> provider_;
    const PathMonitorFactory monitors_;
    std::mutex monitorMutex_;  // start and stop of the watch may come from several engine threads
    std::unique_ptr<PathMonitor> nwMonitor_;
    const LoopInbox::Post post_;
    PlatformInterface struct_{};
};

}  // namespace nimbara
