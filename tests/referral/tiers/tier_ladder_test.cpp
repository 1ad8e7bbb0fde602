// The referral levels and the tier ladder's figures.
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/referral/tiers/referral_levels.h"
#include "app/referral/tiers/tier_ladder.h"
#include "app/referral/tiers/tier_styles.h"

#include <gtest/gtest.h>

#include <limits>

using namespace nimbara;

namespace {

// Malformed text makes the parser throw, so a slip in a test's JSON fails that test at once.
Json j(const char* text) { return Json::parse(text); }

const AppLocalizations& english() {
    // The catalogue is static, so the returned reference stays valid for the whole process.
    static const auto catalogue = localizationsForLocale(LocaleId::fromTag(u"en"));
    return *catalogue;
}

// The tier at place n pays n levels: the direct rate plus n - 1 indirect ones, so Gold with [5,2]
// has three. Platinum alone carries thresholds, which makes it the next tier to look at from Gold.
const char* const kFiveTiers =
    R"([{"name":"Bronze","direct_commission":10,"indirect_commission":[]},)"
    R"({"name":"Silver","direct_commission":10,"indirect_commission":[5]},)"
    R"({"name":"Gold","direct_commission":10,"indirect_commission":[5,2]},)"
    R"({"name":"Platinum","direct_commission":12,"indirect_commission":[6,3,1],"threshold":{"member":100,"commission":90000}},)"
    R"({"name":"Diamond","direct_commission":15,"indirect_commission":[7,4,2,1]}])";

// Levels 1 to 5 have their own name, colour and icon. Outside that range, 7 and 0 here, the name
// is the direct one with the number added, the colour is grey and the icon is the globe, while the
// label is still D and the number.
TEST(ReferralLevels, NamesLabelsColoursAndIcons) {
    const AppLocalizations& t = english();
    const struct {
        qint64 level;
        const char* name;
        const char* label;
        quint32 colour;
        ReferralLevelIcon icon;
    } cases[] = {
        {1, "Direct Referral", "D1", 0xFF075A4C, ReferralLevelIcon::person},
        {2, "Secondary Referral", "D2", 0xFF13795B, ReferralLevelIcon::people},
        {3, "Tertiary Referral", "D3", 0xFF159E9A, ReferralLevelIcon::group},
        {4, "Quaternary Referral", "D4", 0xFF3BBFB2, ReferralLevelIcon::handshake},
        {5, "Quinary Referral", "D5", 0xFF79D7CC, ReferralLevelIcon::globe},
        {7, "Direct Referral L7", "D7", 0xFF9E9E9E, ReferralLevelIcon::globe},
        {0, "Direct Referral L0", "D0", 0xFF9E9E9E, ReferralLevelIcon::globe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(ReferralLevels::nameOf(t, c.level), QString::fromUtf8(c.name));
        EXPECT_EQ(ReferralLevels::labelOf(c.level), QString::fromUtf8(c.label));
        EXPECT_EQ(ReferralLevels::colourOf(c.level), c.colour);
        EXPECT_EQ(ReferralLevels::iconOf(c.level), c.icon);
    }
    // A commission without a whole-number distance is of the direct level.
    for (const char* commission : {R"({})", R"({"distance":null})", R"({"distance":"2"})", R"({"distance":2.5})"})
        EXPECT_EQ(ReferralLevels::levelOfCommission(j(commission)), 1) << commission;
    EXPECT_EQ(ReferralLevels::levelOfCommission(j(R"({"distance":3})")), 3);

    // The style index is clamped to the list: -4 gives the first style and 99 the last. A tier
    // name without a translation is shown as the service sent it.
    EXPECT_STREQ(TierStyle::at(-4).name, "Bronze");
    EXPECT_STREQ(TierStyle::at(3).icon, "stars");
    EXPECT_EQ(TierStyle::at(99).color, 0xFF00BCD4u);
    EXPECT_EQ(TierStyle::displayName(t, QStringLiteral("Gold")), QStringLiteral("Gold"));
    EXPECT_EQ(TierStyle::displayName(t, QStringLiteral("Legend")), QStringLiteral("Legend"));
}

TEST(TierLadder, RowsAndTheNextTier) {
    const AppLocalizations& t = english();
    // Builds a ladder from fixed counts, with only the tier, the tier list and the commission
    // figures changing. The counts are keyed from 0 for the direct level, but the commission
    // figures from "1", so the second row reads count 1 and distance "2".
    const auto ladder = [&](qint64 tier, const char* tiers, const char* stats = "{}") {
        TierLadder::Figures figures;
        figures.affiliateTier = tier;
        figures.rewardTiers = j(tiers);
        figures.countsByLevel = {{0, 4}, {1, 12}, {2, 0}, {5, 3}};
        figures.newThisMonthByLevel = {{0, 1}, {1, 2}};
        figures.commissionStats = j(stats);
        return TierLadder::build(t, figures);
    };

    const TierLadder none = ladder(1, "[]");
    EXPECT_TRUE(none.noTiers);
    EXPECT_TRUE(none.rows.empty());

    // Tier 1: the direct level only, never the next-tier card.
    const TierLadder first = ladder(1, kFiveTiers, R"({"by_distance":{"1":1500,"2":null}})");
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0].name, QStringLiteral("Direct Referral"));
    EXPECT_EQ(first.rows[0].members, 4);
    EXPECT_EQ(first.rows[0].newThisMonth, 1);
    EXPECT_EQ(first.rows[0].commissionCents, 1500);
    EXPECT_FALSE(first.nextTier);
    // The total covers every level in the counts, also those without a row: 4 + 12 + 0 + 3 = 19.
    EXPECT_EQ(first.totalMembers, 19);

    // Tier 3: three rows at the third tier's rates, the next tier styled by its place.
    const TierLadder third = ladder(3, kFiveTiers, R"({"total_earned":90000,"by_distance":{"2":700,"x":5,"1.5":9}})");
    ASSERT_EQ(third.rows.size(), 3u);
    EXPECT_EQ(third.rows[1].rateText, QStringLiteral("5%"));
    EXPECT_EQ(third.rows[2].rateText, QStringLiteral("2%"));
    EXPECT_EQ(third.rows[1].commissionCents, 700);
    EXPECT_EQ(third.rows[2].members, 0);
    ASSERT_TRUE(third.nextTier);
    // The style comes from the tier's position: the fourth tier has index 3.
    EXPECT_STREQ(TierStyle::at(third.nextTier->styleIndex).name, "Platinum");
    EXPECT_EQ(third.nextTier->name, QStringLiteral("Platinum"));
    EXPECT_EQ(third.nextTier->members.threshold, 100);
    EXPECT_FALSE(third.nextTier->members.reached);
    // 19 members of the 100 needed give 0.19. The commission earned equals its threshold of 90000,
    // so its fraction is a full 1.0.
    EXPECT_DOUBLE_EQ(third.nextTier->members.fraction, 0.19);
    EXPECT_TRUE(third.nextTier->commission.reached);  // equal is enough
    EXPECT_DOUBLE_EQ(third.nextTier->commission.fraction, 1.0);

    // Tier 5 of five: up to five rows, no next tier; a tier beyond the list takes the last.
    EXPECT_EQ(ladder(5, kFiveTiers).rows.size(), 5u);
    EXPECT_FALSE(ladder(5, kFiveTiers).nextTier);
    EXPECT_EQ(ladder(9, kFiveTiers).rows.size(), 5u);
    EXPECT_TRUE(ladder(0, kFiveTiers).rows.empty());
    // The service's tier at the ends of 64 bits: no overflow (UBSan), the first or the last tier.
    const TierLadder lowest = ladder(std::numeric_limits<qint64>::min(), kFiveTiers);
    EXPECT_TRUE(lowest.rows.empty());
    EXPECT_FALSE(lowest.nextTier);
    EXPECT_EQ(ladder(std::numeric_limits<qint64>::max(), kFiveTiers).rows.size(), 5u);

    // Thresholds: a bare number is the member threshold; missing ones are 50 and 50000;
    // 0 counts as reached.
    const struct {
        const char* threshold;
        qint64 members;
        qint64 commission;
        bool membersReached;
    } thresholds[] = {{"20", 20, 50000, false},
                      {"null", 50, 50000, false},
                      {R"({"member":"9"})", 50, 50000, false},
                      {R"({"member":19})", 19, 50000, true},
                      {R"({"member":0,"commission":0})", 0, 0, true}};
    for (const auto& c : thresholds) {
        SCOPED_TRACE(c.threshold);
        const std::string tiers = std::string(R"([{"name":"Bronze"},{"name":"Silver"},{"name":"Gold","threshold":)") +
                                  c.threshold + "}]";
        // At tier 2 the next tier is the third entry, the one that carries the threshold under
        // test.
        const TierLadder second = ladder(2, tiers.c_str());
        ASSERT_TRUE(second.nextTier);
        EXPECT_EQ(second.nextTier->members.threshold, c.members);
        EXPECT_EQ(second.nextTier->commission.threshold, c.commission);
        EXPECT_EQ(second.nextTier->members.reached, c.membersReached);
        EXPECT_GE(second.nextTier->members.fraction, 0.0);
        EXPECT_LE(second.nextTier->members.fraction, 1.0);
        // A tier without rates has the direct level at 0 %.
        EXPECT_EQ(second.rows.size(), 1u);
        EXPECT_EQ(second.rows[0].rateText, QStringLiteral("0%"));
    }

    // Seven rates at tier 7: the sixth and seventh levels by number, grey.
    const TierLadder seven = ladder(7, R"([{"direct_commission":10,"indirect_commission":[5,4,3,2,1,0.5]}])");
    ASSERT_EQ(seven.rows.size(), 7u);
    EXPECT_EQ(seven.rows[5].name, QStringLiteral("Direct Referral L6"));
    EXPECT_EQ(seven.rows[6].colour, 0xFF9E9E9Eu);
    EXPECT_EQ(seven.rows[6].rateText, QStringLiteral("0.5%"));
    EXPECT_EQ(seven.rows[5].members, 3);
}

}  // namespace
