// libFuzzer target: the referral rule answer's data as the service may send it. The
// reader ends in the holder's figures or in a refusal (ReferralRuleError,
// ModelParseError); the figures it gives are within their ranges, and they come back
// unchanged from the cached record they are saved as.
#include "app/backend/models/model_parse_error.h"
#include "app/account/referral/referral_rule.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using nimbara::Json;
using nimbara::ReferralRule;

namespace {

bool percentWithin(const Json& value) {
    return value.is_number_integer() && value.get<qint64>() >= 0 && value.get<qint64>() <= 100;
}

void check(const ReferralRule& rule) {
    if (!rule.rewardTiers.is_array() || rule.rewardTiers.size() > ReferralRule::kMaxTiers) std::abort();
    for (const Json& tier : rule.rewardTiers) {
        if (!percentWithin(tier.at("direct_commission"))) std::abort();
        for (const Json& rate : tier.at("indirect_commission"))
            if (!percentWithin(rate)) std::abort();
        if (!tier.at("threshold").at("member").is_number_integer()) std::abort();
    }
    for (const char* key : {"min_withdraw_config", "withdrawal_fee_config"})
        if (rule.payoutSettings.at(key).get<qint64>() < 0) std::abort();
    for (const auto& [code, factor] : rule.payoutSettings.at("rate_fee_config").items())
        if (!(factor.get<double>() >= 0.0 && factor.get<double>() <= 1.0)) std::abort();
    for (const Json& rate : rule.firstCommissionRates)
        if (!(rate.get<double>() >= 0.0 && rate.get<double>() <= 1.0)) std::abort();
    if (rule.serverCountOffset < 0 || rule.serverCountOffset > ReferralRule::kMaxServerCountOffset) std::abort();
    for (const QString& domain : rule.shortDomains)
        if (domain.isEmpty() || domain != domain.trimmed()) std::abort();
    const Json record = rule.cachedRecord();
    if (ReferralRule::fromCachedRecord(record).cachedRecord() != record) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Json answer = Json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (answer.is_discarded()) return 0;
    try {
        ReferralRule::checkAnswerData(answer);
        check(ReferralRule::read(answer));
    } catch (const nimbara::ReferralRuleError&) {
    } catch (const nimbara::ModelParseError&) {
    }
    return 0;
}
