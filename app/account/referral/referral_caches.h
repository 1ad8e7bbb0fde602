#pragma once

#include "app/backend/envelope/json.h"

#include <optional>

namespace nimbara {

// The referral figures the settings keep between runs, read back for the account
// holder. A cached value may come from an older build or a damaged file: each is
// read again the way the service's answer is read, and one that does not read is
// none (an entry of the history that does not read is left out). Never throws.
struct ReferralCaches {
    // GET /commission's data: {"total_earned", "this_month", "total_count",
    // "total_commission", "by_distance"}.
    static std::optional<Json> commissionStats(const Json& cached);
    // POST /commission's "commissions": [{"id", "aff_id", "src_id", "amount",
    // "distance", "created_at"}].
    static std::optional<Json> commissionHistory(const Json& cached);
    // POST /affiliate's data, with or without a depth: {"levels", "downline"}.
    static std::optional<Json> downline(const Json& cached);

    // The referral summary of a POST /affiliate answer's data: the same keys, each
    // value as text (a text as it is, other values in their JSON form, null as the
    // empty text).
    static Json textCopy(const Json& data);
};

}  // namespace nimbara
