// The holder itself, devices, membership and usage, and the engine-configuration
// supply with the zone choice.
#include "account_fixture.h"

#include "app/account/state/device_calls.h"
#include "app/account/state/membership_calls.h"
#include "app/account/state/rating_calls.h"
#include "simulator/rate_limits.h"

#include <limits>

using namespace nimbara;
using namespace nimbara::test;

namespace {

// The simulated service must already know this account: the login depends on it, and member() uses
// the lookup without a check.
const QString kMember = QStringLiteral("member@nimbara.test");
const QString kMemberPassword = QStringLiteral("password123");

// member() is the service's own record, not the holder's copy. A test changes it to alter what the
// service will answer, and the holder notices at its next load or refresh.
class AccountDataTest : public AccountFixture {
protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
    // login the test therefore goes on, signed out.
    ApiProvider& signedIn() {
        auto& h = makeHolders();
        EXPECT_TRUE(run(h.login(kMember, kMemberPassword)));
        return h;
    }
    State::Account& member() { return *serviceState().findByEmail(kMember); }
    // The code goes into the envelope and the status is the one of the HTTP answer; no data is
    // sent along. A scripted answer serves one request, after which the service answers for itself
    // again.
    void script(const char* method, const char* path, int code, const QString& message, int status) {
        sim.script(QString::fromLatin1(method), sim::Simulator::api(QString::fromLatin1(path)),
                   sim::ScriptedAnswer::envelope(code, message, std::nullopt, status));
    }
};

}  // namespace

// A session counts when token and user are both there; with one of them missing the holder starts
// without a user and with an empty wallet. The limit of 10 and the label are the values it has
// before anything is loaded.
TEST_F(AccountDataTest, TheHolderStartsFromTheServicesSession) {
    struct Case {
        const char* name;
        std::optional<QString> token;
        std::optional<Json> user;
        bool hasUser;
    };
    const Json user = Json::parse(R"({"id":"1","status":"active","balance":1250})");
    const Case cases[] = {
        {"token only", QStringLiteral("t"), std::nullopt, false},
        {"user only", std::nullopt, user, false},
        {"both", QStringLiteral("t"), user, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->setToken(c.token);
        // The session is set before the holder exists, so the values checked below come from its
        // construction and not from a change it listened to.
        service->setUserQuietly(c.user);
        ApiProvider h(*service);
        EXPECT_EQ(h.user().has_value(), c.hasUser);
        EXPECT_EQ(h.walletBalance(), c.hasUser ? 1250 : 0);
        EXPECT_EQ(h.deviceLimit(), 10);
        EXPECT_EQ(h.zoneLabel(), QStringLiteral("All"));
    }
    {
        // Starts from the session of the last case above, which is where the 1250 comes from. The
        // block ends this holder's life before the listeners are counted.
        ApiProvider h(*service);
        // The service's user record carries no balance: a record without one
        // keeps the wallet's figure; a null balance is 0.
        service->setUser(Json::parse(R"({"id":"1"})"));
        EXPECT_EQ(h.walletBalance(), 1250);
        service->setUser(Json::parse(R"({"id":"1","balance":null})"));
        EXPECT_EQ(h.walletBalance(), 0);
        // A user taken away must also disappear from the holder, not just be emptied.
        service->setUser(std::nullopt);
        EXPECT_EQ(h.user(), std::nullopt);
    }
    // Gone with the holder: no listener is left on the three streams.
    EXPECT_EQ(service->userChanges().listenerCount(), 0);
    EXPECT_EQ(service->deviceChanges().listenerCount(), 0);
    EXPECT_EQ(service->orderChanges().listenerCount(), 0);
}

TEST_F(AccountDataTest, DevicesComeFromTheServiceOrFromTheLastGoodList) {
    auto& h = signedIn();
    // With the device this test runs as, the list has two entries, so there is one that may be
    // removed and one that may not.
    State::Device* other = serviceState().attachDevice(member(), QStringLiteral("Laptop"), QStringLiteral("OTHER-1"),
                                                       QStringLiteral("linux 6.6"));
    ASSERT_NE(other, nullptr);
    member().deviceLimit = 5;
    run(h.loadDevices());
    ASSERT_EQ(h.devices().size(), 2u);
    EXPECT_EQ(h.deviceLimit(), 5);
    // Adds up the flags, a missing one counting as false. Exactly one entry may be marked as the
    // current device.
    int current = 0;
    for (const Json& d : h.devices()) current += d.value("is_current", false);
    EXPECT_EQ(current, 1);
    EXPECT_TRUE(prefs->contains(prefkeys::userDevices));

    // A rate limit answers the last good list.
    sim.state<sim::RateLimits>().set(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/device")), 0);
    run(h.loadDevices());
    EXPECT_EQ(h.lastError(), QStringLiteral("Rate limit exceeded. Using cached data."));
    EXPECT_EQ(h.devices().size(), 2u);
    // Lifted before the removal below, which needs the service to answer normally.
    sim.state<sim::RateLimits>().clearAll();

    // This device is never removed; another one is.
    sim.clearRecords();
    const QString mine = device->info.serial;
    EXPECT_FALSE(run(h.removeDevice(mine)));
    EXPECT_EQ(h.lastError(), QStringLiteral("The current device cannot be removed"));
    EXPECT_EQ(sim.totalHits(), 0);
    EXPECT_TRUE(run(h.removeDevice(QStringLiteral("OTHER-1"))));
    EXPECT_EQ(h.devices().size(), 1u);
}

// The call still gives an answer of the usual shape, and its limit of 50 is not the 10 a new
// holder starts with. The holder must cope with such an answer and end up with an empty list.
TEST_F(AccountDataTest, SignedOutWithNothingCachedThereAreNoDevices) {
    auto& h = makeHolders();
    const Json answer = run(DeviceCalls::getDevices(*service));
    EXPECT_EQ(answer["message"], "No devices found");
    EXPECT_EQ(answer["data"]["limit"], 50);
    run(h.loadDevices());
    EXPECT_TRUE(h.devices().empty());
}

TEST_F(AccountDataTest, ARefusedDeviceListWithNothingHeldIsAFailureNotAnEmptyList) {
    struct Case {
        int code;
        const char* message;
        int status;
        const char* shown;
    };
    // The service's own message is shown when it has one. The last case sends an empty one, and
    // the holder puts its general text in its place.
    const Case cases[] = {
        {400, "Bad request", 400, "Bad request"},
        {403, "Access denied", 403, "Access denied"},
        {403, "", 403, "Failed to load devices"},
    };
    auto& h = signedIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Signing in may have left a list behind. It is emptied in every round, because a held
        // list could stand in for the refused answer.
        service->setDevicesQuietly({});
        script("POST", "/device", c.code, QString::fromLatin1(c.message), c.status);
        run(h.loadDevices());
        EXPECT_EQ(h.lastError(), QString::fromLatin1(c.shown));
        EXPECT_TRUE(h.devices().empty());
    }
    // The next good answer clears the failure.
    run(h.loadDevices());
    EXPECT_EQ(h.lastError(), std::nullopt);
    EXPECT_EQ(h.devices().size(), 1u);
}

// Goes through both layers: the holder gives a plain number or nothing, while RatingCalls gives
// the whole envelope with code, status and message.
TEST_F(AccountDataTest, TheUsersRatingIsReadAndReplaced) {
    auto& h = makeHolders();
    // Signed out: no request, no rating, nothing sent.
    EXPECT_EQ(run(h.loadMyRating()), std::nullopt);
    EXPECT_FALSE(run(h.submitRating(3)));
    // No request is made here, so this 401 is put together locally in the shape of a service
    // answer.
    const Json signedOut = run(RatingCalls::getMyRating(*service));
    EXPECT_EQ(signedOut["code"], 401);
    EXPECT_EQ(signedOut["status"], "error");
    EXPECT_EQ(signedOut["message"], "Not authenticated");
    EXPECT_EQ(hits("GET", "/review") + hits("POST", "/review"), 0);

    ASSERT_TRUE(run(h.login(kMember, kMemberPassword)));
    EXPECT_EQ(run(h.loadMyRating()), std::nullopt);  // none given yet
    EXPECT_TRUE(run(h.submitRating(4)));
    EXPECT_EQ(member().stars, 4);
    EXPECT_EQ(run(h.loadMyRating()), 4);
    const Json mine = run(RatingCalls::getMyRating(*service));
    EXPECT_EQ(mine["status"], "success");
    EXPECT_EQ(mine["message"], "Rating retrieved successfully");
    EXPECT_EQ(mine["data"]["stars"], 4);
    EXPECT_TRUE(mine["data"].contains("created_at"));

    // A refusal is a failure and keeps the rating; stars come whole, cut toward zero.
    EXPECT_FALSE(run(h.submitRating(9)));
    EXPECT_EQ(member().stars, 4);
    const Json refused = run(RatingCalls::submitRating(*service, 0));
    EXPECT_EQ(refused["code"], 400);
    EXPECT_EQ(refused["status"], "error");
    // 4.9 stars become 4. The next answer, 1e20, is beyond 64 bits and is held at the largest
    // qint64, and the one after it has null for its data, which reads as no rating.
    sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/review")),
               sim::ScriptedAnswer::envelope(0, QString(), Json{{"stars", 4.9}}));
    EXPECT_EQ(run(h.loadMyRating()), 4);
    sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/review")),
               sim::ScriptedAnswer::envelope(0, QString(), Json{{"stars", 1e20}}));
    EXPECT_EQ(run(h.loadMyRating()), std::numeric_limits<qint64>::max());
    sim.script(QStringLiteral("GET"), sim::Simulator::api(QStringLiteral("/review")),
               sim::ScriptedAnswer::envelope(0, QString(), Json()));
    EXPECT_EQ(run(h.loadMyRating()), std::nullopt);
    // The message is empty, so the caller gets the standard failure text together with the
    // service's 404.
    script("GET", "/review", 404, QString(), 404);
    const Json failed = run(RatingCalls::getMyRating(*service));
    EXPECT_EQ(failed["code"], 404);
    EXPECT_EQ(failed["message"], "Failed to get rating");
}

// Follows one membership through the kinds of answer: good, passing failure, definite absence and
// expiry. What matters is which of them may take away what the user already had.
TEST_F(AccountDataTest, MembershipAndUsageFromTheService) {
    auto& h = signedIn();
    ASSERT_TRUE(h.membership());
    EXPECT_EQ((*h.membership())["status"], "active");
    EXPECT_TRUE(h.isMember());
    EXPECT_FALSE(h.isMembershipExpired());
    EXPECT_EQ(h.capGigabytes(), 214);
    EXPECT_EQ(h.allowedCountries(), (QStringList{QStringLiteral("US"), QStringLiteral("DE"), QStringLiteral("GB")}));
    EXPECT_TRUE(settings->cachedMembership());

    // Passing failures keep what the user had.
    for (int status : {503, 429, 408}) {
        SCOPED_TRACE(status);
        script("GET", "/member", status, QStringLiteral("busy"), status);
        run(h.refreshMembership());
        EXPECT_TRUE(h.membership());
        EXPECT_TRUE(h.isMember());
    }
    // A definite "no membership" clears it, and the cache.
    script("GET", "/member", 404, QStringLiteral("Membership not found"), 404);
    run(h.refreshMembership());
    EXPECT_FALSE(h.membership());
    EXPECT_FALSE(h.isMember());
    EXPECT_FALSE(settings->cachedMembership());

    // An expired one keeps the map but no longer counts.
    member().expiresAt = State::now().addDays(-1);
    run(h.refreshMembership());
    ASSERT_TRUE(h.membership());
    EXPECT_EQ((*h.membership())["status"], "expired");
    EXPECT_FALSE(h.isMember());
    EXPECT_TRUE(h.isMembershipExpired());
}

TEST_F(AccountDataTest, TheCachedMembershipStandsInUntilTheServiceAnswers) {
    {
        // The reference is confined to this block because the holders are made anew after
        // startProcess().
        auto& h = signedIn();
        ASSERT_TRUE(h.membership());
    }
    // Stands for a restart: the new holder has not asked the service for anything, so the
    // membership it shows comes from the settings.
    startProcess();
    auto& h = makeHolders();
    ASSERT_TRUE(h.membership());
    EXPECT_TRUE(h.membershipExpiry());
    EXPECT_EQ((*h.membership())["status"], "active");

    // A cached membership whose expiry has passed: held, not counted.
    test::await(settings->saveMembership(Json::parse(R"({"status":"active","expired_at":"2020-01-01T00:00:00"})")));
    // Built without makeHolders(), so the settings have to be attached by hand before the cached
    // membership can be seen.
    ApiProvider late(*service);
    late.attachSettings(settings.get());
    ASSERT_TRUE(late.membership());
    EXPECT_FALSE(late.membershipExpiry());
}

TEST_F(AccountDataTest, AuthenticatedDataIsLoadedOnceAndAnsweredFromWhatIsHeldOnARateLimit) {
    signedIn();
    // Signing in has already loaded this data. Without forgetting that, the first call would be
    // answered from the cache and there would be no load for the second to meet.
    service->forgetAuthDataFetched();
    sim.clearRecords();
    // Both are started before either is finished, so the second finds the first at work and waits
    // for it by polling.
    auto first = launch(MembershipCalls::loadAuthenticatedData(*service, false));
    auto second = launch(MembershipCalls::loadAuthenticatedData(*service, false));
    for (int i = 0; i < 200 && !(first->done && second->done); ++i) {
        spinUntil([&] { return first->done && second->done; }, 15);
        // The clock moves only when the next timer due is exactly the poll interval. Other timers
        // are left alone, so virtual time does not run ahead while an answer is still on its way.
        if (time.clock.nextDueIn() == MembershipCalls::kLoadingPollMs) time.clock.advance(MembershipCalls::kLoadingPollMs);
    }
    ASSERT_TRUE(first->done && second->done);
    EXPECT_EQ((*first->result)["message"], "Authenticated data loaded");
    EXPECT_EQ((*second->result)["message"], "Already loading");
    // Two callers, but one request for each kind of data.
    EXPECT_EQ(hits("GET", "/member"), 1);
    EXPECT_EQ(hits("GET", "/bonus"), 1);
    EXPECT_EQ(run(MembershipCalls::loadAuthenticatedData(*service, false))["message"], "Using cached auth data");

    service->forgetAuthDataFetched();
    script("GET", "/member", 429, QStringLiteral("Too many requests"), 429);
    // The code reports the limit, yet the data carries the held membership, nested in its own
    // envelope, which explains the long path below.
    const Json limited = run(MembershipCalls::loadAuthenticatedData(*service, false));
    EXPECT_EQ(limited["code"], 429);
    EXPECT_EQ(limited["data"]["membership"]["data"]["status"], "active");
}

// What starts a refresh is the change from under to over quota, not the state itself. With the
// tunnel up the change is remembered as pending; with it down the fetch starts at once.
TEST_F(AccountDataTest, TurningOverQuotaRefreshesTheConfigurationOnlyWithTheTunnelDown) {
    auto& h = signedIn();
    member().usage["over_quota"] = true;

    // Tunnel up: deferred.
    tunnel(QStringLiteral("STARTED"));
    sim.clearRecords();
    run(h.refreshMembership());
    EXPECT_TRUE(h.overQuota());
    EXPECT_TRUE(h.configRefreshPending());
    EXPECT_EQ(hits("POST", "/member"), 0);
    EXPECT_TRUE(logText.contains(QStringLiteral("[ApiProvider] over-quota config refresh skipped: tunnel is STARTED")));

    // Still over quota: nothing new starts.
    run(h.refreshMembership());
    EXPECT_EQ(hits("POST", "/member"), 0);

    // Down: the next configuration request fetches and clears the flag.
    test::await(settings->saveEncodedConfig(QStringLiteral("b2xk")));
    tunnel(QStringLiteral("STOPPED"));
    const auto config = run(h.getEngineConfig());
    EXPECT_EQ(hits("POST", "/member"), 1);
    ASSERT_TRUE(config);
    EXPECT_NE(*config, QStringLiteral("b2xk"));
    EXPECT_FALSE(h.configRefreshPending());

    // Back under quota and over again while down: fetched at once.
    member().usage["over_quota"] = false;
    run(h.refreshMembership());
    member().usage["over_quota"] = true;
    // Keeps the configuration fetched above, then a marker is saved over it. Once the second fetch
    // is through, the same configuration must be back in place of the marker.
    const std::optional<QString> before = settings->encodedConfig();
    test::await(settings->saveEncodedConfig(QStringLiteral("b2xk")));
    run(h.refreshMembership());
    // refreshMembership() does not wait for the fetch it starts. The request is counted before its
    // answer is stored, so the test waits for the count first and for the stored text after it.
    ASSERT_TRUE(spinUntil([&] { return hits("POST", "/member") == 2; }));
    ASSERT_TRUE(spinUntil([&] { return settings->encodedConfig() != std::optional<QString>(QStringLiteral("b2xk")); }));
    EXPECT_EQ(settings->encodedConfig(), before);
}

TEST_F(AccountDataTest, TheCachedConfigurationIsUsedFor24Hours) {
    auto& h = signedIn();
    test::await(settings->saveEncodedConfig(QStringLiteral("Y2FjaGVk")));
    sim.clearRecords();
    // The copy's age is measured by the wall clock. After 23 hours it is still used without a
    // request; the 2 hours added below make 25, which is past the limit.
    time.clock.setWallMs(time.clock.wallMs() + 23 * 3'600'000LL);
    EXPECT_EQ(run(h.getEngineConfig()), QStringLiteral("Y2FjaGVk"));
    EXPECT_EQ(hits("POST", "/member"), 0);

    time.clock.setWallMs(time.clock.wallMs() + 2 * 3'600'000LL);
    script("POST", "/member", 500, QStringLiteral("down"), 500);
    EXPECT_EQ(run(h.getEngineConfig()), QStringLiteral("Y2FjaGVk"));  // the old copy when the fetch fails
    EXPECT_EQ(hits("POST", "/member"), 1);
    // The failed attempt did not make the old copy fresh again, so this call asks the service once
    // more. The scripted 500 is used up, and a new configuration arrives.
    const auto fresh = run(h.getEngineConfig());
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, QStringLiteral("Y2FjaGVk"));
    EXPECT_EQ(settings->encodedConfig(), fresh);
    // The new configuration is kept in two places, the settings and the user record, and they have
    // to agree.
    EXPECT_EQ((*h.user())["encoded_config"], fresh->toStdString());

    // Signed out: nothing is asked.
    run(h.logout(true));
    sim.clearRecords();
    EXPECT_EQ(run(h.fetchEngineConfig()), std::nullopt);
    EXPECT_EQ(sim.totalHits(), 0);
}

// Covers the zone's way in both directions: a choice made in the holder is saved to the settings,
// and a change in the settings comes back to the holder.
TEST_F(AccountDataTest, ZoneChoice) {
    auto& h = makeHolders();
    h.selectZone(QStringLiteral("JP"));
    EXPECT_EQ(h.zoneLabel(), QStringLiteral("JP"));
    EXPECT_FALSE(h.autoZone());
    // The save goes on after selectZone() has returned, so it is waited for, while the label and
    // the automatic flag are right at once.
    ASSERT_TRUE(spinUntil([&] { return settings->selectedZone() == std::optional<QString>(QStringLiteral("JP")); }));

    // Over quota, a country outside the allowed ones falls back to the automatic choice.
    h.applyUsage(Json::parse(R"({"over_quota":true,"allowed_countries":["US","DE"]})"));
    EXPECT_TRUE(h.isCountryBlocked(QStringLiteral("JP")));
    EXPECT_FALSE(h.isCountryBlocked(QStringLiteral("US")));
    // JP is not among the allowed countries, so the choice turns into the automatic one and the
    // saved zone is removed. US is allowed: its suffix is dropped and the country stays.
    h.selectZone(QStringLiteral("JP_Auto"));
    EXPECT_TRUE(h.autoZone());
    EXPECT_EQ(h.zoneLabel(), QStringLiteral("Auto"));
    EXPECT_EQ(settings->selectedZone(), std::nullopt);
    h.selectZone(QStringLiteral("US_Auto"));
    EXPECT_EQ(h.zoneLabel(), QStringLiteral("US"));

    // Over quota with no allowed list: nothing is blocked.
    h.applyUsage(Json::parse(R"({"over_quota":true,"allowed_countries":[]})"));
    EXPECT_FALSE(h.isCountryBlocked(QStringLiteral("JP")));

    // The settings' notifications re-apply the saved zone, not a cached membership over a held one.
    test::await(settings->setSelectedZone(std::nullopt));
    EXPECT_TRUE(h.autoZone());
    EXPECT_EQ(h.zoneLabel(), QStringLiteral("Auto"));
}
