/*
 * Limits how often a tap under one key is accepted, by comparing the monotonic time with the last
 * accepted tap in a process-wide table. TapKeys pairs key strings with intervals, and the
 * ThrottleKey overload passes both on to throttleTap(). Buttons that produce the same string share
 * one window.
 */
#include "app/shell/ui/input/throttle_tap.h"

#include "platform/seams/time_source.h"

#include <QHash>

namespace nimbara {

namespace {
QHash<QString, qint64>& lastAcceptedTaps() {
    static QHash<QString, qint64> table;
    return table;
}
}  // namespace

// With 500 ms and a tap accepted at 1000, a tap at 1400 is refused and one at 1500 passes. A key
// with no entry passes at once.
bool throttleTap(const QString& key, qint64 intervalMs) {
    // The monotonic clock: a wall clock set back must not lock a button for the
    // size of the jump.
    const qint64 now = TimeSource::instance().monotonicMs();
    auto& table = lastAcceptedTaps();
    const auto it = table.constFind(key);
    if (it != table.constEnd() && now - *it < intervalMs) return false;
    // Written only for accepted taps: if refused ones were stored too, steady tapping would push
    // the window forward and keep the button blocked.
    table.insert(key, now);
    return true;
}

void resetThrottleTapsForTesting() { lastAcceptedTaps().clear(); }

namespace TapKeys {
ThrottleKey loginButton() { return {QStringLiteral("login_button"), 500}; }
ThrottleKey resetPasswordButton() { return {QStringLiteral("reset_password_button"), 500}; }
ThrottleKey verifyCodeButton() { return {QStringLiteral("verify_code_button"), 500}; }
ThrottleKey registerContinueButton() { return {QStringLiteral("register_continue_button"), 500}; }
ThrottleKey logoutButton() { return {QStringLiteral("logout_button"), 500}; }
ThrottleKey logoutConfirmButton() { return {QStringLiteral("logout_confirm_button"), 1000}; }
ThrottleKey resendCodeButton() { return {QStringLiteral("resend_code_button"), 1000}; }
ThrottleKey resendDeleteCodeButton() { return {QStringLiteral("resend_delete_code_button"), 1000}; }
ThrottleKey deleteAccountVerify() { return {QStringLiteral("delete_account_verify"), 500}; }
ThrottleKey deleteAccountContinue() { return {QStringLiteral("delete_account_continue"), 500}; }
ThrottleKey renewMembershipButton() { return {QStringLiteral("renew_membership_button"), 500}; }
ThrottleKey trialUpgradeButton() { return {QStringLiteral("trial_upgrade_button"), 500}; }
// The id is part of the key, so a tap on one plan does not hold back another.
ThrottleKey purchaseMembership(const QString& planId) {
    return {QStringLiteral("purchase_membership_") + planId, 1000};
}
ThrottleKey productCard(const QString& productId) { return {QStringLiteral("product_card_") + productId, 500}; }
ThrottleKey bonusCard(const QString& bonusId) { return {QStringLiteral("bonus_card_") + bonusId, 500}; }
ThrottleKey supportSubmit() { return {QStringLiteral("support_submit"), 1000}; }
}  // namespace TapKeys

}  // namespace nimbara
