#pragma once

#include "app/backend/transport/api_client.h"
#include "app/backend/envelope/api_response.h"
#include "app/backend/api/event_stream.h"
#include "app/backend/api/last_good_copy.h"
#include "app/shell/settings/preference_store.h"
#include "platform/seams/async.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

class EndpointStore;

// The process-wide facade between the state holders and the endpoint groups. It
// owns the session (token, user map, current device id), the account's cached
// lists and the last good copies its operations answer from, and announces
// changes of the user, the device list and the order list. Operations build a
// short-lived endpoint group through group<T>() and answer result maps; they never
// throw.
class ApiService {
public:
    // The operations that keep a last good copy of their data. The downline asked
    // with a depth and the referral statistics (asked without one) are apart: one
    // never answers for the other.
    enum class CopySlot {
        orders,
        devices,
        membership,
        affiliate,
        downline,
        referralStats,
        commissionStats,
        commissionHistory
    };

    static constexpr qint64 kBonusFreshMs = 30'000;
    static constexpr qint64 kAuthDataFreshMs = 300'000;

    explicit ApiService(ApiClient& client);
    ~ApiService();
    ApiService(const ApiService&) = delete;
    ApiService& operator=(const ApiService&) = delete;

    // The process's instance, on the process's client; made on first use.
    static ApiService& instance();

    ApiClient& client() const { return *client_; }

    // --- storage ---

    // Opens the platform preferences and keeps them wrapped as the preference store,
    // restores the endpoint store's endpoint, sets the client's room id and installs
    // its authentication-required callback.
    QCoro::Task<> initializeStorage();
    PreferenceStore* preferenceStore() const { return preferenceStore_.get(); }
    void setPreferenceStore(std::unique_ptr<PreferenceStore> store);

    // Where a stored session token comes from (the secret store); none until the
    // session code installs it. Answers none or an empty text when nothing is stored.
    void setStoredTokenReader(std::function<std::optional<QString>()> reader) { storedTokenReader_ = std::move(reader); }
    // How the stored token is replaced and removed (the secret store); until the
    // session code installs them, nothing is stored. Each answers whether it worked.
    void setStoredTokenWriter(std::function<QCoro::Task<bool>(QString)> writer) { storedTokenWriter_ = std::move(writer); }
    void setStoredTokenRemover(std::function<QCoro::Task<bool>()> remover) { storedTokenRemover_ = std::move(remover); }
    std::optional<QString> storedToken() const {
        return storedTokenReader_ ? storedTokenReader_() : std::optional<QString>();
    }
    QCoro::Task<bool> storeToken(QString token);
    QCoro::Task<bool> removeStoredToken();

    // Fills the token and the current device id from storage when they are not set
    // in memory, then marks the current device. Never fails.
    void loadStoredSession();

    // --- start-up ---

    // The endpoint store the client takes its endpoint from; the process's instance
    // gets the process-wide store.
    void attachEndpointStore(std::shared_ptr<EndpointStore> store);
    const std::shared_ptr<EndpointStore>& endpointStore() const { return endpointStore_; }
    // The root view's handler of the client's authentication-required callback;
    // until one is set, the callback does nothing.
    void setAuthRequiredHandler(std::function<void()> handler) { authRequiredHandler_ = std::move(handler); }

    // These two are defined with the start-up sequence (startup_sequence.cpp,
    // module backend_startup).
    // The start-up sequence, single flight: joins the running one; does nothing
    // within 30 s after one that ended online, unless forced or offline.
    QCoro::Task<> ensureStarted(bool force = false);
    QCoro::Task<> restartStartup() { return ensureStarted(true); }
    bool startupRunning() const { return startup_.running(); }
    // The session check, single flight: joins the running one. Never throws.
    QCoro::Task<Json> refreshSession(bool fast = false);

    // --- session ---

    const std::optional<QString>& token() const { return token_; }
    // A different token (sign-in, sign-out, deletion, another account) starts a new
    // session epoch; the last good copies and the fetch time of the account data
    // belonged to the session before it.
    void setToken(std::optional<QString> token) {
        const bool changed = token != token_;
        token_ = std::move(token);
        if (changed) raiseSessionEpoch();
    }
    // The session's epoch. An operation that keeps account data after a wait takes
    // it before the wait (SessionTicket) and drops its answer when it changed.
    quint64 sessionEpoch() const { return sessionEpoch_; }
    // For a session that ends without a change of token (a sign-out begins). What
    // the service answered in the session before (the last good copies, the account
    // data and its freshness) is not the next one's: it goes.
    void raiseSessionEpoch();
    const std::optional<QString>& deviceId() const { return deviceId_; }
    void setDeviceId(std::optional<QString> deviceId) { deviceId_ = std::move(deviceId); }
    const std::optional<Json>& user() const { return user_; }
    // Keeps the user map (none at sign-out) and announces it.
    void setUser(std::optional<Json> user);
    // Keeps it without announcing it (announced by a later setUser).
    void setUserQuietly(std::optional<Json> user);

    // Saves the session, each write awaited, in this order: the token in the secret
    // store and "auth_token_timestamp" (when a token is held), "current_device_id"
    // (removed when none is held), and last "current_user" (when a user is held), marked with the
    // token's session (StoredUserRecord). A token the secret store refused ends it
    // there: no record names a session that cannot be restored. A session not
    // stored whole stays pending: the next preference write that reaches the file
    // stores it again, and the first failure of an episode goes to the handler.
    QCoro::Task<> persistSession();
    // The held session has not reached storage yet.
    bool sessionUnsaved() const { return sessionUnsaved_; }
    // Told once per episode that the session could not be stored (the root view
    // shows a message).
    void setSessionUnsavedHandler(std::function<void()> handler) { sessionUnsavedHandler_ = std::move(handler); }
    // Removes the stored session (user, token, device id, device list, bonus
    // status, token time) and drops the in-memory bonus status.
    QCoro::Task<> clearStoredSession();
    // The session's account data is no longer the held account's (another identity,
    // or none): a new epoch, and the device and order lists and the bonus status
    // go, in memory and in storage. Nothing is announced.
    QCoro::Task<> forgetAccountData();
    // Who a user map is: its "id", else "uuid", else "email", as text.
    static std::optional<QString> identityOf(const Json& user);

    // The session restored from storage at start-up, until the service confirms or
    // replaces it.
    bool sessionRestored() const { return sessionRestored_; }
    const std::optional<Json>& restoredUser() const { return restoredUser_; }
    // Marks the held user map as the restored one.
    void markUserRestored();
    void forgetRestoredUser();
    // The restored user is still the very map held as the user (no later setUser).
    bool userIsRestoredOne() const { return restoredUser_.has_value() && restoredUserRevision_ == userRevision_; }

    // {"name", "serial", "system"} sent with authentication calls; none until set.
    const std::optional<Json>& deviceIdentity() const { return deviceIdentity_; }
    void setDeviceIdentity(std::optional<Json> identity) { deviceIdentity_ = std::move(identity); }

    // Hands the session token (or none) to the client. Run before every group.
    void syncClientToken();

    // Makes sure the stored session is loaded and the client has the token, then
    // builds the group: how every operation reaches the service.
    template <typename Group>
    Group group() {
        loadStoredSession();
        syncClientToken();
        return Group(*client_);
    }

    // Sessions being established right now (sign-in, registration, guest account,
    // password reset).
    int authOperations() const { return authOperations_; }
    void beginAuthOperation() { ++authOperations_; }
    void endAuthOperation() {
        if (authOperations_ > 0) --authOperations_;
    }

    // --- devices ---

    const std::vector<Json>& devices() const { return devices_; }
    // The largest number of devices the service allows; none until a list said.
    const std::optional<qint64>& deviceLimit() const { return deviceLimit_; }
    void setDeviceLimit(std::optional<qint64> limit) { deviceLimit_ = limit; }
    // Keeps the device maps, marks the current one and announces the list.
    void setDevices(std::vector<Json> devices);
    void setDevicesQuietly(std::vector<Json> devices) { devices_ = std::move(devices); }
    // Rebuilds the device list with "is_current": its "id", as text, equals the
    // current device id (false for all without one).
    void markCurrentDevice();
    // The device whose "serial", as text, equals `serial`.
    std::optional<Json> findDeviceBySerial(const QString& serial) const;
    // `device` is marked current and its "id" or "serial", as text, equals `idOrSerial`.
    static bool isCurrentDevice(const Json& device, const QString& idOrSerial);

    // --- orders ---

    const std::vector<Json>& orders() const { return orders_; }
    // Keeps the order maps and announces the list.
    void setOrders(std::vector<Json> orders);
    void setOrdersQuietly(std::vector<Json> orders) { orders_ = std::move(orders); }

    // --- bonuses and the account data ---

    const std::optional<Json>& bonusStatus() const { return bonusStatus_; }
    // A bonus answer just fetched: kept with the time of the fetch.
    void keepBonusStatus(Json status);
    // A bonus status from storage, or none: kept without a fetch time.
    void setBonusStatus(std::optional<Json> status);
    // The bonus maps under "data"."bonuses" of the bonus status while it is at most
    // 30 s old; none when older, missing or of another shape.
    std::optional<std::vector<Json>> cachedBonuses() const;

    void markAuthDataFetched();
    // The account data was fetched less than 5 minutes ago.
    bool isAuthDataFresh() const;
    void forgetAuthDataFetched() { authDataFetchedAtMs_.reset(); }

    LastGoodCopy& lastGood(CopySlot slot) { return copies_[static_cast<std::size_t>(slot)]; }
    // Forgets every last good copy (sign-out, account deletion, another session).
    void forgetLastGoodCopies();

    // The first successful referral rule answer of the process; it outlives
    // sign-out (the rule is the same for everyone).
    const std::optional<Json>& heldRule() const { return heldRule_; }
    void holdRule(Json answer) { heldRule_ = std::move(answer); }

    // --- readings ---

    // The user map's "status" is "guest".
    bool isGuest() const;
    bool isOffline() const { return client_->isOffline(); }

    // --- announcements ---

    EventStream<std::optional<Json>>& userChanges() { return userChanges_; }
    EventStream<std::vector<Json>>& deviceChanges() { return deviceChanges_; }
    EventStream<std::vector<Json>>& orderChanges() { return orderChanges_; }

private:
    friend class StartupSequence;

    void noteSessionStored(bool stored);
    void retrySessionWhenPending();

    ApiClient* client_;
    std::shared_ptr<EndpointStore> endpointStore_;
    std::function<void()> authRequiredHandler_;
    SingleFlight<void> startup_;
    std::optional<qint64> lastStartupAtMs_;  // monotonic: the last sequence that ended online
    SingleFlight<Json> sessionRefresh_;
    std::unique_ptr<PreferenceStore> preferenceStore_;
    int savedListener_ = 0;  // on preferenceStore_'s store
    std::function<void()> sessionUnsavedHandler_;
    bool sessionUnsaved_ = false;
    bool sessionUnsavedTold_ = false;
    bool sessionRetrying_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    std::function<std::optional<QString>()> storedTokenReader_;
    std::function<QCoro::Task<bool>(QString)> storedTokenWriter_;
    std::function<QCoro::Task<bool>()> storedTokenRemover_;

    std::optional<QString> token_;
    quint64 sessionEpoch_ = 0;
    std::optional<QString> deviceId_;
    std::optional<Json> user_;
    qint64 userRevision_ = 0;
    std::optional<Json> restoredUser_;
    qint64 restoredUserRevision_ = -1;
    bool sessionRestored_ = false;
    std::optional<Json> deviceIdentity_;
    std::optional<qint64> deviceLimit_;
    std::vector<Json> devices_;
    std::vector<Json> orders_;
    std::optional<Json> bonusStatus_;
    std::optional<qint64> bonusFetchedAtMs_;    // monotonic
    std::optional<qint64> authDataFetchedAtMs_;  // monotonic
    int authOperations_ = 0;
    std::array<LastGoodCopy, 8> copies_{LastGoodCopy(LastGoodCopy::Mark::fromCache),
                                        LastGoodCopy(LastGoodCopy::Mark::fromCache),
                                        LastGoodCopy(),
                                        LastGoodCopy(),
                                        LastGoodCopy(),
                                        LastGoodCopy(),
                                        LastGoodCopy(),
                                        LastGoodCopy()};
    std::optional<Json> heldRule_;

    EventStream<std::optional<Json>> userChanges_;
    EventStream<std::vector<Json>> deviceChanges_;
    EventStream<std::vector<Json>> orderChanges_;
};

}  // namespace nimbara
