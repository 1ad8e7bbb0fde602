// The shop's, wallet's and referral figures belong to one account: the next one
// never sees them, whether the first signed out or not, and an answer for the
// first that arrives late is dropped.
#include "member_fixture.h"

#include <QFile>

#include "app/account/state/referral_calls.h"
#include "simulator/shop_referral_control.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

class AccountFigures : public MemberFixture {
protected:
    // The member's figures: orders, wallet, referrals and commissions.
    void seedMember() { seedAccount(member()); }
    void seedAccount(State::Account& a) {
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
        expectNothingOf(h, memberCode, member().id);
    }
    void expectNothingOf(ApiProvider& h, const QString& firstCode, qint64 firstId) {
        EXPECT_TRUE(h.orders().empty());
        EXPECT_EQ(h.walletBalance(), 0);
        EXPECT_EQ(h.clearingBalance(), 0);
        EXPECT_EQ(h.availableBalance(), 0);
        EXPECT_NE(h.walletId(), QStringLiteral("wallet-%1").arg(firstId));
        EXPECT_TRUE(h.transactions().empty());
        EXPECT_NE(h.referralCode(), firstCode);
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
        // And on disk, in the account's own cache files.
        for (const QString& file : SettingsProvider::accountCacheFiles()) {
            QFile kept(file);
            if (kept.open(QIODevice::ReadOnly)) places.push_back(kept.readAll().toStdString());
        }
        for (const QString& referred : referredCodes)
            for (const std::string& place : places)
                EXPECT_EQ(place.find("\"" + referred.toStdString() + "\""), std::string::npos) << place;
        for (const ApiService::CopySlot slot :
             {ApiService::CopySlot::orders, ApiService::CopySlot::affiliate, ApiService::CopySlot::downline,
              ApiService::CopySlot::referralStats, ApiService::CopySlot::commissionStats,
              ApiService::CopySlot::commissionHistory}) {
            const std::optional<Json>& copy = service->lastGood(slot).value();
            if (copy) {
                EXPECT_EQ(copy->dump().find(firstCode.toStdString()), std::string::npos);
            }
        }
    }
};

class AccountFiguresLateTest : public AccountFigures {};

// Each way the first account's session ends.
enum class SessionEnd {
    signOut,
    deletion,
    sessionCheckRefused,   // POST /user answers 401
    memberRequestRefused,  // POST /member answers 401; the root's session dialog signs out
    restoredUserDropped,   // the next start's check answers 401 for the restored user
    signInOver,
    signInOverRefusedToken,  // the secret store refuses the next account's token
    guestThenSignIn,
    guestThenRegistration,
    guestThenReset,
};

struct SessionEndCase {
    SessionEnd way;
    const char* name;
};

const SessionEndCase kSessionEnds[] = {
    {SessionEnd::signOut, "SignOut"},
    {SessionEnd::deletion, "Deletion"},
    {SessionEnd::sessionCheckRefused, "SessionCheck401"},
    {SessionEnd::memberRequestRefused, "MemberRequest401"},
    {SessionEnd::restoredUserDropped, "RestoredUserDropped"},
    {SessionEnd::signInOver, "AnotherAccountSignsInOverIt"},
    {SessionEnd::signInOverRefusedToken, "AnotherAccountWhoseTokenTheSecretStoreRefuses"},
    {SessionEnd::guestThenSignIn, "GuestThenSignIn"},
    {SessionEnd::guestThenRegistration, "GuestThenRegistration"},
    {SessionEnd::guestThenReset, "GuestThenPasswordReset"},
};

class AccountFiguresTest : public AccountFigures, public ::testing::WithParamInterface<SessionEndCase> {
protected:
    static constexpr const char* kPhoneSerial = "PHONE-OF-THE-FIRST-ACCOUNT";
    static inline const QString kTicketSubject = QStringLiteral("Slow in the evenings");

    bool guestFirst() const {
        const SessionEnd way = GetParam().way;
        return way == SessionEnd::guestThenSignIn || way == SessionEnd::guestThenRegistration ||
               way == SessionEnd::guestThenReset;
    }
    // What only the first account has beside its shop and referral figures: a
    // membership with usage, a phone, a ticket, and a notice it has not read.
    void seedTheRest(State::Account& a) {
        serviceState().extendMembership(a, 30);
        a.usage = Json::parse(R"({"month_bytes": 7000000000, "cap_bytes": 100000000000, "show_warning": true})");
        ASSERT_TRUE(serviceState().attachDevice(a, QStringLiteral("Phone"), QString::fromLatin1(kPhoneSerial),
                                                QStringLiteral("Android")));
        State::Ticket ticket;
        ticket.id = 9'001;
        ticket.accountId = a.id;
        ticket.subject = kTicketSubject;
        ticket.content = QStringLiteral("The connection drops after dinner.");
        ticket.createdAt = ticket.updatedAt = now();
        serviceState().tickets.push_back(ticket);
        serviceState().notices.push_back({77, QStringLiteral("Maintenance tonight"),
                                          QStringLiteral("The service is down from 2 to 3."), now()});
    }
    void loadTheRest(ApiProvider& h) {
        run(h.loadDevices());
        run(h.refreshMembership());
        run(h.loadNotices());
        // As the profile page does with the list it loads.
        if (const std::optional<Json> tickets = run(h.getSupportTickets())) test::await(settings->saveSupportTickets(*tickets));
        settle();
    }
    // Every load the next account makes fails, so that nothing of the first one can
    // hide behind its answers.
    void failEveryLoad() {
        const std::pair<const char*, const char*> loads[] = {
            {"GET", "/order"},      {"GET", "/wallet"},       {"POST", "/wallet"},     {"GET", "/bonus"},
            {"POST", "/bonus"},     {"GET", "/affiliate"},    {"POST", "/affiliate"},  {"GET", "/commission"},
            {"POST", "/commission"}, {"GET", "/member"},      {"POST", "/device"},     {"GET", "/notices"},
            {"GET", "/notices/unread-count"}, {"GET", "/ticket"},
        };
        for (const auto& [method, path] : loads)
            script(method, QString::fromLatin1(path),
                   sim::ScriptedAnswer::envelope(500, QStringLiteral("Internal error")).repeat(0));
    }
    // Ends the first account's session the way of this case, where it is not the
    // next sign-in that ends it.
    void endSession() {
        ApiProvider& h = *holder;
        switch (GetParam().way) {
        case SessionEnd::signOut: EXPECT_EQ(run(h.logout())["code"], 0); break;
        case SessionEnd::deletion:
            EXPECT_EQ(run(h.sendDeleteAccountCode(kMemberPassword))["success"], true);
            EXPECT_TRUE(run(h.deleteEmailAccount(lastCode(kMember), kMemberPassword)));
            break;
        case SessionEnd::sessionCheckRefused:
        case SessionEnd::restoredUserDropped:
            script("POST", QStringLiteral("/user"), sim::ScriptedAnswer::envelope(401, QStringLiteral("Invalid token")));
            EXPECT_FALSE(run(h.refreshSession()));
            break;
        case SessionEnd::memberRequestRefused: {
            bool asked = false;
            client->setOnAuthRequired([&asked] { asked = true; });
            script("POST", QStringLiteral("/member"), sim::ScriptedAnswer::envelope(401, QStringLiteral("Invalid token")));
            run(h.refreshEngineConfig());
            client->setOnAuthRequired({});
            EXPECT_TRUE(asked);
            // What the root's session dialog does, whichever way out the person takes.
            run(h.logout(true));
            break;
        }
        default: return;  // the next sign-in ends it
        }
        settle();
        EXPECT_FALSE(h.isSignedIn());
    }
    void nextSignsIn() {
        ApiProvider& h = *holder;
        const QString password = QStringLiteral("fresh-pass-9");
        switch (GetParam().way) {
        case SessionEnd::guestThenRegistration: {
            // As a service that makes the registration an account of its own: the demo
            // service would link it to the guest account of this device.
            const qint64 guestId = ApiService::identityOf(*service->user())->toLongLong();
            for (State::Device& device : serviceState().accounts.at(guestId).devices) device.serial += QStringLiteral("-gone");
            EXPECT_TRUE(run(h.registerAccount(std::nullopt, password, std::nullopt, std::nullopt,
                                              QStringLiteral("newuser2024"))));
            break;
        }
        case SessionEnd::guestThenReset:
            EXPECT_EQ(run(h.sendResetCode(kMember, password))["success"], true);
            EXPECT_TRUE(run(h.resetPassword(kMember, lastCode(kMember), password)));
            break;
        default: EXPECT_TRUE(run(h.login(kOperator, kOperatorPassword))); break;
        }
        settle();
        EXPECT_TRUE(h.isSignedIn());
    }
    // Beside the shop and referral figures: the membership, devices, notices and
    // tickets of the first account.
    void expectNoneOfTheRest(ApiProvider& h, const QString& firstDeviceId) {
        EXPECT_EQ(h.membership(), std::nullopt);
        EXPECT_EQ(h.membershipExpiry(), std::nullopt);
        EXPECT_EQ(h.monthBytes(), 0);
        EXPECT_EQ(h.capBytes(), 0);
        EXPECT_FALSE(h.showWarning());
        EXPECT_EQ(settings->cachedMembership(), std::nullopt);
        const std::string phone = kPhoneSerial;
        EXPECT_EQ(h.devices().dump().find(phone), std::string::npos);
        for (const Json& device : service->devices()) EXPECT_EQ(device.dump().find(phone), std::string::npos);
        EXPECT_FALSE(prefs->getString(prefkeys::userDevices).value_or(QString()).contains(QString::fromLatin1(kPhoneSerial)));
        // A token the secret store refused leaves the stored session the first one's,
        // whose device id goes with its record.
        if (GetParam().way != SessionEnd::signInOverRefusedToken) {
            EXPECT_NE(prefs->getString(prefkeys::currentDeviceId), std::optional<QString>(firstDeviceId));
        }
        EXPECT_NE(service->deviceId(), std::optional<QString>(firstDeviceId));
        EXPECT_EQ(h.unreadNoticeCount(), 0);
        EXPECT_TRUE(h.notices().empty());
        if (const auto& tickets = settings->supportTickets()) {
            EXPECT_EQ(tickets->dump().find(kTicketSubject.toStdString()), std::string::npos);
        }
    }
};

std::string sessionEndName(const ::testing::TestParamInfo<SessionEndCase>& info) { return info.param.name; }

}  // namespace

// Whatever ends the first account's session, the next account sees none of its
// figures and caches, in memory or on disk, before anything of its own is loaded
// and after every load of its own failed.
TEST_P(AccountFiguresTest, TheNextAccountSeesNoneOfTheFirstOnes) {
    const SessionEnd way = GetParam().way;
    auto& first = makeHolders();
    if (guestFirst()) {
        ASSERT_TRUE(run(first.createGuestSilently()));
        settle();
        ASSERT_TRUE(first.isGuest());
    } else {
        signedIn();
    }
    const qint64 firstId = ApiService::identityOf(*service->user())->toLongLong();
    State::Account& a = serviceState().accounts.at(firstId);
    seedAccount(a);
    seedTheRest(a);
    ASSERT_EQ(referredCodes.size(), 11);
    loadEverything(first);
    loadTheRest(first);
    const QString firstCode = first.referralCode();
    ASSERT_EQ(firstCode, a.referralCode);
    ASSERT_EQ(first.orders().size(), 2u);
    ASSERT_EQ(first.walletBalance(), 70'000);
    ASSERT_EQ(first.transactions().size(), 6u);
    ASSERT_EQ(first.affiliateTier(), 2);
    ASSERT_EQ(first.commissionHistory().size(), 12u);
    ASSERT_EQ(first.downlineCountsByLevel().at(0), 11);
    ASSERT_FALSE(first.referralSummary().empty());
    ASSERT_FALSE(first.payoutSettings().empty());
    ASSERT_TRUE(settings->commissionHistory());
    ASSERT_TRUE(first.membership());
    ASSERT_GT(first.monthBytes(), 0);
    ASSERT_TRUE(settings->cachedMembership());
    ASSERT_NE(first.devices().dump().find(kPhoneSerial), std::string::npos);
    ASSERT_TRUE(prefs->getString(prefkeys::userDevices).value_or(QString()).contains(QString::fromLatin1(kPhoneSerial)));
    ASSERT_GT(first.unreadNoticeCount(), 0);
    ASSERT_TRUE(settings->supportTickets());
    ASSERT_TRUE(service->deviceId());
    const QString firstDeviceId = *service->deviceId();

    if (way == SessionEnd::restoredUserDropped) {
        // The next start restores the session with what its caches hold.
        startProcess();
        makeHolders();
        ASSERT_TRUE(holder->isRestoredSession());
        ASSERT_NE(Json(service->devices()).dump().find(kPhoneSerial), std::string::npos);
        ASSERT_TRUE(holder->membership());
    }
    ApiProvider& h = *holder;
    endSession();
    if (way == SessionEnd::signInOverRefusedToken) secrets->failWrites = true;
    failEveryLoad();
    const int bonusAsks = hits("GET", "/bonus");
    nextSignsIn();
    secrets->failWrites = false;
    ASSERT_NE(ApiService::identityOf(*service->user()), std::optional<QString>(QString::number(firstId)));
    // The next account's own bonus list is asked for, not taken as loaded.
    EXPECT_GE(hits("GET", "/bonus") - bonusAsks, 2);

    // Before anything is loaded for it, and after everything failed.
    {
        SCOPED_TRACE("signed in");
        EXPECT_TRUE(h.payoutSettings().empty());
        expectNothingOf(h, firstCode, firstId);
        expectNoneOfTheRest(h, firstDeviceId);
    }
    loadEverything(h);
    loadTheRest(h);
    {
        SCOPED_TRACE("loads failed");
        expectNothingOf(h, firstCode, firstId);
        expectNoneOfTheRest(h, firstDeviceId);
    }
    // Without an answer the next account's own code stands in; the plans and the
    // referral rule are no account's.
    const qint64 nextId = ApiService::identityOf(*service->user())->toLongLong();
    EXPECT_EQ(h.referralCode(), serviceState().accounts.at(nextId).referralCode);
    EXPECT_EQ(h.products().size(), 5u);
    EXPECT_EQ(h.rewardTierCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(EveryWayASessionEnds, AccountFiguresTest, ::testing::ValuesIn(kSessionEnds), sessionEndName);

// An answer asked for the first account that arrives after the next one signed in
// is kept nowhere: not in the holder, the service's copies or the settings.
TEST_F(AccountFiguresLateTest, LateAnswersOfTheFirstAccountAreDropped) {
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
TEST_F(AccountFiguresLateTest, AHolderGoneBeforeItsAnswerArrivesIsLeftAlone) {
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
