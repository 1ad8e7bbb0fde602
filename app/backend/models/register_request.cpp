/*
 * Builds the sign-up body, leaving out each optional field that is unset. A field set to an empty
 * text is still sent.
 */
#include "app/backend/models/register_request.h"

#include <nlohmann/json.hpp>

namespace nimbara {

Json RegisterRequest::toJson() const {
    Json body = Json::object();
    if (email) body["email"] = email->toStdString();
    if (username) body["username"] = username->toStdString();
    if (password) body["password"] = password->toStdString();
    // The device keys go between the password and the code.
    device.writeTo(body);
    if (code) body["code"] = code->toStdString();
    if (referrer) body["referrer"] = referrer->toStdString();
    return body;
}

}  // namespace nimbara
