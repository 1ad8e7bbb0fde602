#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/device_fields.h"

#include <QString>

#include <optional>

namespace nimbara {

// Body of POST /auth/reset: without "code" it asks for a code, with one it sets the
// new password. Holds a password and a code: never log it.
struct ResetPasswordRequest {
    QString email;
    QString password;  // the new password
    DeviceFields device;
    std::optional<QString> code;

    // "email", "password", "name", "serial", "system", "code"?
    Json toJson() const;
};

}  // namespace nimbara
