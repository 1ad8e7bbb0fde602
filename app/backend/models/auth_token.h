#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

namespace nimbara {

// Answer of POST /auth/login and POST /auth/register.
struct AuthToken {
    QString id;     // text
    QString token;  // string

    static AuthToken parse(const Json& map);
    Json toJson() const;  // "id", "token"
};

}  // namespace nimbara
