/*
 * Holds the connection state shown to the user and drives connecting, disconnecting and the
 * service log. Status texts arrive from the listener's stream, and a direct question to the host
 * fills in what the stream does not replay. `busy_` covers the gap between a user's request and
 * the status that confirms it. Entering the started state arms a one-shot timer for the rule-set
 * refresh, with a catch-up on resume. Coroutines here check that the object still exists after a
 * wait before touching its members.
 */
#include "app/connection/state/ziz_provider.h"

#include "app/catalogue/app_localizations.h"
#include "app/connection/state/tunnel_status_listener.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "platform/seams/plugin_registry.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

namespace nimbara {

namespace {

const QString kTag = QStringLiteral("ZizProvider");
const QString kStopped = QStringLiteral("STOPPED");
const QString kStarting = QStringLiteral("STARTING");
const QString kStarted = QStringLiteral("STARTED");
const QString kStopping = QStringLiteral("STOPPING");
// Also set locally when the status stream fails or a toggle throws. toggleConnection() treats it
// like STOPPED, so the user can connect again.
const QString kInvalid = QStringLiteral("INVALID");

bool isBusyStatus(const QString& status) { return status == kStarting || status == kStopping; }

void log(const QString& line) { logEvent(line, kTag); }

// The clock for log exports. It has whole milliseconds only, so the exported time carries no
// microsecond digits.
std::chrono::system_clock::time_point nowFromTimeSource() {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(TimeSource::instance().wallMs()));
}

// The catalogue text, or the English one without a catalogue.
QString text(const QWidget* context, QString (AppLocalizations::*key)() const, const char* english) {
    if (const auto catalogue = AppLocalizations::of(context)) return ((*catalogue).*key)();
    return QString::fromLatin1(english);
}

// The widget may have been destroyed while the host was being waited for; the message is then
// dropped.
void showError(const QPointer<QWidget>& context, const QString& message) {
    if (context) showErrorToast(context.data(), message);
}

}  // namespace

ZizProvider::ZizProvider(TunnelStatusListener& listener, QObject* parent)
    : ChangeNotifier(parent), listener_(&listener), logTail_(&nowFromTimeSource) {
    lifecycleConnection_ = connect(&plugin<AppLifecycle>(), &AppLifecycle::stateChanged, this,
                                   [this](AppLifecycleState state) { onLifecycle(state); });
    // Listening starts before the question in refreshStatus(), so a change that happens while the
    // answer is on its way is still seen. Both coroutines below start running at once and go on
    // without being awaited.
    statusSubscription_ = listener.statusStream().listen([this](const QString& status) { onStatus(status); });
    refreshStatus();
    initLogFile();
}

ZizProvider::~ZizProvider() {
    disposed_ = true;
    disconnect(lifecycleConnection_);
    logPollTimer_.cancel();
    connectedTimer_.cancel();
    statusSubscription_.cancel();
    // The listener is only pointed to, not owned, yet its stream ends with this object. It must
    // still be alive here.
    listener_->dispose();
}

bool ZizProvider::canToggle() const { return !busy_ && !isBusyStatus(status_); }

QString ZizProvider::statusText(const QWidget* context) const {
    if (status_ == kStarted) return text(context, &AppLocalizations::statusConnected, "Connected");
    if (status_ == kStarting) return text(context, &AppLocalizations::statusConnecting, "Connecting...");
    if (status_ == kStopping) return text(context, &AppLocalizations::statusDisconnecting, "Disconnecting...");
    // INVALID and any unknown status text also read as disconnected.
    return text(context, &AppLocalizations::statusDisconnected, "Disconnected");
}

QString ZizProvider::buttonText(const QWidget* context) const {
    const QString connecting = text(context, &AppLocalizations::statusConnecting, "Connecting...");
    const QString disconnecting = text(context, &AppLocalizations::statusDisconnecting, "Disconnecting...");
    if (status_ == kStarting) return connecting;
    if (status_ == kStopping) return disconnecting;
    if (!busy_) {
        if (status_ == kStarted) return text(context, &AppLocalizations::disconnectButton, "Disconnect");
        return text(context, &AppLocalizations::connectButton, "Connect");
    }
    // Busy with a settled status means a request was sent and its status has not come yet. STOPPED
    // while busy shows "Connecting...", STARTED while busy shows "Disconnecting...".
    return status_ == kStopped || status_ == kInvalid ? connecting : disconnecting;
}

QColor ZizProvider::statusColor() const {
    if (status_ == kStarted) return QColor(76, 175, 80);
    if (isBusyStatus(status_)) return QColor(255, 152, 0);
    return QColor(244, 67, 54);
}

// ---------------------------------------------------------------- status

void ZizProvider::onStatus(const QString& status) {
    if (disposed_) return;
    const QString previous = status_;
    status_ = status;
    // This is what ends the busy state of a successful toggle: STARTED or STOPPED clears it,
    // STARTING and STOPPING keep it.
    busy_ = isBusyStatus(status);
    notifyListeners();
    if (status == kStarted) {
        // A repeated STARTED must not reset the start time, count another connection or allow a
        // second refresh.
        if (previous != kStarted) {
            connectedSince_ = TimeSource::instance().nowUtc();
            ++connections_;
            ruleSetRefreshDone_ = false;
            armConnectedTimer();
        }
        return;
    }
    connectedSince_.reset();
    cancelConnectedTimer();
}

void ZizProvider::onStatusStreamError() {
    if (disposed_) return;
    status_ = kInvalid;
    busy_ = false;
    notifyListeners();
    connectedSince_.reset();
    cancelConnectedTimer();
}

QCoro::Task<> ZizProvider::refreshStatus() {
    QPointer<ZizProvider> self(this);
    const QString before = status_;
    const QString answer = co_await listener_->getZizStatus();
    // The answer is dropped when something newer happened during the wait. If the status was
    // STOPPED when asked and the stream has since said STARTED, a late "STOPPED" must not
    // overwrite it. `self` is tested first because the other members are gone with the object.
    if (!self || disposed_ || busy_ || status_ != before) co_return;
    // A failed question also arrives here as STOPPED, the listener's fallback.
    status_ = answer;
    busy_ = isBusyStatus(answer);
    if (answer == kStarted) {
        // A start time already set means this connection is known, so a refresh on resume keeps
        // its time and count.
        if (!connectedSince_) {
            connectedSince_ = TimeSource::instance().nowUtc();
            ++connections_;
            ruleSetRefreshDone_ = false;
            armConnectedTimer();
        }
    } else {
        connectedSince_.reset();
        cancelConnectedTimer();
    }
    notifyListeners();
}

void ZizProvider::armConnectedTimer() {
    if (connectedTimer_.isActive()) return;
    connectedTimer_ = Timer::singleShot(kConnectedRefreshMs, [this] { onConnectedTimer(); });
}

void ZizProvider::cancelConnectedTimer() { connectedTimer_.cancel(); }

void ZizProvider::onConnectedTimer() {
    connectedTimer_ = Timer();
    if (disposed_ || status_ != kStarted) return;
    // Set before the refresh starts so that catchUpConnectedTimer() does not run it again for the
    // same connection.
    ruleSetRefreshDone_ = true;
    startRuleSetRefresh();
}

void ZizProvider::catchUpConnectedTimer() {
    if (disposed_ || status_ != kStarted || ruleSetRefreshDone_ || !connectedSince_) return;
    // Compares wall-clock time, so a connection that passed the delay without its timer firing
    // gets its refresh now. The timer is cancelled first to keep it from running a second one.
    if (TimeSource::instance().wallMs() - connectedSince_->toMSecsSinceEpoch() < kConnectedRefreshMs) return;
    cancelConnectedTimer();
    ruleSetRefreshDone_ = true;
    startRuleSetRefresh();
}

void ZizProvider::startRuleSetRefresh() {
    // The callback is optional. Callers have already marked the refresh as done, so without a
    // callback it is not tried again for this connection.
    if (ruleSetRefresh_) ruleSetRefresh_();
}

void ZizProvider::onLifecycle(AppLifecycleState state) {
    if (state == AppLifecycleState::resumed) resumeCheck();
}

QCoro::Task<> ZizProvider::resumeCheck() {
    QPointer<ZizProvider> self(this);
    // The status has to be current before the catch-up, which acts only on STARTED. A connection
    // first discovered by this refresh gets a new start time and waits for its own timer.
    co_await refreshStatus();
    if (self) catchUpConnectedTimer();
}

// ---------------------------------------------------------------- toggle

QCoro::Task<> ZizProvider::toggleConnection(QWidget* context, std::optional<QString> base64Config) {
    if (disposed_ || busy_ || isBusyStatus(status_)) co_return;
    QPointer<ZizProvider> self(this);
    const QPointer<QWidget> view(context);
    // Set before the first wait, so a second press during the permission question or the start
    // request returns at the top.
    busy_ = true;
    notifyListeners();
    try {
        if (status_ == kStopped || status_ == kInvalid) {
            const bool permitted = co_await listener_->checkZizPermission();
            if (!self) co_return;
            if (!permitted) {
                const bool granted = co_await listener_->requestZizPermission();
                if (!self) co_return;
                if (!granted) {
                    showError(view, text(view.data(), &AppLocalizations::servicePermissionRequired,
                                         "Service permission required"));
                    busy_ = false;
                    notifyListeners();
                    co_return;
                }
                co_await TimeSource::instance().sleep(kPermissionPauseMs);
                if (!self) co_return;
            }
            if (!base64Config || base64Config->isEmpty()) {
                showError(view, kConfigMissingText);
                busy_ = false;
                notifyListeners();
                co_return;
            }
            const bool started = co_await listener_->startZiz(*base64Config);
            if (!self) co_return;
            if (!started) {
                showError(view, text(view.data(), &AppLocalizations::failedToStartService, "Failed to start service"));
                busy_ = false;
                notifyListeners();
            }
            // After a successful start `busy_` stays set on purpose: onStatus() clears it when the
            // host reports a settled status. The stop branch below works the same way.
            co_return;
        }
        if (status_ == kStarted) {
            const bool stopping = co_await listener_->stopZiz();
            if (!self) co_return;
            if (!stopping) {
                busy_ = false;
                notifyListeners();
            }
            co_return;
        }
        // Reached only with a status text that is none of the known ones: nothing is sent, and the
        // button is released.
        busy_ = false;
        notifyListeners();
    } catch (...) {
        // The exception may have come out of a wait during which the object was destroyed.
        if (!self || disposed_) co_return;
        busy_ = false;
        status_ = kInvalid;
        notifyListeners();
    }
}

QCoro::Task<bool> ZizProvider::selectRouteMode(bool global) {
    // An outbound can be switched only while connected; otherwise the answer is false and the host
    // is not asked.
    if (disposed_ || status_ != kStarted) co_return false;
    co_return co_await listener_->selectOutbound(global ? QStringLiteral("Proxy") : QStringLiteral("direct-out"));
}

// ---------------------------------------------------------------- service log

QCoro::Task<> ZizProvider::initLogFile() {
    QPointer<ZizProvider> self(this);
    try {
        const std::optional<QString> path = co_await listener_->getLogFilePath();
        if (!self || disposed_) co_return;
        // Without a path polling never starts, and the log holds only what appendLogText() adds.
        if (!path || path->isEmpty()) {
            log(QStringLiteral("[ZizProvider] Error: No log path returned from native"));
            co_return;
        }
        logTail_.setFilePath(*path);
        log(QStringLiteral("[ZizProvider] Using native log path: ") + *path);
        startLogPolling();
    } catch (const std::exception& error) {
        log(QStringLiteral("[ZizProvider] Error initializing log file: ") + QString::fromUtf8(error.what()));
    }
}

void ZizProvider::startLogPolling() {
    logPollTimer_ = Timer::periodic(kLogPollMs, [this] { readNewLogText(); });
    // The first read happens at once instead of one poll interval later.
    readNewLogText();
}

void ZizProvider::readNewLogText() {
    if (disposed_) return;
    const ServiceLogTail::ReadResult result = logTail_.readNew();
    // One read can both fail and add lines, because chunks read before the failure are kept, so
    // the two results are handled independently.
    if (!result.error.isEmpty()) log(QStringLiteral("Error reading logs: ") + result.error);
    if (result.appended) notifyListeners();
}

void ZizProvider::appendLogText(const QString& text) {
    if (disposed_) return;
    // Shares the pending partial line with the file reader, so text without a line end is held and
    // joined to whatever comes next from either source.
    if (logTail_.appendText(text)) notifyListeners();
}

QCoro::Task<> ZizProvider::clearLogs() {
    const QString error = logTail_.clear();
    if (!error.isEmpty()) log(QStringLiteral("Error clearing logs: ") + error);
    // Notifies even after an error, since the held lines are emptied whether or not the file could
    // be truncated.
    notifyListeners();
    co_return;
}

QString ZizProvider::exportLogs() const { return logTail_.exportText(); }

// Sends the request without waiting; the host's answer is not looked at.
void ZizProvider::forgetEngineConfig() { listener_->clearZizConfig(); }

}  // namespace nimbara
