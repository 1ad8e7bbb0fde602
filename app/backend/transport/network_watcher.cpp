/*
 * Turns tunnel status, link kinds and application lifecycle into one action: emptying the shared
 * HTTP client slot, so that the next request opens new connections. attach() subscribes to the
 * sources, and each handler compares an event with the state kept from the one before, so that
 * repeats are dropped. What remains goes with a reason text to handleNetworkEvent(), where a
 * single throttle covers all sources. Every subscription is kept in connections_, so detach() can
 * undo them together.
 */
#include "app/backend/transport/network_watcher.h"

#include "app/backend/transport/instrumented_http_client.h"
#include "app/shell/settings/change_notifier.h"
#include "app/shell/settings/dev_log.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"

namespace nimbara {

namespace {
const QString kStarted = QStringLiteral("STARTED");
const QString kStopped = QStringLiteral("STOPPED");
const QString kInvalid = QStringLiteral("INVALID");
}  // namespace

NetworkWatcher::NetworkWatcher() = default;

NetworkWatcher::~NetworkWatcher() { detach(); }

NetworkWatcher& NetworkWatcher::instance() {
    // Never deleted, so no destructor runs at process exit, when objects it points to may already
    // be gone.
    static NetworkWatcher* const watcher = new NetworkWatcher;  // lives for the process
    return *watcher;
}

void NetworkWatcher::attach(ConnectionStateSource* provider) {
    detach();
    provider_ = provider;
    // The baseline for onProviderChanged(): a notification that leaves the status as it was at
    // attach time renews nothing.
    lastStatus_ = provider ? provider->tunnelStatus() : QString();
    seenStatusChange_ = false;
    // With no earlier set, the first connectivity event only records one and cannot count as a
    // change.
    lastInterfaces_.reset();
    lastEvent_.reset();
    backgrounded_ = false;

    if (provider) {
        if (ChangeNotifier* notifier = provider->statusNotifier()) {
            connections_.push_back(
                QObject::connect(notifier, &ChangeNotifier::changed, &context_, [this] { onProviderChanged(); }));
            // The provider is not owned. Once its notifier is destroyed, the pointer is cleared
            // and isAttached() turns false.
            connections_.push_back(
                QObject::connect(notifier, &QObject::destroyed, &context_, [this] { provider_ = nullptr; }));
        }
    }
    try {
        connectivity_ = sharedPlugin<Connectivity>();
        connections_.push_back(QObject::connect(connectivity_.get(), &Connectivity::kindsChanged, &context_,
                                                [this](const QList<ConnectivityKind>& kinds) { onConnectivity(kinds); }));
    } catch (...) {
        connectivity_.reset();  // no connectivity events then
    }
    lifecycle_ = sharedPlugin<AppLifecycle>();
    connections_.push_back(QObject::connect(lifecycle_.get(), &AppLifecycle::stateChanged, &context_,
                                            [this](AppLifecycleState state) { onLifecycle(state); }));
    observing_ = true;
}

void NetworkWatcher::detach() {
    for (const auto& connection : connections_) QObject::disconnect(connection);
    connections_.clear();
    connectivity_.reset();
    lifecycle_.reset();
    observing_ = false;
    provider_ = nullptr;
}

void NetworkWatcher::onLifecycle(AppLifecycleState state) {
    switch (state) {
        case AppLifecycleState::resumed:
            // A resume counts only after hidden, paused or detached; going from inactive back to
            // resumed renews nothing.
            if (backgrounded_) {
                backgrounded_ = false;
                handleNetworkEvent(QStringLiteral("app-resumed"));
            }
            break;
        case AppLifecycleState::inactive: break;
        case AppLifecycleState::hidden:
        case AppLifecycleState::paused:
        case AppLifecycleState::detached: backgrounded_ = true; break;
    }
}

void NetworkWatcher::onConnectivity(const QList<ConnectivityKind>& kinds) {
    if (lastEvent_ && *lastEvent_ == kinds) return;  // repeated equal events
    lastEvent_ = kinds;
    std::set<ConnectivityKind> active;
    // One link kind, then the same kind plus vpn, gives equal sets and no renewal. The set also
    // makes the order of the kinds irrelevant.
    for (ConnectivityKind kind : kinds)
        if (kind != ConnectivityKind::vpn) active.insert(kind);
    const std::optional<std::set<ConnectivityKind>> previous = lastInterfaces_;
    lastInterfaces_ = active;
    if (previous && *previous != active) handleNetworkEvent(QStringLiteral("network-changed"));
}

void NetworkWatcher::onProviderChanged() {
    if (!provider_) return;
    const QString status = provider_->tunnelStatus();
    if (status == lastStatus_) return;
    const QString previous = lastStatus_;
    lastStatus_ = status;
    const bool first = !seenStatusChange_;
    // Set before the test below, so only the first change after attach() can be exempt: STOPPED to
    // STARTED is skipped once, and the same step later renews.
    seenStatusChange_ = true;
    // The tunnel was already up when App started.
    if (first && previous == kStopped && status == kStarted) return;
    if (status == kStarted || status == kStopped || status == kInvalid)
        handleNetworkEvent(QStringLiteral("tunnel-") + status);
}

void NetworkWatcher::handleNetworkEvent(const QString& reason) {
    const qint64 now = TimeSource::instance().wallMs();
    // After a renewal at 5000, an event at 5999 is dropped, not postponed, and one at 6000 passes.
    // Without the first comparison, a wall clock set back would block renewals until it caught up.
    if (lastRenewalMs_ && now >= *lastRenewalMs_ && now - *lastRenewalMs_ < kRenewalThrottleMs) return;
    // Stamped before the attempt, so a renewal that throws also uses up the second.
    lastRenewalMs_ = now;
    try {
        resetSharedHttpClient();
        ++renewals_;
        lastReason_ = reason;
        logEvent(QStringLiteral("[NetworkWatcher] HTTP client renewed: ") + reason, QStringLiteral("NetworkWatcher"));
    } catch (...) {
        // Renewal failures are ignored.
    }
}

}  // namespace nimbara
