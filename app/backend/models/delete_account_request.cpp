/*
 * Builds the account deletion body, leaving out the optional keys that are not set.
 */
#include "app/backend/models/delete_account_request.h"

#include <nlohmann/json.hpp>

namespace nimbara {

Json DeleteAccountRequest::toJson() const {
    Json body = Json::object();
    if (email) body["email"] = email->toStdString();
    if (username) body["username"] = username->toStdString();
    body["password"] = password.toStdString();
    // This adds "name", "serial" and "system"; "name" is the device's, separate from "username".
    device.writeTo(body);
    if (code) body["code"] = code->toStdString();
    return body;
}

}  // namespace nimbara
