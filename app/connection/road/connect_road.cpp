#include "app/connection/road/connect_road.h"

#include "app/connection/road/expiry_checks.h"
#include "app/connection/road/membership_expiry_guard.h"

#include <QDebug>

#include <exception>

namespace nimbara {

namespace {

const QString kStarted = QStringLiteral("STARTED");
const QString kStopped = QStringLiteral("STOPPED");

bool filled(const std::optional<QString>& text) { return text && !text->isEmpty(); }

QString roadErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

QCoro::Task<bool> ConnectRoad::checkExpiryWithRefresh(std::function<std::optional<QString>()> expiryText,
                                                     std::function<QCoro::Task<>()> refresh) {
    if (!isMembershipExpired(expiryText())) co_return false;
    try {
        co_await refresh();
    } catch (...) {
        qDebug().noquote().nospace() << "[Dashboard] membership refresh before connect failed: "
                           << roadErrorText(std::current_exception());
        co_return false;
    }
    co_return isMembershipExpired(expiryText());
}

QCoro::Task<> ConnectRoad::onConnectPressed(bool startedAtBuild) {
    // Two quick presses can both arrive before the first has disabled the button (it
    // may wait for the membership first): the second would start nothing (the tunnel
    // holder is busy) yet watch a start of its own and report it failed while the
    // first still waits for the user's approval.
    QCoro::Task<> pressing = presses_.run([this, startedAtBuild] { return press(startedAtBuild); });
    co_await std::move(pressing);
}

QCoro::Task<> ConnectRoad::press(bool startedAtBuild) {
    // The button is disabled meanwhile; a press that still arrives must not start twice.
    if (preparingStart_) co_return;
    RoadView* view = ports_.view;
    if (!view) co_return;
    // The page (and with it this road, its ports and its view) may go while a wait
    // runs: after every wait the watch says whether anything here may be touched.
    const LifeToken::Watch life = life_.watch();
    if (ports_.tunnel) ports_.tunnel->clearLogs();
    const bool online = co_await view->hasInternetConnection();
    if (!life || !contextMounted()) co_return;
    if (!online) {
        view->haptic(RoadHaptic::refusal);
        view->showError(kOffline);
        co_return;
    }
    if (startedAtBuild) {
        view->haptic(RoadHaptic::goAhead);
        // The person ends the tunnel: a start still watched must not read the stop as
        // a start that did not take and bring it up again.
        cancelWatchdogs();
        ++attempt_;
        if (startAwaitingCheck_ || pendingConfig_ || retryConfig_)
            update([this] {
                startAwaitingCheck_ = false;
                pendingConfig_.reset();
                retryConfig_.reset();
            });
        if (ports_.tunnel) co_await ports_.tunnel->toggle(lastConfig_);
        co_return;
    }
    RoadAccount* account = ports_.account;
    if (!account) {
        view->showError(kUnavailable);
        co_return;
    }
    if (!account->isSignedIn()) {
        view->showWarning(kLogin);
        view->go(kLoginLocation);
        co_return;
    }
    if (!account->isMember() && account->isMembershipExpired()) {
        view->showWarning(kActivate);
        view->go(kShop);
        co_return;
    }
    const RoadPorts ports = ports_;
    QCoro::Task<bool> expiryCheck = checkExpiryWithRefresh(
        [this, life, ports]() -> std::optional<QString> {
            if (!life || !mounted()) return std::nullopt;
            return membershipExpiresAt(ports.account, ports.settings);
        },
        [account]() { return account->refreshMembership(); });
    const bool expired = co_await std::move(expiryCheck);
    if (!life) co_return;
    if (expired) {
        if (mounted() && contextMounted()) {
            view->haptic(RoadHaptic::refusal);
            view->showWarning(kExpired);
            view->go(kShop);
        }
        co_return;
    }
    if (!mounted() || !contextMounted()) co_return;
    view->haptic(RoadHaptic::goAhead);
    ++attempt_;
    update([this] {
        preparingStart_ = true;
        startAwaitingCheck_ = true;
    });
    view->watchSlowConnect();

    std::optional<QString> config = co_await account->getEngineConfig();
    if (!life) co_return;
    if (!filled(config)) config = lastConfig_;
    if (!contextMounted()) {
        if (mounted()) {
            update([this] { preparingStart_ = false; });
            view->watchSlowConnect();
        }
        co_return;
    }
    if (!filled(config)) {
        view->showError(kNoConfig);
        update([this] {
            startAwaitingCheck_ = false;
            preparingStart_ = false;
        });
        view->watchSlowConnect();
        co_return;
    }

    const std::optional<QString> zone = ports_.settings ? ports_.settings->selectedZone() : std::nullopt;
    const bool global = ports_.settings ? ports_.settings->routeModeGlobal() : false;
    QString prepared = *config;
    if (ports_.preparer) {
        prepared = co_await ports_.preparer->prepareConfig(*config, global, zone);
        if (!life) co_return;
    }
    update([this, &config] {
        lastConfig_ = config;
        pendingConfig_ = config;
    });
    if (!contextMounted()) {
        if (mounted()) {
            update([this] {
                preparingStart_ = false;
                startAwaitingCheck_ = false;
            });
            view->watchSlowConnect();
        }
        co_return;
    }

    cancelWatchdogs();
    if (ports_.tunnel) {
        connectionsBeforeStart_ = ports_.tunnel->connections();
        co_await ports_.tunnel->toggle(prepared);
        if (!life) co_return;
    }
    update([this] { preparingStart_ = false; });
    if (mounted()) view->watchSlowConnect();
    if (!mounted()) co_return;
    cancelWatchdogs();
    armWatchdog();
}

QCoro::Task<> ConnectRoad::connectWatchdog() {
    if (!ports_.tunnel) co_return;
    const LifeToken::Watch life = life_.watch();
    RoadView* view = ports_.view;
    RoadAccount* account = ports_.account;
    const QString status = ports_.tunnel->status();
    const quint64 attempt = attempt_;
    if (status == kStopped && startAwaitingCheck_ && cameUpSinceStart()) {
        // The start took; the tunnel went down after it (the system's VPN service went
        // away, a stop from elsewhere). A retry would bring up a tunnel nobody asked for
        // once the service is back, and nothing of this start is cached.
        update([this] {
            startAwaitingCheck_ = false;
            pendingConfig_.reset();
        });
        co_return;
    }
    if (status == kStopped && startAwaitingCheck_) {
        if (account) {
            try {
                co_await account->refreshMembership();
            } catch (...) {
                qDebug().noquote().nospace() << "[Dashboard] membership refresh before retry failed: "
                                   << roadErrorText(std::current_exception());
            }
        }
        // A newer connect or a stop took over meanwhile: the retry would start a second
        // tunnel, or stop the one that came up.
        if (!life || attempt != attempt_) co_return;
        if (!account || account->isCachedMembershipExpired()) {
            update([this] { startAwaitingCheck_ = false; });
            if (contextMounted()) {
                view->showWarning(kExpired);
                view->go(kShop);
            }
            co_return;
        }
        std::optional<QString> fresh;
        try {
            fresh = co_await account->fetchEngineConfig(false);
        } catch (...) {
            qDebug().noquote().nospace() << "Error fetching config: " << roadErrorText(std::current_exception());
        }
        if (!life || attempt != attempt_) co_return;
        if (filled(fresh) && mounted() && contextMounted()) {
            QString retry = ports_.preparer ? ports_.preparer->disableEngineCacheFile(*fresh) : *fresh;
            if (ports_.preparer) {
                // The zone and route mode as they are now: one picked during the wait wins.
                const std::optional<QString> zone = ports_.settings ? ports_.settings->selectedZone() : std::nullopt;
                const bool global = ports_.settings ? ports_.settings->routeModeGlobal() : false;
                retry = co_await ports_.preparer->prepareConfig(retry, global, zone);
                if (!life) co_return;
            }
            if (attempt != attempt_ || ports_.tunnel->status() != kStopped) co_return;
            update([this, &fresh] {
                lastConfig_ = fresh;
                retryConfig_ = fresh;
            });
            if (contextMounted()) {
                // Not awaited: the retry watchdog looks at the outcome.
                connectionsBeforeStart_ = ports_.tunnel->connections();
                ports_.tunnel->toggle(retry);
                retryWatchdogTimer_.cancel();
                armRetryWatchdog();
            }
            co_return;
        }
        update([this] { startAwaitingCheck_ = false; });
        if (contextMounted()) view->showError(kStartFailed);
        co_return;
    }
    if (status == kStarted) {
        if (pendingConfig_ && mounted() && account) {
            const QString config = *pendingConfig_;
            co_await account->saveEngineConfig(config);
            if (!life) co_return;
            update([this] {
                pendingConfig_.reset();
                startAwaitingCheck_ = false;
            });
        }
    }
    // "STARTING", "STOPPING", "INVALID", or a stop nobody waits for: nothing is cached.
}

QCoro::Task<> ConnectRoad::confirmRetry() {
    const LifeToken::Watch life = life_.watch();
    const QString status = ports_.tunnel ? ports_.tunnel->status() : QString();
    if (status == kStarted && retryConfig_ && mounted() && ports_.account) {
        const QString config = *retryConfig_;
        co_await ports_.account->saveEngineConfig(config);
        if (!life) co_return;
        update([this] {
            retryConfig_.reset();
            startAwaitingCheck_ = false;
        });
        co_return;
    }
    if (!mounted()) co_return;
    // A retry that came up and went down again did start: no failure to report.
    const bool tookAndWentDown = status != kStarted && cameUpSinceStart();
    update([this] {
        retryConfig_.reset();
        startAwaitingCheck_ = false;
    });
    if (contextMounted() && !tookAndWentDown) ports_.view->showError(kStartFailed);
}

QCoro::Task<> ConnectRoad::applyConfigChange(std::optional<QString> zone, bool forceFetch, bool useSavedZone,
                                             bool restart) {
    RoadAccount* account = ports_.account;
    RoadSettings* settings = ports_.settings;
    if (!account || !account->isSignedIn()) co_return;
    const LifeToken::Watch life = life_.watch();
    std::optional<QString> config;
    try {
        // One call, one co_await per statement: only the chosen request goes out.
        if (forceFetch) {
            config = co_await account->refreshEngineConfig();
        } else {
            config = co_await account->getEngineConfig();
        }
    } catch (...) {
        config.reset();
    }
    if (!life) co_return;
    if (!filled(config)) {
        if (mounted()) ports_.view->showError(kNoConfig);
        co_return;
    }
    std::optional<QString> chosenZone = zone;
    if (useSavedZone) {
        chosenZone = settings ? settings->selectedZone() : std::nullopt;
    } else if (settings) {
        settings->setSelectedZone(zone);
    }
    const bool global = settings ? settings->routeModeGlobal() : false;
    QString prepared = *config;
    if (ports_.preparer) {
        prepared = co_await ports_.preparer->prepareConfig(*config, global, chosenZone);
        if (!life) co_return;
    }
    if (!mounted()) co_return;
    update([this, &config] { lastConfig_ = config; });
    RoadTunnel* tunnel = ports_.tunnel;
    if (!tunnel || tunnel->status() != kStarted || !restart) co_return;
    try {
        co_await tunnel->toggle(std::nullopt);
        if (!life) co_return;
        for (int i = 0; i < kRestartPolls && tunnel->status() != kStopped; ++i) {
            co_await TimeSource::instance().sleep(kRestartPollMs);
            if (!life) co_return;
        }
        if (tunnel->status() == kStopped && mounted()) co_await tunnel->toggle(prepared);
    } catch (...) {
        if (!life) co_return;
        qDebug().noquote().nospace() << "Error restarting service with new config: " << roadErrorText(std::current_exception());
        if (mounted()) ports_.view->showError(kStartFailed);
    }
}

QCoro::Task<> ConnectRoad::setRouteMode(bool global) {
    RoadSettings* settings = ports_.settings;
    if (!settings || settings->routeModeGlobal() == global) co_return;
    const LifeToken::Watch life = life_.watch();
    const bool wasStarted = ports_.tunnel && ports_.tunnel->status() == kStarted;
    update([this] { routeModeChanging_ = true; });
    std::exception_ptr failure;
    try {
        co_await settings->setRouteModeGlobal(global);
        if (!life || !mounted()) co_return;
        if (wasStarted) {
            co_await ports_.tunnel->selectRouteMode(global);
            if (!life || !mounted()) co_return;
        }
        co_await applyConfigChange(std::nullopt, true, true, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!life) co_return;
    update([this] { routeModeChanging_ = false; });
    if (failure) std::rethrow_exception(failure);
}

// A newer connect cancels the watch only once it sends its start request; until then
// the timer of the earlier one may still fire, and must not act on the newer one.
void ConnectRoad::armWatchdog() {
    watchdogTimer_ = Timer::singleShot(kWatchdogMs, [this, attempt = attempt_] {
        if (attempt == attempt_) connectWatchdog();
    });
}

void ConnectRoad::armRetryWatchdog() {
    retryWatchdogTimer_ = Timer::singleShot(kWatchdogMs, [this, attempt = attempt_] {
        if (attempt == attempt_) confirmRetry();
    });
}

bool ConnectRoad::cameUpSinceStart() const {
    return ports_.tunnel && ports_.tunnel->connections() != connectionsBeforeStart_;
}

void ConnectRoad::cancelWatchdogs() {
    watchdogTimer_.cancel();
    retryWatchdogTimer_.cancel();
}

void ConnectRoad::dispose() {
    cancelWatchdogs();
    life_.end();
}

}  // namespace nimbara
