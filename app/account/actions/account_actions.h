#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nimbara {

class AppLocalizations;

// What the account pages' controls do once their button's throttle let the tap
// through. Each finds the account holder above `page`, calls it, shows the outcome
// as a message and navigates through the app navigator; after every wait it goes
// on only while `page` still exists. None throws.
class AccountActions {
public:
    AccountActions() = delete;

    // A consent box of the registration form with the message shown while it is
    // not ticked, in the order they are checked.
    struct Consent {
        bool ticked = true;
        QString refusal;
    };

    // The registration form as typed.
    struct Registration {
        std::optional<QString> email;     // e-mail mode
        std::optional<QString> username;  // username mode
        QString password;
        QString referrer;
        bool fromPurchase = false;
    };

    // How a code page should react: incomplete (not six digits, nothing sent) and
    // invalidCode put their text under the boxes.
    enum class CodeOutcome { done, incomplete, invalidCode, failed, skipped };
    // Where the deletion flow goes after "Continue".
    enum class DeletionStep { stay, codeStep, deleted };

    static constexpr qint64 kLeaveDelayMs = 500;
    static constexpr qint64 kLogoutSettleMs = 100;
    static constexpr qint64 kResendIntervalMs = 1'000;

    // The catalogue of `page`, English when the app has none.
    static std::shared_ptr<const AppLocalizations> texts(const QWidget* page);
    // The six connection-failure texts with the support address.
    static std::vector<QString> discoveryTexts(const AppLocalizations& texts);

    // Sign-in page. The identifier and password were checked by the form.
    static QCoro::Task<bool> signIn(QWidget* page, QString identifier, QString password);
    // Reset step 0; true when the code was sent (go to step 1).
    static QCoro::Task<bool> sendResetCode(QWidget* page, QString email, QString newPassword, QString confirmation);
    // Reset step 1; true when the password was reset (the page has gone on).
    static QCoro::Task<bool> submitResetCode(QWidget* page, QString email, QString newPassword, QString code);

    // Registration page: e-mail mode's "Continue"; true when the code was sent.
    static QCoro::Task<bool> sendRegisterCode(QWidget* page, QString email, QString password,
                                              std::vector<Consent> consents);
    // The resend link (throttled here, 1 s); true when the countdown should start.
    static QCoro::Task<bool> resendRegisterCode(QWidget* page, QString email, QString password);
    // The code page's "Verify" with six characters.
    static QCoro::Task<CodeOutcome> registerWithCode(QWidget* page, Registration form, QString code);
    // Username mode's "Create Account".
    static QCoro::Task<bool> registerWithUsername(QWidget* page, Registration form, std::vector<Consent> consents);

    // Devices page: the removal dialog's confirmation.
    static QCoro::Task<bool> removeDevice(QWidget* page, Json device);

    // Profile page: the sign-out dialog's confirmation (throttled here, 1 s);
    // `closeDialog` runs once the tap passed the throttle, before the sign-out.
    static QCoro::Task<bool> confirmLogout(QWidget* page, bool wasGuest, std::function<void()> closeDialog = {});

    // Account page.
    static QCoro::Task<> deleteAsGuest(QWidget* page);
    static QCoro::Task<DeletionStep> continueDeletion(QWidget* page, QString password);
    // The resend link (throttled here, 1 s); true when the countdown should start.
    static QCoro::Task<bool> resendDeleteCode(QWidget* page, QString password);
    static QCoro::Task<CodeOutcome> verifyAndDelete(QWidget* page, QString password, QString code);

    // Copies `text` and shows `message` as a success message, for `shownForMs` when
    // given (else the messenger's time for one).
    static void copyText(QWidget* page, const QString& text, const QString& message,
                         std::optional<qint64> shownForMs = std::nullopt);
};

}  // namespace nimbara
