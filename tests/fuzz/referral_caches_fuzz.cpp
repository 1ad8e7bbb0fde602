// libFuzzer target: the referral figures the settings keep, read back as they may be
// found in an old or damaged preference file: the cached rule record and the cached
// commission statistics, history and downline. Reading never throws; what it gives
// reads back the same.
#include "app/account/referral/referral_caches.h"
#include "app/account/referral/referral_rule.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using nimbara::Json;
using nimbara::ReferralCaches;
using nimbara::ReferralRule;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Json cached = Json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (cached.is_discarded()) return 0;

    const Json record = ReferralRule::fromCachedRecord(cached).cachedRecord();
    if (ReferralRule::fromCachedRecord(record).cachedRecord() != record) std::abort();
    if (record.at("rewards").size() > ReferralRule::kMaxTiers) std::abort();

    if (const std::optional<Json> stats = ReferralCaches::commissionStats(cached))
        if (ReferralCaches::commissionStats(*stats) != stats) std::abort();
    if (const std::optional<Json> history = ReferralCaches::commissionHistory(cached)) {
        if (!history->is_array() || (cached.is_array() && history->size() > cached.size())) std::abort();
        if (ReferralCaches::commissionHistory(*history) != history) std::abort();
    }
    if (const std::optional<Json> downline = ReferralCaches::downline(cached))
        if (ReferralCaches::downline(*downline) != downline) std::abort();
    const Json summary = ReferralCaches::textCopy(cached);
    for (const auto& [key, value] : summary.items())
        if (!value.is_string()) std::abort();
    return 0;
}
