/*
 * Holds the account state the user interface shows and runs the account operations against the
 * backend service. Public operations mostly wrap a private "Work" coroutine in a guarded call,
 * which turns a thrown error into a failed result; the work checks the answer's code, stores the
 * data and leaves refusal texts in lastError_. User, device and order changes also arrive through
 * service subscriptions, while membership and zone can come from the attached settings. Because
 * the holder or the session may end during any wait, code rechecks a QPointer or a session ticket
 * before it touches members again.
 */
#include "app/account/state/api_provider.h"

#include "app/account/state/auth_calls.h"
#include "app/account/state/device_calls.h"
#include "app/account/state/membership_calls.h"
#include "app/account/state/stored_session.h"
#include "app/backend/transport/api_client.h"
#include "app/backend/api/api_service.h"
#include "app/backend/models/device_list.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/backend/api/member_api.h"
#include "app/backend/api/session_mark.h"
#include "app/backend/models/model_fields.h"
#include "app/backend/transport/tunnel_control.h"
#include "app/shell/settings/change_notifier.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/ui/feedback/guarded_call.h"
#include "app/shell/settings/settings_provider.h"
#include "platform/seams/async.h"
#include "platform/seams/device_identity.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"

#include <stdexcept>
#include <tuple>
#include <utility>

namespace nimbara {

namespace {

const QString kTag = QStringLiteral("ApiProvider");
const QString kStarted = QStringLiteral("STARTED");
const QString kStarting = QStringLiteral("STARTING");

void log(const QString& line) { logEvent(line, kTag); }

// A missing or non-integer code reads as -1, which isTransient() counts as a passing failure. A
// malformed membership answer therefore leaves the held membership alone instead of clearing it.
int codeOf(const Json& answer) {
    const auto it = answer.find("code");
    return it != answer.end() && it->is_number_integer() ? it->get<int>() : -1;
}

QString messageOf(const Json& answer) {
    const auto it = answer.find("message");
    return it != answer.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The pointer leads into the answer itself, so it is valid only as long as that answer lives and
// stays unchanged. Callers keep the answer in a local variable for this reason; passing a
// temporary would leave the pointer dangling. JSON null counts as no data.
const Json* dataOf(const Json& answer) {
    const auto it = answer.find("data");
    return it != answer.end() && !it->is_null() ? &*it : nullptr;
}

// A value as text: texts as they are, numbers and the rest in their JSON form.
std::optional<QString> textOf(const Json& map, const char* key) {
    if (!map.is_object()) return std::nullopt;
    const auto it = map.find(key);
    // Missing and null both give no text, which lets callers chain to another key, as userId()
    // does from "uuid" to "id". An empty string is still a value and is returned as one.
    if (it == map.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Yields 0 for a non-object, a missing key or a value that is not a JSON number; the text "12"
// therefore gives 0, not 12.
qint64 integerOf(const Json& map, const char* key) {
    if (!map.is_object()) return 0;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number()) return 0;
    return fields::truncateNumber(*it);
}

Json toArray(const std::vector<Json>& list) {
    // Starting from an explicit array makes an empty list come out as [] rather than null, so
    // readers can iterate over the result without a check.
    Json array = Json::array();
    for (const Json& item : list) array.push_back(item);
    return array;
}

// STARTING counts as up here. Without a tunnel control the status is nullopt, which equals neither
// text, so the tunnel then counts as down.
bool isUp(const std::optional<QString>& status) { return status == kStarting || status == kStarted; }

QString nonEmptyOr(const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; }

// Whether the service took an account deletion, and if not, the error to keep.
template <typename Result>
std::pair<bool, std::optional<QString>> deletionOutcome(const Result& result) {
    // A call that failed outright carries its own error, and its data must not be read. Only a
    // completed call has a code to judge, and a refusal without a message gets the fixed text.
    if (!result.success) return {false, result.error};
    if (codeOf(*result.data) != 0)
        return {false, nonEmptyOr(messageOf(*result.data), QStringLiteral("Account deletion failed"))};
    return {true, std::nullopt};
}

}  // namespace

// ---------------------------------------------------------------- construction

ApiProvider::ApiProvider(ApiService& apiService, QObject* parent) : ChangeNotifier(parent), apiService_(&apiService) {
    // The three subscriptions capture this without a guard, so the destructor has to cancel them.
    userSubscription_ = apiService.userChanges().listen([this](const std::optional<Json>& user) {
        // The one place that decides whose account data this is: any other identity,
        // or none (a sign-out, a deletion, a refused or dropped session), ends the
        // account the data was held for. Signed out, what is held is nobody's (the
        // public bonus list) and stays.
        const std::optional<QString> identity = user ? ApiService::identityOf(*user) : std::nullopt;
        // A refresh of account A compares A with A and changes nothing; A to B, or A to none, ends
        // A's data. From none to A there is no owner yet, so signing in does not wipe what was
        // loaded while signed out.
        const bool changed = dataOwner_ && identity != dataOwner_;
        if (changed) onAccountChanged();
        dataOwner_ = identity;
        user_ = user;
        // The service's user record carries no balance: one without the key keeps
        // the wallet's figure rather than zeroing it at every refresh.
        if (user) {
            if (user->contains("balance")) walletBalance_ = integerOf(*user, "balance");
        } else if (!changed) {
            // Not awaited. A QCoro task runs at once up to its first suspension, so the
            // membership, expiry and usage are already reset when the listeners are told below;
            // only clearing the stored copy may finish later.
            clearMembership();  // signed out, also when the service refused the session
        }
        notifyListeners();
    });
    deviceSubscription_ = apiService.deviceChanges().listen([this](const std::vector<Json>& devices) {
        devices_ = toArray(devices);
        notifyListeners();
    });
    orderSubscription_ = apiService.orderChanges().listen([this](const std::vector<Json>& orders) {
        orders_ = toArray(orders);
        // Goes up with every list received, even one equal to the last, so a reader can detect a
        // new delivery by comparing numbers instead of contents.
        ++ordersRevision_;
        notifyListeners();
    });
    // A service that already has both a user and a token is taken over here directly. dataOwner_
    // must be set along with user_, or a later change to another identity would not be recognised
    // as an account change. A record without a balance starts the wallet at 0.
    if (apiService.user() && apiService.token()) {
        user_ = apiService.user();
        dataOwner_ = ApiService::identityOf(*user_);
        walletBalance_ = integerOf(*user_, "balance");
    }
}

// The service may outlive this holder, and the subscription callbacks use a bare this, so they are
// cancelled before the members go.
ApiProvider::~ApiProvider() {
    if (settingsConnection_) disconnect(settingsConnection_);
    userSubscription_.cancel();
    deviceSubscription_.cancel();
    orderSubscription_.cancel();
}

void ApiProvider::attachSettings(SettingsProvider* settings) {
    settings_ = settings;
    // The old connection is cut before the null check and the new connect. Attaching null thus
    // simply detaches, and attaching the same settings twice does not run onSettingsChanged()
    // twice for one change.
    if (settingsConnection_) disconnect(settingsConnection_);
    if (!settings) return;
    settingsConnection_ = connect(settings, &ChangeNotifier::changed, this, [this] { onSettingsChanged(); });
    if (settings->deviceInfo()) apiService_->setDeviceIdentity(*settings->deviceInfo());
    // This can run before the service has loaded its token, which is why the session check behind
    // it also looks at the stored token.
    applyCachedMembership();
    applySavedZone();
}

void ApiProvider::setZiz(TunnelControl* ziz) {
    ziz_ = ziz;
    // ziz() hands out the control only while its status notifier is there. Use ziz() rather than
    // ziz_, and call it again after a wait; a control that gives a null notifier is treated as no
    // control.
    zizAlive_ = ziz ? ziz->statusNotifier() : nullptr;
}
SettingsProvider* ApiProvider::settings() const { return settings_; }
TunnelControl* ApiProvider::ziz() const { return zizAlive_ ? ziz_ : nullptr; }

// Runs on every change of the settings. The stored membership fills a gap only: once one is held,
// a settings change does not replace it.
void ApiProvider::onSettingsChanged() {
    if (!settings_) return;
    // Signed out, a cached membership is what the last account left behind.
    if (!membership_ && isSignedIn() && settings_->cachedMembership()) applyCachedMembership();
    applySavedZone();
}

// ---------------------------------------------------------------- readings

bool ApiProvider::isSignedIn() const { return apiService_->user().has_value() && apiService_->token().has_value(); }

bool ApiProvider::isRestoredSession() const { return apiService_->sessionRestored() && isSignedIn(); }

bool ApiProvider::isGuest() const { return apiService_->isGuest(); }

bool ApiProvider::isOffline() const { return apiService_->isOffline(); }

bool ApiProvider::isUsernameAccount() const {
    if (!user_) return false;
    const auto it = user_->find("username");
    return it != user_->end() && it->is_string() && !it->get<std::string>().empty();
}

std::optional<QString> ApiProvider::username() const {
    if (!user_) return std::nullopt;
    return textOf(*user_, "username");
}

std::optional<QString> ApiProvider::email() const {
    // A username account reports no e-mail even when its record contains one. The deletion methods
    // make the same split: one path asks for a mailed code, the other does not.
    if (!user_ || isUsernameAccount()) return std::nullopt;
    return textOf(*user_, "email");
}

QString ApiProvider::displayName() const {
    if (!user_) return QStringLiteral("User");
    if (auto name = textOf(*user_, "name")) return *name;
    if (auto name = username()) return *name;
    if (auto mail = textOf(*user_, "email")) {
        // With the @ at index 3 the first three characters are shown; with no @ the index is -1
        // and the whole text is used.
        const qsizetype at = mail->indexOf(u'@');
        return at < 0 ? *mail : mail->left(at);
    }
    return QStringLiteral("User");
}

QString ApiProvider::userId() const {
    if (!user_) return {};
    // The uuid wins over the id. A numeric id such as 17 comes back as the text "17", and a record
    // with neither gives an empty string.
    if (auto id = textOf(*user_, "uuid")) return *id;
    return textOf(*user_, "id").value_or(QString());
}

std::optional<QString> ApiProvider::registrationDate() const {
    if (!user_) return std::nullopt;
    if (auto date = textOf(*user_, "registration_date")) return date;
    return textOf(*user_, "created_at");
}

bool ApiProvider::isMember() const {
    if (!user_) return false;
    const auto it = user_->find("is_membership");
    return it != user_->end() && it->is_boolean() && it->get<bool>();
}

// Without settings there is nothing to vouch for a stored membership, so it counts as expired.
bool ApiProvider::isCachedMembershipExpired() const { return !settings_ || settings_->isMembershipExpired(); }

std::optional<QString> ApiProvider::membershipExpiryText() const {
    // A null "expired_at" is no expiry text: the held expiry answers.
    if (user_) {
        if (const auto expiry = textOf(*user_, "expired_at")) return expiry;
    }
    if (membershipExpiry_) return fields::isoText(*membershipExpiry_);
    return std::nullopt;
}

bool ApiProvider::isMembershipExpired() const {
    const std::optional<QString> text = membershipExpiryText();
    // Every doubtful case counts as expired: no text, an empty one, or one that cannot be parsed
    // just below.
    if (!text || text->isEmpty()) return true;
    const std::optional<QDateTime> expiry = tryParseServiceTimestamp(*text);
    if (!expiry) return true;
    // The comparison is strict: with an expiry at 1000 ms, a clock of 1000 is still valid and 1001
    // is expired.
    return TimeSource::instance().wallMs() > expiry->toMSecsSinceEpoch();
}

std::optional<QString> ApiProvider::token() const { return apiService_->token(); }

std::optional<QString> ApiProvider::tunnelStatus() const {
    if (!ziz()) return std::nullopt;
    return ziz()->tunnelStatus();
}

// ---------------------------------------------------------------- small writers

void ApiProvider::setBusy(bool busy) {
    busy_ = busy;
    // Only the start of an operation drops the old error. The end must keep it, because the work
    // has written its refusal text by the time the busy state is switched off.
    if (busy) lastError_.reset();
    notifyListeners();
}

void ApiProvider::setMembershipLoading(bool loading) {
    membershipLoading_ = loading;
    notifyListeners();
}

// The writer is handed to a guarded call that can finish after the holder is destroyed, so it
// carries a QPointer and does nothing once that is null.
std::function<void(bool)> ApiProvider::busyWriter() {
    return [self = QPointer<ApiProvider>(this)](bool on) {
        if (self) self->setBusy(on);
    };
}

std::function<void(bool)> ApiProvider::membershipLoadingWriter() {
    return [self = QPointer<ApiProvider>(this)](bool on) {
        if (self) self->setMembershipLoading(on);
    };
}

void ApiProvider::setLastError(std::optional<QString> text) {
    lastError_ = std::move(text);
    notifyListeners();
}

void ApiProvider::setBonuses(Json bonuses, bool loading) {
    // Anything but an array becomes an empty array, so bonuses_ can be iterated whatever was
    // passed in.
    bonuses_ = bonuses.is_array() ? std::move(bonuses) : Json::array();
    bonusesLoading_ = loading;
    notifyListeners();
}

// Writes to the holder's own copy of the user record, without notifying, and does nothing when
// there is no user. The next user event from the service replaces that copy, flags included, so a
// value set here lasts only until then.
void ApiProvider::setUserFlag(const char* key, Json value) {
    if (user_) (*user_)[key] = std::move(value);
}

// Prefers the identity the settings already hold and reads the device itself only when they have
// none.
Json ApiProvider::identityForCall() const {
    if (settings_ && settings_->deviceInfo()) return *settings_->deviceInfo();
    return collectDeviceInfo();
}

Json ApiProvider::collectDeviceInfo() {
    DeviceIdentity::Info info;
    // A missing plugin or a failed read must not stop a registration or a reset, so placeholder
    // values stand in. The catch takes every exception, not just std::exception.
    try {
        info = plugin<DeviceIdentity>().read();
    } catch (...) {
        info = {QStringLiteral("Unknown Device"), QStringLiteral("unknown"), QStringLiteral("unknown")};
    }
    Json identity = Json::object();
    identity["name"] = info.name.toStdString();
    identity["serial"] = info.serial.toStdString();
    identity["system"] = info.system.toStdString();
    return identity;
}

// Sets the signed-out values and leaves the final notification to the callers. logout() and
// finishAccountDeletion() first let the settings clear their stored copies and then call
// notifyListeners().
void ApiProvider::resetState() {
    user_.reset();
    busy_ = false;
    lastError_.reset();
    clearAccountData();
    orderFilter_ = QStringLiteral("all");
    rewards_ = Json::array();
    firstCommissionRates_ = Json::array();
    serverCountOffset_ = 50;
    products_ = Json::array();
    membership_.reset();
    membershipExpiry_.reset();
    applyUsage(std::nullopt);
    notices_.clear();
    unreadNoticeCount_ = 0;
    noticesLoading_ = false;
    servers_ = Json::array();
}

// ---------------------------------------------------------------- session

QCoro::Task<bool> ApiProvider::refreshSession(bool fast) {
    // The holder can be destroyed while the coroutine is suspended. The QPointer lives in the
    // coroutine's frame, so it can still be tested after the wait, before any member is used.
    const QPointer<ApiProvider> self(this);
    auto call = guardedCall(
        [this, fast]() { return refreshSessionWork(fast); },
        nullptr, false);
    auto result = co_await std::move(call);
    if (!self) co_return false;
    if (!result.success) {
        setLastError(result.error);
        co_return false;
    }
    // The data is read only after the success check above; it is true when the service confirmed
    // the session.
    co_return *result.data;
}

// The number is raised before use and not handed out again, so removing one hook leaves the other
// ids valid. Removing an unknown id does nothing.
int ApiProvider::addSignOutHook(SignOutHook hook) {
    signOutHooks_.emplace_back(++nextSignOutHook_, std::move(hook));
    return nextSignOutHook_;
}

void ApiProvider::removeSignOutHook(int id) {
    std::erase_if(signOutHooks_, [id](const auto& entry) { return entry.first == id; });
}

QCoro::Task<Json> ApiProvider::logout(bool localOnly) {
    const QPointer<ApiProvider> self(this);
    // A copy: a hook's owner may go away (and remove its hook) while it runs.
    const auto hooks = signOutHooks_;
    // The hooks run one after another while the session still exists, since the service is signed
    // out only afterwards. Each wait is limited by kSignOutHookMs, and a hook that throws a
    // std::exception is logged, so neither blocks the sign-out.
    for (const auto& [id, hook] : hooks) {
        try {
            co_await withTimeLimit(hook(), kSignOutHookMs);
        } catch (const std::exception& error) {
            log(QStringLiteral("[ApiProvider] A sign-out hook failed: ") + QString::fromUtf8(error.what()));
        }
        // An empty object has no code, so callers that read one through codeOf() get -1 and not a
        // success.
        if (!self) co_return Json::object();
    }
    const Json answer = co_await StoredSession::logout(*apiService_, localOnly);
    if (!self) co_return answer;
    // Only a confirmed sign-out clears anything; with any other code the account data stays as it
    // was. If clearing the settings then throws, the answer is still the successful one, because
    // the session has already ended.
    if (codeOf(answer) == 0) {
        forgetEngineConfigOnHost();
        resetState();
        if (settings_) {
            try {
                co_await settings_->clearAll();
            } catch (const std::exception& error) {
                log(QStringLiteral("[ApiProvider] Clearing the account caches failed: ") + QString::fromUtf8(error.what()));
            }
            if (!self) co_return answer;
        }
        notifyListeners();
    }
    co_return answer;
}

// ---------------------------------------------------------------- sign-in


QCoro::Task<> ApiProvider::stopTunnelBeforeAuth() {
    // Acts on STARTED only: a tunnel that is still STARTING is left alone, and so is the shared
    // HTTP client.
    if (!ziz() || ziz()->tunnelStatus() != kStarted) co_return;
    log(QStringLiteral("[ApiProvider] Stopping ZIZ service before auth API call"));
    const QPointer<ApiProvider> self(this);
    co_await ziz()->stopTunnel();
    // The holder and the control are looked up again in every round, as either may vanish during
    // the sleep. The loop ends when the status leaves STARTED or the polls run out, and in both
    // cases the shared HTTP client is reset so the following call does not reuse it.
    for (int poll = 0; poll < kAuthStopPolls && self && ziz() && ziz()->tunnelStatus() == kStarted; ++poll)
        co_await TimeSource::instance().sleep(kAuthStopPollMs);
    if (!self) co_return;
    resetSharedHttpClient();
}

QCoro::Task<bool> ApiProvider::login(QString identifier, QString password, std::optional<QString> loginFailedText,
                                     std::optional<QString> connectingText,
                                     std::optional<DiscoveryFailureTexts> discoveryFailureTexts) {
    ApiClient* client = &apiService_->client();  // a pointer: GCC 12 mishandles references in coroutines
    // With no endpoint the sign-in is not attempted. The text depends on the state: still
    // searching, a recorded discovery failure if texts for it were given, or the general one. This
    // returns before setBusy(true), which would erase lastError_.
    if (!client->hasEndpoint()) {
        if (client->isDiscovering())
            lastError_ = connectingText;
        else if (discoveryFailureTexts)
            lastError_ = discoveryFailureTexts->forFailure(client->lastDiscoveryFailure());
        else
            lastError_ = loginFailedText;
        notifyListeners();
        co_return false;
    }
    // Busy before the tunnel stop (up to 2 s): a second tap meanwhile finds the
    // holder busy instead of sending the sign-in again.
    setBusy(true);
    const QPointer<ApiProvider> self(this);
    co_await stopTunnelBeforeAuth();
    if (!self) co_return false;
    // A sign-in passes on an identity only if the settings have one, whereas the registration
    // methods use identityForCall(), which falls back on reading the device.
    if (settings_ && settings_->deviceInfo()) apiService_->setDeviceIdentity(*settings_->deviceInfo());

    // The lambda copies the shared pointer, and loginWork() takes its parameters by value. The
    // texts therefore stay alive in the work's own frame even when this one has ended.
    auto in = std::make_shared<std::tuple<QString, QString, std::optional<QString>, std::optional<DiscoveryFailureTexts>>>(
        identifier, password, loginFailedText, discoveryFailureTexts);
    auto call = guardedCallWithLoading(
        [this, in]() { return loginWork(std::get<0>(*in), std::get<1>(*in), std::get<2>(*in), std::get<3>(*in)); },
        nullptr, busyWriter(), false);
    auto result = co_await std::move(call);
    if (!self) co_return false;
    // Two kinds of failure meet here. A refused sign-in is a successful call with data false, and
    // loginWork() has already set lastError_; a failed call brings its error in the result, and
    // its missing data reads as false.
    if (!result.success) lastError_ = result.error;
    notifyListeners();
    co_return result.data.value_or(false);
}

QCoro::Task<bool> ApiProvider::registerAccount(std::optional<QString> email, QString password,
                                               std::optional<QString> code, std::optional<QString> referrer,
                                               std::optional<QString> username) {
    // Busy before the tunnel stop: a registration is never sent twice.
    setBusy(true);
    const QPointer<ApiProvider> self(this);
    co_await stopTunnelBeforeAuth();
    if (!self) co_return false;
    apiService_->setDeviceIdentity(identityForCall());
    // The values travel in one shared record: the work may outlive this frame.
    struct Values {
        std::optional<QString> email, password, code, referrer, username;
    };
    auto values = std::make_shared<Values>(Values{email, password, code, referrer, username});
    auto call = guardedCallWithLoading(
        [this, values]() {
            return registerWork(values->email, values->password, values->code, values->referrer, values->username);
        },
        nullptr, busyWriter(), false);
    auto result = co_await std::move(call);
    if (!self) co_return false;
    if (!result.success) lastError_ = result.error;
    notifyListeners();
    co_return result.data.value_or(false);
}

// Asks for the mailed code through the same service call as a registration, leaving out the code
// itself. It creates the request only; registerAccount() with the received code completes the
// account.
QCoro::Task<bool> ApiProvider::sendRegisterCode(QString email, QString password) {
    // Busy before the tunnel stop: the code is requested once.
    setBusy(true);
    const QPointer<ApiProvider> self(this);
    co_await stopTunnelBeforeAuth();
    if (!self) co_return false;
    apiService_->setDeviceIdentity(identityForCall());
    auto in = std::make_shared<std::tuple<QString, QString>>(email, password);
    auto call = guardedCallWithLoading(
        [this, in]() { return sendRegisterCodeWork(std::get<0>(*in), std::get<1>(*in)); },
        nullptr, busyWriter(), false);
    auto result = co_await std::move(call);
    if (!self) co_return false;
    if (!result.success) lastError_ = result.error;
    notifyListeners();
    co_return result.data.value_or(false);
}

// Runs without the shared busy state and without setting lastError_ itself: its own failures go to
// the log, since the user did not ask for this. True means that nothing more is to be done, not
// necessarily that an account was made.
QCoro::Task<bool> ApiProvider::createGuestSilently() {
    try {
        if (!apiService_->client().hasEndpoint()) {
            log(QStringLiteral("[ApiProvider] Cannot create guest account - client not initialized"));
            co_return false;
        }
        // Unlike a sign-in requested by the user, this must not take down a running tunnel, so it
        // gives way instead.
        if (tunnelStatus() == kStarted) {
            log(QStringLiteral("[ApiProvider] Silent guest bootstrap skipped: tunnel is up"));
            co_return false;
        }
        const QPointer<ApiProvider> self(this);
        co_await stopTunnelBeforeAuth();
        if (!self) co_return false;
        apiService_->setDeviceIdentity(identityForCall());
        const Json answer = co_await AuthCalls::registerGuest(*apiService_);
        // The service keeps an account it made; a holder that went takes nothing of it.
        if (!self) co_return false;
        // Tested before the code: an attempt that stood down counts as settled and returns true
        // without refreshing anything. A "guarded" value that is not a boolean makes value()
        // throw, which the catch below turns into false.
        if (answer.value("guarded", false)) {
            log(QStringLiteral("[ApiProvider] Silent guest bootstrap stood down"));
            co_return true;
        }
        if (codeOf(answer) == 0) {
            apiService_->client().clearDiscoveryFailure();
            co_await refreshUserData();
            if (!self) co_return false;
            co_await refreshMembership();
            if (!self) co_return false;
            log(QStringLiteral("[ApiProvider] Guest account created silently"));
            notifyListeners();
            co_return true;
        }
        log(QStringLiteral("[ApiProvider] Silent guest account creation failed: ") + messageOf(answer));
        co_return false;
    } catch (const std::exception& error) {
        log(QStringLiteral("[ApiProvider] Silent guest account creation error: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

// ---------------------------------------------------------------- reset and deletion

namespace {
// Builds the {success, message} form the pages receive, which differs from the service's {code,
// message, data}. No message becomes JSON null, while an empty one stays an empty string.
Json successAnswer(bool success, const std::optional<QString>& message) {
    Json answer = Json::object();
    answer["success"] = success;
    answer["message"] = message ? Json(message->toStdString()) : Json();
    return answer;
}
}  // namespace

QCoro::Task<Json> ApiProvider::sendResetCode(QString email, QString newPassword) {
    const Json identity = identityForCall();
    const QPointer<ApiProvider> self(this);
    auto in = std::make_shared<std::tuple<Json, QString, QString>>(identity, email, newPassword);
    auto call = guardedCallWithLoading(
        [this, in]() { return AuthCalls::sendResetCode(*apiService_, std::get<0>(*in), std::get<1>(*in), std::get<2>(*in)); },
        nullptr, busyWriter(), false);
    auto result = co_await std::move(call);
    // With the holder gone there is no lastError_ to read, so the answer reports a failure without
    // a text.
    if (!self) co_return successAnswer(false, std::nullopt);
    if (!result.success) {
        setLastError(result.error);
        co_return successAnswer(false, lastError_);
    }
    if (codeOf(*result.data) == 0) co_return successAnswer(true, messageOf(*result.data));
    // The error is set first because the answer below takes its message from lastError_; both
    // therefore show the same text.
    setLastError(nonEmptyOr(messageOf(*result.data), QStringLiteral("Failed to send verification code")));
    co_return successAnswer(false, lastError_);
}

QCoro::Task<bool> ApiProvider::resetPassword(QString email, QString code, QString newPassword) {
    const Json identity = identityForCall();
    const QPointer<ApiProvider> self(this);
    auto in = std::make_shared<std::tuple<Json, QString, QString, QString>>(identity, email, code, newPassword);
    // The tuple holds identity, e-mail, code and new password, but the call is given the password
    // before the code, hence index 3 ahead of index 2. Both are QString, so exchanging them would
    // still compile.
    auto call = guardedCallWithLoading(
        [this, in]() { return AuthCalls::resetPassword(*apiService_, std::get<0>(*in), std::get<1>(*in), std::get<3>(*in), std::get<2>(*in)); },
        nullptr, busyWriter(), false);
    auto result = co_await std::move(call);
    if (!self) co_return false;
    if (!result.success) {
        setLastError(result.error);
        co_return false;
    }
    if (codeOf(*result.data) != 0) {
        setLastError(nonEmptyOr(messageOf(*result.data), QStringLiteral("Password reset failed")));
        co_return false;
    }
    // The refreshes run one after another, with the holder checked in between. The first needs a
    // user and a token and the second a token; without them they return early and the reset still
    // counts as done.
    co_await refreshUserData();
    if (!self) co_return false;
    co_await refreshMembership();
    if (!self) co_return false;
    co_await loadShopData();
    if (!self) co_return false;
    notifyListeners();
    co_return true;
}

QCoro::Task<Json> ApiProvider::sendDeleteAccountCode(QString password) {
    // These early refusals travel in the returned answer and leave lastError_ alone.
    // deleteEmailAccount() returns just a bool, so for the same two cases it has to set lastError_
    // instead.
    if (isUsernameAccount()) co_return successAnswer(false, kOneStepDeletionText);
    const std::optional<QString> mail = user_ ? textOf(*user_, "email") : std::nullopt;
    if (!mail || mail->isEmpty()) co_return successAnswer(false, QStringLiteral("User email not found"));
    const Json identity = identityForCall();
    const QString address = *mail;
    const QPointer<ApiProvider> self(this);
    auto in = std::make_shared<std::tuple<Json, QString, QString>>(identity, address, password);
    auto call = guardedCallWithLoading(
        [this, in]() { return AuthCalls::sendDeleteCode(*apiService_, std::get<0>(*in), std::get<1>(*in), std::get<2>(*in)); },
        nullptr, busyWriter(), false);
    auto result = co_await std::move(call);
    if (!self) co_return successAnswer(false, std::nullopt);
    if (!result.success) {
        setLastError(result.error);
        co_return successAnswer(false, lastError_);
    }
    if (codeOf(*result.data) == 0) co_return successAnswer(true, messageOf(*result.data));
    setLastError(nonEmptyOr(messageOf(*result.data), QStringLiteral("Failed to send verification code")));
    co_return successAnswer(false, lastError_);
}

QCoro::Task<bool> ApiProvider::deleteEmailAccount(QString code, QString password) {
    if (isUsernameAccount()) {
        setLastError(kOneStepDeletionText);
        co_return false;
    }
    const std::optional<QString> mail = user_ ? textOf(*user_, "email") : std::nullopt;
    if (!mail || mail->isEmpty()) {
        setLastError(QStringLiteral("User email not found"));
        co_return false;
    }
    const Json identity = identityForCall();
    const QString address = *mail;
    const QPointer<ApiProvider> self(this);
    auto in = std::make_shared<std::tuple<Json, QString, QString, QString>>(identity, address, password, code);
    auto call = guardedCallWithLoading(
        [this, in]() { return AuthCalls::deleteAccountWithCode(*apiService_, std::get<0>(*in), std::get<1>(*in), std::get<2>(*in), std::get<3>(*in)); },
        nullptr, busyWriter(), false);
    auto result = co_await std::move(call);
    const auto outcome = deletionOutcome(result);
    // The service signed the deleted account out; a holder that went has nothing to clear.
    if (!self) co_return false;
    // The outcome was worked out from the result alone, so it needed no holder. Both kinds of
    // account deletion end in this shared step.
    auto finishing = finishAccountDeletion(outcome.first, outcome.second);
    co_return co_await std::move(finishing);
}

// Shared end of both deletions. A refusal changes nothing but lastError_; an accepted deletion
// makes the host forget its configuration, resets the fields, clears the settings and then
// notifies.
QCoro::Task<bool> ApiProvider::finishAccountDeletion(bool taken, std::optional<QString> refusal) {
    if (!taken) {
        setLastError(refusal);
        co_return false;
    }
    forgetEngineConfigOnHost();
    resetState();
    if (settings_) {
        const QPointer<ApiProvider> self(this);
        try {
            co_await settings_->clearAll();
        } catch (const std::exception& error) {
            log(QStringLiteral("[ApiProvider] Clearing the account caches failed: ") + QString::fromUtf8(error.what()));
        }
        // True although the holder is gone: the service has already deleted the account, and only
        // the local notification is skipped.
        if (!self) co_return true;
    }
    notifyListeners();
    co_return true;
}

void ApiProvider::forgetEngineConfigOnHost() {
    // Not waited for: the host brings the tunnel down first, which the signed-out
    // pages need not wait on. The listener lives for the process.
    if (TunnelControl* tunnel = ziz()) tunnel->forgetEngineConfig();
}

QCoro::Task<bool> ApiProvider::deleteUsernameAccount(QString password) {
    const std::optional<QString> name = username();
    if (!name || name->isEmpty()) {
        setLastError(QStringLiteral("Username not found"));
        co_return false;
    }
    const Json identity = identityForCall();
    const QString account = *name;
    const QPointer<ApiProvider> self(this);
    // Here the password comes before the account name, in the tuple and in the call alike. Both
    // are QString, so a mix-up would not be caught by the compiler.
    auto in = std::make_shared<std::tuple<Json, QString, QString>>(identity, password, account);
    auto call = guardedCallWithLoading(
        [this, in]() { return AuthCalls::deleteAccount(*apiService_, std::get<0>(*in), std::get<1>(*in), std::get<2>(*in)); },
        nullptr, busyWriter(), false);
    auto result = co_await std::move(call);
    const auto outcome = deletionOutcome(result);
    // The service signed the deleted account out; a holder that went has nothing to clear.
    if (!self) co_return false;
    auto finishing = finishAccountDeletion(outcome.first, outcome.second);
    co_return co_await std::move(finishing);
}

// ---------------------------------------------------------------- devices

QCoro::Task<> ApiProvider::loadDevices() {
    // A ticket is stricter than a QPointer: it also fails when the session it was taken in has
    // ended. An error from one account's request is thus not shown to the next account.
    const SessionTicket ticket = sessionTicket();
    auto call = guardedCallWithLoading([this]() { return loadDevicesWork(); }, nullptr, busyWriter(), false);
    auto result = co_await std::move(call);
    if (!ticket) co_return;
    if (!result.success) setLastError(result.error);
}

QCoro::Task<> ApiProvider::loadCurrentDevice() {
    auto call = guardedCall(
        [this]() { return loadCurrentDeviceWork(); },
        nullptr, false);
    auto result = co_await std::move(call);
    // Failing here costs no more than a log line, so a device list that has just been loaded stays
    // usable. No member is touched after the wait, hence no check of the holder.
    if (!result.success) log(QStringLiteral("Error loading current device: ") + result.error.value_or(QString()));
}

QCoro::Task<bool> ApiProvider::removeDevice(QString serial) {
    const SessionTicket ticket = sessionTicket();
    auto in = std::make_shared<QString>(serial);
    auto call = guardedCall(
        [this, in]() { return removeDeviceWork(*in); },
        nullptr, false);
    auto result = co_await std::move(call);
    if (!ticket) co_return false;
    if (!result.success) {
        setLastError(result.error);
        co_return false;
    }
    co_return *result.data;
}

// ---------------------------------------------------------------- membership

bool ApiProvider::applyUsage(const std::optional<Json>& usage) {
    // The previous over-quota state is returned so that applyMembership() can tell a change to
    // over quota from a repeated report. No usage, or one that is not an object, resets every
    // usage field.
    const bool before = overQuota_;
    if (!usage || !usage->is_object()) {
        monthBytes_ = capBytes_ = 0;
        showWarning_ = overQuota_ = false;
        allowedCountries_.clear();
        resetsAt_.clear();
        return before;
    }
    monthBytes_ = integerOf(*usage, "month_bytes");
    capBytes_ = integerOf(*usage, "cap_bytes");
    // The type is tested first because value() with a bool default throws on a present value of
    // another type. A 1, a text or a null therefore reads as false.
    showWarning_ = usage->value("show_warning", Json(false)).is_boolean() && usage->value("show_warning", false);
    overQuota_ = usage->value("over_quota", Json(false)).is_boolean() && usage->value("over_quota", false);
    allowedCountries_.clear();
    if (const auto list = usage->find("allowed_countries"); list != usage->end() && list->is_array())
        for (const Json& item : *list) allowedCountries_ << (item.is_string() ? QString::fromStdString(item.get<std::string>())
                                                                              : QString::fromStdString(item.dump()));
    resetsAt_ = textOf(*usage, "resets_at").value_or(QString());
    return before;
}

namespace {
// Built from the applied fields rather than from the service's raw map. It has the keys
// applyUsage() reads, so a stored membership can be fed back through it at a later start.
Json usageMap(const ApiProvider& holder) {
    Json usage = Json::object();
    usage["month_bytes"] = holder.monthBytes();
    usage["cap_bytes"] = holder.capBytes();
    usage["show_warning"] = holder.showWarning();
    usage["over_quota"] = holder.overQuota();
    Json countries = Json::array();
    for (const QString& country : holder.allowedCountries()) countries.push_back(country.toStdString());
    usage["allowed_countries"] = countries;
    usage["resets_at"] = holder.resetsAt().toStdString();
    return usage;
}

// A failure that may pass: what the user had stays.
bool isTransient(int code) { return code == -1 || code == 408 || code == 429 || (code >= 500 && code < 600); }
}  // namespace

// The fields are reset before the stored copy is cleared, so the state in memory is right even if
// the settings fail. Nothing but the log is used after the wait, so no check is needed here, but a
// caller that awaits this must recheck its ticket.
QCoro::Task<> ApiProvider::clearMembership() {
    membership_.reset();
    membershipExpiry_.reset();
    applyUsage(std::nullopt);
    if (settings_) {
        try {
            co_await settings_->clearMembership();
        } catch (const std::exception& error) {
            log(QStringLiteral("[ApiProvider] Clearing the cached membership failed: ") + QString::fromUtf8(error.what()));
        }
    }
}

bool ApiProvider::cachedMembershipIsThisSessions(const std::optional<QString>& mark) const {
    // The session's token, also before the first request loads it from the store.
    std::optional<QString> token = apiService_->token();
    if (!token) token = apiService_->storedToken();
    // Without a token no mark can match. Signed out, a stored membership therefore counts as
    // foreign and applyCachedMembership() drops it.
    if (!token || token->isEmpty()) return false;
    return SessionMark::belongsTo(mark, *token);
}

QCoro::Task<> ApiProvider::refreshMembership() {
    const SessionTicket ticket = sessionTicket();
    auto call = guardedCallWithLoading([this]() { return refreshMembershipWork(); }, nullptr,
                                       membershipLoadingWriter(), false);
    auto result = co_await std::move(call);
    if (!ticket) co_return;
    // Reached when the work threw. Codes such as 503 do not come here: the work deals with them
    // itself and reports success.
    if (!result.success) applyCachedMembership();
    notifyListeners();
}

QCoro::Task<> ApiProvider::applyMembership(Json data) {
    const std::optional<QString> status = data.contains("status") && data["status"].is_string()
                                              ? std::optional<QString>(QString::fromStdString(data["status"].get<std::string>()))
                                              : textOf(data, "status");
    const QString expiredAt = textOf(data, "expired_at").value_or(QString());
    const std::optional<QString> updatedAt = textOf(data, "updated_at");
    const bool paid = data.value("paid", Json(false)).is_boolean() && data.value("paid", false);
    const auto usageIt = data.find("usage");
    const std::optional<Json> usage =
        usageIt != data.end() && usageIt->is_object() ? std::optional<Json>(*usageIt) : std::nullopt;

    // Has to run before the map is built, because usageMap() reads the fields that are set here.
    // Data without a usage object resets them to zero and false.
    const bool wasOverQuota = applyUsage(usage);
    // Without a status only the usage above is taken over; the held membership, its expiry and the
    // stored copy stay.
    if (status) {
        Json map = Json::object();
        map["id"] = data.value("id", Json());
        map["status"] = status->toStdString();
        map["expired_at"] = expiredAt.toStdString();
        map["created_at"] = data.value("created_at", Json());
        map["updated_at"] = updatedAt.value_or(QString()).toStdString();
        map["paid"] = paid;
        map["usage"] = usageMap(*this);
        membership_ = map;
        membershipExpiry_ = expiredAt.isEmpty() ? std::nullopt : tryParseServiceTimestamp(expiredAt);
        // These two flags are what isMember() and membershipExpiryText() read from the user
        // record, so they must follow the membership just applied.
        setUserFlag("is_membership", *status == QLatin1String("active"));
        setUserFlag("expired_at", expiredAt.toStdString());
        if (settings_) {
            const SessionTicket ticket = sessionTicket();
            // Marked with its session: a start that restores another one (its token
            // never reached the secret store) does not take it for its own.
            Json cached = map;
            SessionMark::stamp(cached, apiService_->token());
            try {
                co_await settings_->saveMembership(cached);
            } catch (const std::exception& error) {
                log(QStringLiteral("[ApiProvider] Caching the membership failed: ") + QString::fromUtf8(error.what()));
            }
            // The session may have ended during the save; the quota step and the notification
            // below would then concern another account.
            if (!ticket) co_return;
        }
    }
    // Acts on the change only: false to true asks for a new configuration, true to true does
    // nothing. While the tunnel is up the request is just remembered, and getEngineConfig() picks
    // it up once the tunnel is down.
    if (!wasOverQuota && overQuota_) {
        const std::optional<QString> tunnel = tunnelStatus();
        if (!isUp(tunnel)) {
            refreshEngineConfig();
        } else {
            log(QStringLiteral("[ApiProvider] over-quota config refresh skipped: tunnel is ") + tunnel.value_or(QString()));
            configRefreshPending_ = true;
        }
    }
    notifyListeners();
}

void ApiProvider::applyCachedMembership() {
    if (!settings_ || !settings_->cachedMembership()) return;
    Json cached = *settings_->cachedMembership();
    // The stored copy is accepted only if its mark fits the current session's token. The check
    // works on a local copy, so the settings' own map is not altered by it.
    if (!cachedMembershipIsThisSessions(SessionMark::take(cached))) {
        // Another session's, or nobody's: it goes, as that session's end should have taken it.
        settings_->clearMembership();
        return;
    }
    const QString expiry = settings_->membershipExpiredAt().value_or(QString());
    // The expiry the settings keep separately replaces the one inside the cached map, so both
    // fields and flags below rest on the same text.
    if (!expiry.isEmpty() && cached.is_object()) cached["expired_at"] = expiry.toStdString();
    membership_ = cached;
    const auto usage = cached.is_object() ? cached.find("usage") : cached.end();
    applyUsage(cached.is_object() && usage != cached.end() && usage->is_object() ? std::optional<Json>(*usage)
                                                                                    : std::nullopt);
    if (!expiry.isEmpty()) {
        if (const std::optional<QDateTime> when = tryParseServiceTimestamp(expiry)) {
            const bool future = TimeSource::instance().wallMs() < when->toMSecsSinceEpoch();
            // A past expiry is not taken over, and the flag below becomes false even for an
            // "active" status: with an expiry at 1000 and a clock at 2000, active is true and
            // future false. An expiry that is empty or cannot be parsed leaves the user flags
            // untouched.
            if (future) membershipExpiry_ = when;
            const bool active = textOf(cached, "status") == std::optional<QString>(QStringLiteral("active"));
            setUserFlag("is_membership", active && future);
            setUserFlag("expired_at", expiry.toStdString());
        }
    }
    notifyListeners();
}

QCoro::Task<> ApiProvider::refreshUserData(bool fast) {
    if (!apiService_->user() || !apiService_->token()) co_return;
    const SessionTicket ticket = sessionTicket();
    // The call's results end up in the service, not in a return value; the member answer is
    // fetched back from there just below.
    co_await MembershipCalls::loadAuthenticatedData(*apiService_, fast);
    if (!ticket) co_return;
    if (const auto last = MembershipCalls::lastMemberResult(*apiService_)) {
        const Json* data = dataOf(*last);
        // Anything but a code 0 with an object is passed over without clearing the membership.
        // Deciding what a refusal means is left to refreshMembershipWork().
        if (codeOf(*last) == 0 && data && data->is_object()) {
            co_await applyMembership(*data);
            if (!ticket) co_return;
        }
    }
    // The bonus list is filled here once: from the service's cached list if there is one, else by
    // a request. The flag is set after that wait and its ticket check, so a session that ends
    // meanwhile does not mark the list as loaded.
    if (!bonusesLoadedOnce_) {
        if (const auto cached = apiService_->cachedBonuses()) {
            bonuses_ = toArray(*cached);
            bonusesLoading_ = false;
        } else {
            co_await loadBonuses(true);
            if (!ticket) co_return;
        }
        bonusesLoadedOnce_ = true;
    }
    loadNotices();
    notifyListeners();
}

// ---------------------------------------------------------------- guarded work
//
// Each guarded work is a member coroutine called from a plain lambda: GCC 12
// releases the captures of coroutine lambdas twice.

QCoro::Task<bool> ApiProvider::refreshSessionWork(bool fast) {
    const QPointer<ApiProvider> self(this);
    const Json answer = co_await apiService_->refreshSession(fast);
    if (!self) co_return false;
    const Json* data = dataOf(answer);
    // A code of 0 alone is not enough: the data must be an object that says "authenticated": true.
    // A missing key counts as not authenticated.
    const bool valid = codeOf(answer) == 0 && data && data->is_object() && data->value("authenticated", false);
    // valid is a local copy, so it can be returned after this wait without touching the holder or
    // the data pointer.
    if (valid) co_await refreshUserData(fast);
    co_return valid;
}

QCoro::Task<bool> ApiProvider::loginWork(QString identifier, QString password, std::optional<QString> loginFailedText,
                                         std::optional<DiscoveryFailureTexts> discoveryFailureTexts) {
    const QPointer<ApiProvider> self(this);
    const Json answer = co_await AuthCalls::login(*apiService_, identifier, password);
    const int code = codeOf(answer);
    if (!self) co_return false;
    if (code == 0) {
        // The service has answered, so an earlier discovery failure no longer applies. Left in
        // place, it could later be shown as the reason for an unrelated time-out by the check
        // further down.
        apiService_->client().clearDiscoveryFailure();
        co_await refreshUserData();
        if (!self) co_return false;
        co_await refreshMembership();
        co_return true;
    }
    const QString message = messageOf(answer);
    const auto failure = apiService_->client().lastDiscoveryFailure();
    // With -1 or 408 there was no usable answer, so a recorded discovery failure explains more
    // than the message does. A refusal such as 401 shows the service's message even if such a
    // failure is on record, or the caller's text when the message is empty.
    if ((code == -1 || code == 408) && failure && discoveryFailureTexts)
        lastError_ = discoveryFailureTexts->forFailure(failure);
    else
        lastError_ = message.isEmpty() ? loginFailedText : std::optional<QString>(message);
    co_return false;
}

QCoro::Task<bool> ApiProvider::registerWork(std::optional<QString> email, std::optional<QString> password,
                                            std::optional<QString> code, std::optional<QString> referrer,
                                            std::optional<QString> username) {
    const QPointer<ApiProvider> self(this);
    const Json answer = co_await AuthCalls::registerAccount(*apiService_, email, password,
                                                            username, code, referrer);
    if (!self) co_return false;
    if (codeOf(answer) == 0) {
        co_await refreshUserData();
        if (!self) co_return false;
        // The account exists by now, so the results of the bonus claims are not looked at and a
        // refused claim does not make the registration fail. The user data is loaded first.
        co_await claimBonus(QStringLiteral("welcome_bonus"));
        // Claimed only when a referrer was entered; an empty text counts as none. The holder is
        // checked again because the first claim was a wait.
        if (self && referrer && !referrer->isEmpty()) co_await claimBonus(QStringLiteral("refer_bonus"));
        co_return true;
    }
    lastError_ = nonEmptyOr(messageOf(answer), QStringLiteral("Registration failed"));
    co_return false;
}

QCoro::Task<bool> ApiProvider::sendRegisterCodeWork(QString email, QString password) {
    const QPointer<ApiProvider> self(this);
    // Without a username, code or referrer this call only requests the code, so success here does
    // not load any account data.
    const Json answer =
        co_await AuthCalls::registerAccount(*apiService_, email, password, std::nullopt, std::nullopt, std::nullopt);
    if (!self) co_return false;
    if (codeOf(answer) == 0) co_return true;
    lastError_ = nonEmptyOr(messageOf(answer), QStringLiteral("Failed to send verification code"));
    co_return false;
}

QCoro::Task<bool> ApiProvider::loadDevicesWork() {
    const SessionTicket ticket = sessionTicket();
    const Json answer = co_await DeviceCalls::getDevices(*apiService_);
    if (!ticket) co_return false;
    // Thrown instead of returned, so that the guarded call yields a failed result and
    // loadDevices() puts the text into lastError_. Returning false would lose the message.
    if (codeOf(answer) != 0)
        throw std::runtime_error(nonEmptyOr(messageOf(answer), QStringLiteral("Failed to load devices")).toStdString());
    const Json* data = dataOf(answer);
    Json list = Json::array();
    // Two forms are understood: a bare array, or an object with "devices" and "device_limit". Any
    // other data gives an empty list, and a limit that cannot be read leaves the previous one in
    // force.
    if (data && data->is_array()) {
        list = *data;
    } else if (data && data->is_object()) {
        const auto devices = data->find("devices");
        if (devices != data->end() && devices->is_array()) list = *devices;
        const auto limit = data->find("device_limit");
        if (limit != data->end())
            if (const auto value = DeviceList::readLimit(*limit)) deviceLimit_ = *value;
    }
    devices_ = std::move(list);
    // Runs after the new list is in place, because a code 0 in there notifies the listeners, who
    // then read devices_.
    co_await loadCurrentDevice();
    co_return true;
}

QCoro::Task<bool> ApiProvider::loadCurrentDeviceWork() {
    const SessionTicket ticket = sessionTicket();
    const Json answer = co_await DeviceCalls::getCurrentDevice(*apiService_);
    if (!ticket) co_return false;
    // Nothing of the answer is stored here; its code only decides whether the listeners are told.
    if (codeOf(answer) == 0) notifyListeners();
    co_return true;
}

QCoro::Task<bool> ApiProvider::removeDeviceWork(QString serial) {
    const SessionTicket ticket = sessionTicket();
    const Json answer = co_await DeviceCalls::removeDevice(*apiService_, serial);
    if (!ticket) co_return false;
    if (codeOf(answer) != 0)
        throw std::runtime_error(nonEmptyOr(messageOf(answer), QStringLiteral("Failed to remove device")).toStdString());
    // The list is fetched anew rather than edited in place. loadDevices() handles its own failure,
    // so a reload that fails sets lastError_ but does not turn the completed removal into a failed
    // one.
    co_await loadDevices();
    co_return true;
}

QCoro::Task<bool> ApiProvider::refreshMembershipWork() {
    // No session is not an error: returning true keeps refreshMembership() from falling back on
    // the stored copy.
    if (!apiService_->token()) co_return true;
    const SessionTicket ticket = sessionTicket();
    const Json answer = co_await MembershipCalls::getMember(*apiService_);
    if (!ticket) co_return true;
    const int code = codeOf(answer);
    const Json* data = dataOf(answer);
    if (code == 0 && data && data->is_object()) {
        // An object without a status is an answer too: the account has no membership, so the held
        // and the stored one go.
        if (!data->contains("status"))
            co_await clearMembership();
        else
            co_await applyMembership(*data);
    } else if (isTransient(code)) {
        // No answer about the membership: the one held (or cached) stays.
        if (!membership_) applyCachedMembership();
    } else {
        // Reached by definite refusals, such as 403, and also by a code 0 whose data is missing or
        // not an object. A 503 or 429 has been caught above and keeps the membership.
        co_await clearMembership();
        // Checked before the flags are written, since the user record could by now belong to
        // another session.
        if (!ticket) co_return true;
        setUserFlag("is_membership", false);
        setUserFlag("expired_at", "");
    }
    co_return true;
}

// ---------------------------------------------------------------- engine configuration and zone

QCoro::Task<std::optional<QString>> ApiProvider::getEngineConfig() {
    const std::optional<QString> cached = settings_ ? settings_->encodedConfig() : std::nullopt;
    const bool up = isUp(tunnelStatus());
    // A remembered refresh forces a fetch only while the tunnel is down. With fresh settings, a
    // pending refresh and the tunnel up, the cached configuration is returned; with the tunnel
    // down, the same state fetches a new one.
    const bool fetchNeeded = !settings_ || settings_->isEngineConfigStale() || (configRefreshPending_ && !up);
    if (cached && !cached->isEmpty() && !fetchNeeded) co_return cached;
    const std::optional<QString> fetched = co_await fetchEngineConfig();
    if (fetched && !fetched->isEmpty()) co_return fetched;
    // The fetch brought nothing, so even a stale configuration is used rather than none. Only
    // locals are read after the wait, which is why there is no ticket here.
    if (cached && !cached->isEmpty()) co_return cached;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ApiProvider::fetchEngineConfig(bool save, bool forceFetch) {
    if (!apiService_->token()) co_return std::nullopt;
    // Also started without being awaited (over quota): the holder may be gone when it
    // ends, and a configuration fetched for an account that signed out meanwhile is
    // nobody's.
    const SessionTicket ticket = sessionTicket();
    try {
        ApiClient* client = &apiService_->client();  // a pointer: GCC 12 mishandles references in coroutines
        if (!client->hasEndpoint()) {
            const std::optional<QString> cached = settings_ ? settings_->encodedConfig() : std::nullopt;
            // If a cached configuration exists and the fetch is not forced, the wait for an
            // endpoint is limited, because getEngineConfig() can fall back on that copy. Otherwise
            // there is nothing to fall back on and the whole startup is awaited.
            if (cached && !cached->isEmpty() && save && !forceFetch) {
                const auto waited = co_await withTimeLimit<void>(apiService_->restartStartup(), kEndpointWaitMs);
                if (!waited) co_return std::nullopt;
            } else {
                co_await apiService_->restartStartup();
            }
            if (!ticket || !client->hasEndpoint()) co_return std::nullopt;
        }
        // Done after the possible restart above and right before the request, so that the request
        // carries the service's current token.
        client->setToken(apiService_->token());
        client->applyRoomId();
        const ApiResponse<QString> answer = co_await MemberApi(*client).getConfig();
        if (!ticket || answer.code != 0 || !answer.data || answer.data->isEmpty()) co_return std::nullopt;
        const QString config = *answer.data;
        if (save && settings_) {
            co_await settings_->saveEncodedConfig(config);
            if (!ticket) co_return std::nullopt;
            // Cleared only once the new configuration is stored. If saving throws, the whole fetch
            // counts as failed and the refresh stays pending for a later try.
            configRefreshPending_ = false;
        }
        setUserFlag("encoded_config", config.toStdString());
        notifyListeners();
        co_return config;
    } catch (const std::exception& error) {
        log(QStringLiteral("Error fetching config: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<> ApiProvider::saveEngineConfig(QString base64Config) {
    if (settings_) {
        const SessionTicket ticket = sessionTicket();
        // A failed save is logged and the configuration still goes into the user record, unlike in
        // fetchEngineConfig(), where it ends the call without a result.
        try {
            co_await settings_->saveEncodedConfig(base64Config);
        } catch (const std::exception& error) {
            log(QStringLiteral("[ApiProvider] Saving the configuration failed: ") + QString::fromUtf8(error.what()));
        }
        if (!ticket) co_return;
    }
    setUserFlag("encoded_config", base64Config.toStdString());
    notifyListeners();
}

void ApiProvider::selectZone(const QString& zone) {
    // "Smart" stands for automatic choice: it is shown as "Auto" and saved as no zone at all,
    // which applySavedZone() reads back as automatic.
    if (zone == QLatin1String("Smart")) {
        autoZone_ = true;
        zoneLabel_ = QStringLiteral("Auto");
        if (settings_) settings_->setSelectedZone(std::nullopt);
    } else {
        autoZone_ = false;
        // The suffix "_Auto" is five characters long, so "Norway_Auto" becomes "Norway"; a name
        // without it is used unchanged. The quota check below needs the bare country name.
        const QString country = zone.endsWith(QLatin1String("_Auto")) ? zone.chopped(5) : zone;
        if (isCountryBlocked(country)) {
            // The nested call takes the "Smart" branch, which has no quota check, so it goes one
            // level deep. It also sets autoZone_ back to true, saves and notifies, hence the plain
            // return.
            selectZone(QStringLiteral("Smart"));
            return;
        }
        zoneLabel_ = country;
        if (settings_) settings_->setSelectedZone(country);
    }
    notifyListeners();
}

// Changes the shown label only: neither autoZone_ nor the saved zone follows, so the next
// applySavedZone() overwrites it.
void ApiProvider::setZoneLabel(const QString& label) {
    zoneLabel_ = label;
    notifyListeners();
}

void ApiProvider::applySavedZone() {
    if (!settings_) return;
    const std::optional<QString> saved = settings_->selectedZone();
    // An empty saved zone is treated like a missing one. This notifies even if nothing changed,
    // and it runs on every settings change.
    if (saved && !saved->isEmpty()) {
        zoneLabel_ = *saved;
        autoZone_ = false;
    } else {
        autoZone_ = true;
        zoneLabel_ = QStringLiteral("Auto");
    }
    notifyListeners();
}

bool ApiProvider::isCountryBlocked(const QString& country) const {
    // An empty allowed list blocks nothing, even over quota. Over quota with DE and FR allowed, US
    // is blocked and DE is not; the comparison is exact, including case.
    return overQuota_ && !country.isEmpty() && !allowedCountries_.isEmpty() && !allowedCountries_.contains(country);
}

}  // namespace nimbara
