// The shop's plans and bonuses in the holder: cache first, one refresh at a time,
// and the bonus list and claims.
#include "member_fixture.h"

#include "app/account/state/bonus_calls.h"
#include "app/account/state/shop_calls.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

class ShopDataTest : public MemberFixture {
protected:
    int productHits() const { return hits("POST", "/public/product"); }
    // A new holder over settings that keep nothing.
    ApiProvider& freshHolder() {
        holder.reset();
        ziz.reset();
        listener.reset();
        settings.reset();
        auto& h = makeHolders();
        test::await(settings->clearAll());
        return h;
    }
    static Json plans(std::initializer_list<double> periods) {
        Json list = Json::array();
        int id = 0;
        for (double period : periods)
            list.push_back(Json{{"id", std::to_string(++id)}, {"name", "Plan"}, {"price", 100 * id}, {"period", period}});
        return list;
    }
};

}  // namespace

// What is in memory or in the cache shows at once; what is in neither is fetched;
// a refresh follows only when something was shown, and is waited for only while
// the plans lack the two-year plan.
TEST_F(ShopDataTest, LoadShopDataShowsWhatItHasThenRefreshes) {
    struct Case {
        const char* name;
        std::optional<Json> cachedProducts;
        std::optional<Json> cachedBonuses;
        int bonusRequests;
        bool completesWhileTheRefreshIsHeld;
        bool refreshed;
    };
    const Json bonuses = Json::parse(R"([{"name":"welcome_bonus","days":3.0}])");
    const Case cases[] = {
        {"fresh install: both fetched, no refresh", std::nullopt, std::nullopt, 1, true, false},
        {"plans cached with the two-year plan: bonuses fetched, the refresh not waited for", plans({30, 730}),
         std::nullopt, 2, true, true},
        {"both cached, no two-year plan: the refresh is waited for", plans({30, 365}), bonuses, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& h = freshHolder();
        sim.resetControl();
        if (c.cachedProducts) test::await(settings->saveCachedProducts(*c.cachedProducts));
        if (c.cachedBonuses) test::await(settings->saveCachedBonuses(*c.cachedBonuses));
        if (c.cachedProducts) hold("POST", "/public/product");

        auto load = launch(asBool(h.loadShopData()));
        if (c.cachedProducts) {
            // The cached plans show at once; the refresh's request waits.
            EXPECT_EQ(h.products(), *c.cachedProducts);
            waitHeld(1);
            drainEvents();
            EXPECT_EQ(load->done, c.completesWhileTheRefreshIsHeld);
            sim.release();
        }
        ASSERT_TRUE(spinUntil([&] { return load->done; }));
        settle();
        EXPECT_EQ(productHits(), 1);
        EXPECT_EQ(hits("POST", "/public/bonus"), c.bonusRequests);
        EXPECT_EQ(h.products().size(), 5u);
        EXPECT_EQ(h.bonuses().size(), 3u);
        EXPECT_EQ(settings->cachedProducts(), h.products());
        EXPECT_EQ(settings->cachedBonuses(), h.bonuses());
        // Within five minutes of a refresh, nothing more is fetched; without one, the
        // next load refreshes.
        run(h.loadShopData());
        run(h.refreshShopData());
        EXPECT_EQ(productHits(), c.refreshed ? 1 : 2);
    }
}

// One refresh at a time: unforced callers join it; a forced one waits for it and
// then refreshes; five minutes later an unforced one refreshes again.
TEST_F(ShopDataTest, OneShopRefreshInFlight) {
    auto& h = makeHolders();
    hold("POST", "/public/product");
    auto first = launch(asBool(h.refreshShopData()));
    waitHeld(1);
    auto joined = launch(asBool(h.refreshShopData()));
    auto forced = launch(asBool(h.refreshShopData(true)));
    drainEvents();
    EXPECT_EQ(productHits(), 1);
    EXPECT_FALSE(joined->done);
    sim.release();
    ASSERT_TRUE(spinUntil([&] { return first->done && joined->done && forced->done; }));
    settle();
    EXPECT_EQ(productHits(), 2);  // the forced caller's own refresh
    ASSERT_TRUE(h.shopRefreshedAt());

    run(h.refreshShopData());
    EXPECT_EQ(productHits(), 2);
    time.clock.advance(299'000);
    run(h.refreshShopData());
    EXPECT_EQ(productHits(), 2);
    time.clock.advance(1'000);
    run(h.refreshShopData());
    EXPECT_EQ(productHits(), 3);
    run(h.refreshShopData(true));
    EXPECT_EQ(productHits(), 4);
}

// The five-minute limit after a refresh, with the wall clock moved since: a clock
// set back leaves an age below zero, which limits nothing.
TEST_F(ShopDataTest, TheRefreshLimitAfterTheClockMoved) {
    auto& h = makeHolders();
    struct Case {
        const char* name;
        qint64 clockMovesMs;
        bool refreshes;
    };
    const Case cases[] = {
        {"behind: set back an hour", -3'600'000, true},
        {"behind by a second", -1'000, true},
        {"equal", 0, false},
        {"ahead within the limit", 299'000, false},
        {"ahead past the limit", 300'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(h.refreshShopData(true));
        const int before = productHits();
        time.clock.setWallMs(time.clock.wallMs() + c.clockMovesMs);
        run(h.refreshShopData());
        EXPECT_EQ(productHits(), before + (c.refreshes ? 1 : 0));
    }
}

// A failed plan load keeps the plans; an answer without data is an empty list;
// sign-out keeps neither list but keeps the refresh time.
TEST_F(ShopDataTest, PlanAnswersAndFailures) {
    auto& h = makeHolders();
    run(h.loadProducts());
    ASSERT_EQ(h.products().size(), 5u);
    const Json before = h.products();

    const struct {
        const char* name;
        sim::ScriptedAnswer answer;
        bool kept;
    } cases[] = {
        {"service error", sim::ScriptedAnswer::envelope(500, QStringLiteral("down"), std::nullopt, 500), true},
        {"no connection", sim::ScriptedAnswer::reset(0), true},
        {"not a list", sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), Json::parse(R"({"products":{"id":1}})")),
         true},
        {"a product of the wrong kind", sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), Json::parse(R"([{"price":"9"}])")),
         true},
        {"no data", sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), std::nullopt), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.resetControl();
        script("POST", QStringLiteral("/public/product"), c.answer);
        runThroughRetries(h.loadProducts());
        EXPECT_EQ(h.products(), c.kept ? before : Json::array());
        sim.resetControl();
        run(h.loadProducts());
    }
    const Json result = run(ShopCalls::getShopProducts(*service));
    EXPECT_EQ(result["status"], "success");
    EXPECT_EQ(result["message"], "Shop products retrieved");
    script("POST", QStringLiteral("/public/product"), sim::ScriptedAnswer::envelope(3, QString(), std::nullopt, 400));
    EXPECT_EQ(run(ShopCalls::getShopProducts(*service)).dump(),
              R"({"code":3,"status":"error","message":"Failed to get shop products","data":[]})");
}

// Signed out the public list (cached when not empty), signed in the account's own
// (never cached by this load); a passing fault keeps the list, the service's
// refusal empties it.
TEST_F(ShopDataTest, BonusesSignedOutAndIn) {
    auto& h = makeHolders();
    run(h.loadBonuses());
    EXPECT_EQ(hits("POST", "/public/bonus"), 1);
    ASSERT_EQ(h.bonuses().size(), 3u);
    EXPECT_FALSE(h.bonuses()[0].contains("available"));
    EXPECT_EQ(settings->cachedBonuses(), h.bonuses());
    EXPECT_EQ(prefs->getString(prefkeys::cachedBonuses), QString::fromStdString(h.bonuses().dump()));
    EXPECT_FALSE(h.isLoadingBonuses());

    script("POST", QStringLiteral("/public/bonus"), sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), Json::array()));
    run(h.loadBonuses(true));
    EXPECT_TRUE(h.bonuses().empty());
    EXPECT_EQ(settings->cachedBonuses()->size(), 3u);  // an empty list is not cached

    signedIn();
    const Json cached = *settings->cachedBonuses();
    run(h.loadBonuses(true));
    ASSERT_EQ(h.bonuses().size(), 3u);
    EXPECT_TRUE(h.bonuses()[0].contains("available"));
    EXPECT_TRUE(sim.lastRequest(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/bonus")))
                    ->header("Authorization")
                    .has_value());
    EXPECT_EQ(*settings->cachedBonuses(), cached);

    const Json had = h.bonuses();
    const struct {
        const char* name;
        sim::ScriptedAnswer answer;
        bool kept;
        const char* message;
    } cases[] = {
        {"service error", sim::ScriptedAnswer::envelope(500, QString(), std::nullopt, 500), true, "Failed to get bonuses"},
        {"rate limit", sim::ScriptedAnswer::envelope(429, QStringLiteral("Rate limit exceeded"), std::nullopt, 429), true,
         "Rate limit exceeded"},
        {"no connection", sim::ScriptedAnswer::reset(0), true, nullptr},
        {"refused", sim::ScriptedAnswer::envelope(403, QStringLiteral("Not for you"), std::nullopt, 403), false,
         "Not for you"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.resetControl();
        script("GET", QStringLiteral("/bonus"), c.answer);
        const Json result = runThroughRetries(BonusCalls::getBonuses(*service));
        EXPECT_EQ(result["status"], "error");
        EXPECT_EQ(result["data"], Json::array());
        if (c.message) {
            EXPECT_EQ(result["message"], c.message);
        }
        script("GET", QStringLiteral("/bonus"), c.answer);
        runThroughRetries(h.loadBonuses());
        EXPECT_EQ(h.bonuses(), c.kept ? had : Json::array());
        sim.resetControl();
        run(h.loadBonuses());
    }
}

// A claim is sent once; its outcome is reported after the bonuses and the
// membership were reloaded, also after a refusal.
TEST_F(ShopDataTest, BonusClaims) {
    auto& h = makeHolders();
    EXPECT_FALSE(run(h.claimBonus(QStringLiteral("welcome_bonus"))));
    EXPECT_EQ(hits("POST", "/bonus"), 0);
    EXPECT_EQ(run(BonusCalls::claimBonus(*service, QStringLiteral("welcome_bonus"))).dump(),
              R"({"code":401,"status":"error","message":"Not authenticated","data":null})");

    signedIn();
    const struct {
        const char* name;
        bool taken;
        std::optional<sim::ScriptedAnswer> answer;
        int sent;
    } cases[] = {
        {"share_bonus", true, std::nullopt, 1},
        {"share_bonus", false, std::nullopt, 1},  // already claimed
        {"refer_bonus", false, std::nullopt, 1},  // no referrer
        {"welcome_bonus", false, sim::ScriptedAnswer::reset(0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.resetControl();
        if (c.answer) script("POST", QStringLiteral("/bonus"), *c.answer);
        const QDateTime expiryBefore = member().expiresAt;
        EXPECT_EQ(run(h.claimBonus(QString::fromLatin1(c.name))), c.taken);
        EXPECT_EQ(hits("POST", "/bonus"), c.sent);
        EXPECT_EQ(hits("GET", "/bonus"), 1);
        EXPECT_EQ(hits("GET", "/member"), 1);
        if (c.taken) {
            EXPECT_GT(member().expiresAt, expiryBefore);
            const auto share = std::find_if(h.bonuses().begin(), h.bonuses().end(),
                                            [](const Json& bonus) { return bonus["name"] == "share_bonus"; });
            ASSERT_NE(share, h.bonuses().end());
            EXPECT_EQ((*share)["claimed"], true);
        }
    }
}
