#pragma once

#include "app/connection/road/road_ports.h"
#include "platform/seams/async.h"
#include "platform/seams/life_token.h"
#include "platform/seams/time_source.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

// The home screen's connect, disconnect and restart actions: the checks before a
// start, the two 5 s watchdogs with one retry, the zone change with a restart and
// the route-mode change. The tunnel moves only through the tunnel port's toggle.
class ConnectRoad {
public:
    static constexpr qint64 kWatchdogMs = 5'000;
    static constexpr qint64 kRestartPollMs = 200;
    static constexpr int kRestartPolls = 20;

    static inline const QString kOffline = QStringLiteral("No network connection. Please check your Wi-Fi or mobile data.");
    static inline const QString kUnavailable = QStringLiteral("Service unavailable");
    static inline const QString kLogin = QStringLiteral("Please login to continue");
    static inline const QString kLoginLocation = QStringLiteral("/profile?showLoginGuide=true");
    static inline const QString kActivate = QStringLiteral("Please activate a membership to continue");
    static inline const QString kExpired = QStringLiteral("Your membership has expired. Please renew to continue.");
    static inline const QString kShop = QStringLiteral("/shop");
    static inline const QString kNoConfig = QStringLiteral("Service configuration not available. Please try again.");
    static inline const QString kStartFailed = QStringLiteral("Failed to start service");

    explicit ConnectRoad(RoadPorts ports) : ports_(ports) {}

    // The connect button's action. `startedAtBuild`: the status read "STARTED"
    // when the page last built. A press while an earlier one still runs joins it and
    // ends with it: one start, one watch, one outcome.
    QCoro::Task<> onConnectPressed(bool startedAtBuild);
    QCoro::Task<> connectWatchdog();
    QCoro::Task<> confirmRetry();
    QCoro::Task<> applyConfigChange(std::optional<QString> zone = std::nullopt, bool forceFetch = false,
                                    bool useSavedZone = false, bool restart = true);
    QCoro::Task<> setRouteMode(bool global);

    // Expired after at most one refresh of the membership.
    static QCoro::Task<bool> checkExpiryWithRefresh(std::function<std::optional<QString>()> expiryText,
                                                   std::function<QCoro::Task<>()> refresh);

    const std::optional<QString>& lastConfig() const { return lastConfig_; }
    const std::optional<QString>& pendingConfig() const { return pendingConfig_; }
    const std::optional<QString>& retryConfig() const { return retryConfig_; }
    bool startAwaitingCheck() const { return startAwaitingCheck_; }
    bool preparingStart() const { return preparingStart_; }
    bool routeModeChanging() const { return routeModeChanging_; }
    bool watchdogActive() const { return watchdogTimer_.isActive(); }
    bool retryWatchdogActive() const { return retryWatchdogTimer_.isActive(); }

    // The page is going: no timer fires into it any more, and every operation still
    // waiting ends quietly when its wait is over.
    void dispose();

private:
    QCoro::Task<> press(bool startedAtBuild);
    bool mounted() const { return ports_.view && ports_.view->stateMounted(); }
    bool contextMounted() const { return ports_.view && ports_.view->contextMounted(); }
    // Field writes happen only while mounted, and rebuild the page.
    template <typename F>
    void update(F&& f) {
        if (!mounted()) return;
        f();
        ports_.view->changed();
    }
    void armWatchdog();
    void armRetryWatchdog();
    void cancelWatchdogs();
    bool cameUpSinceStart() const;

    RoadPorts ports_;
    std::optional<QString> lastConfig_;
    std::optional<QString> pendingConfig_;
    std::optional<QString> retryConfig_;
    bool startAwaitingCheck_ = false;
    bool preparingStart_ = false;
    bool routeModeChanging_ = false;
    // Counts connects and stops: a watchdog that awaited meanwhile leaves them alone,
    // and one armed for an earlier connect does not fire into a newer one.
    quint64 attempt_ = 0;
    // The tunnel's connection count before the watched start request: a tunnel that
    // came up since took its start, whatever it reads when the watch looks.
    quint64 connectionsBeforeStart_ = 0;
    SingleFlight<void> presses_;
    Timer watchdogTimer_;
    Timer retryWatchdogTimer_;
    // Read by the operations after each wait, never the road itself: the road goes with its page.
    LifeToken life_;
};

}  // namespace nimbara
