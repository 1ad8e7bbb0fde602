/*
 * Lists and removes devices with authenticated requests; a removal builds its path from the serial
 * and needs no data back.
 */
#include "app/backend/device_api.h"

namespace nimbara {

QCoro::Task<ApiResponse<DeviceList>> DeviceApi::list() const {
    return send<DeviceList>("POST", QStringLiteral("/device"), &DeviceList::parse, {.requiresAuth = true});
}

QCoro::Task<ApiResponse<Json>> DeviceApi::remove(const QString& serial) const {
    return sendIgnoringData("DELETE", ApiPath(QStringLiteral("/device")).param(serial), {.requiresAuth = true});
}

}  // namespace nimbara
