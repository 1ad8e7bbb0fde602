#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/device_fields.h"

#include <QString>

#include <optional>

namespace nimbara {

// Body of POST /auth/register. The silent guest account sends only the device
// identity. Holds a password and a code: never log it.
struct RegisterRequest {
    std::optional<QString> email;
    std::optional<QString> username;
    std::optional<QString> password;
    DeviceFields device;
    std::optional<QString> code;      // the verification code
    std::optional<QString> referrer;  // the referral code

    // "email"?, "username"?, "password"?, "name", "serial", "system", "code"?, "referrer"?
    Json toJson() const;
};

}  // namespace nimbara
