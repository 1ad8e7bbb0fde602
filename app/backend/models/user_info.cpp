/*
 * Converts the account's user record to and from its JSON map, delegating the nested device to
 * UserDevice. Optional members stay unset when the service omits them, and toJson then leaves out
 * their keys.
 */
#include "app/backend/models/user_info.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

UserInfo UserInfo::parse(const Json& map) {
    fields::requireObject(map, "UserInfo");
    UserInfo user;
    user.id = fields::text(map, "id");
    user.email = fields::string(map, "email");
    user.username = fields::optionalString(map, "username");
    user.code = fields::optionalString(map, "code");
    user.status = fields::string(map, "status", QStringLiteral("active"));
    user.role = fields::optionalText(map, "role");
    // Nothing is caught here, so an exception from parsing the device fails the whole user.
    if (const Json* device = fields::find(map, "device")) user.device = UserDevice::parse(*device);
    user.createdAt = fields::isoTime(map, "created_at");
    user.updatedAt = fields::isoTime(map, "updated_at");
    return user;
}

Json UserInfo::toJson() const {
    Json map = Json::object();
    map["id"] = id.toStdString();
    map["email"] = email.toStdString();
    // Omitted instead of written as null or "", so readers of the map can tell an unset name from
    // an empty one.
    if (username) map["username"] = username->toStdString();
    if (code) map["code"] = code->toStdString();
    map["status"] = status.toStdString();
    if (role) map["role"] = role->toStdString();
    if (device) map["device"] = device->toJson();
    map["created_at"] = fields::isoJson(createdAt);
    map["updated_at"] = fields::isoJson(updatedAt);
    return map;
}

}  // namespace nimbara
