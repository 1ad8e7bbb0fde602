/*
 * Turns the service's rule answer into a ReferralRule, and rebuilds one from the record that
 * cachedRecord() writes. The two ways in treat bad data differently: read() checks kinds first and
 * throws, while fromCachedRecord() drops what does not fit, piece by piece. Both send the payout
 * settings through payoutFrom() and the offset through offsetOf(), so the same limits hold for
 * fresh and stored values. The short domains are not part of the record, so a rule read back from
 * it has none.
 */
#include "app/account/referral/referral_rule.h"

#include "app/backend/models/answer_parsers.h"
#include "app/backend/models/model_fields.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace nimbara {

namespace {

// Indexed by tier position without a check in tierAt(). Raising kMaxTiers without adding a name
// here would leave null pointers at the end of the array.
const char* const kTierNames[ReferralRule::kMaxTiers] = {"Bronze", "Silver", "Gold", "Platinum", "Diamond"};

[[noreturn]] void refuse(const std::string& text) { throw ReferralRuleError(text); }

// A list under `key` whose every entry `accepts`; none when the key is missing or null.
template <typename Accepts>
const Json* listOf(const Json& rule, const char* key, Accepts accepts, const char* kind) {
    const Json* value = fields::find(rule, key);
    if (!value) return nullptr;
    if (!value->is_array()) refuse(std::string("Field \"") + key + "\" must be a list");
    // An empty list passes, since there is no entry to refuse; callers have to cope with a list of
    // no entries.
    for (const Json& entry : *value)
        if (!accepts(entry)) refuse(std::string("Field \"") + key + "\" must hold " + kind);
    return value;
}

// Turns the null that listOf() gives for an absent list into an error, so a missing key and a null
// value are reported alike as "API missing".
const Json& requiredList(const Json& rule, const char* key, bool (*accepts)(const Json&), const char* kind) {
    const Json* list = listOf(rule, key, accepts, kind);
    if (!list) refuse(std::string("API missing: ") + key);
    return *list;
}

// Both ends count: 0 and 1 pass, while a percent such as 20 does not. NaN fails the comparisons
// and is refused too.
bool isRate(const Json& value) {
    if (!value.is_number()) return false;
    const double rate = value.get<double>();
    return rate >= 0.0 && rate <= 1.0;
}
// An amount of cents within what a double holds exactly.
bool isCents(const Json& value) { return fields::centsOf(value).has_value(); }
// The unsigned case comes first because is_number_integer() is also true for unsigned values, and
// one above the qint64 maximum would not survive being read as qint64. Negative integers pass, as
// there is no lower bound.
bool isWholeCount(const Json& value) {
    // An integer within 64 bits; 10.0 is no integer.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    return value.is_number_integer();
}

qint64 percentOf(const Json& rate) { return std::llround(rate.get<double>() * 100.0); }

// The range is checked after truncation and includes both ends: 0 and 100000 are kept, 100001
// gives none. The callers put the default in place of none.
std::optional<qint64> offsetOf(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const qint64 offset = fields::truncateNumber(value);
    if (offset < 0 || offset > ReferralRule::kMaxServerCountOffset) return std::nullopt;
    return offset;
}

Json defaultCurrencies() { return Json::array({"HKD", "AUD", "CNY"}); }

// An amount of the payout settings: whole cents from 0 up, else the default.
qint64 amountOr(const Json& source, const char* key, qint64 fallback) {
    const Json* value = fields::find(source, key);
    if (!value) return fallback;
    const std::optional<qint64> cents = fields::centsOf(*value);
    // A given 0 is a real amount and is kept; a negative one takes the fallback.
    return cents && *cents >= 0 ? *cents : fallback;
}

// Needs a non-empty `rates` and j below kMaxTiers, which the loop in read() guarantees. The
// commissions do not depend on j: with rates 0.2, 0.05 and 0.03 each tier gets direct 20 and
// indirect [5, 3], and only the name and the threshold differ.
Json tierAt(int j, const Json& rates, const Json& members, const Json& revenue) {
    Json indirect = Json::array();
    for (std::size_t i = 1; i < rates.size(); ++i) indirect.push_back(percentOf(rates[i]));
    Json threshold = Json::object();
    // The requirement lists may be shorter than the rates; a tier past their end gets a threshold
    // of 0. The reads need no check here because read() has already passed each entry through
    // isWholeCount() or isCents().
    threshold["member"] = static_cast<std::size_t>(j) < members.size() ? members[j].get<qint64>() : 0;
    threshold["commission"] =
        static_cast<std::size_t>(j) < revenue.size() ? *fields::centsOf(revenue[j]) : qint64{0};
    Json tier = Json::object();
    tier["name"] = kTierNames[j];
    tier["direct_commission"] = percentOf(rates.front());
    tier["indirect_commission"] = std::move(indirect);
    tier["threshold"] = std::move(threshold);
    return tier;
}

// A tier of a cached record: its parts of the right kind, the rest left out.
std::optional<Json> cachedTier(const Json& entry) {
    // Only an entry that is no object gives none. An object without a single usable part still
    // counts as a tier, an empty one.
    if (!entry.is_object()) return std::nullopt;
    Json tier = Json::object();
    if (const Json* name = fields::find(entry, "name"); name && name->is_string()) tier["name"] = *name;
    if (const Json* direct = fields::find(entry, "direct_commission"); direct && isWholeCount(*direct))
        tier["direct_commission"] = *direct;
    // A bad rate is dropped and the later ones move up, so [5, "x", 3] becomes [5, 3].
    if (const Json* indirect = fields::find(entry, "indirect_commission"); indirect && indirect->is_array()) {
        Json kept = Json::array();
        for (const Json& rate : *indirect)
            if (rate.is_number()) kept.push_back(rate);
        tier["indirect_commission"] = std::move(kept);
    }
    if (const Json* threshold = fields::find(entry, "threshold")) {
        // A threshold may be a plain integer, kept as it is, or the map that tierAt() builds,
        // whose two parts are checked separately.
        if (isWholeCount(*threshold)) {
            tier["threshold"] = *threshold;
        } else if (threshold->is_object()) {
            Json kept = Json::object();
            if (const Json* member = fields::find(*threshold, "member"); member && isWholeCount(*member))
                kept["member"] = *member;
            if (const Json* commission = fields::find(*threshold, "commission"))
                if (const std::optional<qint64> cents = fields::centsOf(*commission)) kept["commission"] = *cents;
            tier["threshold"] = std::move(kept);
        }
    }
    return tier;
}

}  // namespace

QStringList normalizeShortDomains(const Json& value) {
    QStringList domains;
    if (!value.is_array()) return domains;
    for (const Json& entry : value) {
        const Json* text = &entry;
        if (entry.is_object()) text = fields::find(entry, "domain");
        if (!text || !text->is_string()) continue;
        // Trimming comes before the empty check, so a text of blanks is skipped. Order and
        // duplicates stay as they come.
        const QString domain = QString::fromStdString(text->get<std::string>()).trimmed();
        if (!domain.isEmpty()) domains.append(domain);
    }
    return domains;
}

// Writes the same keys it reads, which is what lets fromCachedRecord() pass a stored payout
// through it again. The result has all four keys whatever the source holds.
Json ReferralRule::payoutFrom(const Json& source) {
    Json rates = Json::object();
    // Each rate is judged alone: {"A": 0.97, "B": 1.2} keeps A and loses B.
    if (const Json* table = fields::find(source, "rate_fee_config"); table && table->is_object())
        for (const auto& [code, rate] : table->items())
            if (isRate(rate)) rates[code] = rate.get<double>();
    Json currencies = defaultCurrencies();
    if (const Json* list = fields::find(source, "supported_currencies"); list && list->is_array()) {
        // A given list replaces the defaults as a whole, so an empty list means no currencies, not
        // the default three.
        currencies = Json::array();
        for (const Json& code : *list) currencies.push_back(fields::textForm(code).toStdString());
    }
    Json payout = Json::object();
    payout["min_withdraw_config"] = amountOr(source, "min_withdraw_config", kDefaultMinWithdraw);
    payout["withdrawal_fee_config"] = amountOr(source, "withdrawal_fee_config", kDefaultWithdrawalFee);
    payout["rate_fee_config"] = std::move(rates);
    payout["supported_currencies"] = std::move(currencies);
    return payout;
}

// Looks at the data itself, not at the rule inside it. read() does not call this, so a caller that
// wants both checks has to make both calls.
void ReferralRule::checkAnswerData(const Json& data) {
    for (const char* key : {"display_prices", "subscription_price_ids"}) {
        const Json* value = fields::find(data, key);
        if (value && !value->is_object()) refuse(std::string("Field \"") + key + "\" must be a map");
    }
}

ReferralRule ReferralRule::read(const Json& data) {
    // Kept in a local for the whole method, because the lists taken below refer into it.
    const Json rule = answers::rule(data);
    const Json& rates = requiredList(rule, "default_commission_rates", &isRate, "rates from 0 to 1");
    const Json& members = requiredList(rule, "referral_requirements", &isWholeCount, "integers");
    const Json& revenue = requiredList(rule, "revenue_requirements", &isCents, "amounts of cents");
    const Json* first = listOf(rule, "first_commission_rates", &isRate, "rates from 0 to 1");
    // These kinds are checked here because payoutFrom() would pass over a wrong one without a word
    // and use its defaults.
    if (const Json* list = fields::find(rule, "supported_currencies"); list && !list->is_array())
        refuse("Field \"supported_currencies\" must be a list");
    if (const Json* table = fields::find(rule, "rate_fee_config"); table && !table->is_object())
        refuse("Field \"rate_fee_config\" must be a map");
    const Json* offset = fields::find(rule, "server_count_per_region_offset");
    if (offset && !offset->is_number()) refuse("Field \"server_count_per_region_offset\" must be a number");

    ReferralRule result;
    // Without a list of their own the first-payment rates are the default rates. A list that is
    // present but empty is still used, and gives none.
    for (const Json& rate : first ? *first : rates) result.firstCommissionRates.push_back(rate.get<double>());
    result.payoutSettings = payoutFrom(rule);
    if (offset) result.serverCountOffset = offsetOf(*offset).value_or(kDefaultServerCountOffset);
    // The number of tiers follows the default rates, not the requirements: three rates with five
    // requirements give three tiers, and seven rates give five.
    for (int j = 0; j < kMaxTiers && static_cast<std::size_t>(j) < rates.size(); ++j)
        result.rewardTiers.push_back(tierAt(j, rates, members, revenue));
    if (const Json* domains = fields::find(rule, "referral_short_domains"))
        result.shortDomains = normalizeShortDomains(*domains);
    return result;
}

// fromCachedRecord() looks these keys up by the same names; a key renamed on one side only makes
// that part read as its default.
Json ReferralRule::cachedRecord() const {
    Json record = Json::object();
    record["rewards"] = rewardTiers;
    record["payout"] = payoutSettings;
    record["first_commission_rates"] = firstCommissionRates;
    record["server_count_offset"] = serverCountOffset;
    return record;
}

ReferralRule ReferralRule::fromCachedRecord(const Json& record) {
    ReferralRule rule;
    rule.payoutSettings = Json::object();
    if (!record.is_object()) return rule;
    // The limit counts tiers kept, not entries seen, so a damaged entry does not use up one of the
    // five places.
    if (const Json* rewards = fields::find(record, "rewards"); rewards && rewards->is_array())
        for (const Json& entry : *rewards)
            if (rule.rewardTiers.size() < static_cast<std::size_t>(kMaxTiers))
                if (std::optional<Json> tier = cachedTier(entry)) rule.rewardTiers.push_back(std::move(*tier));
    // An empty map stays empty: no payout settings are known.
    if (const Json* payout = fields::find(record, "payout"); payout && payout->is_object() && !payout->empty())
        rule.payoutSettings = payoutFrom(*payout);
    // One bad rate costs only itself here, where read() would refuse the whole list.
    if (const Json* rates = fields::find(record, "first_commission_rates"); rates && rates->is_array())
        for (const Json& rate : *rates)
            if (isRate(rate)) rule.firstCommissionRates.push_back(rate.get<double>());
    if (const Json* offset = fields::find(record, "server_count_offset"))
        rule.serverCountOffset = offsetOf(*offset).value_or(kDefaultServerCountOffset);
    return rule;
}

}  // namespace nimbara
