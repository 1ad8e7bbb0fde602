/*
 * Builds the login body, in which the e-mail and the user name are each sent when set, without a
 * check that one of them is.
 */
#include "app/backend/models/login_request.h"

#include <nlohmann/json.hpp>

namespace nimbara {

Json LoginRequest::toJson() const {
    Json body = Json::object();
    if (email) body["email"] = email->toStdString();
    if (username) body["username"] = username->toStdString();
    body["password"] = password.toStdString();
    device.writeTo(body);
    return body;
}

}  // namespace nimbara
