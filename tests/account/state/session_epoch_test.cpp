// The holder after sign-out and deletion, and answers that arrive after the session
// they were asked for has ended: the simulator holds them until the test lets them go.
#include "account_fixture.h"

#include "app/account/state/membership_calls.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

const QString kOperator = QStringLiteral("operator01");
const QString kOperatorPassword = QStringLiteral("operator-pass");

// True once `task` has ended, whatever it answered.
template <typename T>
QCoro::Task<bool> ended(QCoro::Task<T> task) {
    co_await std::move(task);
    co_return true;
}

class SessionEpochTest : public AccountFixture {
protected:
    ApiProvider& signedIn(const QString& who = kMember, const QString& password = kMemberPassword) {
        auto& h = holder ? *holder : makeHolders();
        EXPECT_TRUE(run(h.login(who, password)));
        settleLoads();
        return h;
    }
    // Lets what a sign-in started in the background (the notice load) end.
    void settleLoads() {
        spinUntil([this] { return !holder->noticesLoading() && sharedHttpClient()->inFlight() <= sim.heldRequests(); });
    }
    State::Account& member() { return *serviceState().findByEmail(kMember); }

    // Waits until `count` answers are held by the simulator.
    void waitHeld(int count) { ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == count; })); }

    // Every field that sign-out resets is back at its default.
    void expectReset(const ApiProvider& h) {
        EXPECT_EQ(h.user(), std::nullopt);
        EXPECT_FALSE(h.busy());
        EXPECT_EQ(h.lastError(), std::nullopt);
        EXPECT_TRUE(h.devices().empty());
        EXPECT_TRUE(h.orders().empty());
        EXPECT_EQ(h.orderFilter(), QStringLiteral("all"));
        EXPECT_EQ(h.walletBalance(), 0);
        EXPECT_TRUE(h.walletTransactions().empty());
        EXPECT_TRUE(h.referralCode().isEmpty());
        EXPECT_EQ(h.totalReferrals(), 0);
        EXPECT_EQ(h.activeReferrals(), 0);
        EXPECT_EQ(h.totalEarned(), 0);
        EXPECT_EQ(h.pendingRewards(), 0);
        EXPECT_TRUE(h.currentTier().isEmpty());
        EXPECT_TRUE(h.nextTier().isEmpty());
        EXPECT_EQ(h.referralsToNextTier(), 0);
        EXPECT_EQ(h.conversionRate(), 0.0);
        EXPECT_TRUE(h.referrals().empty());
        EXPECT_TRUE(h.downline().empty());
        EXPECT_TRUE(h.commissionStats().empty());
        EXPECT_TRUE(h.commissionHistory().empty());
        EXPECT_TRUE(h.rewards().empty());
        EXPECT_TRUE(h.firstCommissionRates().empty());
        EXPECT_TRUE(h.referralSummary().empty());
        EXPECT_TRUE(h.payout().empty());
        EXPECT_EQ(h.serverCountOffset(), 50);
        EXPECT_TRUE(h.products().empty());
        EXPECT_EQ(h.membership(), std::nullopt);
        EXPECT_EQ(h.membershipExpiry(), std::nullopt);
        EXPECT_EQ(h.monthBytes(), 0);
        EXPECT_EQ(h.capBytes(), 0);
        EXPECT_FALSE(h.showWarning());
        EXPECT_FALSE(h.overQuota());
        EXPECT_TRUE(h.allowedCountries().isEmpty());
        EXPECT_TRUE(h.resetsAt().isEmpty());
        EXPECT_TRUE(h.bonuses().empty());
        EXPECT_TRUE(h.notices().empty());
        EXPECT_EQ(h.unreadNoticeCount(), 0);
        EXPECT_FALSE(h.noticesLoading());
        EXPECT_TRUE(h.servers().empty());
        // And what the readings make of them.
        EXPECT_FALSE(h.isSignedIn());
        EXPECT_FALSE(h.isMember());
        EXPECT_TRUE(h.isMembershipExpired());
        EXPECT_EQ(h.membershipExpiryText(), std::nullopt);
        EXPECT_EQ(settings->cachedMembership(), std::nullopt);
    }
};

}  // namespace

TEST_F(SessionEpochTest, SignOutAndDeletionResetTheFiguresTheyResetAndKeepTheOthers) {
    struct Case {
        const char* name;
        QString who;
        QString password;
        std::function<void(ApiProvider&)> end;
    };
    const Case cases[] = {
        {"sign-out", kMember, kMemberPassword, [this](ApiProvider& h) { EXPECT_EQ(run(h.logout())["code"], 0); }},
        {"guest-style local sign-out", kMember, kMemberPassword,
         [this](ApiProvider& h) { EXPECT_EQ(run(h.logout(true))["code"], 0); }},
        {"e-mail account deleted", kMember, kMemberPassword,
         [this](ApiProvider& h) {
             ASSERT_EQ(run(h.sendDeleteAccountCode(kMemberPassword))["success"], true);
             EXPECT_TRUE(run(h.deleteEmailAccount(lastCode(kMember), kMemberPassword)));
         }},
        {"username account deleted", kOperator, kOperatorPassword,
         [this](ApiProvider& h) { EXPECT_TRUE(run(h.deleteUsernameAccount(kOperatorPassword))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (State::Account* account = serviceState().findByEmail(kMember)) {
            account->usage["over_quota"] = false;
            account->deviceLimit = 4;
        }
        auto& h = signedIn(c.who, c.password);
        // Fill what the holder can hold.
        run(h.loadDevices());
        run(h.loadServers());
        service->setOrders({Json{{"id", 1}}});
        ASSERT_FALSE(h.servers().empty());
        ASSERT_FALSE(h.devices().empty());
        ASSERT_FALSE(h.orders().empty());
        const qint64 limit = h.deviceLimit();
        h.setLastError(QStringLiteral("an old failure"));
        if (c.who == kMember) {
            ASSERT_TRUE(h.membership());
            ASSERT_FALSE(h.notices().empty());
            ASSERT_GT(h.capBytes(), 0);
            // Over quota with the tunnel up: a configuration refresh waits.
            member().usage["over_quota"] = true;
            tunnel(QStringLiteral("STARTED"));
            run(h.refreshMembership());
            tunnel(QStringLiteral("STOPPED"));
            ASSERT_TRUE(h.configRefreshPending());
        }
        const bool pending = h.configRefreshPending();
        const bool bonusesOnce = h.bonusesLoadedOnce();

        c.end(h);
        // The settings' clear notifies as it goes: nothing of the account comes back.
        settle(50);
        expectReset(h);
        // Not reset: the device limit, the pending configuration refresh. The bonus
        // list was the account's: the next one loads its own.
        EXPECT_EQ(h.deviceLimit(), limit);
        EXPECT_EQ(h.configRefreshPending(), pending);
        EXPECT_TRUE(bonusesOnce);
        EXPECT_FALSE(h.bonusesLoadedOnce());
        // A settings notification while signed out applies no cached membership.
        test::await(settings->saveMembership(Json{{"status", "active"}, {"expired_at", "2099-01-01T00:00:00Z"}}));
        EXPECT_EQ(h.membership(), std::nullopt);
        test::await(settings->clearMembership());
    }
}

TEST_F(SessionEpochTest, AnswersThatArriveAfterSignOutAreKeptNowhere) {
    struct Case {
        const char* name;
        QStringList held;  // "METHOD /path"
        std::function<std::shared_ptr<Running<bool>>(ApiProvider&)> start;
    };
    const Case cases[] = {
        {"membership and usage", {QStringLiteral("GET /member")},
         [](ApiProvider& h) { return launch(asBool(h.refreshMembership())); }},
        {"membership, usage and bonuses of the account data",
         {QStringLiteral("GET /member"), QStringLiteral("GET /bonus")},
         [this](ApiProvider& h) {
             service->forgetAuthDataFetched();
             return launch(asBool(h.refreshUserData()));
         }},
        {"devices", {QStringLiteral("POST /device")}, [](ApiProvider& h) { return launch(asBool(h.loadDevices())); }},
        {"engine configuration", {QStringLiteral("POST /member")},
         [](ApiProvider& h) {
             // True when no configuration came back.
             return launch([](ApiProvider* holder) -> QCoro::Task<bool> {
                 const std::optional<QString> config = co_await holder->refreshEngineConfig();
                 co_return !config.has_value();
             }(&h));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        member().usage["over_quota"] = false;
        member().deviceLimit = 4;
        auto& h = signedIn();
        run(h.loadDevices());
        const qint64 limit = h.deviceLimit();
        // What the held answers would bring.
        member().deviceLimit = 9;
        member().usage["month_bytes"] = 123;
        for (const QString& request : c.held) {
            const QStringList parts = request.split(u' ');
            sim.hold(parts[0], sim::Simulator::api(parts[1]));
        }
        auto running = c.start(h);
        waitHeld(int(c.held.size()));

        run(h.logout(true));
        sim.release();
        driveToEnd(time, running);
        settle(50);

        EXPECT_EQ(running->result, std::optional<bool>(true));
        expectReset(h);
        EXPECT_EQ(h.deviceLimit(), limit);
        EXPECT_EQ(settings->encodedConfig(), std::nullopt);
        // Nor in the service's caches or the stored session.
        EXPECT_TRUE(service->devices().empty());
        EXPECT_EQ(MembershipCalls::lastMemberResult(*service), std::nullopt);
        EXPECT_EQ(service->bonusStatus(), std::nullopt);
        EXPECT_FALSE(service->isAuthDataFresh());
        for (const QLatin1String key : {prefkeys::userDevices, prefkeys::userBonusStatus, prefkeys::encodedConfig,
                                        prefkeys::cachedMembership, prefkeys::currentUser})
            EXPECT_FALSE(prefs->contains(key)) << key.data();
        member().usage.erase("month_bytes");
    }
}

TEST_F(SessionEpochTest, AnAnswerForTheLastAccountNeverReachesTheNextOne) {
    auto& h = signedIn();
    member().usage["month_bytes"] = 777;
    sim.hold(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/member")));
    auto late = launch(asBool(h.refreshMembership()));
    waitHeld(1);

    run(h.logout(true));
    ASSERT_TRUE(run(h.login(kOperator, kOperatorPassword)));
    settleLoads();
    const std::optional<Json> next = h.membership();
    const qint64 nextBytes = h.monthBytes();
    const std::optional<Json> cached = settings->cachedMembership();

    sim.release();
    driveToEnd(time, late);
    settle(50);
    EXPECT_EQ(h.membership(), next);
    EXPECT_EQ(h.monthBytes(), nextBytes);
    EXPECT_NE(h.monthBytes(), 777);
    EXPECT_EQ(settings->cachedMembership(), cached);
    EXPECT_TRUE(h.isSignedIn());
    EXPECT_TRUE(h.isUsernameAccount());
}

TEST_F(SessionEpochTest, TheNoticeLoadStaysOneAcrossASignOut) {
    auto& h = signedIn();
    const auto listHits = [this] { return hits("GET", "/notices"); };
    // The first load waits for its answer while the user signs out and in again;
    // the new session's load waits too.
    sim.hold(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/notices")), 2);
    auto old = launch(h.loadNotices());
    waitHeld(1);
    run(h.logout(true));
    EXPECT_FALSE(h.noticesLoading());
    ASSERT_TRUE(run(h.login(kMember, kMemberPassword)));  // starts the next session's load
    waitHeld(2);
    ASSERT_TRUE(h.noticesLoading());

    // The old answer ends the old load without ending the new one's single flight.
    sim.release(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/notices")), 1);
    driveToEnd(time, old);
    EXPECT_FALSE(*old->result);
    EXPECT_TRUE(h.noticesLoading());
    const int sent = listHits();
    auto third = launch(h.loadNotices());
    ASSERT_TRUE(third->done);
    EXPECT_FALSE(*third->result);
    EXPECT_EQ(listHits(), sent);

    sim.release();
    settleLoads();
    EXPECT_FALSE(h.noticesLoading());
    EXPECT_FALSE(h.notices().empty());

    // A session that ends without a sign-out (the token refused) does not leave the
    // flag up for good.
    sim.hold(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/notices")));
    auto expiring = launch(h.loadNotices());
    waitHeld(1);
    service->setToken(std::nullopt);
    sim.release();
    driveToEnd(time, expiring);
    EXPECT_FALSE(h.noticesLoading());
}

// The service refusing the session (a 401 at its check) ends it as a sign-out does:
// the account's membership, expiry and usage go at once, here, in the service's
// copies and in the settings' cache, so the next account never reads as a member,
// also when its own membership cannot be fetched and the settings notify.
TEST_F(SessionEpochTest, TheServiceRefusingTheSessionTakesItsMembershipLikeASignOut) {
    const auto refuseToken = [this] { serviceState().revokedTokens.insert(*service->token()); };
    struct Case {
        const char* name;
        bool restored;  // the session restored at start, not yet confirmed
    };
    for (const Case c : {Case{"a session of this run", false}, Case{"a session restored at start", true}}) {
        SCOPED_TRACE(c.name);
        ApiProvider* h = &signedIn();
        if (c.restored) {
            startProcess();
            h = &makeHolders();
            ASSERT_TRUE(h->isRestoredSession());
        }
        ASSERT_TRUE(h->membership());
        refuseToken();
        EXPECT_FALSE(run(h->refreshSession()));
        EXPECT_FALSE(h->isSignedIn());

        const auto expectNoMembership = [&] {
            EXPECT_EQ(h->membership(), std::nullopt);
            EXPECT_EQ(h->membershipExpiry(), std::nullopt);
            EXPECT_EQ(h->monthBytes(), 0);
            EXPECT_EQ(h->capBytes(), 0);
            EXPECT_FALSE(h->showWarning());
            EXPECT_FALSE(h->overQuota());
            EXPECT_TRUE(h->allowedCountries().isEmpty());
            EXPECT_TRUE(h->resetsAt().isEmpty());
            EXPECT_FALSE(h->isMember());
            EXPECT_TRUE(h->isMembershipExpired());
            EXPECT_TRUE(h->isCachedMembershipExpired());
            EXPECT_EQ(settings->cachedMembership(), std::nullopt);
            EXPECT_FALSE(prefs->contains(prefkeys::cachedMembership));
            EXPECT_FALSE(prefs->contains(prefkeys::membershipExpiredAt));
        };
        expectNoMembership();
        EXPECT_EQ(MembershipCalls::lastMemberResult(*service), std::nullopt);
        EXPECT_FALSE(service->isAuthDataFresh());

        // The next account, whose membership cannot be fetched.
        for (const char* method : {"GET", "POST"})
            sim.script(QString::fromLatin1(method), sim::Simulator::api(QStringLiteral("/member")),
                       sim::ScriptedAnswer::envelope(502, QStringLiteral("Bad gateway"), std::nullopt, 502).repeat(0));
        EXPECT_TRUE(run(h->login(kOperator, kOperatorPassword)));
        settleLoads();
        settings->notifyListeners();
        settle(50);
        EXPECT_TRUE(h->isSignedIn());
        expectNoMembership();

        sim.resetControl();
        run(h->logout(true));
        startProcess();
    }
}

// The settings' cached membership belongs to the session it was fetched in. When the
// secret store refused the next session's token, a start restores the session before
// it beside the other account's cached membership: that one is not taken for its own.
TEST_F(SessionEpochTest, AMembershipCachedInAnotherSessionIsNotTheRestoredOnes) {
    signedIn(kOperator, kOperatorPassword);
    secrets->failWrites = true;
    EXPECT_TRUE(run(holder->login(kMember, kMemberPassword)));
    settleLoads();
    ASSERT_TRUE(settings->cachedMembership());
    secrets->failWrites = false;

    startProcess();
    // The operator's membership cannot be fetched: only the cache could answer.
    for (const char* method : {"GET", "POST"})
        sim.script(QString::fromLatin1(method), sim::Simulator::api(QStringLiteral("/member")),
                   sim::ScriptedAnswer::envelope(502, QStringLiteral("Bad gateway"), std::nullopt, 502).repeat(0));
    auto& h = makeHolders();
    ASSERT_TRUE(h.isUsernameAccount());
    run(h.refreshMembership());
    settings->notifyListeners();
    settle(50);

    EXPECT_EQ(h.membership(), std::nullopt);
    EXPECT_FALSE(h.isMember());
    EXPECT_EQ(h.monthBytes(), 0);
    EXPECT_EQ(settings->cachedMembership(), std::nullopt);
    EXPECT_FALSE(prefs->contains(prefkeys::cachedMembership));
}

// The root view, and the holders with it, can go while an operation waits on the
// service (the window closes); its answer must then reach nothing, and the
// operation ends.
TEST_F(SessionEpochTest, AHolderGoneBeforeItsAnswerArrivesIsLeftAlone) {
    using Start = std::function<std::shared_ptr<Running<bool>>(ApiProvider&)>;
    struct Case {
        const char* name;
        QString signedInAs;  // empty: signed out
        QString method;      // the request whose answer is held; empty: a pause on the clock
        QString path;
        Start start;
    };
    const auto post = QStringLiteral("POST");
    const auto get = QStringLiteral("GET");
    const auto del = QStringLiteral("DELETE");
    const auto pass = QStringLiteral("secret-pass-1");
    const auto wrongCode = QStringLiteral("000000");
    const Case cases[] = {
        {"sign-in", {}, post, QStringLiteral("/auth/login"),
         [](ApiProvider& h) { return launch(h.login(kMember, kMemberPassword)); }},
        {"sign-in stopping the tunnel first", {}, {}, {},
         [this](ApiProvider& h) {
             tunnel(QStringLiteral("STARTED"));
             auto running = launch(h.login(kMember, kMemberPassword));
             spinUntil([this] { return host.callsOf(QStringLiteral("stopZiz")) > 0; });
             return running;
         }},
        {"registration", {}, post, QStringLiteral("/auth/register"),
         [=](ApiProvider& h) { return launch(h.registerAccount(QStringLiteral("new@nimbara.test"), pass, wrongCode)); }},
        {"registration code", {}, post, QStringLiteral("/auth/register"),
         [=](ApiProvider& h) { return launch(h.sendRegisterCode(QStringLiteral("new@nimbara.test"), pass)); }},
        {"guest account", {}, post, QStringLiteral("/auth/register"),
         [](ApiProvider& h) { return launch(h.createGuestSilently()); }},
        {"password reset code", {}, post, QStringLiteral("/auth/reset"),
         [=](ApiProvider& h) { return launch(ended(h.sendResetCode(kMember, pass))); }},
        {"password reset", {}, post, QStringLiteral("/auth/reset"),
         [=](ApiProvider& h) { return launch(h.resetPassword(kMember, wrongCode, pass)); }},
        {"session refresh", kMember, post, QStringLiteral("/user"),
         [](ApiProvider& h) { return launch(h.refreshSession()); }},
        {"sign-out", kMember, del, QStringLiteral("/device/") + device->info.serial,
         [](ApiProvider& h) { return launch(ended(h.logout())); }},
        {"deletion code", kMember, post, QStringLiteral("/auth/delete"),
         [](ApiProvider& h) { return launch(ended(h.sendDeleteAccountCode(kMemberPassword))); }},
        {"e-mail account deletion", kMember, post, QStringLiteral("/auth/delete"),
         [=](ApiProvider& h) { return launch(h.deleteEmailAccount(wrongCode, kMemberPassword)); }},
        {"username account deletion", kOperator, post, QStringLiteral("/auth/delete"),
         [](ApiProvider& h) { return launch(h.deleteUsernameAccount(QStringLiteral("not-the-password"))); }},
        {"membership", kMember, get, QStringLiteral("/member"),
         [](ApiProvider& h) { return launch(asBool(h.refreshMembership())); }},
        {"account data", kMember, get, QStringLiteral("/member"),
         [this](ApiProvider& h) {
             service->forgetAuthDataFetched();
             return launch(asBool(h.refreshUserData()));
         }},
        {"devices", kMember, post, QStringLiteral("/device"),
         [](ApiProvider& h) { return launch(asBool(h.loadDevices())); }},
        {"current device", kMember, {}, {}, [](ApiProvider& h) { return launch(asBool(h.loadCurrentDevice())); }},
        {"device removal", kMember, del, QStringLiteral("/device/OTHER-1"),
         [](ApiProvider& h) { return launch(h.removeDevice(QStringLiteral("OTHER-1"))); }},
        {"engine configuration", kMember, post, QStringLiteral("/member"),
         [](ApiProvider& h) { return launch(ended(h.refreshEngineConfig())); }},
        {"server list", kMember, get, QStringLiteral("/public/server"),
         [](ApiProvider& h) { return launch(asBool(h.loadServers())); }},
        {"notices", kMember, get, QStringLiteral("/notices"), [](ApiProvider& h) { return launch(h.loadNotices()); }},
        {"unread count", kMember, get, QStringLiteral("/notices/unread-count"),
         [](ApiProvider& h) { return launch(h.refreshUnreadCount()); }},
        {"one notice read", kMember, post, QStringLiteral("/notices/11/read"),
         [](ApiProvider& h) { return launch(h.markNoticeRead(QStringLiteral("11"))); }},
        {"every notice read", kMember, post, QStringLiteral("/notices/read-all"),
         [](ApiProvider& h) { return launch(h.markAllNoticesRead()); }},
        {"notice published", kOperator, post, QStringLiteral("/admin/notices"),
         [this](ApiProvider& h) {
             Json user = *service->user();
             user["role"] = "admin";  // the operator is one at the service
             service->setUser(user);
             return launch(h.publishNotice(QStringLiteral("Maintenance"), QStringLiteral("Servers restart at noon")));
         }},
        {"rating", kMember, get, QStringLiteral("/review"),
         [](ApiProvider& h) { return launch(ended(h.loadMyRating())); }},
        {"rating sent", kMember, post, QStringLiteral("/review"), [](ApiProvider& h) { return launch(h.submitRating(4)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApiProvider& h = c.signedInAs.isEmpty() ? makeHolders()
                         : c.signedInAs == kOperator ? signedIn(kOperator, kOperatorPassword)
                                                     : signedIn();
        if (!c.method.isEmpty()) sim.hold(c.method, sim::Simulator::api(c.path));
        auto running = c.start(h);
        if (!c.method.isEmpty()) waitHeld(1);
        ASSERT_FALSE(running->done);

        holder.reset();
        sim.release();
        driveToEnd(time, running);
        settle(50);
        host.answer(QStringLiteral("getZizStatus"), QStringLiteral("STOPPED"));
        run(StoredSession::logout(*service, true));
        startProcess();
    }
}
