#pragma once

#include "app/backend/envelope/api_response.h"

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The referral programme's figures as ApiService answers them: {code, message,
// data}; never an exception. Each of the four resources (the affiliate account,
// the downline asked with a depth, the referral statistics asked without one, the
// commission statistics and the commission history) keeps its own last good
// answer for the session, reused for 5 minutes after it was fetched (each its own
// 5 minutes). A rate limit or failure with such an answer is answered from it
// inside the fetch, and as a failure without data by the get* members: the
// account holder never takes a cached answer for a fresh one.
class ReferralCalls {
public:
    static constexpr qint64 kFreshMs = 300'000;

    // An answer whose data is shared with the last good answer: an answer reused
    // within its freshness is the very value answered before (the same pointer),
    // never a copy. No data on a failure.
    struct Shared {
        int code = 500;
        QString message;
        std::shared_ptr<const Json> data;
        // A successful answer with an object as its data.
        bool ok() const { return code == 0 && data && data->is_object(); }
        Json toJson() const;
    };
    // As the get* members below, shared.
    static QCoro::Task<Shared> sharedReferralStats(ApiService& service);
    static QCoro::Task<Shared> sharedDownline(ApiService& service, qint64 depth);
    static QCoro::Task<Shared> sharedCommissionStats(ApiService& service, bool force = false);
    static QCoro::Task<Shared> sharedCommissionHistory(ApiService& service, bool force = false);

    // GET /affiliate: data {"id", "code", "tier", "total_count",
    // "total_commission", "status", "created_at"}.
    static QCoro::Task<Json> getReferralCode(ApiService& service);
    // POST /affiliate {}: data {"levels", "downline"}.
    static QCoro::Task<Json> getReferralStats(ApiService& service);
    // POST /affiliate {"depth"}: data {"levels", "downline": [[entries of level 1],
    // ...]}; a depth always asks the service.
    static QCoro::Task<Json> getDownline(ApiService& service, qint64 depth);
    // GET /commission: data {"total_earned", "this_month", "total_count",
    // "total_commission", "by_distance": {"1": cents, ...}}.
    static QCoro::Task<Json> getCommissionStats(ApiService& service, bool force = false);
    // POST /commission: data {"total", "commissions": [{"id", "aff_id", "src_id",
    // "amount", "distance", "created_at"}]}.
    static QCoro::Task<Json> getCommissionHistory(ApiService& service, bool force = false);
    // GET /public/rule, no session: data is the answer's data as it came (the rule
    // under "rule", else the first of "rules", else the data itself;
    // "display_prices" beside it, which replaces the display-price table). The
    // first successful answer is held for the process, across sign-out.
    static QCoro::Task<Json> getRule(ApiService& service);

    // The fetches the get* members wrap; they answer cached data with their
    // failure codes.
    static QCoro::Task<Json> fetchAffiliateInfo(ApiService& service);
    static QCoro::Task<Json> fetchAffiliateDownline(ApiService& service, std::optional<qint64> depth);
    static QCoro::Task<Json> fetchCommissionStats(ApiService& service, bool force);
    static QCoro::Task<Json> fetchCommissionHistory(ApiService& service, bool force);
};

}  // namespace nimbara
