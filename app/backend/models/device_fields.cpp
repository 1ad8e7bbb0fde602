/*
 * Carries the device identity from a loose map into the request bodies that embed it.
 */
#include "app/backend/models/device_fields.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

DeviceFields DeviceFields::fromIdentity(const Json& identity) {
    return DeviceFields{fields::text(identity, "name"), fields::text(identity, "serial"),
                        fields::text(identity, "system")};
}

// Works on the caller's body in place: a key already there is overwritten where it stands, a new
// one goes to the end.
void DeviceFields::writeTo(Json& body) const {
    body["name"] = name.toStdString();
    body["serial"] = serial.toStdString();
    body["system"] = system.toStdString();
}

}  // namespace nimbara
