/*
 * Refreshes cached referral data by parsing it into its model and serializing it again, answering
 * nullopt where parsing throws.
 */
#include "app/account/referral/referral_caches.h"

#include "app/backend/models/commission.h"
#include "app/backend/models/commission_stats.h"
#include "app/backend/models/downline.h"
#include "app/backend/models/model_fields.h"

#include <exception>

namespace nimbara {

namespace {

template <typename Model>
std::optional<Json> reread(const Json& cached) {
    try {
        return Model::parse(cached).toJson();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<Json> ReferralCaches::commissionStats(const Json& cached) { return reread<CommissionStats>(cached); }

// An entry that cannot be parsed is left out and the others keep their order, so the result may be
// an empty array; nullopt means the cache was not an array.
std::optional<Json> ReferralCaches::commissionHistory(const Json& cached) {
    if (!cached.is_array()) return std::nullopt;
    Json list = Json::array();
    for (const Json& entry : cached)
        if (std::optional<Json> commission = reread<Commission>(entry)) list.push_back(std::move(*commission));
    return list;
}

std::optional<Json> ReferralCaches::downline(const Json& cached) { return reread<Downline>(cached); }

// Flattens values to strings: null becomes "" and 7 becomes "7". Data that is not an object gives
// {}.
Json ReferralCaches::textCopy(const Json& data) {
    Json copy = Json::object();
    if (!data.is_object()) return copy;
    for (const auto& [key, value] : data.items())
        copy[key] = value.is_null() ? std::string() : fields::textForm(value).toStdString();
    return copy;
}

}  // namespace nimbara
