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
    preferenceStore_ = std::make_unique<PreferenceStore>(*preferences);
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
    // The token first and the user record last, marked with its session: a stop in
    // between leaves the record of the session before, which the next start refuses
    // for this token.
    if (token_) {
        const bool stored = co_await storeToken(*token_);
        // The record would name a session the next start cannot restore.
        if (!stored && storedTokenWriter_) co_return;
        co_await store->setInt(prefkeys::authTokenTimestamp, TimeSource::instance().wallMs());
    }
    // A session without a device of its own leaves no other session's id behind.
    if (deviceId_)
        co_await store->setString(prefkeys::currentDeviceId, *deviceId_);
    else
        co_await store->remove(prefkeys::currentDeviceId);
    if (user_) co_await store->setString(prefkeys::currentUser, StoredUserRecord::encode(*user_, token_));
}

QCoro::Task<> ApiService::clearStoredSession() {
    if (PreferenceStore* store = preferenceStore_.get()) {
        co_await store->remove(prefkeys::currentUser);
        co_await removeStoredToken();
        co_await store->remove(prefkeys::authToken);  // a copy an earlier version kept there
        co_await store->remove(prefkeys::currentDeviceId);
        co_await store->remove(prefkeys::userDevices);
        co_await store->remove(prefkeys::userBonusStatus);
        co_await store->remove(prefkeys::authTokenTimestamp);
    }
    setBonusStatus(std::nullopt);
}

QCoro::Task<> ApiService::forgetAccountData() {
    raiseSessionEpoch();
    devices_.clear();
    orders_.clear();
    if (PreferenceStore* store = preferenceStore_.get()) {
        co_await store->remove(prefkeys::userDevices);
        co_await store->remove(prefkeys::userBonusStatus);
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
