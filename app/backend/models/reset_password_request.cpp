/*
 * Builds the reset body, in which the email and password are written even when empty.
 */
#include "app/backend/models/reset_password_request.h"

#include <nlohmann/json.hpp>

namespace nimbara {

Json ResetPasswordRequest::toJson() const {
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    device.writeTo(body);
    // Whether this key exists decides which step is requested.
    if (code) body["code"] = code->toStdString();
    return body;
}

}  // namespace nimbara
