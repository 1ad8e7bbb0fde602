#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/device_fields.h"

#include <QString>

#include <optional>

namespace nimbara {

// Body of POST /auth/login: the e-mail or the user name, with the device identity.
// Holds a password: never log it.
struct LoginRequest {
    std::optional<QString> email;
    std::optional<QString> username;
    QString password;
    DeviceFields device;

    // "email"?, "username"?, "password", "name", "serial", "system"
    Json toJson() const;
};

}  // namespace nimbara
