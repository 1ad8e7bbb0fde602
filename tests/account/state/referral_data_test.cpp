// The referral programme's figures: the service's calls with their last good
// answers and freshness, and the holder's loads with the settings' caches.
#include "member_fixture.h"

#include "app/account/state/referral_calls.h"
#include "app/backend/models/display_prices.h"
#include "app/referral/links/referral_links.h"
#include "app/shell/settings/preference_keys.h"
#include "app/shell/settings/settings_provider.h"
#include "simulator/rate_limits.h"
#include "simulator/shop_referral_control.h"

#include <QFile>

using namespace nimbara;
using namespace nimbara::test;

namespace {

constexpr qint64 kMinute = 60'000;

class ReferralDataTest : public MemberFixture {
protected:
    void TearDown() override {
        storeDisplayPrices(nullptr);
        AccountFixture::TearDown();
    }
};

}  // namespace

// Each resource answers from its last good answer for five minutes after it was
// fetched, each its own five minutes; forced or with a depth it always asks.
TEST_F(ReferralDataTest, EachResourceKeepsItsOwnFreshness) {
    makeHolders();
    // Signed out: nothing is sent.
    for (const Json& answer : {run(ReferralCalls::getReferralCode(*service)), run(ReferralCalls::getReferralStats(*service)),
                               run(ReferralCalls::getDownline(*service, 2)), run(ReferralCalls::getCommissionStats(*service)),
                               run(ReferralCalls::getCommissionHistory(*service, true))})
        EXPECT_EQ(answer.dump(), R"({"code":401,"message":"Authentication required","data":null})");
    EXPECT_EQ(sim.totalHits(), 0);

    signedIn();
    sim.resetControl();
    const auto affiliate = [&] { return hits("GET", "/affiliate"); };
    const auto stats = [&] { return hits("GET", "/commission"); };
    EXPECT_EQ(run(ReferralCalls::getReferralCode(*service))["message"], "Referral code retrieved");
    time.clock.advance(4 * kMinute);
    run(ReferralCalls::getCommissionStats(*service));
    run(ReferralCalls::getReferralCode(*service));
    EXPECT_EQ(affiliate(), 1);
    // Six minutes after the affiliate answer, two after the statistics: only the
    // affiliate account is asked again.
    time.clock.advance(2 * kMinute);
    run(ReferralCalls::getReferralCode(*service));
    run(ReferralCalls::getCommissionStats(*service));
    EXPECT_EQ(affiliate(), 2);
    EXPECT_EQ(stats(), 1);
    run(ReferralCalls::getCommissionStats(*service, true));
    EXPECT_EQ(stats(), 2);
    run(ReferralCalls::getCommissionHistory(*service));
    run(ReferralCalls::getCommissionHistory(*service));
    EXPECT_EQ(hits("POST", "/commission"), 1);

    // The downline asked with a depth always asks; the statistics without one have
    // their own answer, which the downline's never stands in for.
    sim::seedReferrals(serviceState(), member(), {2, 1}, 0, now());
    const Json deep = run(ReferralCalls::getDownline(*service, 2));
    EXPECT_EQ(deep["data"]["downline"].size(), 2u);
    run(ReferralCalls::getDownline(*service, 2));
    EXPECT_EQ(hits("POST", "/affiliate"), 2);
    const Json plain = run(ReferralCalls::getReferralStats(*service));
    EXPECT_EQ(hits("POST", "/affiliate"), 3);
    EXPECT_EQ(sim.lastRequest(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/affiliate")))->body, "{}");
    EXPECT_EQ(plain["message"], "Referral stats retrieved");
    EXPECT_EQ(plain["data"]["levels"], 3);  // the service's own depth
    run(ReferralCalls::getReferralStats(*service));
    EXPECT_EQ(hits("POST", "/affiliate"), 3);
}

// A rate limit or failure with a last good answer: the fetch answers its data, the
// holder's members a failure without data.
TEST_F(ReferralDataTest, FailuresAfterAGoodAnswer) {
    signedIn();
    const Json good = run(ReferralCalls::getReferralCode(*service));
    ASSERT_EQ(good["code"], 0);
    time.clock.advance(6 * kMinute);

    script("GET", QStringLiteral("/affiliate"), sim::ScriptedAnswer::envelope(429, QStringLiteral("Too many"), std::nullopt, 429));
    const Json limited = run(ReferralCalls::fetchAffiliateInfo(*service));
    EXPECT_EQ(limited["code"], 429);
    EXPECT_EQ(limited["message"], "Rate limit exceeded. Using cached data.");
    EXPECT_EQ(limited["data"], good["data"]);
    script("GET", QStringLiteral("/affiliate"), sim::ScriptedAnswer::envelope(429, QStringLiteral("Too many"), std::nullopt, 429));
    EXPECT_EQ(run(ReferralCalls::getReferralCode(*service)).dump(),
              R"({"code":429,"message":"Rate limit exceeded. Using cached data.","data":null})");
    script("GET", QStringLiteral("/affiliate"), sim::ScriptedAnswer::envelope(500, QString(), std::nullopt, 500));
    EXPECT_EQ(run(ReferralCalls::getReferralCode(*service)).dump(),
              R"({"code":500,"message":"Failed to get referral code","data":null})");
    // The holder keeps what it has.
    auto& h = *holder;
    run(h.loadAffiliateInfo());
    const QString code = h.referralCode();
    script("GET", QStringLiteral("/affiliate"), sim::ScriptedAnswer::reset(0));
    time.clock.advance(6 * kMinute);
    runThroughRetries(h.loadAffiliateInfo());
    EXPECT_EQ(h.referralCode(), code);
}

// The rule is asked for until its first good answer and then held for the process,
// across sign-out; "display_prices" beside it fills the price table, and one that
// is no map fails the answer as a whole.
TEST_F(ReferralDataTest, TheRuleOncePerProcess) {
    makeHolders();
    storeDisplayPrices(nullptr);
    script("GET", QStringLiteral("/public/rule"), sim::ScriptedAnswer::envelope(503, QString(), std::nullopt, 503));
    EXPECT_EQ(run(ReferralCalls::getRule(*service)).dump(), R"({"code":503,"message":"Failed to get rule","data":null})");
    Json broken = Json::object();
    broken["rule"] = serviceState().rule;
    broken["display_prices"] = "none";
    script("GET", QStringLiteral("/public/rule"), sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), broken));
    EXPECT_EQ(run(ReferralCalls::getRule(*service))["code"], 500);
    EXPECT_TRUE(displayPrices().empty());

    const struct {
        const char* shape;
        sim::ServiceState::RuleShape value;
    } shapes[] = {{"rule", State::RuleShape::nested}, {"rules", State::RuleShape::listed}, {"flat", State::RuleShape::flat}};
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.shape);
        startProcess();  // a new process holds no rule
        auto& h = makeHolders();
        serviceState().ruleShape = c.value;
        sim.resetControl();
        run(h.loadShortDomains());
        run(h.loadCommissionStats());
        EXPECT_EQ(hits("GET", "/public/rule"), 1);
        EXPECT_EQ(h.rewardTierCount(), 2);
        EXPECT_EQ(h.rewardTiers()[1]["threshold"]["member"], 10);
        EXPECT_EQ(h.firstCommissionPercent(), 20);
        EXPECT_EQ(h.payoutSettings()["rate_fee_config"]["HKD"], 0.97);
        EXPECT_EQ(h.serverCountOffset(), 50);
        EXPECT_EQ(displayPrices()["Monthly"]["ios_onetime"], 999);
        EXPECT_EQ(settings->referralRules()->at("rewards"), h.rewardTiers());
        run(h.logout(true));
        run(h.preloadRule());
        EXPECT_EQ(hits("GET", "/public/rule"), 1);
    }
}

// The cached rule shows at once; the rule of this process replaces it, and a rule
// that cannot be had leaves it.
TEST_F(ReferralDataTest, TheCachedRuleAndItsReplacement) {
    const Json cachedRecord = Json::parse(R"({"rewards":[{"name":"Bronze","direct_commission":5,"indirect_commission":[]}],)"
                                          R"("payout":{"min_withdraw_config":1000},"first_commission_rates":[0.5],)"
                                          R"("server_count_offset":7})");
    const struct {
        const char* name;
        std::optional<sim::ScriptedAnswer> rule;
        int tiers;
        qint64 offset;
        bool failure;
    } cases[] = {
        {"rule fetched", std::nullopt, 2, 50, false},
        {"rule unavailable", sim::ScriptedAnswer::envelope(503, QString(), std::nullopt, 503), 1, 7, false},
        {"rule without tiers",
         sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), Json::parse(R"({"rule":{"referral_requirements":[1]}})")), 1,
         7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startProcess();
        auto& h = makeHolders();
        test::await(settings->saveReferralRules(cachedRecord));
        sim.resetControl();
        if (c.rule) script("GET", QStringLiteral("/public/rule"), *c.rule);
        int notified = 0;
        QObject::connect(&h, &ChangeNotifier::changed, [&] {
            if (notified++ == 0) {
                EXPECT_EQ(h.serverCountOffset(), 7);  // the cached record first
            }
        });
        run(h.loadCommissionStats());
        EXPECT_EQ(h.rewardTierCount(), c.tiers);
        EXPECT_EQ(h.serverCountOffset(), c.offset);
        EXPECT_EQ(h.lastError(),
                  c.failure ? std::optional<QString>(QStringLiteral("API missing: default_commission_rates")) : std::nullopt);
        EXPECT_EQ(settings->referralRules()->at("server_count_offset"), c.offset);
    }
}

// The account's figures: cached copies first, then the service's; the affiliate
// account falls back to the user's own code.
TEST_F(ReferralDataTest, TheAccountsFiguresAndTheirCaches) {
    auto& h = signedIn();
    // The code of the user record until the affiliate account is loaded.
    const QString own = QString::fromStdString(h.user()->value("code", ""));
    ASSERT_FALSE(own.isEmpty());
    EXPECT_EQ(h.referralCode(), own);
    sim::seedReferrals(serviceState(), member(), {12, 3}, 25, now());
    run(h.loadAffiliateInfo());
    EXPECT_EQ(h.referralCode(), own);
    EXPECT_EQ(h.affiliateTier(), 2);  // 12 direct referrals pass the second tier's 10

    run(h.loadDownline());
    ASSERT_EQ(h.downlineCountsByLevel(), (std::map<int, qint64>{{0, 12}, {1, 3}}));
    // Joined alternately now and 40 days ago.
    EXPECT_EQ(h.downlineNewThisMonthByLevel(), (std::map<int, qint64>{{0, 6}, {1, 2}}));
    EXPECT_EQ(hits("POST", "/affiliate"), 1);
    EXPECT_EQ(sim.lastRequest(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/affiliate")))->body,
              "{\"depth\":2}");

    run(h.loadCommissionHistory());
    EXPECT_EQ(h.commissionHistory().size(), 25u);
    EXPECT_EQ(h.commissionStats()["total_count"], 25);
    run(h.loadReferralStats());
    EXPECT_EQ(h.referralSummary()["levels"], "3");
    EXPECT_EQ(settings->downlineData(), h.downlineData());
    EXPECT_EQ(settings->commissionHistory(), h.commissionHistory());
    EXPECT_EQ(settings->commissionStats(), h.commissionStats());

    // A new process shows the cached figures before the first answer.
    startProcess();
    auto& next = makeHolders();
    ASSERT_TRUE(run(next.login(kMember, kMemberPassword)));
    spinUntil([&] { return !next.noticesLoading() && sharedHttpClient()->inFlight() == 0; });
    script("POST", QStringLiteral("/affiliate"), sim::ScriptedAnswer::envelope(500, QString(), std::nullopt, 500));
    script("POST", QStringLiteral("/commission"), sim::ScriptedAnswer::envelope(500, QString(), std::nullopt, 500));
    script("GET", QStringLiteral("/commission"), sim::ScriptedAnswer::envelope(500, QString(), std::nullopt, 500));
    run(next.loadDownline());
    run(next.loadCommissionHistory());
    EXPECT_EQ(next.downlineCountsByLevel(), (std::map<int, qint64>{{0, 12}, {1, 3}}));
    EXPECT_EQ(next.commissionHistory().size(), 25u);
    EXPECT_EQ(next.commissionStats()["total_count"], 25);
    EXPECT_EQ(next.lastError(), std::nullopt);

    // Without the affiliate account: the user's code stands in; without that too,
    // the failure is reported.
    script("GET", QStringLiteral("/affiliate"), sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), Json::parse(R"({"id":1,"code":"X"})")));
    run(next.loadAffiliateInfo());
    EXPECT_EQ(next.referralCode(), own);
    EXPECT_EQ(next.lastError(), std::nullopt);
}

// An answer reused within its freshness is the holder's figure as it is: shared
// with the service's last good answer, not copied, applied, announced or saved
// again. The account's cache files go when it signs out.
TEST_F(ReferralDataTest, AReusedAnswerIsSharedAndNotAppliedAgain) {
    auto& h = signedIn();
    sim::seedReferrals(serviceState(), member(), {12, 3}, 25, now());
    run(h.loadCommissionHistory());
    run(h.loadDownline());
    ASSERT_EQ(h.commissionHistory().size(), 25u);
    const std::shared_ptr<const Json> kept = service->lastGood(ApiService::CopySlot::commissionHistory).shared();
    ASSERT_TRUE(kept);
    EXPECT_EQ(&h.commissionHistory(), &kept->at("data").at("commissions"));

    int announced = 0;
    int settingsAnnounced = 0;
    int fileWrites = 0;
    QObject::connect(&h, &ChangeNotifier::changed, [&] { ++announced; });
    QObject::connect(settings.get(), &ChangeNotifier::changed, [&] { ++settingsAnnounced; });
    const int listener = prefs->addSavedListener([&] { ++fileWrites; });
    time.clock.advance(kMinute);
    run(h.loadCommissionHistory());
    settle();
    EXPECT_EQ(hits("POST", "/commission"), 1);
    EXPECT_EQ(&h.commissionHistory(), &kept->at("data").at("commissions"));
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(settingsAnnounced, 0);
    EXPECT_EQ(fileWrites, 0);

    // Past its freshness the next answer is taken, announced and saved.
    time.clock.advance(ReferralCalls::kFreshMs);
    run(h.loadCommissionHistory());
    settle();
    EXPECT_EQ(hits("POST", "/commission"), 2);
    EXPECT_GT(announced, 0);
    EXPECT_GT(settingsAnnounced, 0);
    prefs->removeSavedListener(listener);

    const QStringList files = SettingsProvider::accountCacheFiles();
    for (const QString& file : files) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_FALSE(prefs->contains(prefkeys::cachedCommissionHistory));
    run(h.logout());
    settle();
    for (const QString& file : files) EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
}

// The code the links carry and the short domain they use, from the holder.
TEST_F(ReferralDataTest, ReferralCodeForAndTheLinks) {
    EXPECT_EQ(run(referralCodeFor(nullptr)), QString());
    auto& h = signedIn();
    serviceState().rule["referral_short_domains"] = Json::array({"", {{"domain", " Go.Example "}}});
    const QString code = run(referralCodeFor(&h));
    EXPECT_EQ(code, QStringLiteral("NB%1").arg(member().id));
    const QString site = BuildSettings::current().webSite;
    BuildSettings::current().webSite = QStringLiteral("https://example.com");
    const ReferralLinks links = run(loadReferralLinks(&h, code));
    BuildSettings::current().webSite = site;
    EXPECT_EQ(links.shortLink, QStringLiteral("https://go.example/07150404/") + code);
    EXPECT_EQ(links.preferredLink(), links.shortLink);
    EXPECT_EQ(configuredShortDomain(&h), QStringLiteral("Go.Example"));
    // An unchanged domain list notifies nobody.
    int notified = 0;
    QObject::connect(&h, &ChangeNotifier::changed, [&] { ++notified; });
    run(h.loadShortDomains());
    EXPECT_EQ(notified, 0);
}

// The referral code as the screens read it, before anything is loaded.
TEST_F(ReferralDataTest, TheReferralCodeReading) {
    auto& h = makeHolders();
    const struct {
        const char* user;
        bool busy;
        const char* code;
    } cases[] = {{R"({"id":"1","code":"NB1"})", false, "NB1"},
                 {R"({"id":"1","referral_code":"R1","code":"NB1"})", false, "R1"},
                 {R"({"id":"1","code":"  "})", true, "..."},
                 {R"({"id":"1"})", false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        h.resetState();
        service->setToken(QStringLiteral("t"));
        service->setUser(Json::parse(c.user));
        if (c.busy) {
            hold("GET", "/affiliate");
            auto loading = launch(asBool(h.loadAffiliateInfo()));
            EXPECT_TRUE(h.isLoading());
            EXPECT_EQ(h.referralCode(), QString::fromLatin1(c.code));
            ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
            sim.release();
            ASSERT_TRUE(spinUntil([&] { return loading->done; }));
        } else {
            EXPECT_EQ(h.referralCode(), QString::fromLatin1(c.code));
        }
    }
}
