/*
 * Converts one device entry between JSON and typed fields; DeviceList::parse uses it for each
 * element of its list.
 */
#include "app/backend/models/device.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

Device Device::parse(const Json& map) {
    fields::requireObject(map, "Device");
    Device device;
    // Ids are taken in text form, so a number 42 becomes "42" and toJson writes it back as a
    // string, not as a number.
    device.id = fields::text(map, "id");
    device.userId = fields::text(map, "user_id");
    device.name = fields::string(map, "name");
    device.serial = fields::string(map, "serial");
    device.system = fields::string(map, "system");
    device.createdAt = fields::utcTime(map, "created_at");
    device.updatedAt = fields::utcTime(map, "updated_at");
    return device;
}

Json Device::toJson() const {
    Json map = Json::object();
    map["id"] = id.toStdString();
    map["user_id"] = userId.toStdString();
    map["name"] = name.toStdString();
    map["serial"] = serial.toStdString();
    map["system"] = system.toStdString();
    // Both times go out as ISO text through the shared helper.
    map["created_at"] = fields::isoJson(createdAt);
    map["updated_at"] = fields::isoJson(updatedAt);
    return map;
}

}  // namespace nimbara
