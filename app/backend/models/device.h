#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

namespace nimbara {

// One device entry of the account (element of POST /device).
struct Device {
    QString id;      // text
    QString userId;  // text
    QString name;
    QString serial;
    QString system;
    QDateTime createdAt;
    QDateTime updatedAt;

    static Device parse(const Json& map);
    // "id", "user_id", "name", "serial", "system", "created_at", "updated_at"
    Json toJson() const;
};

}  // namespace nimbara
