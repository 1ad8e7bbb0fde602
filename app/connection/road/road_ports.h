#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

// What the road needs of the tunnel holder.
class RoadTunnel {
public:
    virtual ~RoadTunnel() = default;
    virtual QString status() const = 0;
    // How many times the tunnel has come up so far.
    virtual quint64 connections() const = 0;
    // Starts with a configuration, stops without; completes when the host answered.
    // `withContext` false: a stop that shows no messages.
    virtual QCoro::Task<> toggle(std::optional<QString> config, bool withContext = true) = 0;
    virtual QCoro::Task<bool> selectRouteMode(bool global) = 0;
    virtual void clearLogs() = 0;
};

// What the road needs of the account holder.
class RoadAccount {
public:
    virtual ~RoadAccount() = default;
    virtual bool isSignedIn() const = 0;
    virtual bool isMember() const = 0;
    virtual bool isMembershipExpired() const = 0;
    virtual bool isCachedMembershipExpired() const = 0;
    virtual std::optional<QString> membershipExpiryText() const = 0;
    virtual QCoro::Task<> refreshMembership() = 0;
    virtual QCoro::Task<std::optional<QString>> getEngineConfig() = 0;
    virtual QCoro::Task<std::optional<QString>> fetchEngineConfig(bool save) = 0;
    virtual QCoro::Task<std::optional<QString>> refreshEngineConfig() = 0;
    virtual QCoro::Task<> saveEngineConfig(QString config) = 0;
};

// What the road needs of the settings holder.
class RoadSettings {
public:
    virtual ~RoadSettings() = default;
    virtual std::optional<QString> selectedZone() const = 0;
    virtual bool routeModeGlobal() const = 0;
    virtual QCoro::Task<> setSelectedZone(std::optional<QString> zone) = 0;
    virtual QCoro::Task<> setRouteModeGlobal(bool global) = 0;
    virtual std::optional<QString> cachedMembershipExpiry() const = 0;
};

// The configuration preparation before a start.
class RoadPreparer {
public:
    virtual ~RoadPreparer() = default;
    virtual QCoro::Task<QString> prepareConfig(QString config, bool global, std::optional<QString> zone) = 0;
    virtual QString disableEngineCacheFile(const QString& config) = 0;
};

enum class RoadHaptic { goAhead, refusal };

// The page the road runs on: its mounted checks, messages, navigation and the
// slow-connect watch.
class RoadView {
public:
    virtual ~RoadView() = default;
    virtual bool stateMounted() const = 0;
    virtual bool contextMounted() const = 0;
    virtual QCoro::Task<bool> hasInternetConnection() = 0;
    virtual void showError(const QString& text) = 0;
    virtual void showWarning(const QString& text, qint64 durationMs = 2500) = 0;
    // Shown without a view context (falls back to the root navigator).
    virtual void showRootWarning(const QString& text, qint64 durationMs) = 0;
    virtual void go(const QString& location) = 0;
    virtual void haptic(RoadHaptic kind) = 0;
    virtual void watchSlowConnect() = 0;
    // A catalogue text in the UI language, none when the catalogue is out of reach.
    virtual std::optional<QString> text(const QString& english) const = 0;
    // The road's fields changed (the page rebuilds).
    virtual void changed() = 0;
};

// The holders the road reaches; any of them may be missing.
struct RoadPorts {
    RoadTunnel* tunnel = nullptr;
    RoadAccount* account = nullptr;
    RoadSettings* settings = nullptr;
    RoadPreparer* preparer = nullptr;
    RoadView* view = nullptr;
};

}  // namespace nimbara
