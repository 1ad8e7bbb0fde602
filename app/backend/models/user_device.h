#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

namespace nimbara {

// The "device" of a UserInfo: this installation's device entry. Its id becomes the
// session's current device id.
struct UserDevice {
    QString id;  // text
    QString name;
    QString serial;
    QString system;
    QString status;
    QString address;
    QString userId;
    QDateTime createdAt;
    QDateTime updatedAt;

    static UserDevice parse(const Json& map);
    // "id", "name", "serial", "system", "status", "address", "user_id", "created_at", "updated_at"
    Json toJson() const;
};

}  // namespace nimbara
