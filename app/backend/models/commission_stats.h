#pragma once

#include "app/backend/envelope/json.h"

#include <utility>
#include <vector>

namespace nimbara {

// Answer of GET /commission. Amounts in cents.
struct CommissionStats {
    qint64 totalEarned = 0;
    qint64 thisMonth = 0;
    qint64 totalCount = 0;
    qint64 totalCommission = 0;
    // Referral distance to amount, in the order the service sent them.
    std::vector<std::pair<qint64, qint64>> byDistance;

    // A "by_distance" key that is not a decimal integer fails the whole parse; a
    // null amount counts as 0.
    static CommissionStats parse(const Json& map);
    // "total_earned", "this_month", "total_count", "total_commission", "by_distance"
    // (keys as decimal text)
    Json toJson() const;

    qint64 amountAt(qint64 distance) const;
};

}  // namespace nimbara
