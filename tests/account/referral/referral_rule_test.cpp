// The service's referral rule as the account holder keeps it, and the referral
// figures read back from the settings.
#include "app/backend/models/model_parse_error.h"
#include "app/account/referral/referral_caches.h"
#include "app/account/referral/referral_rule.h"

#include <gtest/gtest.h>

#include <functional>

using namespace nimbara;

namespace {

Json j(const char* text) { return Json::parse(text); }

// Three rates stand against two entries in each requirement list, so the last tier has to fall
// back on defaults.
const char* const kRule =
    R"({"default_commission_rates":[0.2,0.1,0.05],"referral_requirements":[0,10],"revenue_requirements":[0,12345.9]})";

// The same rule nested under "rule", as the first of "rules", or as the data
// itself: read alike, with "display_prices" beside it in every case.
TEST(ReferralRule, TheThreeShapesReadAlike) {
    const std::string rule = kRule;
    // For the third shape the closing brace of the rule is cut off, so "display_prices" continues
    // the same object.
    for (const std::string& data : {R"({"rule":)" + rule + R"(,"display_prices":{}})",
                                    R"({"rules":[)" + rule + R"(],"display_prices":{}})",
                                    rule.substr(0, rule.size() - 1) + R"(,"display_prices":{}})"}) {
        SCOPED_TRACE(data);
        const ReferralRule read = ReferralRule::read(Json::parse(data));
        // The first rate becomes the direct commission, 0.2 giving 20, and the others the indirect
        // ones, 10 and 5, alike in each tier. Thresholds are taken by position: the second tier
        // gets 10 and 12345, the fraction of 12345.9 being dropped, and the third gets zeros
        // because both lists have ended. Comparing dumps also pins the key order.
        EXPECT_EQ(read.rewardTiers.dump(),
                  R"([{"name":"Bronze","direct_commission":20,"indirect_commission":[10,5],"threshold":{"member":0,"commission":0}},)"
                  R"({"name":"Silver","direct_commission":20,"indirect_commission":[10,5],"threshold":{"member":10,"commission":12345}},)"
                  R"({"name":"Gold","direct_commission":20,"indirect_commission":[10,5],"threshold":{"member":0,"commission":0}}])");
        // Without "first_commission_rates" the default rates stand in, as fractions and not as
        // percentages.
        EXPECT_EQ(read.firstCommissionRates.dump(), "[0.2,0.1,0.05]");
        EXPECT_EQ(read.payoutSettings.dump(),
                  R"({"min_withdraw_config":50000,"withdrawal_fee_config":200,"rate_fee_config":{},)"
                  R"("supported_currencies":["HKD","AUD","CNY"]})");
        EXPECT_EQ(read.serverCountOffset, 50);
        // Returns nothing to compare; the check passes by not throwing.
        ReferralRule::checkAnswerData(Json::parse(data));
    }
}

// A rule the holder cannot use is refused with a text naming the key; values of
// the wrong kind never become figures.
TEST(ReferralRule, RefusedRules) {
    // A null counts as missing, and with several keys missing the rates are named first. Rates are
    // fractions, so 20 and -0.1 are refused. Member counts must be whole: 10.5 fails, though a
    // revenue of 12345.9 is accepted elsewhere. 18446744073709551615 is the largest unsigned
    // 64-bit value, too large for a signed one. Neither a text nor true passes for a number.
    const struct {
        const char* data;
        const char* error;
    } cases[] = {
        {R"({"referral_requirements":[1],"revenue_requirements":[1]})", "API missing: default_commission_rates"},
        {R"({"default_commission_rates":null,"revenue_requirements":[1]})", "API missing: default_commission_rates"},
        {R"({"default_commission_rates":[0.1],"referral_requirements":null,"revenue_requirements":[1]})",
         "API missing: referral_requirements"},
        {R"({"default_commission_rates":[0.1],"referral_requirements":[1]})", "API missing: revenue_requirements"},
        {R"({"rule":{}})", "API missing: default_commission_rates"},
        {R"({"default_commission_rates":"0.2","referral_requirements":[1],"revenue_requirements":[1]})",
         "\"default_commission_rates\" must be a list"},
        {R"({"default_commission_rates":[[0.2]],"referral_requirements":[1],"revenue_requirements":[1]})",
         "\"default_commission_rates\" must hold"},
        {R"({"default_commission_rates":[20],"referral_requirements":[1],"revenue_requirements":[1]})",
         "\"default_commission_rates\" must hold"},
        {R"({"default_commission_rates":[-0.1],"referral_requirements":[1],"revenue_requirements":[1]})",
         "\"default_commission_rates\" must hold"},
        {R"({"default_commission_rates":[0.1],"referral_requirements":[10.5],"revenue_requirements":[1]})",
         "\"referral_requirements\" must hold"},
        {R"({"default_commission_rates":[0.1],"referral_requirements":[18446744073709551615],"revenue_requirements":[1]})",
         "\"referral_requirements\" must hold"},
        {R"({"default_commission_rates":[0.1],"referral_requirements":[1],"revenue_requirements":["500"]})",
         "\"revenue_requirements\" must hold"},
        {R"({"default_commission_rates":[0.1],"referral_requirements":[1],"revenue_requirements":[true]})",
         "\"revenue_requirements\" must hold"},
        {R"({"default_commission_rates":[0.1],"referral_requirements":[1],"revenue_requirements":[1],"first_commission_rates":0.2})",
         "\"first_commission_rates\" must be a list"},
        {R"({"default_commission_rates":[0.1],"referral_requirements":[1],"revenue_requirements":[1],"supported_currencies":"AUD"})",
         "\"supported_currencies\" must be a list"},
        {R"({"default_commission_rates":[0.1],"referral_requirements":[1],"revenue_requirements":[1],"rate_fee_config":[]})",
         "\"rate_fee_config\" must be a map"},
        {R"({"default_commission_rates":[0.1],"referral_requirements":[1],"revenue_requirements":[1],"server_count_per_region_offset":"50"})",
         "\"server_count_per_region_offset\" must be a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        try {
            ReferralRule::read(j(c.data));
            // Reached only when the rule was read without an exception. EXPECT_THROW would not do
            // here, since the message has to be checked too.
            ADD_FAILURE() << "read";
        } catch (const ReferralRuleError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
    }
    // Data of the wrong overall shape raises ModelParseError, while a bad value under a known key
    // raises ReferralRuleError, so callers can meet both.
    EXPECT_THROW(ReferralRule::read(j("[1]")), ModelParseError);
    EXPECT_THROW(ReferralRule::read(j(R"({"rule":5})")), ModelParseError);
    EXPECT_THROW(ReferralRule::checkAnswerData(j(R"({"display_prices":"x"})")), ReferralRuleError);
    EXPECT_THROW(ReferralRule::checkAnswerData(j(R"({"subscription_price_ids":[]})")), ReferralRuleError);
    // Null is accepted like an absent key, and an empty map is a valid value where an empty list
    // is not.
    ReferralRule::checkAnswerData(j(R"({"display_prices":null,"subscription_price_ids":{}})"));
}

// Lists of different lengths, the tier cap, and the figures with their defaults
// and fallbacks.
TEST(ReferralRule, FiguresAndTheirFallbacks) {
    // The extra text is spliced in before the closing brace, so it must be empty or start with a
    // comma.
    const auto read = [](const char* extra) {
        const std::string data = std::string(R"({"default_commission_rates":[0.25],"referral_requirements":[],)"
                                             R"("revenue_requirements":[])") +
                                 extra + "}";
        return ReferralRule::read(Json::parse(data));
    };
    const ReferralRule single = read("");
    // One rate gives one tier even with empty requirement lists. There is nothing left for
    // indirect levels, and both thresholds become 0.
    ASSERT_EQ(single.rewardTiers.size(), 1u);
    EXPECT_EQ(single.rewardTiers[0]["direct_commission"], 25);
    EXPECT_EQ(single.rewardTiers[0]["indirect_commission"], Json::array());
    EXPECT_EQ(single.rewardTiers[0]["threshold"].dump(), R"({"member":0,"commission":0})");

    const ReferralRule seven = ReferralRule::read(
        j(R"({"default_commission_rates":[0.1,0.1,0.1,0.1,0.1,0.1,0.1],"referral_requirements":[1,2,3,4,5,6,7],)"
          R"("revenue_requirements":[100]})"));
    // Seven rates are capped at five tiers. The surplus goes from the end, so the last tier kept
    // has the fifth requirement, 5.
    ASSERT_EQ(seven.rewardTiers.size(), 5u);
    EXPECT_EQ(seven.rewardTiers[4]["name"], "Diamond");
    EXPECT_EQ(seven.rewardTiers[4]["threshold"]["member"], 5);
    // 1e300 fits no 64-bit integer, and converting such a double is undefined in C++, so it has to
    // be refused before any conversion.
    EXPECT_THROW(ReferralRule::read(j(R"({"default_commission_rates":[0.1],"referral_requirements":[1],)"
                                      R"("revenue_requirements":[1e300]})")),
                 ReferralRuleError);

    // Optional figures are more lenient than the required lists. Fee rates keep 1 and 0.97 but
    // drop the text "0.9" and the 2. An offset of 12.9 becomes 12, while 1e20 and -3 give the
    // default 50. Short domains may be texts, which are trimmed, or maps with a "domain" text;
    // other entries are skipped, and a value that is no list gives no domains.
    const struct {
        const char* extra;
        std::function<void(const ReferralRule&)> check;
    } cases[] = {
        {R"(,"first_commission_rates":[0.3])", [](const ReferralRule& r) { EXPECT_EQ(r.firstCommissionRates.dump(), "[0.3]"); }},
        {"", [](const ReferralRule& r) { EXPECT_EQ(r.firstCommissionRates.dump(), "[0.25]"); }},
        {R"(,"min_withdraw_config":100000.0,"withdrawal_fee_config":150)",
         [](const ReferralRule& r) {
             EXPECT_EQ(r.payoutSettings["min_withdraw_config"], 100000);
             EXPECT_EQ(r.payoutSettings["withdrawal_fee_config"], 150);
         }},
        {R"(,"min_withdraw_config":"500","withdrawal_fee_config":-5)",
         [](const ReferralRule& r) {
             // A text or a negative amount is replaced by the default and does not make the whole
             // rule fail.
             EXPECT_EQ(r.payoutSettings["min_withdraw_config"], 50000);
             EXPECT_EQ(r.payoutSettings["withdrawal_fee_config"], 200);
         }},
        {R"(,"rate_fee_config":{"AUD":1,"HKD":0.97,"EUR":"0.9","USD":2})",
         [](const ReferralRule& r) { EXPECT_EQ(r.payoutSettings["rate_fee_config"].dump(), R"({"AUD":1.0,"HKD":0.97})"); }},
        {R"(,"supported_currencies":["usd",5])",
         [](const ReferralRule& r) { EXPECT_EQ(r.payoutSettings["supported_currencies"].dump(), R"(["usd","5"])"); }},
        {R"(,"server_count_per_region_offset":12.9)", [](const ReferralRule& r) { EXPECT_EQ(r.serverCountOffset, 12); }},
        {R"(,"server_count_per_region_offset":1e20)", [](const ReferralRule& r) { EXPECT_EQ(r.serverCountOffset, 50); }},
        {R"(,"server_count_per_region_offset":-3)", [](const ReferralRule& r) { EXPECT_EQ(r.serverCountOffset, 50); }},
        {R"(,"referral_short_domains":[" a.example ",{"domain":"b.example"},"",5,{"x":1},{"domain":7}])",
         [](const ReferralRule& r) { EXPECT_EQ(r.shortDomains, QStringList({"a.example", "b.example"})); }},
        {R"(,"referral_short_domains":"a.example")", [](const ReferralRule& r) { EXPECT_TRUE(r.shortDomains.isEmpty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        c.check(read(c.extra));
    }
}

// The cached record comes back as it was saved; a damaged one keeps only the parts
// of the right kind and never a wrong amount.
TEST(ReferralRule, TheCachedRecordReadBack) {
    const ReferralRule saved = ReferralRule::read(j(R"({"rule":{"default_commission_rates":[0.2,0.1],)"
                                                     R"("referral_requirements":[0,10],"revenue_requirements":[0,500],)"
                                                     R"("rate_fee_config":{"HKD":0.97},"server_count_per_region_offset":20}})"));
    const ReferralRule back = ReferralRule::fromCachedRecord(saved.cachedRecord());
    // Comparing the records covers just what is cached: tiers, payout settings, first rates and
    // the offset. The short domains are not part of the record.
    EXPECT_EQ(back.cachedRecord(), saved.cachedRecord());

    // Damage is removed at the smallest level possible. In the third row the 7 is dropped from the
    // tiers, and the tier beside it loses its numeric name, its commission of 2.5 and its text
    // thresholds but keeps the 5 among the indirect ones. The first rates keep 0.2 and lose "0.1"
    // and 5.
    const struct {
        const char* record;
        const char* expected;
    } cases[] = {
        {"[]", R"({"rewards":[],"payout":{},"first_commission_rates":[],"server_count_offset":50})"},
        {R"({"rewards":"x","payout":[1],"first_commission_rates":{"a":1},"server_count_offset":"9"})",
         R"({"rewards":[],"payout":{},"first_commission_rates":[],"server_count_offset":50})"},
        {R"({"rewards":[7,{"name":3,"direct_commission":2.5,"indirect_commission":[5,"x"],"threshold":{"member":"1","commission":"2"}}],)"
         R"("first_commission_rates":[0.2,"0.1",5],"server_count_offset":1e300})",
         R"({"rewards":[{"indirect_commission":[5],"threshold":{}}],"payout":{},"first_commission_rates":[0.2],"server_count_offset":50})"},
        {R"({"payout":{}})", R"({"rewards":[],"payout":{},"first_commission_rates":[],"server_count_offset":50})"},
        {R"({"rewards":[{"threshold":20}],"payout":{"min_withdraw_config":"big","rate_fee_config":{"AUD":"1"}}})",
         R"({"rewards":[{"threshold":20}],"payout":{"min_withdraw_config":50000,"withdrawal_fee_config":200,)"
         R"("rate_fee_config":{},"supported_currencies":["HKD","AUD","CNY"]},"first_commission_rates":[],"server_count_offset":50})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        // An empty payout map stays empty, but one that holds keys is completed: "big" becomes
        // 50000, and the missing fee and currencies get their defaults. A threshold that is a
        // plain number, 20, is kept as it stands.
        EXPECT_EQ(ReferralRule::fromCachedRecord(j(c.record)).cachedRecord().dump(), c.expected);
    }
}

TEST(ReferralCaches, CachedFiguresReadAsTheServiceAnswersThem) {
    // Missing totals and a null level both read as 0, so the result always has the same five keys.
    EXPECT_EQ(ReferralCaches::commissionStats(j(R"({"total_earned":900,"by_distance":{"1":500,"2":null}})"))->dump(),
              R"({"total_earned":900,"this_month":0,"total_count":0,"total_commission":0,"by_distance":{"1":500,"2":0}})");
    // A level that is not a number, or an amount given as text, refuses the whole record; no
    // partial totals are returned.
    EXPECT_EQ(ReferralCaches::commissionStats(j(R"({"by_distance":{"near":5}})")), std::nullopt);
    EXPECT_EQ(ReferralCaches::commissionStats(j(R"({"total_earned":"900"})")), std::nullopt);

    // Here bad entries are skipped one by one: the text amount and the 7 go, and the two sound
    // commissions stay in order.
    const std::optional<Json> history = ReferralCaches::commissionHistory(
        j(R"([{"id":1,"amount":100,"distance":2,"created_at":"2027-01-01T00:00:00Z"},{"amount":"x"},7,)"
          R"({"id":2,"amount":50,"created_at":"2027-01-02T00:00:00Z"}])"));
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 2u);
    EXPECT_EQ((*history)[0]["distance"], 2);
    EXPECT_EQ((*history)[1]["distance"], 1);  // a commission without a distance is of the direct level
    EXPECT_EQ(ReferralCaches::commissionHistory(j("{}")), std::nullopt);

    // A null level becomes an empty list, so later levels would keep their position. Missing
    // fields get defaults, and times are written back with milliseconds.
    EXPECT_EQ(ReferralCaches::downline(j(R"({"levels":2,"downline":[[{"id":1,"created_at":"2027-01-01T00:00:00Z",)"
                                         R"("updated_at":"2027-01-01T00:00:00Z"}],null]})"))
                  ->at("downline")
                  .dump(),
              R"([[{"id":1,"code":"","user_id":"","count":0,"commission":0,"status":"active",)"
              R"("created_at":"2027-01-01T00:00:00.000Z","updated_at":"2027-01-01T00:00:00.000Z"}],[]])");
    // Unlike in the history, one bad entry or an unreadable time refuses the whole downline.
    EXPECT_EQ(ReferralCaches::downline(j(R"({"downline":[["x"]]})")), std::nullopt);
    EXPECT_EQ(ReferralCaches::downline(j(R"({"downline":[[{"created_at":"soon"}]]})")), std::nullopt);

    // Every value becomes text: 3 turns into "3", a text stays without added quotes, null becomes
    // empty and a list becomes its JSON.
    EXPECT_EQ(ReferralCaches::textCopy(j(R"({"levels":3,"code":"NB1","none":null,"list":[1]})")).dump(),
              R"({"levels":"3","code":"NB1","none":"","list":"[1]"})");
}

}  // namespace
