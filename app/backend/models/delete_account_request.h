#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/device_fields.h"

#include <QString>

#include <optional>

namespace nimbara {

// Body of POST /auth/delete: an e-mail account asks for a code first, then deletes
// with it; a user-name account deletes in one step. Holds a password: never log it.
struct DeleteAccountRequest {
    std::optional<QString> email;
    std::optional<QString> username;
    QString password;
    DeviceFields device;
    std::optional<QString> code;

    // "email"?, "username"?, "password", "name", "serial", "system", "code"?
    Json toJson() const;
};

}  // namespace nimbara
