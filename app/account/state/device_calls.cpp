#include "app/account/state/device_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/device_api.h"
#include "app/backend/models/model_fields.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/session_ticket.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/seams/time_source.h"

namespace nimbara {

namespace {

Json deviceData(const std::vector<Json>& devices, std::optional<qint64> limit, bool withLimit, bool fromCache) {
    Json list = Json::array();
    for (const Json& device : devices) list.push_back(device);
    Json data = Json::object();
    data["devices"] = list;
    data["total"] = list.size();
    data["offset"] = 0;
    data["limit"] = list.size();
    if (withLimit) data["device_limit"] = limit ? Json(*limit) : Json();
    if (fromCache) data["fromCache"] = true;
    return data;
}

QString orElse(const QString& message, const QString& fallback) { return message.isEmpty() ? fallback : message; }

// Nothing held and nothing to fall back on.
Json emptyOrHeld(const ApiService& service) {
    if (!service.devices().empty())
        return results::make(0, QStringLiteral("Using cached devices"),
                             deviceData(service.devices(), service.deviceLimit(), false, true));
    Json data = Json::object();
    data["devices"] = Json::array();
    data["total"] = 0;
    data["offset"] = 0;
    data["limit"] = 50;
    return results::make(0, QStringLiteral("No devices found"), std::move(data));
}

}  // namespace

QCoro::Task<Json> DeviceCalls::getDevices(ApiService& service) {
    service.loadStoredSession();
    service.syncClientToken();
    if (!service.token()) co_return emptyOrHeld(service);

    const SessionTicket ticket(service);
    ApiResponse<DeviceList> answer;
    bool thrown = false;
    try {
        answer = co_await service.group<DeviceApi>().list();
    } catch (const std::exception&) {
        thrown = true;
    }
    // Another session's list is not this one's: answer what this session holds.
    if (!ticket) co_return emptyOrHeld(service);
    if (thrown) {
        if (!service.devices().empty())
            co_return results::make(0, QStringLiteral("Devices retrieved from cache"),
                                    deviceData(service.devices(), std::nullopt, false, true));
        if (PreferenceStore* store = service.preferenceStore()) {
            try {
                if (const auto text = store->getString(prefkeys::userDevices)) {
                    const Json parsed = Json::parse(text->toStdString(), nullptr, false);
                    if (parsed.is_array()) {
                        std::vector<Json> devices(parsed.begin(), parsed.end());
                        service.setDevices(std::move(devices));
                        co_return results::make(0, QStringLiteral("Devices retrieved from cache"),
                                                deviceData(service.devices(), service.deviceLimit(), true, true));
                    }
                }
            } catch (const std::exception&) {
                // An unreadable stored list is no list.
            }
        }
        co_return emptyOrHeld(service);
    }

    if (answer.isRateLimited() && !service.devices().empty())
        co_return results::make(429, QStringLiteral("Rate limit exceeded. Using cached data."),
                                deviceData(service.devices(), service.deviceLimit(), true, true));
    if (answer.code == 0 && answer.data) {
        std::vector<Json> devices;
        for (const Device& device : answer.data->devices) devices.push_back(device.toJson());
        if (answer.data->deviceLimit) service.setDeviceLimit(answer.data->deviceLimit);
        service.setDevicesQuietly(std::move(devices));
        service.markCurrentDevice();
        if (!service.devices().empty()) {
            if (PreferenceStore* store = service.preferenceStore()) {
                Json list = Json::array();
                for (const Json& device : service.devices()) list.push_back(device);
                co_await store->setString(prefkeys::userDevices,
                                          QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace)));
            }
        }
        service.deviceChanges().publish(service.devices());
        co_return results::make(0, QStringLiteral("Devices retrieved successfully"),
                                deviceData(service.devices(), service.deviceLimit(), true, false));
    }
    if (!service.devices().empty())
        co_return results::make(answer.code, answer.message,
                                deviceData(service.devices(), service.deviceLimit(), true, true));
    // A refusal with nothing to fall back on is a failure, not an empty list: the
    // page says what went wrong instead of "No devices found".
    if (answer.code != 0)
        co_return results::make(answer.code, orElse(answer.message, QStringLiteral("Failed to load devices")));
    co_return emptyOrHeld(service);
}

QCoro::Task<Json> DeviceCalls::getCurrentDevice(ApiService& service) {
    co_await TimeSource::instance().sleep(kCurrentDeviceDelayMs);
    service.markCurrentDevice();
    for (const Json& device : service.devices()) {
        const auto current = device.find("is_current");
        if (current != device.end() && current->is_boolean() && current->get<bool>())
            co_return results::make(0, QStringLiteral("Current device retrieved"), device);
    }
    co_return results::make(404, QStringLiteral("No current device"));
}

QCoro::Task<Json> DeviceCalls::removeDevice(ApiService& service, QString serial) {
    try {
        service.loadStoredSession();
        service.syncClientToken();
        if (!service.token()) co_return results::make(401, QStringLiteral("Authentication required"));
        for (const Json& device : service.devices())
            if (ApiService::isCurrentDevice(device, serial))
                co_return results::make(400, QStringLiteral("The current device cannot be removed"));

        const SessionTicket ticket(service);
        const ApiResponse<Json> answer = co_await service.group<DeviceApi>().remove(serial);
        if (answer.code != 0)
            co_return results::make(answer.code, orElse(answer.message, QStringLiteral("Failed to remove device")));
        // Removed from the session that asked; the list held now is another one's.
        if (!ticket) co_return results::make(0, QStringLiteral("Device removed successfully"));
        std::vector<Json> kept;
        for (const Json& device : service.devices())
            if (fields::optionalText(device, "serial") != std::optional<QString>(serial)) kept.push_back(device);
        service.setDevicesQuietly(std::move(kept));
        service.deviceChanges().publish(service.devices());
        co_return results::make(0, QStringLiteral("Device removed successfully"));
    } catch (const std::exception& error) {
        co_return results::caught(QStringLiteral("Failed to remove device"), error);
    }
}

}  // namespace nimbara
