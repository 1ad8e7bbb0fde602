#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/user_device.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace nimbara {

// Answer of POST /user. Its map form is the session's user map.
struct UserInfo {
    QString id;  // text
    QString email;
    std::optional<QString> username;
    std::optional<QString> code;  // the account's referral code
    QString status = QStringLiteral("active");
    std::optional<QString> role;  // "admin" may publish notices
    std::optional<UserDevice> device;
    QDateTime createdAt;
    QDateTime updatedAt;

    static UserInfo parse(const Json& map);
    // "id", "email", "username"?, "code"?, "status", "role"?, "device"?, "created_at", "updated_at"
    Json toJson() const;
};

}  // namespace nimbara
