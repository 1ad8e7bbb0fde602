// The referral tabs' figures and views without the service: the network's ranking,
// the earnings' dates and amounts, and the tier ladder's cards.
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/referral/screens/earnings_cards.h"
#include "app/referral/screens/referral_network.h"
#include "app/referral/screens/tier_ladder_view.h"
#include "app/shop/plans/format_money.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QFrame>
#include <QLabel>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

// The expected dates and names are English text, so the locale is fixed here and not taken from
// the machine; tests keep the returned pointer while they pass the object by reference.
std::shared_ptr<const AppLocalizations> english() { return localizationsForLocale(LocaleId::fromTag(u"en")); }

// Malformed text throws and so fails the test, while the text "null" gives a JSON null, which one
// case uses as missing statistics.
Json parse(const char* text) { return Json::parse(text); }

TEST(ReferralNetwork, EntriesOfEveryLevelLargestCommissionFirst) {
    // Three levels of 4, 12 and 0 entries: the ten largest, each keeping its own level.
    Json levels = Json::array();
    // The first level carries a wrong "distance" of 9 on purpose, and the second carries none, so
    // the level checked below can come only from an entry's place in the outer list.
    Json first = Json::array(), second = Json::array();
    for (int i = 0; i < 4; ++i) first.push_back({{"count", i}, {"commission", 1000 + i}, {"distance", 9}});
    for (int i = 0; i < 12; ++i) second.push_back({{"count", 10 + i}, {"commission", 100 * i}});
    // Push order sets the level: the list at index 0 is level 1, the next one level 2.
    levels.push_back(first);
    levels.push_back(second);
    levels.push_back(Json::array());
    const auto top = ReferralNetwork::topEntries(Json{{"downline", levels}});
    // Of the 16 entries ten stay: 1100, 1003, 1002, 1001, 1000 twice, 900, 800, 700 and 600. The
    // size must hold before the indexed checks below.
    ASSERT_EQ(top.size(), 10u);
    EXPECT_EQ(top[0].commission, 1100);  // second level's largest
    EXPECT_EQ(top[0].level, 2);
    EXPECT_EQ(top[1].commission, 1003);
    EXPECT_EQ(top[1].level, 1);  // its own "distance" is replaced by its level
    EXPECT_EQ(top[9].commission, 600);
    // Equal neighbours are allowed because both levels hold a commission of 1000.
    for (std::size_t i = 1; i < top.size(); ++i) EXPECT_GE(top[i - 1].commission, top[i].commission);

    struct Case {
        const char* name;
        const char* data;
        std::size_t entries;
        qint64 firstCommission;
        qint64 firstLevel;
    };
    // A figure given as text or null counts as 0, yet its entry is kept. A null level adds no
    // entries but still uses up its number, so the list at index 6 is level 7. An entry that is no
    // map also stays, with zero figures, and sorts behind the commission of 2.
    const Case cases[] = {
        {"no downline", R"({})", 0, 0, 0},
        {"not a list", R"({"downline": "x"})", 0, 0, 0},
        {"levels all empty", R"({"downline": [[], [], null]})", 0, 0, 0},
        {"figures as text or null, no names",
         R"({"downline": [[{"count": "3", "commission": "900"}, {"count": null, "commission": null}]]})", 2, 0, 1},
        {"a level that is null, then a deep one", R"({"downline": [null, [], [], [], [], [], [{"commission": 7}]]})", 1,
         7, 7},
        {"an entry that is no map", R"({"downline": [[5, {"commission": 2}]]})", 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = ReferralNetwork::topEntries(parse(c.data));
        ASSERT_EQ(entries.size(), c.entries);
        // Without entries there is no first one to look at.
        if (c.entries == 0) continue;
        EXPECT_EQ(entries[0].commission, c.firstCommission);
        EXPECT_EQ(entries[0].level, c.firstLevel);
        // No case has a usable count in its first entry: it is text, null or absent, and each
        // reads as 0.
        EXPECT_EQ(entries[0].count, 0);
    }
}

TEST(EarningsCards, PeriodFiguresAndHistoryDates) {
    const auto t = english();
    const Json stats = parse(R"({"total_earned": 12345, "this_month": 678})");
    EXPECT_EQ(EarningsCards::shownAmount(stats, QStringLiteral("month")), 678);
    EXPECT_EQ(EarningsCards::shownAmount(stats, QStringLiteral("year")), 12345);
    // Only a JSON number counts as an amount; the same digits as text give 0.
    EXPECT_EQ(EarningsCards::shownAmount(parse(R"({"this_month": "678"})"), QStringLiteral("month")), 0);
    EXPECT_EQ(EarningsCards::shownAmount(parse(R"(null)"), QStringLiteral("year")), 0);

    struct Case {
        const char* createdAt;  // nullptr: absent
        const char* text;
    };
    // An offset can move the day either way: 01:00 at +08:00 is 17:00 UTC the day before, and
    // 20:00 at -05:00 is 01:00 UTC the day after. Text that is no date gives an empty string.
    const Case cases[] = {
        {"2025-01-05T10:00:00Z", "5 Jan 2025"},
        {"2025-12-31T23:30:00", "31 Dec 2025"},         // no zone: UTC
        {"2025-03-01T01:00:00+08:00", "28 Feb 2025"},  // the offset is honoured: the UTC date
        {"2025-03-01T20:00:00-05:00", "2 Mar 2025"},
        {"2025-07-09", "9 Jul 2025"},
        {"yesterday", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.createdAt ? c.createdAt : "absent");
        Json entry = Json::object();
        // For nullptr the key stays out altogether, which is a different input from a key holding
        // null.
        if (c.createdAt) entry["created_at"] = c.createdAt;
        EXPECT_EQ(EarningsCards::dateText(*t, entry), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(EarningsCards::dateText(*t, parse(R"({"created_at": 5})")), QString());
}

TEST(EarningsCards, HistoryShowsTenRowsOfAllAndTheirLevels) {
    const auto t = english();
    QWidget parent;
    Json history = Json::array();
    // Distances run 1, 2, 3 in turn except for 7 at index 1. The lines below then spoil single
    // entries, all among the first ten so that their rows are shown.
    for (int i = 0; i < 25; ++i) history.push_back({{"amount", 100 + i}, {"distance", i == 1 ? 7 : i % 3 + 1}});
    history[2]["distance"] = 0;
    history[3].erase("distance");
    history[4]["amount"] = "500";
    history[5]["distance"] = 99;
    QWidget* card = EarningsCards::historyCard(*t, history, &parent);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("referral-history-count"))->text(), QStringLiteral("25"));
    const auto levels = card->findChildren<QLabel*>(QStringLiteral("referral-history-level-label"));
    // The count label tells of all 25 entries while only ten rows are built.
    ASSERT_EQ(levels.size(), 10);
    EXPECT_EQ(levels[0]->text(), QStringLiteral("D1"));
    EXPECT_EQ(levels[1]->text(), QStringLiteral("D7"));
    EXPECT_EQ(levels[2]->text(), QStringLiteral("D0"));
    EXPECT_EQ(levels[3]->text(), QStringLiteral("D1"));  // no distance: level 1
    EXPECT_EQ(levels[5]->text(), QStringLiteral("D99"));
    const auto amounts = card->findChildren<QLabel*>(QStringLiteral("referral-history-amount"));
    EXPECT_EQ(amounts[0]->text(), QStringLiteral("+") + formatMoney(100));
    // An amount sent as text keeps its row and shows as zero, still with the plus sign.
    EXPECT_EQ(amounts[4]->text(), QStringLiteral("+") + formatMoney(0));

    QWidget* empty = EarningsCards::historyCard(*t, Json::array(), &parent);
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("referral-history-count"))->text(), QStringLiteral("0"));
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("referral-history-empty"))->text(), t->noTransactionsFound());
    EXPECT_TRUE(empty->findChildren<QWidget*>(QStringLiteral("referral-history-row")).isEmpty());
}

// Five tiers; the third gives 10 % on level 1, 5 % and 2 % below it.
Json fiveTiers() {
    Json tiers = Json::array();
    const char* names[] = {"Bronze", "Silver", "Gold", "Platinum", "Diamond"};
    // Direct rates come out as 4, 7, 10, 13 and 16 %, member thresholds as 10 to 50 and commission
    // thresholds as 20,000 to 100,000.
    for (int i = 0; i < 5; ++i)
        tiers.push_back({{"name", names[i]},
                         {"direct_commission", 4 + 3 * i},
                         {"indirect_commission", Json::array({5, 2, 1.5, 1, 0.5, 0.25})},
                         {"threshold", {{"member", 10 * (i + 1)}, {"commission", 20'000 * (i + 1)}}}});
    tiers[2]["direct_commission"] = 10;
    // Two indirect rates plus the direct one make three levels for this tier.
    tiers[2]["indirect_commission"] = Json::array({5, 2});
    // A bare number in place of the map: the ladder cases expect it as the member threshold, with
    // 50,000 as the commission threshold.
    tiers[3]["threshold"] = 20;
    return tiers;
}

TEST(TierLadderView, CardsForEachTier) {
    const auto t = english();
    struct Case {
        qint64 tier;
        Json tiers;
        std::vector<QString> rates;  // one level card each
        QString nextName;            // empty: no next-tier card
        QString membersText;
        QString commissionText;
    };
    // The tier number caps the level cards, and so do the rates at hand: tier 9 takes the fifth
    // tier's one direct and six indirect rates, so seven cards. Tier 0 gets no cards even with
    // tiers present.
    const Case cases[] = {
        {1, fiveTiers(), {"4%"}, {}, {}, {}},
        {2, fiveTiers(), {"7%", "5%"}, "Gold", "33 / 30", formatMoney(2500) + " / " + formatMoney(60'000)},
        {3, fiveTiers(), {"10%", "5%", "2%"}, "Platinum", "33 / 20", formatMoney(2500) + " / " + formatMoney(50'000)},
        {5, fiveTiers(), {"16%", "5%", "2%", "1.5%", "1%"}, {}, {}, {}},
        {9, fiveTiers(), {"16%", "5%", "2%", "1.5%", "1%", "0.5%", "0.25%"}, {}, {}, {}},
        {0, fiveTiers(), {}, {}, {}, {}},
        {3, Json::array(), {}, {}, {}, {}},
        // One tier: a higher tier number takes its rates, and nothing lies above it.
        {2, Json::array({fiveTiers()[0]}), {"4%", "5%"}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tier);
        TierLadder::Figures figures;
        figures.affiliateTier = c.tier;
        figures.rewardTiers = c.tiers;
        // Keys start at 0 for the first level. The next-tier figure adds up all levels, 30 + 2 + 1
        // = 33, even those without a card.
        figures.countsByLevel = {{0, 30}, {1, 2}, {6, 1}};
        figures.newThisMonthByLevel = {{0, 4}};
        // Here the levels are text keys starting at "1", unlike the maps above; the null for "2"
        // must show as zero on the second card.
        figures.commissionStats = parse(R"({"total_earned": 2500, "by_distance": {"1": 1500, "2": null}})");
        QWidget parent;
        TierLadderView view(*t, TierLadder::build(*t, figures), &parent);
        const auto rates = view.findChildren<QLabel*>(QStringLiteral("referral-level-rate"));
        ASSERT_EQ(static_cast<std::size_t>(rates.size()), c.rates.size());
        for (std::size_t i = 0; i < c.rates.size(); ++i) EXPECT_EQ(rates[static_cast<int>(i)]->text(), c.rates[i]);
        if (!c.rates.empty()) {
            const auto members = view.findChildren<QLabel*>(QStringLiteral("referral-level-members"));
            EXPECT_EQ(members[0]->text(), QStringLiteral("30"));
            EXPECT_EQ(view.findChildren<QLabel*>(QStringLiteral("referral-level-new"))[0]->text(), QStringLiteral("+4"));
            const auto commissions = view.findChildren<QLabel*>(QStringLiteral("referral-level-commission"));
            EXPECT_EQ(commissions[0]->text(), formatMoney(1500));
            // Tier 1 has a single card, so there is no second commission to check.
            if (commissions.size() > 1) {
                EXPECT_EQ(commissions[1]->text(), formatMoney(0));
            }
        }
        // Only the tier 9 case reaches a sixth level.
        if (c.rates.size() >= 6) {
            EXPECT_EQ(view.findChildren<QLabel*>(QStringLiteral("referral-level-name"))[5]->text(),
                      QStringLiteral("Direct Referral L6"));
        }
        auto* next = view.findChild<QLabel*>(QStringLiteral("referral-next-tier-name"));
        if (c.nextName.isEmpty()) {
            EXPECT_FALSE(next);
        } else {
            ASSERT_TRUE(next);
            EXPECT_EQ(next->text(), c.nextName);
            EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("referral-next-tier-members-figures"))->text(), c.membersText);
            EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("referral-next-tier-commission-figures"))->text(),
                      c.commissionText);
        }
        // The empty notice depends on the tier list alone: tier 0 with five tiers shows neither
        // cards nor notice.
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("referral-tiers-empty")) != nullptr, c.tiers.empty());
    }
}

// Tier 2 looks ahead to the third tier, which asks for 30 members and 60,000 in commission.
// Exactly 30 members count as reached, while 59,999 is one short, and each threshold is marked on
// its own.
TEST(TierLadderView, ThresholdsMetCountAsReached) {
    const auto t = english();
    TierLadder::Figures figures;
    figures.affiliateTier = 2;
    figures.rewardTiers = fiveTiers();
    figures.countsByLevel = {{0, 29}, {3, 1}};  // 30 over every level: the third tier's 30 members
    figures.commissionStats = parse(R"({"total_earned": 59999})");
    figures.firstCommissionPercent = 12;
    QWidget parent;
    TierLadderView view(*t, TierLadder::build(*t, figures), &parent);
    EXPECT_TRUE(view.findChild<QFrame*>(QStringLiteral("referral-next-tier-members"))->property("reached").toBool());
    EXPECT_FALSE(view.findChild<QFrame*>(QStringLiteral("referral-next-tier-commission"))->property("reached").toBool());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("referral-first-payment-percent"))->text(), QStringLiteral("12%"));
}

}  // namespace
}  // namespace nimbara
