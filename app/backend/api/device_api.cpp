/*
 * Lists devices by POST and removes one by DELETE, adding the serial to the path through param and
 * not by joining text.
 */
#include "app/backend/api/device_api.h"

namespace nimbara {

QCoro::Task<ApiResponse<DeviceList>> DeviceApi::list() const {
    return send<DeviceList>("POST", QStringLiteral("/device"), &DeviceList::parse, Send::session());
}

QCoro::Task<ApiResponse<Json>> DeviceApi::remove(const QString& serial) const {
    return sendIgnoringData("DELETE", ApiPath(QStringLiteral("/device")).param(serial), Send::session().once());
}

}  // namespace nimbara
