#include "app/backend/startup/session_refresh.h"

#include "app/backend/transport/api_client.h"
#include "app/backend/api/api_service.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/stored_user_record.h"
#include "app/backend/api/user_api.h"
#include "app/shell/settings/preference_keys.h"

#include <exception>

namespace nimbara {

namespace {

Json sessionData(bool authenticated, const std::optional<Json>& user = std::nullopt, bool cached = false) {
    Json data = Json::object();
    data["authenticated"] = authenticated;
    if (user) data["user"] = *user;
    if (cached) data["cached"] = true;
    return data;
}

bool signedIn(const ApiService* service) { return service->user().has_value() && service->token().has_value(); }

Json asItIs(const ApiService* service, const QString& message) {
    return results::make(0, message, sessionData(signedIn(service), service->user()));
}

// The stored user map, read without waiting: none when none is stored; `unusable`
// when it is unreadable or (with `token`) was written in another session than the
// token's.
struct StoredRecord {
    std::optional<Json> user;
    bool unusable = false;
};

StoredRecord readStoredRecord(PreferenceStore& store, const std::optional<QString>& token) {
    StoredRecord read;
    std::optional<QString> text;
    try {
        text = store.getString(prefkeys::currentUser);
    } catch (const PreferenceKindError&) {
        read.unusable = true;
        return read;
    }
    if (!text) return read;
    std::optional<StoredUserRecord::Decoded> record = StoredUserRecord::decode(*text);
    if (!record || (token && !StoredUserRecord::belongsTo(*record, *token))) {
        read.unusable = true;
        return read;
    }
    read.user = std::move(record->user);
    return read;
}

// The stored user map (see readStoredRecord); one that cannot be used is removed and
// answers nothing with `unreadable` set.
QCoro::Task<std::optional<Json>> storedUser(ApiService* service, bool* unreadable, std::optional<QString> token) {
    *unreadable = false;
    PreferenceStore* store = service->preferenceStore();
    if (!store) co_return std::nullopt;
    const StoredRecord read = readStoredRecord(*store, token);
    if (!read.unusable) co_return std::optional<Json>(read.user);  // a copy
    *unreadable = true;
    co_await store->remove(prefkeys::currentUser);
    co_return std::nullopt;
}

// The request did not get through: the stored copy stands in for the service.
QCoro::Task<Json> fromStoredCopy(ApiService* service) {
    bool unreadable = false;
    std::optional<Json> user = co_await storedUser(service, &unreadable, service->token());
    if (user) {
        service->setUser(user);
        co_return results::make(0, SessionRefresh::kUsingCached, sessionData(true, user, true));
    }
    if (unreadable) service->setUser(std::nullopt);
    co_return results::make(0, SessionRefresh::kNotAuthenticated, sessionData(false));
}

QCoro::Task<Json> expire(ApiService* service) {
    co_await service->removeStoredToken();
    if (PreferenceStore* store = service->preferenceStore()) {
        co_await store->remove(prefkeys::currentUser);
        co_await store->remove(prefkeys::currentDeviceId);
    }
    service->setToken(std::nullopt);
    service->setDeviceId(std::nullopt);
    service->setUser(std::nullopt);
    service->forgetRestoredUser();
    service->syncClientToken();
    co_return results::make(401, SessionRefresh::kExpired, sessionData(false));
}

// The service refused the session restored at start-up: its user goes, the token
// stays (it is the service's word on this user, not on the token's storage).
QCoro::Task<Json> dropRestoredUser(ApiService* service) {
    service->forgetRestoredUser();
    if (PreferenceStore* store = service->preferenceStore()) co_await store->remove(prefkeys::currentUser);
    service->setUser(std::nullopt);
    co_return results::make(0, SessionRefresh::kNotAuthenticated, sessionData(false));
}

bool namesExpiry(const QString& text) {
    return text.contains(QStringLiteral("401")) || text.contains(QStringLiteral("expired")) ||
           text.contains(QStringLiteral("Invalid"));
}

}  // namespace

QCoro::Task<Json> SessionRefresh::run(ApiService* service, bool fast) {
    // A sign-in, registration or password reset under way decides the session.
    if (service->authOperations() > 0) co_return asItIs(service, kAuthInProgress);

    service->loadStoredSession();
    service->syncClientToken();
    const std::optional<QString> checked = service->token();

    if (!checked) {
        bool unreadable = false;
        std::optional<Json> user = co_await storedUser(service, &unreadable, std::nullopt);
        if (user) {
            service->setUser(user);
            co_return results::make(0, kCachedNotAuthenticated, sessionData(false, user));
        }
        co_return results::make(0, kNotAuthenticated, sessionData(false));
    }

    enum class Thrown { none, local, expiry, other };
    Thrown thrown = Thrown::none;
    ApiResponse<UserInfo> answer;
    try {
        answer = co_await service->group<UserApi>().get(fast);
    } catch (const ApiClientError&) {
        // No endpoint or an unusable URL: the client's fault, nothing the service said.
        thrown = Thrown::local;
    } catch (const std::exception& error) {
        thrown = namesExpiry(QString::fromUtf8(error.what())) ? Thrown::expiry : Thrown::other;
    }

    const bool changed = service->token() != checked || service->authOperations() > 0;
    if (thrown == Thrown::expiry) {
        if (changed) co_return asItIs(service, kSessionChanged);
        co_return co_await expire(service);
    }
    if (thrown != Thrown::none) co_return co_await fromStoredCopy(service);
    if (changed) co_return asItIs(service, kSessionChanged);

    if (answer.code == 0 && answer.data) {
        const Json user = answer.data->toJson();
        service->setDeviceId(answer.data->device ? std::optional<QString>(answer.data->device->id) : std::nullopt);
        service->markCurrentDevice();
        service->setUserQuietly(user);
        co_await service->persistSession();
        service->setUser(user);
        co_return results::make(0, kValid, sessionData(true, user));
    }
    if (service->userIsRestoredOne()) {
        // Not yet confirmed since start-up: only the service's refusal drops it.
        if (answer.code != 401)
            co_return results::make(0, kUsingCached, sessionData(true, service->user(), true));
        co_return co_await dropRestoredUser(service);
    }
    // The service's refusal ends the session; a time-out, a network failure or a
    // server error never does.
    if (answer.code == 401) co_return co_await expire(service);
    co_return results::make(0, kNotAuthenticated, sessionData(false));
}

}  // namespace nimbara
