#pragma once

#include "app/backend/transport/connection_state_source.h"
#include "platform/seams/app_lifecycle.h"
#include "platform/seams/connectivity.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace nimbara {

// Replaces the shared HTTP client when pooled connections may sit on a network path
// that is gone: on resume after the application was in the background, when the
// set of active link kinds other than VPN changes, and when the tunnel goes to
// "STARTED", "STOPPED" or "INVALID". At most one renewal a second.
class NetworkWatcher {
public:
    static constexpr qint64 kRenewalThrottleMs = 1'000;

    NetworkWatcher();
    ~NetworkWatcher();
    NetworkWatcher(const NetworkWatcher&) = delete;
    NetworkWatcher& operator=(const NetworkWatcher&) = delete;

    // The process-wide watcher, made on first use.
    static NetworkWatcher& instance();

    // Follows the connection state holder, connectivity and the application
    // lifecycle (the platform seams in the plugin registry). Detaches first.
    void attach(ConnectionStateSource* provider);
    void detach();

    // One renewal, unless one happened less than a second ago.
    void handleNetworkEvent(const QString& reason);

    bool isAttached() const { return provider_ != nullptr; }
    int renewals() const { return renewals_; }
    const std::optional<QString>& lastRenewalReason() const { return lastReason_; }

private:
    void onProviderChanged();
    void onConnectivity(const QList<ConnectivityKind>& kinds);
    void onLifecycle(AppLifecycleState state);

    QObject context_;  // receiver of every connection
    std::vector<QMetaObject::Connection> connections_;
    ConnectionStateSource* provider_ = nullptr;
    QString lastStatus_;
    bool seenStatusChange_ = false;
    std::optional<std::set<ConnectivityKind>> lastInterfaces_;
    std::optional<QList<ConnectivityKind>> lastEvent_;
    std::shared_ptr<Connectivity> connectivity_;
    std::shared_ptr<AppLifecycle> lifecycle_;
    bool observing_ = false;
    bool backgrounded_ = false;
    std::optional<qint64> lastRenewalMs_;  // wall clock
    int renewals_ = 0;
    std::optional<QString> lastReason_;
};

}  // namespace nimbara
