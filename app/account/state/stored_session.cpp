/*
 * Carries a session across restarts and ends it on sign-out. At start initializeStorage ties the
 * token slot to the service, loads it, and lets restoreSession put token, device id and user back
 * before the device list and bonus status are read. logout goes the other way: it asks for the
 * revocation while the token is still held, then empties memory, then the stores, and publishes
 * the change last. All state lives in ApiService; the functions here keep none.
 */
#include "app/account/state/stored_session.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/device_api.h"
#include "app/backend/models/model_fields.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/stored_user_record.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/async.h"
#include "platform/secretstore/move_secret_from_preferences.h"
#include "platform/secretstore/secret_slot.h"

namespace nimbara {

namespace {

// Parses with exceptions off, so broken text comes back as discarded. Valid JSON of another kind,
// such as [1] or "x", is refused too.
std::optional<Json> decodeObject(const QString& text) {
    Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// A value stored under the key as another kind counts as missing, so one bad entry does not stop
// the start.
std::optional<QString> readText(PreferenceStore& store, const QString& key) {
    try {
        return store.getString(key);
    } catch (const PreferenceKindError&) {
        return std::nullopt;
    }
}

// The device list as stored: a list of maps, else nothing.
std::optional<std::vector<Json>> decodeDeviceList(const QString& text) {
    const Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    std::vector<Json> devices;
    for (const Json& device : parsed) {
        // One entry that is not a map voids the whole list: [{"id": "1"}, 5] gives nothing, not
        // one device.
        if (!device.is_object()) return std::nullopt;
        devices.push_back(device);
    }
    return devices;
}

// The serial from the device identity comes first, trimmed; the device id stands in when it is
// missing or blank. Empty when neither is known, and logout then sends no revocation.
QString deviceToRevoke(const ApiService& service) {
    if (const auto& identity = service.deviceIdentity(); identity && identity->is_object()) {
        const QString serial = fields::optionalText(*identity, "serial").value_or(QString()).trimmed();
        if (!serial.isEmpty()) return serial;
    }
    return service.deviceId().value_or(QString());
}

}  // namespace

// Each closure holds its own share of the slot, so it lives as long as the service keeps one of
// them.
void StoredSession::attachTokenSlot(ApiService& service, std::shared_ptr<SecretSlot> slot) {
    service.setStoredTokenReader([slot] { return slot->value(); });
    service.setStoredTokenWriter([slot](QString token) { return slot->set(std::move(token)); });
    service.setStoredTokenRemover([slot] { return slot->clear(); });
}

QCoro::Task<> StoredSession::initializeStorage(ApiService& service, std::shared_ptr<SecretStore> secrets) {
    auto slot = SecretSlot::create(std::move(secrets), QString(prefkeys::authToken));
    attachTokenSlot(service, slot);
    // The reader given to the service returns the slot's value, so the load, and the move below,
    // must finish before restoreSession asks for the stored token.
    co_await slot->load();
    if (PreferenceStore* store = service.preferenceStore())
        co_await moveSecretFromPreferences(store->store(), *slot, QString(prefkeys::authToken));

    restoreSession(service);

    // Comes after the restore because setDevices marks the current device by comparing ids with
    // the service's device id.
    PreferenceStore* store = service.preferenceStore();
    if (!store) co_return;
    if (const auto text = readText(*store, prefkeys::userDevices)) {
        if (auto devices = decodeDeviceList(*text)) service.setDevices(std::move(*devices));
    }
    if (const auto text = readText(*store, prefkeys::userBonusStatus)) {
        // setBonusStatus records no fetch time, so cachedBonuses does not offer this stored status
        // as fresh.
        if (auto status = decodeObject(*text)) service.setBonusStatus(std::move(*status));
    }
}

void StoredSession::restoreSession(ApiService& service) {
    PreferenceStore* store = service.preferenceStore();
    // A user already held wins over the stored one.
    if (!store || service.user()) return;
    const std::optional<QString> stored = service.storedToken();
    const std::optional<QString> userText = readText(*store, prefkeys::currentUser);
    if (!stored || stored->isEmpty() || !userText) return;
    std::optional<StoredUserRecord::Decoded> record = StoredUserRecord::decode(*userText);
    // Unreadable, or written in another session than the stored token's (a stop
    // between the token's write and the record's): it can never be restored, so it
    // goes. The token stays; the session check asks the service whose it is.
    if (!record || !StoredUserRecord::belongsTo(*record, *stored)) {
        store->remove(prefkeys::currentUser);
        return;
    }
    std::optional<Json> user = std::move(record->user);
    if (!service.token()) service.setToken(stored);
    // A different token already in memory belongs to another session, so the stored user is not
    // put beside it.
    if (service.token() != stored) return;
    if (!service.deviceId()) {
        const std::optional<QString> deviceId = readText(*store, prefkeys::currentDeviceId);
        if (deviceId && !deviceId->isEmpty()) service.setDeviceId(deviceId);
    }
    // The user must be set first: markUserRestored copies the current user and its revision as the
    // restored ones.
    service.setUserQuietly(std::move(user));
    service.markUserRestored();
    service.syncClientToken();
}

QCoro::Task<Json> StoredSession::logout(ApiService& service, bool localOnly) {
    // What is still on its way belongs to the session that ends here.
    service.raiseSessionEpoch();
    if (!localOnly) {
        // Fills in a token or device id not yet in memory, so a sign-out before any other call can
        // still revoke; the client then gets that token for the request.
        service.loadStoredSession();
        service.syncClientToken();
    }
    const QString device = deviceToRevoke(service);
    bool revoked = true;
    QString reason;
    // With nothing to revoke, revoked stays true and the answer is the plain success text.
    if (!localOnly && !device.isEmpty() && service.token()) {
        try {
            auto request = service.group<DeviceApi>().remove(device);
            auto answer = co_await withTimeLimit<ApiResponse<Json>>(std::move(request), kRevokeLimitMs);
            // No answer within kRevokeLimitMs is turned into an exception, so it shares the path
            // of a failed request. Neither stops the local sign-out.
            if (!answer) throw std::runtime_error("revoke timed out");
            if (answer->code != 0) {
                revoked = false;
                if (!answer->message.trimmed().isEmpty()) reason = answer->message;
            }
        } catch (const std::exception&) {
            revoked = false;
            reason = kNotRevoked;
            logEvent(QStringLiteral("[ApiService] Remote logout cleanup failed"), QStringLiteral("ApiService"));
        }
    }

    // Memory is emptied before the wait on the stores, so code that runs during that wait finds no
    // user or token.
    service.setUserQuietly(std::nullopt);
    service.setToken(std::nullopt);
    service.setDeviceId(std::nullopt);
    service.forgetRestoredUser();
    service.syncClientToken();
    service.setDevicesQuietly({});
    service.setOrdersQuietly({});
    service.forgetLastGoodCopies();
    service.forgetAuthDataFetched();
    co_await service.clearStoredSession();
    // Listeners are told only now, when the stored session has been cleared as well.
    service.setUser(std::nullopt);
    service.deviceChanges().publish({});
    service.orderChanges().publish({});

    // A refusal with code 403 and message "Denied" reads "Logged out locally; Denied"; one with a
    // blank message gets the fixed text.
    const QString message = revoked ? kLogoutOk : kLoggedOutLocally + (reason.isEmpty() ? kNotRevokedLower : reason);
    co_return results::make(0, message);
}

}  // namespace nimbara
