// The system VPN configuration of the host (UiBridge, continued).
#include "host/ui_bridge.h"

#include "platform/appgroup/shared_defaults.h"

#include <QLoggingCategory>
#include <QPointer>

// Finds, refreshes or builds the saved VPN configuration for this host's tunnel provider and
// leaves it in vpnManager_. The main path loads all configurations and looks for a match, then
// either reloads, edits and saves that one, or removes the leftovers and creates a fresh one.
// Every step is asynchronous: callbacks hold a QPointer to the bridge, and the outcome travels
// through one completion. pendingHandoff_ has to be set before this path runs, because it is
// written into the configuration on the way. A configuration that could not be refreshed waits in
// retiredManagers_ until its tunnel is idle.
Q_DECLARE_LOGGING_CATEGORY(lcBridge)

namespace nimbara {

namespace {
// Time between stopping the tunnel of a configuration that has vanished from the list and creating
// its successor.
constexpr qint64 kDeletedConfigurationPauseMs = 500;

// Answer for a completion whose bridge was destroyed while a request was pending, so the caller
// still hears back.
netext::Error lostBridge() { return netext::Error{"com.torvane.nimbara", -1, "Bridge deallocated"}; }
QString describe(const netext::Error& e) { return QString::fromStdString(e.message); }
}  // namespace

// Both match() and applyFields() take the identifier from here. They have to agree, or a
// configuration created now would not be found by the next lookup.
QString UiBridge::providerIdentifier() const {
    return packaging_.isSystemExtensionMode() ? packaging_.sysexProviderBundleId() : QStringLiteral("com.torvane.nimbara.service");
}

QString UiBridge::vpnDisplayName() const {
    if (!packaging_.isSystemExtensionMode()) return QStringLiteral("Nimbara");
    const auto name = packaging_.bundle().infoText(QStringLiteral("CFBundleDisplayName"));
    return name && !name->isEmpty() ? *name : QStringLiteral("Nimbara");
}

// Returns the first entry in list order whose provider identifier equals ours exactly, or nullptr.
// Entries that are not tunnel providers or carry no identifier are skipped, so they count as
// leftovers later on.
std::shared_ptr<UiBridge::Manager> UiBridge::match(const std::vector<std::shared_ptr<Manager>>& managers) const {
    const QString wanted = providerIdentifier();
    for (const auto& m : managers) {
        if (!m->protocolConfiguration || !m->protocolConfiguration->isTunnelProvider()) continue;
        if (!m->protocolConfiguration->providerBundleIdentifier) continue;
        if (*m->protocolConfiguration->providerBundleIdentifier == wanted) return m;
    }
    return nullptr;
}

// Edits only the in-memory object; the caller has to save it for the change to last. With creating
// set, the protocol part is replaced as a whole, otherwise an existing one is kept and only the
// fields below change.
void UiBridge::applyFields(Manager& m, bool creating) const {
    m.localizedDescription = vpnDisplayName();
    if (creating || !m.protocolConfiguration) {
        netext::ProviderProtocol p;
        p.providerBundleIdentifier = providerIdentifier();
        m.protocolConfiguration = p;
    }
    m.protocolConfiguration->serverAddress = QStringLiteral("Nimbara");
    // Without a pending handoff, a refreshed configuration keeps the provider configuration it was
    // loaded with.
    if (pendingHandoff_) m.protocolConfiguration->providerConfiguration = *pendingHandoff_;
    // Set on each pass, so a configuration that had been switched off is enabled again by the next
    // save.
    m.enabled = true;
}

// Adopts a matching configuration without changing or creating anything. On a load error or when
// nothing matches, vpnManager_ stays as it was.
void UiBridge::initializeExistingManager() {
    QPointer<UiBridge> weak(this);
    Manager::loadAllFromPreferences(client_, [weak](auto managers, std::optional<Error> error) {
        if (!weak) return;
        if (error) {
            qCWarning(lcBridge).noquote() << "[UiBridge] Error loading service configurations at startup: " + describe(*error);
            return;
        }
        auto found = weak->match(managers.value_or(std::vector<std::shared_ptr<Manager>>{}));
        if (!found) {
            qCInfo(lcBridge).noquote() << "[UiBridge] No existing service configuration found at startup";
            return;
        }
        qCInfo(lcBridge).noquote() << "[UiBridge] Found existing service configuration at startup, syncing status";
        weak->vpnManager_ = found;
        weak->observeVPNStatus();
        weak->sendStatusUpdate();
    });
}

// Completes with no error once vpnManager_ holds a configuration that was saved successfully, and
// otherwise with the error of the step that ended the attempt. A failed refresh is not final: it
// leads to a fresh configuration first.
void UiBridge::ensureServiceManager(std::function<void(std::optional<Error>)> completion) {
    QPointer<UiBridge> weak(this);
    Manager::loadAllFromPreferences(client_, [weak, completion](auto loaded, std::optional<Error> error) {
        if (!weak) return completion(lostBridge());
        if (error) {
            qCWarning(lcBridge).noquote() << "Error loading service manager: " + describe(*error);
            return completion(error);
        }
        UiBridge& self = *weak;
        const auto managers = loaded.value_or(std::vector<std::shared_ptr<Manager>>{});
        qCInfo(lcBridge).noquote() << "[UiBridge] Found " + QString::number(managers.size()) + " VPN configuration(s)";
        for (const auto& m : managers)
            if (m->protocolConfiguration && m->protocolConfiguration->isTunnelProvider())
                qCInfo(lcBridge).noquote() << "[UiBridge] - Bundle ID: " +
                                                  m->protocolConfiguration->providerBundleIdentifier.value_or(QStringLiteral("nil"));
        auto found = self.match(managers);
        if (found) {
            qCInfo(lcBridge).noquote() << "[UiBridge] Found existing configuration, refreshing with loadFromPreferences";
            // A refresh that fails falls back to a fresh configuration beside this one: a
            // tunnel may run on it, so it is only retired here and removed once the fresh
            // one is saved and no tunnel runs on it (removeRetiredConfigurations).
            auto fallBack = [weak, completion, found] {
                qCInfo(lcBridge).noquote() << "[UiBridge] Falling back to creating fresh configuration";
                if (!weak) return completion(lostBridge());
                weak->createServiceManager([weak, completion, found](std::optional<Error> createError) {
                    // The old configuration is retired only after its replacement exists. If
                    // creation fails, it stays out of the retired list and can be matched again
                    // next time.
                    if (!createError && weak) weak->retireConfiguration(found);
                    completion(createError);
                });
            };
            // Loading comes before applyFields(), since a load after the edits would overwrite
            // them with the stored values.
            found->loadFromPreferences([weak, completion, found, fallBack](std::optional<Error> reloadError) {
                if (!weak) return completion(lostBridge());
                if (reloadError) {
                    qCWarning(lcBridge).noquote() << "[UiBridge] Error refreshing configuration: " + describe(*reloadError);
                    return fallBack();
                }
                weak->applyFields(*found, false);
                found->saveToPreferences([weak, completion, found, fallBack](std::optional<Error> saveError) {
                    if (!weak) return completion(lostBridge());
                    if (saveError) {
                        qCWarning(lcBridge).noquote() << "[UiBridge] Error saving refreshed configuration: " + describe(*saveError);
                        return fallBack();
                    }
                    weak->vpnManager_ = found;
                    qCInfo(lcBridge).noquote() << "[UiBridge] Existing configuration refreshed and ready";
                    completion(std::nullopt);
                });
            });
            return;
        }
        // A cached manager with no match in the list means the configuration was deleted outside
        // this bridge. Its tunnel may still be up, and the cached object is the handle used to
        // stop it, so the stop has to precede the reset below.
        if (self.vpnManager_) {
            qCInfo(lcBridge).noquote() << "[UiBridge] Configuration was manually deleted, cleaning up cache";
            qCInfo(lcBridge).noquote() << "[UiBridge] Stopping VPN connection (current status: " +
                                              QString::number(self.vpnManager_->connection().status()) + ")";
            self.vpnManager_->connection().stopVPNTunnel();
            if (self.statusObserver_) {
                qCInfo(lcBridge).noquote() << "[UiBridge] Removing status observer";
                QObject::disconnect(self.statusObserver_);
                self.statusObserver_ = {};
            }
            self.vpnManager_.reset();
            qCInfo(lcBridge).noquote() << "[UiBridge] Waiting for system VPN state cleanup...";
            // The callback holds a copy of this pointer, which keeps the timer object alive after
            // this function returns; the reset after the pause lets go of it.
            auto pause = std::make_shared<Timer>();
            *pause = Timer::singleShot(kDeletedConfigurationPauseMs, [weak, completion, managers, pause]() mutable {
                if (!weak) return completion(lostBridge());
                weak->proceedWithManagerCleanupAndCreation(managers, completion);
                pause.reset();
            });
            return;
        }
        self.proceedWithManagerCleanupAndCreation(managers, completion);
    });
}

// Reached only when match() found nothing, so the entries passed in all belong to another provider
// identifier or have none, and each is removed before the new one is created.
void UiBridge::proceedWithManagerCleanupAndCreation(std::vector<std::shared_ptr<Manager>> managers,
                                                    std::function<void(std::optional<Error>)> completion) {
    if (managers.empty()) {
        qCInfo(lcBridge).noquote() << "[UiBridge] No existing configurations found, creating new one";
        return createServiceManager(std::move(completion));
    }
    qCInfo(lcBridge).noquote() << "[UiBridge] Found " + QString::number(managers.size()) +
                                      " leftover VPN configuration(s), removing them";
    // Shared countdown over the removals, which may answer in any order. With three leftovers it
    // goes 3, 2, 1, 0, and the answer that reaches 0 starts the creation. A failed removal is
    // logged and still counts, so it cannot block the new configuration. An empty list is handled
    // above because no callback would ever run for it.
    auto left = std::make_shared<std::size_t>(managers.size());
    QPointer<UiBridge> weak(this);
    for (const auto& m : managers) {
        m->removeFromPreferences([weak, completion, left](std::optional<Error> error) {
            if (error) qCWarning(lcBridge).noquote() << "[UiBridge] Error removing old configuration: " + describe(*error);
            if (--*left > 0) return;
            if (!weak) return completion(lostBridge());
            qCInfo(lcBridge).noquote() << "[UiBridge] All old configurations removed, creating fresh one";
            weak->createServiceManager(completion);
        });
    }
}

// Saves first and then loads the same object back; vpnManager_ changes only after both succeed, so
// a failure leaves the previous manager in place.
void UiBridge::createServiceManager(std::function<void(std::optional<Error>)> completion) {
    auto fresh = Manager::create(client_);
    applyFields(*fresh, true);
    QPointer<UiBridge> weak(this);
    fresh->saveToPreferences([weak, completion, fresh](std::optional<Error> saveError) {
        if (!weak) return completion(lostBridge());
        if (saveError) {
            qCWarning(lcBridge).noquote() << "[UiBridge] Error saving Service manager: " + describe(*saveError);
            return completion(saveError);
        }
        qCInfo(lcBridge).noquote() << "[UiBridge] Manager saved, reloading to get system-assigned instance";
        fresh->loadFromPreferences([weak, completion, fresh](std::optional<Error> reloadError) {
            if (!weak) return completion(lostBridge());
            // The configuration is already saved at this point, so a later ensureServiceManager()
            // can find it through match() instead of creating another.
            if (reloadError) {
                qCWarning(lcBridge).noquote() << "[UiBridge] Error reloading manager: " + describe(*reloadError);
                return completion(reloadError);
            }
            weak->vpnManager_ = fresh;
            qCInfo(lcBridge).noquote() << "[UiBridge] Manager successfully created and ready";
            completion(std::nullopt);
        });
    });
}

// Compares ids rather than pointers, so two objects for the same configuration are retired once.
void UiBridge::retireConfiguration(const std::shared_ptr<Manager>& manager) {
    for (const auto& m : retiredManagers_)
        if (m->id() == manager->id()) return;
    retiredManagers_.push_back(manager);
}

// Rebuilds the list from the entries that are still busy. An entry leaves it as soon as its
// removal is requested, whatever the answer, and one that has become the current configuration
// again is dropped without being removed.
void UiBridge::removeRetiredConfigurations() {
    std::vector<std::shared_ptr<Manager>> kept;
    for (const auto& m : retiredManagers_) {
        if (vpnManager_ && m->id() == vpnManager_->id()) continue;  // in use again: no longer retired
        const int status = m->connection().status();
        if (status != netext::kStatusDisconnected && status != netext::kStatusInvalid) {
            kept.push_back(m);  // a tunnel runs on it, or is on its way up or down
            continue;
        }
        qCInfo(lcBridge).noquote() << "[UiBridge] Removing replaced configuration " + m->id();
        m->removeFromPreferences([](std::optional<Error> error) {
            if (error) qCWarning(lcBridge).noquote() << "[UiBridge] Error removing old configuration: " + describe(*error);
        });
    }
    retiredManagers_ = std::move(kept);
}

// A stored STARTING or STOPPING is stale when the connection itself is disconnected or invalid.
// For example, STARTING with a disconnected connection is cleared, while STARTING during an actual
// connect is left alone, as is any other stored text.
void UiBridge::validateAndClearStaleStatus() {
    if (!vpnManager_) return;
    auto suite = SharedDefaults::open(hostAppGroup());
    const QString stored =
        suite ? suite->string(QString::fromLatin1(kStatusKey)).value_or(QStringLiteral("STOPPED")) : QStringLiteral("STOPPED");
    const int status = vpnManager_->connection().status();
    if (status != netext::kStatusDisconnected && status != netext::kStatusInvalid) return;
    // If the suite did not open, stored is STOPPED, so suite is never null inside this branch.
    if (stored == QLatin1String("STARTING") || stored == QLatin1String("STOPPING")) {
        qCInfo(lcBridge).noquote() << "[UiBridge] Clearing stale status: " + stored;
        suite->remove(QString::fromLatin1(kStatusKey));
        suite->synchronize();
    }
}

}  // namespace nimbara
