#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace nimbara {

// One entry of the downline: an account the user referred, directly or further down.
struct Referral {
    qint64 id = 0;
    QString code;
    QString userId;                     // text
    std::optional<QString> referrerId;  // text
    qint64 count = 0;
    qint64 commission = 0;  // cents
    QString status = QStringLiteral("active");
    QDateTime createdAt;
    QDateTime updatedAt;

    static Referral parse(const Json& map);
    // "id", "code", "user_id", "referrer_id"?, "count", "commission", "status",
    // "created_at", "updated_at"
    Json toJson() const;
};

}  // namespace nimbara
