#include "app/backend/api/api_service.h"

#include "app/backend/api/stored_user_record.h"
#include "app/backend/discovery/endpoint_store.h"
#include "app/backend/models/model_fields.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/preferences.h"
#include "platform/seams/time_source.h"

namespace nimbara {

namespace {

qint64 monotonicNow() { return TimeSource::instance().monotonicMs(); }

// The value under `key` in its text form; none when missing or null.
std::optional<QString> textAt(const Json& map, const char* key) {
    if (!map.is_object()) return std::nullopt;
    return fields::optionalText(map, key);
}

}  // namespace

ApiService::ApiService(ApiClient& client) : client_(&client) {}

namespace {

// Only while that store is still the process's: tests replace it under a service.
void stopListening(PreferenceStore* store, int listener) {
    if (store && listener && Preferences::openedInstance() == &store->store()) store->store().removeSavedListener(listener);
}

}  // namespace

ApiService::~ApiService() { stopListening(preferenceStore_.get(), savedListener_); }

void ApiService::setPreferenceStore(std::unique_ptr<PreferenceStore> store) {
    stopListening(preferenceStore_.get(), savedListener_);
    savedListener_ = 0;
    preferenceStore_ = std::move(store);
    if (!preferenceStore_) return;
    // The disk took a write again: a session that did not reach it goes now.
    std::weak_ptr<int> life = life_;
    savedListener_ = preferenceStore_->store().addSavedListener([this, life] {
        if (!life.expired()) retrySessionWhenPending();
    });
}

ApiService& ApiService::instance() {
    static ApiService* const service = [] {
        auto* made = new ApiService(ApiClient::instance());  // lives for the process
        made->attachEndpointStore(EndpointStore::shared());
        return made;
    }();
    return *service;
}

void ApiService::attachEndpointStore(std::shared_ptr<EndpointStore> store) {
    endpointStore_ = store;
    client_->setEndpointSource(std::move(store));
}

QCoro::Task<> ApiService::initializeStorage() {
    Preferences* preferences = co_await Preferences::open();
    setPreferenceStore(std::make_unique<PreferenceStore>(*preferences));
    // The build's override, offline for a bad one, or the persisted endpoint.
    if (std::shared_ptr<EndpointStore> store = endpointStore_) co_await store->init();
    client_->applyRoomId();
    ApiService* self = this;
    client_->setOnAuthRequired([self] {
        if (self->authRequiredHandler_) self->authRequiredHandler_();
    });
}

void ApiService::loadStoredSession() {
    try {
        if (!token_ && storedTokenReader_) {
            std::optional<QString> stored = storedTokenReader_();
            if (stored && !stored->isEmpty()) token_ = std::move(stored);
        }
        if (!deviceId_ && preferenceStore_) {
            std::optional<QString> stored = preferenceStore_->getString(prefkeys::currentDeviceId);
            if (stored && !stored->isEmpty()) deviceId_ = std::move(stored);
        }
    } catch (const std::exception&) {
        // A stored value of the wrong kind or an unreadable store: stay as we are.
    }
    markCurrentDevice();
}

void ApiService::raiseSessionEpoch() {
    ++sessionEpoch_;
    forgetLastGoodCopies();
    forgetAuthDataFetched();
    setBonusStatus(std::nullopt);
}

void ApiService::setUser(std::optional<Json> user) {
    user_ = std::move(user);
    ++userRevision_;
    userChanges_.publish(user_);
}

void ApiService::setUserQuietly(std::optional<Json> user) {
    user_ = std::move(user);
    ++userRevision_;
}

QCoro::Task<> ApiService::persistSession() {
    PreferenceStore* store = preferenceStore_.get();
    if (!store) co_return;
    const std::weak_ptr<int> life = life_;
    const quint64 epoch = sessionEpoch_;
    // After a wait: gone, or another session (which stores itself).
    auto moved = [&life, this, epoch] { return life.expired() || sessionEpoch_ != epoch; };
    // While this runs, its own writes do not start it again.
    sessionRetrying_ = true;
    // The token first and the user record last, marked with its session: a stop in
    // between leaves the record of the session before, which the next start refuses
    // for this token.
    bool stored = true;
    if (token_) {
        stored = co_await storeToken(*token_);
        if (moved()) co_return;
        // The record would name a session the next start cannot restore.
        if (!stored && storedTokenWriter_) {
            sessionRetrying_ = false;
            noteSessionStored(false);
            co_return;
        }
        stored = co_await store->setInt(prefkeys::authTokenTimestamp, TimeSource::instance().wallMs());
        if (moved()) co_return;
    }
    // A session without a device of its own leaves no other session's id behind.
    if (deviceId_) {
        const bool kept = co_await store->setString(prefkeys::currentDeviceId, *deviceId_);
        if (moved()) co_return;
        stored = stored && kept;
    } else {
        co_await store->remove(prefkeys::currentDeviceId);
        if (moved()) co_return;
    }
    if (user_) {
        const bool kept = co_await store->setString(prefkeys::currentUser, StoredUserRecord::encode(*user_, token_));
        if (moved()) co_return;
        stored = stored && kept;
    }
    sessionRetrying_ = false;
    noteSessionStored(stored);
}

void ApiService::noteSessionStored(bool stored) {
    sessionUnsaved_ = !stored;
    if (stored) {
        sessionUnsavedTold_ = false;
        return;
    }
    if (sessionUnsavedTold_) return;
    sessionUnsavedTold_ = true;
    if (sessionUnsavedHandler_) sessionUnsavedHandler_();
}

void ApiService::retrySessionWhenPending() {
    if (!sessionUnsaved_ || sessionRetrying_ || !token_ || !user_) return;
    persistSession();  // runs on by itself; its writes check this service's life
}

QCoro::Task<> ApiService::clearStoredSession() {
    // Nothing of the ended session is left to store.
    sessionUnsaved_ = false;
    sessionUnsavedTold_ = false;
    const std::weak_ptr<int> life = life_;
    if (PreferenceStore* store = preferenceStore_.get()) {
        // The user record is gone from the file before the token goes.
        co_await store->remove(prefkeys::currentUser);
        if (life.expired()) co_return;
        co_await removeStoredToken();
        if (life.expired()) co_return;
        // The rest in one write of the file.
        std::optional<Preferences::Batch> together(std::in_place, store->store());
        auto oldToken = store->remove(prefkeys::authToken);  // a copy an earlier version kept there
        auto device = store->remove(prefkeys::currentDeviceId);
        auto devices = store->remove(prefkeys::userDevices);
        auto bonus = store->remove(prefkeys::userBonusStatus);
        auto stamp = store->remove(prefkeys::authTokenTimestamp);
        together.reset();
        co_await std::move(oldToken);
        co_await std::move(device);
        co_await std::move(devices);
        co_await std::move(bonus);
        co_await std::move(stamp);
        if (life.expired()) co_return;
    }
    setBonusStatus(std::nullopt);
}

QCoro::Task<> ApiService::forgetAccountData() {
    raiseSessionEpoch();
    devices_.clear();
    orders_.clear();
    if (PreferenceStore* store = preferenceStore_.get()) {
        // Both in one write of the file.
        std::optional<Preferences::Batch> together(std::in_place, store->store());
        auto devices = store->remove(prefkeys::userDevices);
        auto bonus = store->remove(prefkeys::userBonusStatus);
        together.reset();
        co_await std::move(devices);
        co_await std::move(bonus);
    }
}

std::optional<QString> ApiService::identityOf(const Json& user) {
    for (const char* key : {"id", "uuid", "email"})
        if (auto value = textAt(user, key)) return value;
    return std::nullopt;
}

void ApiService::markUserRestored() {
    restoredUser_ = user_;
    restoredUserRevision_ = userRevision_;
    sessionRestored_ = true;
}

void ApiService::forgetRestoredUser() {
    restoredUser_.reset();
    restoredUserRevision_ = -1;
    sessionRestored_ = false;
}

QCoro::Task<bool> ApiService::storeToken(QString token) {
    if (!storedTokenWriter_) co_return false;
    co_return co_await storedTokenWriter_(std::move(token));
}

QCoro::Task<bool> ApiService::removeStoredToken() {
    if (!storedTokenRemover_) co_return true;
    co_return co_await storedTokenRemover_();
}

void ApiService::syncClientToken() { client_->setToken(token_); }

void ApiService::setDevices(std::vector<Json> devices) {
    devices_ = std::move(devices);
    markCurrentDevice();
    deviceChanges_.publish(devices_);
}

void ApiService::markCurrentDevice() {
    std::vector<Json> marked;
    marked.reserve(devices_.size());
    for (const Json& device : devices_) {
        Json copy = device;
        if (!copy.is_object()) {
            marked.push_back(std::move(copy));
            continue;
        }
        const std::optional<QString> id = textAt(copy, "id");
        copy["is_current"] = deviceId_.has_value() && id.has_value() && *id == *deviceId_;
        marked.push_back(std::move(copy));
    }
    devices_ = std::move(marked);
}

std::optional<Json> ApiService::findDeviceBySerial(const QString& serial) const {
    for (const Json& device : devices_)
        if (textAt(device, "serial") == serial) return device;
    return std::nullopt;
}

bool ApiService::isCurrentDevice(const Json& device, const QString& idOrSerial) {
    if (!device.is_object()) return false;
    const auto current = device.find("is_current");
    if (current == device.end() || !current->is_boolean() || !current->get<bool>()) return false;
    return textAt(device, "id") == idOrSerial || textAt(device, "serial") == idOrSerial;
}

void ApiService::setOrders(std::vector<Json> orders) {
    orders_ = std::move(orders);
    orderChanges_.publish(orders_);
}

void ApiService::keepBonusStatus(Json status) {
    bonusStatus_ = std::move(status);
    bonusFetchedAtMs_ = monotonicNow();
}

void ApiService::setBonusStatus(std::optional<Json> status) {
    bonusStatus_ = std::move(status);
    bonusFetchedAtMs_.reset();
}

std::optional<std::vector<Json>> ApiService::cachedBonuses() const {
    if (!bonusStatus_ || !bonusFetchedAtMs_) return std::nullopt;
    if (monotonicNow() - *bonusFetchedAtMs_ > kBonusFreshMs) return std::nullopt;
    const Json* data = fields::find(*bonusStatus_, "data");
    if (!data || !data->is_object()) return std::nullopt;
    const Json* bonuses = fields::find(*data, "bonuses");
    if (!bonuses || !bonuses->is_array()) return std::nullopt;
    std::vector<Json> list;
    for (const Json& bonus : *bonuses) {
        if (!bonus.is_object()) return std::nullopt;
        list.push_back(bonus);
    }
    return list;
}

void ApiService::markAuthDataFetched() { authDataFetchedAtMs_ = monotonicNow(); }

bool ApiService::isAuthDataFresh() const {
    return authDataFetchedAtMs_ && monotonicNow() - *authDataFetchedAtMs_ < kAuthDataFreshMs;
}

void ApiService::forgetLastGoodCopies() {
    for (LastGoodCopy& copy : copies_) copy.forget();
}

bool ApiService::isGuest() const {
    return user_ && textAt(*user_, "status") == std::optional<QString>(QStringLiteral("guest"));
}

}  // namespace nimbara
