#pragma once

#include <QString>
#include <QtGlobal>

namespace nimbara {

// Answers true when a tap under `key` may proceed, false when it comes less than
// `intervalMs` after the last accepted tap under the same key (which stays the
// reference). The table of last accepted taps lives for the process.
bool throttleTap(const QString& key, qint64 intervalMs = 500);

// Tests: forget every accepted tap. Each test's manual clock starts again at zero,
// where a tap of an earlier test in the same process would still hold its button.
void resetThrottleTapsForTesting();

// A key of the throttle table with the interval its buttons use.
struct ThrottleKey {
    QString key;
    qint64 intervalMs = 500;
};

inline bool throttleTap(const ThrottleKey& key) { return throttleTap(key.key, key.intervalMs); }

// The keys in use and their intervals.
namespace TapKeys {
ThrottleKey loginButton();
ThrottleKey resetPasswordButton();
ThrottleKey verifyCodeButton();
ThrottleKey registerContinueButton();
ThrottleKey logoutButton();
ThrottleKey logoutConfirmButton();
ThrottleKey resendCodeButton();
ThrottleKey resendDeleteCodeButton();
ThrottleKey deleteAccountVerify();
ThrottleKey deleteAccountContinue();
ThrottleKey renewMembershipButton();
ThrottleKey trialUpgradeButton();
ThrottleKey purchaseMembership(const QString& planId);
ThrottleKey productCard(const QString& productId);
ThrottleKey bonusCard(const QString& bonusId);
ThrottleKey supportSubmit();
}  // namespace TapKeys

}  // namespace nimbara
