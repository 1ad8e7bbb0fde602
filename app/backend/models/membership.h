#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/usage_quota.h"

#include <QString>

namespace nimbara {

// Answer of GET /member. "expired_at" stays text; readers parse it as a UTC time.
struct Membership {
    QString id;  // text
    QString status = QStringLiteral("inactive");
    QString expiredAt;  // text
    QString updatedAt;  // text
    bool paid = false;
    UsageQuota usage;

    static Membership parse(const Json& map);
    // "id", "status", "expired_at", "updated_at", "paid", "usage"
    Json toJson() const;
};

}  // namespace nimbara
