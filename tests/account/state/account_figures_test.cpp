// The shop's, wallet's and referral figures belong to one account: the next one
// never sees them, whether the first signed out or not, and an answer for the
// first that arrives late is dropped.
#include "member_fixture.h"

#include "app/account/state/referral_calls.h"
#include "simulator/shop_referral_control.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

class AccountFiguresTest : public MemberFixture {
protected:
    // The member's figures: orders, wallet, referrals and commissions.
    void seedMember() {
        State::Account& a = member();
        sim::seedOrder(serviceState(), a, QStringLiteral("2"), QStringLiteral("completed"));
        sim::seedOrder(serviceState(), a, QStringLiteral("1"), QStringLiteral("pending"));
        sim::seedTransactions(serviceState(), a, 6, now());
        a.balance = 70'000;
        a.held = 5'000;
        sim::seedReferrals(serviceState(), a, {11, 2}, 12, now());
        a.claimedBonuses.insert(QStringLiteral("welcome_bonus"));
        for (const auto& [id, account] : serviceState().accounts)
            if (account.referrerId == a.id) referredCodes << account.referralCode;
    }
    void loadEverything(ApiProvider& h) {
        run(h.loadShopData());
        run(h.loadOrders());
        run(h.loadWallet());
        run(h.loadBonuses());
        run(h.loadAffiliateInfo());
        run(h.loadShortDomains());
        run(h.loadCommissionStats());
        run(h.loadCommissionHistory());
        run(h.loadDownline());
        run(h.loadReferralStats());
        settle();
    }
    QStringList referredCodes;

    // A new process with its holders, the member signed in.
    ApiProvider& memberInANewProcess() {
        startProcess();
        makeHolders();
        return signedIn();
    }

    // Everything of the member the holder, the service's copies or the settings
    // could still hold.
    void expectNothingOfTheMember(ApiProvider& h, const QString& memberCode) {
        EXPECT_TRUE(h.orders().empty());
        EXPECT_EQ(h.walletBalance(), 0);
        EXPECT_EQ(h.clearingBalance(), 0);
        EXPECT_EQ(h.availableBalance(), 0);
        EXPECT_NE(h.walletId(), QStringLiteral("wallet-%1").arg(member().id));
        EXPECT_TRUE(h.transactions().empty());
        EXPECT_NE(h.referralCode(), memberCode);
        EXPECT_EQ(h.affiliateTier(), 1);
        EXPECT_TRUE(h.downlineCountsByLevel().empty() || h.downlineCountsByLevel().at(0) == 0);
        EXPECT_TRUE(h.commissionHistory().empty());
        EXPECT_EQ(h.commissionStats().value("total_count", 0), 0);
        for (const Json& bonus : h.bonuses()) EXPECT_NE(bonus.value("claimed", false), true);
        if (const auto& cached = settings->commissionHistory()) {
            EXPECT_TRUE(cached->empty());
        }
        // None of the member's referrals, wherever the downline is kept.
        std::vector<std::string> places{h.downlineData().dump(), h.referralSummary().dump()};
        for (const auto* cached : {&settings->downlineData(), &settings->referralStats()})
            if (*cached) places.push_back((*cached)->dump());
        for (const QString& referred : referredCodes)
            for (const std::string& place : places)
                EXPECT_EQ(place.find("\"" + referred.toStdString() + "\""), std::string::npos) << place;
        for (const ApiService::CopySlot slot :
             {ApiService::CopySlot::orders, ApiService::CopySlot::affiliate, ApiService::CopySlot::downline,
              ApiService::CopySlot::referralStats, ApiService::CopySlot::commissionStats,
              ApiService::CopySlot::commissionHistory}) {
            const std::optional<Json>& copy = service->lastGood(slot).value();
            if (copy) {
                EXPECT_EQ(copy->dump().find(memberCode.toStdString()), std::string::npos);
            }
        }
    }
};

}  // namespace

TEST_F(AccountFiguresTest, TheNextAccountSeesNoneOfTheFirstOnes) {
    struct Case {
        const char* name;
        std::function<void(ApiProvider&)> between;
    };
    const Case cases[] = {
        {"signed out in between", [this](ApiProvider& h) { EXPECT_EQ(run(h.logout())["code"], 0); }},
        {"the next account signs in over it", [](ApiProvider&) {}},
    };
    seedMember();
    ASSERT_EQ(referredCodes.size(), 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& h = memberInANewProcess();
        loadEverything(h);
        const QString memberCode = h.referralCode();
        ASSERT_EQ(memberCode, member().referralCode);
        ASSERT_EQ(h.orders().size(), 2u);
        ASSERT_EQ(h.walletBalance(), 70'000);
        ASSERT_EQ(h.transactions().size(), 6u);
        ASSERT_EQ(h.affiliateTier(), 2);
        ASSERT_EQ(h.commissionHistory().size(), 12u);
        ASSERT_EQ(h.downlineCountsByLevel().at(0), 11);
        ASSERT_FALSE(h.referralSummary().empty());
        ASSERT_TRUE(settings->commissionHistory());

        c.between(h);
        ASSERT_TRUE(run(h.login(kOperator, kOperatorPassword)));
        settle();
        // Before anything is loaded for it, and after everything is.
        expectNothingOfTheMember(h, memberCode);
        loadEverything(h);
        expectNothingOfTheMember(h, memberCode);
        EXPECT_EQ(h.referralCode(), serviceState().findByUsername(kOperator)->referralCode);
        EXPECT_EQ(h.products().size(), 5u);  // the plans are no account's
        EXPECT_EQ(h.rewardTierCount(), 2);
    }
}

// An answer asked for the first account that arrives after the next one signed in
// is kept nowhere: not in the holder, the service's copies or the settings.
TEST_F(AccountFiguresTest, LateAnswersOfTheFirstAccountAreDropped) {
    struct Case {
        const char* request;  // "METHOD /path"
        std::function<QCoro::Task<bool>(ApiProvider&)> start;
    };
    const Case cases[] = {
        {"GET /order", [](ApiProvider& h) { return asBool(h.loadOrders()); }},
        {"GET /wallet", [](ApiProvider& h) { return asBool(h.loadWallet()); }},
        {"GET /bonus", [](ApiProvider& h) { return asBool(h.loadBonuses()); }},
        {"GET /affiliate", [](ApiProvider& h) { return asBool(h.loadAffiliateInfo()); }},
        {"POST /affiliate", [](ApiProvider& h) { return asBool(h.loadDownline()); }},
        {"POST /commission", [](ApiProvider& h) { return asBool(h.loadCommissionHistory(true)); }},
        {"GET /commission", [](ApiProvider& h) { return asBool(h.loadCommissionStats()); }},
    };
    seedMember();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        auto& h = memberInANewProcess();
        const QString memberCode = member().referralCode;
        const QStringList parts = QString::fromLatin1(c.request).split(u' ');
        sim.hold(parts[0], sim::Simulator::api(parts[1]));
        auto late = launch(c.start(h));
        ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));

        run(h.logout(true));
        ASSERT_TRUE(run(h.login(kOperator, kOperatorPassword)));
        settle();
        sim.release();
        for (int round = 0; round < 500 && !late->done; ++round) {
            spinUntil([&] { return late->done; }, 15);
            const qint64 next = time.clock.nextDueIn();
            if (!late->done && next >= 0 && next <= 1'000) time.clock.advance(next);
        }
        ASSERT_TRUE(late->done);
        settle();
        expectNothingOfTheMember(h, memberCode);
    }
}

// The holders can go while one of these operations waits on the service (the
// window closes): its answer then reaches nothing, and the operation still ends.
TEST_F(AccountFiguresTest, AHolderGoneBeforeItsAnswerArrivesIsLeftAlone) {
    struct Case {
        const char* request;  // "METHOD /path" of the answer held
        std::function<QCoro::Task<bool>(ApiProvider&)> start;
    };
    seedMember();
    const QString pending = QString::number(
        sim::seedOrder(serviceState(), member(), QStringLiteral("1"), QStringLiteral("pending")).id);
    const Case cases[] = {
        {"POST /public/product", [](ApiProvider& h) { return asBool(h.loadShopData()); }},
        {"GET /bonus", [](ApiProvider& h) { return asBool(h.refreshShopData(true)); }},
        {"GET /bonus", [](ApiProvider& h) { return asBool(h.loadBonuses()); }},
        {"POST /bonus", [](ApiProvider& h) { return h.claimBonus(QStringLiteral("share_bonus")); }},
        {"GET /order", [](ApiProvider& h) { return asBool(h.loadOrders()); }},
        {"DELETE /order/", [pending](ApiProvider& h) { return h.cancelOrder(pending); }},
        {"GET /wallet", [](ApiProvider& h) { return asBool(h.loadWallet()); }},
        {"GET /affiliate", [](ApiProvider& h) { return asBool(h.loadAffiliateInfo()); }},
        {"GET /public/rule", [](ApiProvider& h) { return asBool(h.loadShortDomains()); }},
        {"GET /public/rule", [](ApiProvider& h) { return asBool(h.loadCommissionStats()); }},
        {"POST /commission", [](ApiProvider& h) { return asBool(h.loadCommissionHistory(true)); }},
        {"POST /affiliate", [](ApiProvider& h) { return asBool(h.loadDownline()); }},
        {"POST /affiliate", [](ApiProvider& h) { return asBool(h.loadReferralStats()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        auto& h = memberInANewProcess();
        QStringList parts = QString::fromLatin1(c.request).split(u' ');
        if (parts[1].endsWith(u'/')) parts[1] += pending;
        sim.hold(parts[0], sim::Simulator::api(parts[1]));
        auto running = launch(c.start(h));
        waitHeld(1);
        ASSERT_FALSE(running->done);

        holder.reset();
        sim.release();
        driveToEnd(time, running);
        settle();
    }
}
