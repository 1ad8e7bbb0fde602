/*
 * Stops a running tunnel once the membership has expired, then tells the user and refreshes the
 * account. A check reads the expiry text and starts at most one stop at a time; the stop runs on
 * as a coroutine across its waits. Two flags tie them together: one marks a stop in progress, the
 * other an expiry already announced. The page may go during a wait, so the stop reads a life watch
 * before it uses members again.
 */
#include "app/connection/road/membership_expiry_guard.h"

#include "app/connection/road/expiry_checks.h"

#include <QDebug>

#include <exception>

namespace nimbara {

namespace {

QString guardErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

// A port that throws counts as having no text, so a failing account still leaves the cached value
// to decide.
std::optional<QString> membershipExpiresAt(const RoadAccount* account, const RoadSettings* settings) {
    std::optional<QString> fromAccount;
    std::optional<QString> cached;
    try {
        if (account) fromAccount = account->membershipExpiryText();
    } catch (...) {
    }
    try {
        if (settings) cached = settings->cachedMembershipExpiry();
    } catch (...) {
    }
    return firstNonEmpty(fromAccount, cached);
}

void MembershipExpiryGuard::checkMembershipExpiry() {
    if (!mounted()) return;
    const auto expiry = membershipExpiresAt(ports_.account, ports_.settings);
    if (isMembershipExpired(expiry)) {
        RoadTunnel* tunnel = ports_.tunnel;
        if (tunnel && expiredWhileStarted(expiry, tunnel->status()) && !expiryDisconnectRunning_) {
            // Set before the call, because a QCoro task starts at once and runs on after its
            // handle is dropped; the next check must find the flag up.
            expiryDisconnectRunning_ = true;
            handleMembershipExpiry(tunnel);
        }
        return;
    }
    // A membership that is not expired re-arms the notice for a later expiry.
    expiryNoticeShown_ = false;
}

QCoro::Task<> MembershipExpiryGuard::handleMembershipExpiry(RoadTunnel* tunnel) {
    // The tunnel port and this guard go with the page; the stop and its confirmation
    // may outlast it.
    const LifeToken::Watch life = life_.watch();
    std::optional<QString> notice;
    if (mounted()) notice = ports_.view->text(kNotice);
    bool confirmed = false;
    try {
        co_await tunnel->toggle(std::nullopt, false);
        if (!life) co_return;
        QCoro::Task<bool> leaving = waitUntilTunnelLeavesStarted([tunnel, life]() -> std::optional<QString> {
            // The watch is read first, since `tunnel` goes with the page.
            if (!life) return std::nullopt;
            try {
                return tunnel->status();
            } catch (...) {
                return std::nullopt;
            }
        });
        confirmed = co_await std::move(leaving);
    } catch (...) {
        if (!life) co_return;
        qDebug().noquote().nospace() << "[Dashboard] expiry disconnect failed: " << guardErrorText(std::current_exception());
        confirmed = false;
    }
    if (!life) co_return;
    // Cleared after a failed stop too, otherwise no later check could try again.
    expiryDisconnectRunning_ = false;
    if (!confirmed) {
        qDebug().noquote().nospace()
            << "[Dashboard] expiry disconnect not confirmed (tunnel still STARTED); will retry on the next check";
        co_return;
    }
    if (!expiryNoticeShown_ && notice) {
        expiryNoticeShown_ = true;
        if (ports_.view) {
            ports_.view->haptic(RoadHaptic::refusal);
            ports_.view->showRootWarning(*notice, kNoticeMs);
        }
        refreshMembershipAfterExpiry();
    }
}

QCoro::Task<> MembershipExpiryGuard::refreshMembershipAfterExpiry() {
    if (!mounted() || !ports_.account || !ports_.account->isSignedIn()) co_return;
    try {
        co_await ports_.account->refreshMembership();
    } catch (...) {
        qDebug().noquote().nospace() << "[Dashboard] membership refresh after expiry failed: "
                           << guardErrorText(std::current_exception());
    }
}

}  // namespace nimbara
