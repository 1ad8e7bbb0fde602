#pragma once

#include "app/backend/envelope/json.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace nimbara {

// A rule answer the referral programme cannot use: a required list missing ("API
// missing: <key>") or a value of the wrong kind. The text names the key, never its
// value.
class ReferralRuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the account holder keeps of the service's referral rule (GET /public/rule):
// the reward tiers, the payout settings of withdrawals, the first-payment
// commission rates, the server count offset and the short domains of the short
// referral link. Money is in cents; rates are fractions (0.2 is 20 %).
//
// Reward tier (one map a tier, lowest first, at most five):
//   {"name": "Bronze" | "Silver" | "Gold" | "Platinum" | "Diamond",
//    "direct_commission": integer percent (the first default rate),
//    "indirect_commission": [integer percents of the later default rates],
//    "threshold": {"member": integer, "commission": integer cents}}
// Payout settings:
//   {"min_withdraw_config": cents (50000), "withdrawal_fee_config": cents (200),
//    "rate_fee_config": {currency code: conversion factor such as 0.97},
//    "supported_currencies": [codes] ("HKD", "AUD", "CNY")}
struct ReferralRule {
    static constexpr int kMaxTiers = 5;
    static constexpr qint64 kDefaultMinWithdraw = 50'000;
    static constexpr qint64 kDefaultWithdrawalFee = 200;
    static constexpr qint64 kDefaultServerCountOffset = 50;
    // Larger offsets are no server count: the default stands in for them.
    static constexpr qint64 kMaxServerCountOffset = 100'000;

    Json rewardTiers = Json::array();
    Json payoutSettings = Json::object();
    Json firstCommissionRates = Json::array();  // reals
    qint64 serverCountOffset = kDefaultServerCountOffset;
    QStringList shortDomains;

    // Reads the rule out of the answer's data: the object under "rule", else the
    // first of "rules", else the data itself. Throws ReferralRuleError (or
    // ModelParseError for data that is no object): the required lists
    // "default_commission_rates" (numbers from 0 to 1), "referral_requirements"
    // (integers) and "revenue_requirements" (amounts of cents, a fraction cut off),
    // checked in that order;
    // "first_commission_rates" and "supported_currencies" that are no list,
    // "rate_fee_config" that is no map, "server_count_per_region_offset" that is no
    // number. Lists of different lengths are read as far as each goes.
    static ReferralRule read(const Json& data);

    // The answer's data must carry "display_prices" and "subscription_price_ids" as
    // objects or not at all; throws ReferralRuleError otherwise.
    static void checkAnswerData(const Json& data);

    // {"rewards", "payout", "first_commission_rates", "server_count_offset"}: the
    // record the settings keep as the cached referral rules.
    Json cachedRecord() const;
    // A cached record read back (it may be old or damaged): every part of the wrong
    // kind is left out and reads as its default; never throws.
    static ReferralRule fromCachedRecord(const Json& record);

    // Payout settings from a rule or a cached record: amounts that are no whole
    // number of cents from 0 up, rates that are no number from 0 to 1, and
    // currencies of the wrong kind read as absent. Never throws.
    static Json payoutFrom(const Json& source);
};

// The short domains of a rule's "referral_short_domains": a value that is no list
// gives none; a map stands for its "domain"; a text is trimmed and kept when not
// empty; anything else is skipped.
QStringList normalizeShortDomains(const Json& value);

}  // namespace nimbara
