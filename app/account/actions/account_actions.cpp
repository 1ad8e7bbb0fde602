/*
 * Runs the account pages' operations as coroutines. The usual path is to check the input, find the
 * account holder from the page, await a call on it, then show a toast and, on success, navigate.
 * Failure text comes by two routes: for calls that answer a bool it is read from the holder's
 * lastError() after the wait, while calls that answer Json carry it under "message". The page, and
 * the holder where it is read again, are held in QPointers because either may be destroyed while a
 * coroutine is suspended.
 */
#include "app/account/actions/account_actions.h"

#include "app/account/actions/account_input_rules.h"
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/models/model_fields.h"
#include "app/catalogue/app_localizations.h"
#include "app/shell/navigation/app_navigator.h"
#include "app/shell/ui/feedback/ziz_messenger.h"
#include "app/shell/ui/holders/holder_lookups.h"
#include "app/shell/ui/input/throttle_tap.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/clipboard.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QWidget>

namespace nimbara {

namespace {

const QString kDashboard = QStringLiteral("/dashboard");
const QString kProfile = QStringLiteral("/profile");

// An empty text counts as missing, so a toast shows the fallback rather than a blank message.
QString orText(const std::optional<QString>& text, const QString& fallback) {
    return text && !text->isEmpty() ? *text : fallback;
}

QString lastErrorOr(const ApiProvider& holder, const QString& fallback) { return orText(holder.lastError(), fallback); }

// The "message" of a send-code answer, or the fallback.
QString answerMessage(const Json& answer, const QString& fallback) {
    // The type is tested before get<std::string>(), which throws on a value of another type; a
    // missing, non-string or empty message ends at the fallback.
    if (answer.is_object()) {
        const auto found = answer.find("message");
        if (found != answer.end() && found->is_string() && !found->get<std::string>().empty())
            return QString::fromStdString(found->get<std::string>());
    }
    return fallback;
}

// Accepts a JSON true and nothing looser: {"success": 1} and {"success": "true"} both count as
// failure, as does an answer that is not an object.
bool answerSucceeded(const Json& answer) {
    if (!answer.is_object()) return false;
    const auto found = answer.find("success");
    return found != answer.end() && found->is_boolean() && found->get<bool>();
}

// Turns a blank optional field into a missing argument: "  " gives nullopt, " ab " gives "ab".
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

ApiProvider* holderOf(const QWidget* page) { return lookupApiProvider<ApiProvider>(page); }

QCoro::Task<> pause(qint64 ms) { co_await TimeSource::instance().sleep(ms); }

// A session that did not reach the disk is said in place of the welcome, which would
// otherwise replace that message at once and leave it unread.
void welcomeUnlessUnsaved(QWidget* page, const QString& welcome) {
    ApiProvider* holder = holderOf(page);
    if (holder && holder->apiService().sessionUnsaved())
        showErrorToast(page, AccountActions::texts(page)->sessionNotSaved());
    else
        showSuccessToast(page, welcome);
}

// Success steps of a registration: a message, a pause, then back to the purchase
// that asked for it or on to the dashboard.
QCoro::Task<> finishRegistration(QPointer<QWidget> page, bool fromPurchase) {
    // The toast needs a live page, so callers test it just before awaiting this. It is tested
    // again after the pause, during which the page may have been closed.
    welcomeUnlessUnsaved(page, AccountActions::texts(page)->registrationSuccessful());
    co_await pause(AccountActions::kLeaveDelayMs);
    if (!page) co_return;
    AppNavigator* navigator = AppNavigator::instance();
    // A registration begun from a purchase pops with true and stops here, so the dashboard is not
    // opened as well. Without a navigator, or with nothing to pop, it ends on the dashboard like
    // the others.
    if (fromPurchase && navigator && navigator->canPop()) {
        navigator->pop(true);
        co_return;
    }
    navigateTo(kDashboard);
}

// Shared end of both deletion paths, by password alone and by code. If the page goes during the
// pause, the profile is not opened.
QCoro::Task<> finishDeletion(QPointer<QWidget> page) {
    showSuccessToast(page, AccountActions::texts(page)->accountDeletedSuccess());
    co_await pause(AccountActions::kLeaveDelayMs);
    if (page) navigateTo(kProfile);
}

// The first consent that is not ticked, shown as an error message.
bool consentsGiven(QWidget* page, const std::vector<AccountActions::Consent>& consents) {
    // Stops at the first unticked box, so one toast appears per attempt; an empty list passes.
    for (const auto& consent : consents) {
        if (!consent.ticked) {
            showErrorToast(page, consent.refusal);
            return false;
        }
    }
    return true;
}

}  // namespace

std::shared_ptr<const AppLocalizations> AccountActions::texts(const QWidget* page) {
    return AppLocalizations::ofOrEnglish(page);
}

// The order matters: signIn copies these by index into DiscoveryFailureTexts, so a moved or added
// text has to be matched there.
std::vector<QString> AccountActions::discoveryTexts(const AppLocalizations& t) {
    const QString address = BuildSettings::current().supportAddress;
    return {t.discoveryNoNetwork(address),        t.discoveryCdnBlocked(address),
            t.discoveryShortenerBlocked(address), t.discoveryContentDeliveryBlocked(address),
            t.discoveryServerUnreachable(address), t.discoveryUnknownError(address)};
}

// The identifier is trimmed, the password goes out as typed. The result tells whether the sign-in
// itself took, so it stays true when the page disappears before the welcome or during the pause.
QCoro::Task<bool> AccountActions::signIn(QWidget* pageArg, QString identifier, QString password) {
    QPointer<QWidget> page(pageArg);
    const auto t = texts(page);
    ApiProvider* holder = holderOf(page);
    if (!holder) {
        showErrorToast(page, t->serviceUnavailable());
        co_return false;
    }
    DiscoveryFailureTexts failures;
    const auto discovery = discoveryTexts(*t);
    // The bound is the receiving array's size, so discoveryTexts must return at least that many
    // entries; reading past the vector's end would be undefined behaviour.
    for (std::size_t i = 0; i < failures.texts.size(); ++i) failures.texts[i] = discovery[i];
    QPointer<ApiProvider> guard(holder);
    const bool signedIn = co_await holder->login(identifier.trimmed(), password, t->loginFailed(),
                                                 t->connectingToServer(), failures);
    if (!page || !guard) co_return signedIn;
    if (!signedIn) {
        showErrorToast(page, lastErrorOr(*guard, t->loginFailed()));
        co_return false;
    }
    welcomeUnlessUnsaved(page, t->signedInWelcome());
    co_await pause(kLeaveDelayMs);
    if (page) navigateTo(kDashboard);
    co_return true;
}

// The local checks run before the holder is looked up, and a failing one ends the attempt with its
// own toast. True needs both a success answer and a page that is still there, since the page then
// moves on to the code step.
QCoro::Task<bool> AccountActions::sendResetCode(QWidget* pageArg, QString email, QString newPassword,
                                                QString confirmation) {
    QPointer<QWidget> page(pageArg);
    const auto t = texts(page);
    if (newPassword != confirmation) {
        showErrorToast(page, t->resetPasswordsDoNotMatch());
        co_return false;
    }
    // size() counts UTF-16 units: seven letters fail, while four emoji of two units each reach 8
    // and pass.
    if (newPassword.size() < 8) {
        showErrorToast(page, t->resetPasswordTooShort());
        co_return false;
    }
    if (!AccountInputRules::canBeSent(newPassword)) {
        showErrorToast(page, t->passwordCannotBeSent());
        co_return false;
    }
    ApiProvider* holder = holderOf(page);
    if (!holder) {
        showErrorToast(page, t->serviceUnavailable());
        co_return false;
    }
    // The holder needs no QPointer here, because after the wait just the answer and the page are
    // used.
    const Json answer = co_await holder->sendResetCode(email.trimmed(), newPassword);
    if (!page) co_return false;
    if (!answerSucceeded(answer)) {
        showErrorToast(page, answerMessage(answer, t->errorTitle()));
        co_return false;
    }
    // The address under the lead-in, as the verification views show them.
    showSuccessToast(page, t->codeSentToPrefix() + u'\n' + t->verificationEmailAddress(email.trimmed()));
    co_return true;
}

// Finishes what sendResetCode began. The new password is not checked again here, so callers pass
// the one that step accepted.
QCoro::Task<bool> AccountActions::submitResetCode(QWidget* pageArg, QString email, QString newPassword,
                                                  QString code) {
    QPointer<QWidget> page(pageArg);
    const auto t = texts(page);
    if (!AccountInputRules::isCode(code)) {
        showErrorToast(page, t->enterVerificationCode());
        co_return false;
    }
    ApiProvider* holder = holderOf(page);
    if (!holder) co_return false;
    QPointer<ApiProvider> guard(holder);
    const bool reset = co_await holder->resetPassword(email.trimmed(), code, newPassword);
    if (!page || !guard) co_return reset;
    if (!reset) {
        showErrorToast(page, lastErrorOr(*guard, t->errorTitle()));
        co_return false;
    }
    showSuccessToast(page, t->passwordResetSuccess());
    navigateTo(kDashboard);
    co_return true;
}

// Success shows no toast; the returned true is the signal to go on. The e-mail and password are
// not checked here, so the form must have done that first.
QCoro::Task<bool> AccountActions::sendRegisterCode(QWidget* pageArg, QString email, QString password,
                                                   std::vector<Consent> consents) {
    QPointer<QWidget> page(pageArg);
    const auto t = texts(page);
    if (!consentsGiven(page, consents)) co_return false;
    ApiProvider* holder = holderOf(page);
    if (!holder) {
        showErrorToast(page, t->serviceUnavailable());
        co_return false;
    }
    QPointer<ApiProvider> guard(holder);
    const bool sent = co_await holder->sendRegisterCode(email.trimmed(), password);
    if (!page || !guard) co_return false;
    if (!sent) showErrorToast(page, lastErrorOr(*guard, t->registrationFailed()));
    co_return sent;
}

QCoro::Task<bool> AccountActions::resendRegisterCode(QWidget* pageArg, QString email, QString password) {
    QPointer<QWidget> page(pageArg);
    // Tested before the lookup and the request: a refused tap sends nothing and answers false, so
    // the countdown does not start.
    if (!throttleTap(TapKeys::resendCodeButton())) co_return false;
    ApiProvider* holder = holderOf(page);
    if (!holder) co_return false;
    const auto t = texts(page);
    QPointer<ApiProvider> guard(holder);
    const bool sent = co_await holder->sendRegisterCode(email.trimmed(), password);
    if (!page || !guard) co_return false;
    if (!sent) {
        showErrorToast(page, lastErrorOr(*guard, t->registrationFailed()));
        co_return false;
    }
    showInfoToast(page, t->verificationCodeSent());
    co_return true;
}

// incomplete is answered without a toast, as the page shows that text itself. skipped means there
// is no verdict to display: no holder was found, or the page or holder vanished during the wait,
// even if the registration went through.
QCoro::Task<AccountActions::CodeOutcome> AccountActions::registerWithCode(QWidget* pageArg, Registration form,
                                                                          QString code) {
    QPointer<QWidget> page(pageArg);
    const auto t = texts(page);
    if (!AccountInputRules::isCode(code)) co_return CodeOutcome::incomplete;
    ApiProvider* holder = holderOf(page);
    if (!holder) {
        showErrorToast(page, t->serviceUnavailable());
        co_return CodeOutcome::skipped;
    }
    QPointer<ApiProvider> guard(holder);
    const bool registered = co_await holder->registerAccount(form.email.value_or(QString()).trimmed(), form.password,
                                                             code, trimmedOrNone(form.referrer));
    if (!page || !guard) co_return CodeOutcome::skipped;
    if (registered) {
        // Awaited, so done is answered after the toast, the pause and the navigation; the page may
        // no longer exist by then.
        co_await finishRegistration(page, form.fromPurchase);
        co_return CodeOutcome::done;
    }
    const QString error = guard->lastError().value_or(QString());
    const QString lower = error.toLower();
    // The outcome is chosen by the wording of the error. Matching runs on a lower-case copy, so
    // "Invalid code" gives invalidCode, and keywords added here must be lower case too. The toast
    // further down uses the text in its original case.
    if (lower.contains(u"verification") || lower.contains(u"invalid")) {
        showErrorToast(page, t->invalidVerificationCode());
        co_return CodeOutcome::invalidCode;
    }
    showErrorToast(page, orText(error, t->registrationFailed()));
    co_return CodeOutcome::failed;
}

// One step instead of two: no code is involved, so the consents are checked here, and the e-mail
// and code arguments are nullopt with the username passed last.
QCoro::Task<bool> AccountActions::registerWithUsername(QWidget* pageArg, Registration form,
                                                       std::vector<Consent> consents) {
    QPointer<QWidget> page(pageArg);
    const auto t = texts(page);
    if (!consentsGiven(page, consents)) co_return false;
    ApiProvider* holder = holderOf(page);
    if (!holder) {
        showErrorToast(page, t->serviceUnavailable());
        co_return false;
    }
    QPointer<ApiProvider> guard(holder);
    const bool registered =
        co_await holder->registerAccount(std::nullopt, form.password, std::nullopt, trimmedOrNone(form.referrer),
                                         form.username.value_or(QString()).trimmed());
    if (!page || !guard) co_return registered;
    if (registered) {
        co_await finishRegistration(page, form.fromPurchase);
        co_return true;
    }
    const QString error = guard->lastError().value_or(QString());
    // "Username Already Taken" matches after lowering and is replaced by the catalogue's own text;
    // other errors are shown as received.
    if (error.toLower().contains(u"already taken"))
        showErrorToast(page, t->usernameTaken());
    else
        showErrorToast(page, orText(error, t->registrationFailed()));
    co_return false;
}

// Sends the entry's "serial" as text whether it is stored as a string or an integer: "A1" stays
// "A1" and 42 becomes "42".
QCoro::Task<bool> AccountActions::removeDevice(QWidget* pageArg, Json device) {
    QPointer<QWidget> page(pageArg);
    const auto t = texts(page);
    QString serial;
    if (device.is_object()) {
        const auto found = device.find("serial");
        if (found != device.end()) {
            if (found->is_string())
                serial = QString::fromStdString(found->get<std::string>());
            else if (found->is_number_integer())
                serial = fields::textForm(*found);  // every digit, also beyond 63 bits
        }
    }
    // Reached when the entry is not an object, lacks "serial", or holds an empty one or one of
    // another type, such as null or 4.5. Stopping here keeps an empty serial out of a removal
    // request.
    if (serial.isEmpty()) {
        showErrorToast(page, QStringLiteral("Device ID not found"));
        co_return false;
    }
    ApiProvider* holder = holderOf(page);
    if (!holder) {
        showErrorToast(page, t->serviceUnavailable());
        co_return false;
    }
    QPointer<ApiProvider> guard(holder);
    const bool removed = co_await holder->removeDevice(serial);
    if (!page || !guard) co_return removed;
    if (removed)
        showSuccessToast(page, t->deviceRemoved());
    else
        showErrorToast(page, lastErrorOr(*guard, t->deviceRemoveFailed()));
    co_return removed;
}

// Answers true when the sign-out's code is 0 and the page outlived both waits. An empty
// closeDialog is skipped.
QCoro::Task<bool> AccountActions::confirmLogout(QWidget* pageArg, bool wasGuest, std::function<void()> closeDialog) {
    QPointer<QWidget> page(pageArg);
    if (!throttleTap(TapKeys::logoutConfirmButton())) co_return false;
    if (closeDialog) closeDialog();
    ApiProvider* holder = holderOf(page);
    if (!holder) co_return false;
    const auto t = texts(page);
    const Json answer = co_await holder->logout(wasGuest);
    if (!page) co_return false;
    // update() merely queues a repaint; the 100 ms wait returns to the event loop so that it can
    // be painted before the toast and the navigation.
    page->update();
    co_await pause(kLogoutSettleMs);
    if (!page) co_return false;
    // An object without "code" reads as -1 and so counts as failure; {"code": 0} is success. This
    // answer is judged by its code, not by the "success" flag that answerSucceeded() reads.
    const bool ok = answer.is_object() && answer.value("code", -1) == 0;
    if (ok) {
        showSuccessToast(page, t->loggedOutSuccessfully());
        navigateTo(kProfile);
    } else {
        showErrorToast(page, answerMessage(answer, QStringLiteral("Logout failed")));
    }
    co_return ok;
}

// Ends a guest's session through logout(true) and sends no deletion request. The answer is not
// read: the profile opens once the call is over, provided the page still exists.
QCoro::Task<> AccountActions::deleteAsGuest(QWidget* pageArg) {
    QPointer<QWidget> page(pageArg);
    ApiProvider* holder = holderOf(page);
    if (!holder) co_return;
    co_await holder->logout(true);
    if (page) navigateTo(kProfile);
}

// The two kinds of account part here. A username account is deleted at once with the password and
// ends in deleted; another account is sent a code and ends in codeStep, after which
// verifyAndDelete completes the deletion. stay covers refusals and failures, and also a page lost
// while the code was being requested.
QCoro::Task<AccountActions::DeletionStep> AccountActions::continueDeletion(QWidget* pageArg, QString password) {
    QPointer<QWidget> page(pageArg);
    const auto t = texts(page);
    if (password.isEmpty()) {
        showErrorToast(page, t->enterPasswordHint());
        co_return DeletionStep::stay;
    }
    if (!AccountInputRules::canBeSent(password)) {
        showErrorToast(page, t->passwordCannotBeSent());
        co_return DeletionStep::stay;
    }
    ApiProvider* holder = holderOf(page);
    if (!holder) {
        showErrorToast(page, t->serviceUnavailable());
        co_return DeletionStep::stay;
    }
    QPointer<ApiProvider> guard(holder);
    if (holder->isUsernameAccount()) {
        const bool deleted = co_await holder->deleteUsernameAccount(password);
        // The deletion may have succeeded although the page is gone, so the result is still
        // reported, without toast or navigation.
        if (!page || !guard) co_return deleted ? DeletionStep::deleted : DeletionStep::stay;
        if (!deleted) {
            showErrorToast(page, lastErrorOr(*guard, t->accountDeletionFailed()));
            co_return DeletionStep::stay;
        }
        co_await finishDeletion(page);
        co_return DeletionStep::deleted;
    }
    const Json answer = co_await holder->sendDeleteAccountCode(password);
    if (!page) co_return DeletionStep::stay;
    if (!answerSucceeded(answer)) {
        showErrorToast(page, answerMessage(answer, t->accountDeletionFailed()));
        co_return DeletionStep::stay;
    }
    co_return DeletionStep::codeStep;
}

// Repeats the code request of continueDeletion and needs the same password. It does not ask
// isUsernameAccount(), so it belongs to the codeStep path.
QCoro::Task<bool> AccountActions::resendDeleteCode(QWidget* pageArg, QString password) {
    QPointer<QWidget> page(pageArg);
    if (!throttleTap(TapKeys::resendDeleteCodeButton())) co_return false;
    ApiProvider* holder = holderOf(page);
    if (!holder) co_return false;
    const auto t = texts(page);
    const Json answer = co_await holder->sendDeleteAccountCode(password);
    if (!page) co_return false;
    if (!answerSucceeded(answer)) {
        showErrorToast(page, answerMessage(answer, t->accountDeletionFailed()));
        co_return false;
    }
    showInfoToast(page, t->verificationCodeSent());
    co_return true;
}

// Needs the password again besides the code, so the page has to keep it from continueDeletion.
// Unlike registerWithCode, a deletion that succeeded answers done even when the page or holder
// vanished meanwhile.
QCoro::Task<AccountActions::CodeOutcome> AccountActions::verifyAndDelete(QWidget* pageArg, QString password,
                                                                         QString code) {
    QPointer<QWidget> page(pageArg);
    if (!AccountInputRules::isCode(code)) co_return CodeOutcome::incomplete;
    ApiProvider* holder = holderOf(page);
    if (!holder) co_return CodeOutcome::skipped;
    const auto t = texts(page);
    QPointer<ApiProvider> guard(holder);
    const bool deleted = co_await holder->deleteEmailAccount(code, password);
    if (!page || !guard) co_return deleted ? CodeOutcome::done : CodeOutcome::skipped;
    if (deleted) {
        co_await finishDeletion(page);
        co_return CodeOutcome::done;
    }
    const QString error = guard->lastError().value_or(QString());
    const QString lower = error.toLower();
    showErrorToast(page, orText(error, t->accountDeletionFailed()));
    // "code" is a keyword here but not in registerWithCode: "Wrong code" gives invalidCode here
    // and failed there. The toast above is shown in both cases.
    if (lower.contains(u"verification") || lower.contains(u"invalid") || lower.contains(u"code"))
        co_return CodeOutcome::invalidCode;
    co_return CodeOutcome::failed;
}

// The copy does not depend on the page: with a null page the text still goes to the clipboard and
// just the message is left out.
void AccountActions::copyText(QWidget* page, const QString& text, const QString& message,
                              std::optional<qint64> shownForMs) {
    plugin<Clipboard>().setText(text);
    if (!page) return;
    if (shownForMs)
        ZizMessenger::show(std::nullopt, page, *shownForMs, message, ZizMessengerType::success);
    else
        showSuccessToast(page, message);
}

}  // namespace nimbara
