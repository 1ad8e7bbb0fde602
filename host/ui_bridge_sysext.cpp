// System-extension activation and the user's approval (UiBridge, continued).
#include "host/ui_bridge.h"

#include "host/sysext_notices.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

// Activates the system extension through client_ and holds callers back until there is an outcome.
// Callers queue in sysexWaiters_ behind one request at a time, whose number in sysexRequest_ tells
// current callbacks from outdated ones. Events may come before the result: a replacement is agreed
// to, and a needed approval leads the user to the approval window and starts a timer. The result
// clears the request and releases the queue. The timer can release the queue earlier with an
// error, while the request itself stays open.
Q_DECLARE_LOGGING_CATEGORY(lcBridge)

namespace nimbara {

namespace {
// 300 s, the longest a start waits for the user's approval; the timer's warning spells the same
// number out in its text.
constexpr qint64 kApprovalWaitMs = 300'000;
const char* const kSysexDomain = "com.torvane.nimbara.sysex";
}  // namespace

netext::Error UiBridge::sysexError(const QString& message) { return netext::Error{kSysexDomain, -1, message.toStdString()}; }

// Reads false when the file or the key is missing. The path is worked out exactly as in
// setActivatedOnce; the two must change together, or the flag is written to one file and looked up
// in another.
bool UiBridge::activatedOnce() const {
    const QString file = options_.userDefaultsFile.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/defaults.ini")
                             : options_.userDefaultsFile;
    return QSettings(file, QSettings::IniFormat).value(QString::fromLatin1(kActivatedOnceKey), false).toBool();
}

void UiBridge::setActivatedOnce() {
    const QString file = options_.userDefaultsFile.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/defaults.ini")
                             : options_.userDefaultsFile;
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(kActivatedOnceKey), true);
    settings.sync();
}

// CFBundleName is asked for only when CFBundleDisplayName is absent. A name that is present but
// empty goes straight to the "<vpn name> Tunnel" fallback.
QString UiBridge::sysexDisplayName() const {
    const Bundle extension = Bundle::at(packaging_.sysexBundlePath());
    std::optional<QString> name = extension.infoText(QStringLiteral("CFBundleDisplayName"));
    if (!name) name = extension.infoText(QStringLiteral("CFBundleName"));
    if (!name || name->isEmpty()) return vpnDisplayName() + QStringLiteral(" Tunnel");
    return *name;
}

// Outside system-extension mode, or once activated, the completion runs before this returns;
// otherwise it runs later from finishSysexWaiters. Nothing in it means success.
void UiBridge::ensureSystemExtensionActivated(std::function<void(std::optional<Error>)> completion) {
    if (!packaging_.isSystemExtensionMode() || sysexActivated_) return completion(std::nullopt);
    sysexWaiters_.push_back(std::move(completion));
    if (sysexRequest_ != 0) {
        // After a timeout the request is still open but no timer runs, so a new caller needs a
        // fresh one or its wait has no bound. A caller that finds the timer running shares what is
        // left: joining after 200 s, it waits 100 s at most.
        if (sysexAwaitingApproval_ && !sysexApprovalTimer_.isActive()) armSysexApprovalTimer();
        return;
    }
    const qint64 request = nextSysexRequest_++;
    // Set before the request leaves, so that even an immediate answer passes the number check in
    // the callbacks below.
    sysexRequest_ = request;
    qCInfo(lcBridge).noquote() << "[UiBridge] submitting system extension activation request";
    QPointer<UiBridge> weak(this);
    client_.request(
        QStringLiteral("sysextActivate"),
        Json{{"identifier", packaging_.sysexProviderBundleId().toStdString()},
             {"bundlePath", packaging_.sysexBundlePath().toStdString()}},
        [weak, request](const netext::NetextClient::Result& r) {
            if (weak && weak->sysexRequest_ == request) weak->onSysexFinished(r);
        },
        [weak, request](const Json& event) {
            if (weak && weak->sysexRequest_ == request) weak->onSysexEvent(event);
        },
        0);  // may wait for a person; the approval timer bounds the callers' wait
}

// Clears only the flag in memory, so the next ensureSystemExtensionActivated submits a request
// again; the stored activated-once setting stays. appendLastDisconnectError calls this when the
// service cannot find the provider.
void UiBridge::forgetActivation() {
    if (!sysexActivated_) return;
    qCInfo(lcBridge).noquote() << "[UiBridge] system extension activation forgotten; the next start activates it again";
    sysexActivated_ = false;
}

void UiBridge::onSysexEvent(const Json& event) {
    const std::string kind = event.value("event", std::string());
    if (kind == "sysextReplace") {
        const Json existing = event.value("existing", Json::object());
        const Json replacement = event.value("replacement", Json::object());
        auto v = [](const Json& j, const char* k) { return QString::fromStdString(j.value(k, std::string())); };
        qCInfo(lcBridge).noquote() << "[UiBridge] replacing system extension " + v(existing, "shortVersion") + " (" +
                                          v(existing, "buildVersion") + ") with " + v(replacement, "shortVersion") + " (" +
                                          v(replacement, "buildVersion") + ")";
        // Always replace, whatever the versions.
        client_.request(QStringLiteral("sysextReplaceAnswer"), Json{{"request", event.value("request", 0)}, {"replace", true}},
                        {});
        return;
    }
    if (kind == "sysextNeedsApproval") {
        qCInfo(lcBridge).noquote() << "[UiBridge] system extension needs user approval in the approval window";
        sysexAwaitingApproval_ = true;
        guideUserToApproveSystemExtension();
        // Arming cancels a running timer first, so a repeated event gives the user the full 300 s
        // again.
        armSysexApprovalTimer();
    }
}

// The request is cleared before any waiter runs: a waiter that asks for activation again must be
// able to submit a new request instead of queueing behind a finished one.
void UiBridge::onSysexFinished(const netext::NetextClient::Result& r) {
    sysexRequest_ = 0;
    sysexAwaitingApproval_ = false;
    if (!r.ok) {
        const Error& e = r.error;
        qCWarning(lcBridge).noquote() << "[UiBridge] system extension activation failed: " + QString::fromStdString(e.domain) +
                                             " " + QString::number(e.code) + " " + QString::fromStdString(e.message);
        // The one failure with a notice of its own, as the user can cure it by moving the
        // application. Other failures reach only the log and the waiters.
        if (e.domain == netext::kSysextErrorDomain && e.code == netext::kSysextUnsupportedParentBundleLocation) {
            const SysexNotice notice = SysexNotice::move(vpnDisplayName(), QFileInfo(packaging_.bundle().path()).fileName());
            presentSysexNotice(notice.title, notice.message);
        }
        return finishSysexWaiters(e);
    }
    const int result = r.value.value("result", -1);
    if (result == netext::kSysextCompleted) {
        qCInfo(lcBridge).noquote() << "[UiBridge] system extension activated";
        // Set ahead of the waiters, so one that asks again is answered at once.
        sysexActivated_ = true;
        setActivatedOnce();
        return finishSysexWaiters(std::nullopt);
    }
    if (result == netext::kSysextWillCompleteAfterReboot) {
        // The system stand-in installs at once: no restart is ever needed, so no notice asks for one.
        qCInfo(lcBridge).noquote() << "[UiBridge] system extension activation completes after reboot";
        return finishSysexWaiters(sysexError(QStringLiteral("Restart required to finish installing the network extension")));
    }
    qCInfo(lcBridge).noquote() << "[UiBridge] system extension activation finished with unknown result " + QString::number(result);
    finishSysexWaiters(sysexError(QStringLiteral("Unknown system extension activation result")));
}

void UiBridge::armSysexApprovalTimer() {
    sysexApprovalTimer_.cancel();
    QPointer<UiBridge> weak(this);
    sysexApprovalTimer_ = Timer::singleShot(kApprovalWaitMs, [weak] {
        if (!weak) return;
        qCWarning(lcBridge).noquote()
            << "[UiBridge] system extension approval still pending after 300s; failing the waiting start";
        // Fails the waiters only. sysexRequest_ and sysexAwaitingApproval_ stay as they are, so an
        // approval after 400 s still arrives in onSysexFinished and marks the extension activated
        // for the next start.
        weak->finishSysexWaiters(
            sysexError(QStringLiteral("Waiting for the network extension to be allowed in the Network Extension Approval window")));
    });
}

void UiBridge::finishSysexWaiters(std::optional<Error> error) {
    sysexApprovalTimer_.cancel();
    // The queue is taken out before the calls, because a waiter may call
    // ensureSystemExtensionActivated and add to sysexWaiters_ while this loop runs. Such a
    // newcomer waits for the next outcome.
    auto waiters = std::move(sysexWaiters_);
    sysexWaiters_.clear();
    for (auto& w : waiters) w(error);
}

void UiBridge::guideUserToApproveSystemExtension() {
    // The system's own approval window; whether it opened does not matter (the notice
    // also names the command).
    if (options_.openApprovalWindow)
        options_.openApprovalWindow();
    else if (!netext::NetextClient::openApprovalWindow(client_.socketPath()))
        qCWarning(lcBridge).noquote() << "[UiBridge] no approval window to open (nimbara-netext-approval)";
    const SysexNotice notice = SysexNotice::approval(vpnDisplayName(), sysexDisplayName());
    presentSysexNotice(notice.title, notice.message);
}

void UiBridge::presentSysexNotice(const QString& title, const QString& message) {
    if (options_.presentNotice) return options_.presentNotice(title, message);
    // The box needs a window to be modal to: the active one, else the first visible top-level one.
    // With neither, the notice goes to the log alone.
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget* w : tops)
            if (w->isWindow() && w->isVisible()) {
                window = w;
                break;
            }
    }
    if (!window) {
        qCInfo(lcBridge).noquote() << "[UiBridge] " + title + ": " + message;
        return;
    }
    QMessageBox* box = SysexNotice{title, message}.alert(window);
    box->setWindowModality(Qt::WindowModal);
    // open() returns at once, unlike exec(), so the approval timer is armed without waiting for
    // the user to close the box.
    box->open();
}

}  // namespace nimbara
