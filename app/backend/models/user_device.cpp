/*
 * Converts a device entry between the service's JSON map and a typed struct. UserInfo calls both
 * directions for its nested device, so a changed key here also changes the user map.
 */
#include "app/backend/models/user_device.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

UserDevice UserDevice::parse(const Json& map) {
    fields::requireObject(map, "UserDevice");
    UserDevice device;
    device.id = fields::text(map, "id");
    device.name = fields::string(map, "name");
    device.serial = fields::string(map, "serial");
    device.system = fields::string(map, "system");
    device.status = fields::string(map, "status");
    device.address = fields::string(map, "address");
    device.userId = fields::string(map, "user_id");
    // Device times are read with isoTime, whereas ServerNode and SupportTicket read theirs with
    // utcTime.
    device.createdAt = fields::isoTime(map, "created_at");
    device.updatedAt = fields::isoTime(map, "updated_at");
    return device;
}

Json UserDevice::toJson() const {
    Json map = Json::object();
    // The id is text in the struct, so it is written as a JSON string.
    map["id"] = id.toStdString();
    map["name"] = name.toStdString();
    map["serial"] = serial.toStdString();
    map["system"] = system.toStdString();
    map["status"] = status.toStdString();
    map["address"] = address.toStdString();
    map["user_id"] = userId.toStdString();
    map["created_at"] = fields::isoJson(createdAt);
    map["updated_at"] = fields::isoJson(updatedAt);
    return map;
}

}  // namespace nimbara
