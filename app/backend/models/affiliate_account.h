#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

namespace nimbara {

// Answer of GET /affiliate: the account's place in the referral programme. Every
// key is required.
struct AffiliateAccount {
    qint64 id = 0;
    QString code;  // the referral code
    qint64 tier = 0;
    qint64 totalCount = 0;
    qint64 totalCommission = 0;  // cents
    QString status;
    QDateTime createdAt;

    // The first missing (or null) key, in the order of the map form, fails with
    // "API missing required field: <key>".
    static AffiliateAccount parse(const Json& map);
    // "id", "code", "tier", "total_count", "total_commission", "status", "created_at"
    Json toJson() const;
};

}  // namespace nimbara
