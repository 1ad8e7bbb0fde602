// The session check behind ApiService::refreshSession.
#include "app/backend/startup/session_refresh.h"
#include "app/backend/api/stored_user_record.h"

#include "backend/support/startup_fixture.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

// A plain user map with no session mark. Tests compare it both parsed and as raw text, so its
// spelling matters.
const char* kStoredUser = R"({"id":"7","email":"a@b.test","status":"active"})";

}  // namespace

// check() waits for the refresh to end, so a test that changes the session midway must start
// refreshSession itself. message() yields an empty string when the answer carries none.
class SessionRefreshTest : public StartupFixture {
protected:
    Json check(bool fast = false) { return test::await(service->refreshSession(fast)); }
    static QString message(const Json& answer) { return QString::fromStdString(answer.value("message", "")); }
};

TEST_F(SessionRefreshTest, WithoutATokenTheStoredUserIsShownButNotAuthenticated) {
    prefs->setString(prefkeys::currentUser, QString::fromLatin1(kStoredUser));
    const Json answer = check();
    EXPECT_EQ(answer["code"], 0);
    EXPECT_EQ(message(answer), SessionRefresh::kCachedNotAuthenticated);
    EXPECT_EQ(answer["data"]["authenticated"], false);
    // The answer and the service must both show the stored user, even though authenticated is
    // false.
    EXPECT_EQ(answer["data"]["user"], Json::parse(kStoredUser));
    EXPECT_EQ(service->user(), Json::parse(kStoredUser));

    // An unreadable stored user is removed.
    prefs->setString(prefkeys::currentUser, QStringLiteral("{not json"));
    EXPECT_EQ(message(check()), SessionRefresh::kNotAuthenticated);
    EXPECT_FALSE(prefs->contains(prefkeys::currentUser));
    // The count covers both checks: without a token neither the readable nor the unreadable record
    // leads to a request.
    EXPECT_EQ(sim.totalHits(), 0);
}

TEST_F(SessionRefreshTest, AValidSessionKeepsTheUserAndItsDevice) {
    cacheApi();
    launch(QStringLiteral("session-a"));
    std::vector<std::optional<Json>> published;
    // Subscribed before the check, since the user is published while it runs.
    auto subscription =
        service->userChanges().listen([&published](const std::optional<Json>& user) { published.push_back(user); });

    const Json answer = check(true);
    EXPECT_EQ(answer["code"], 0);
    EXPECT_EQ(message(answer), SessionRefresh::kValid);
    EXPECT_EQ(answer["data"]["authenticated"], true);
    ASSERT_TRUE(service->user());
    EXPECT_EQ(answer["data"]["user"], *service->user());
    // Exactly one publication: a repeated one fails here, and an empty list stops the test before
    // published[0] is read.
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], service->user());
    // Stored as the same map, marked with the session it belongs to.
    const auto record = StoredUserRecord::decode(prefs->getString(prefkeys::currentUser).value_or(QString()));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user, *service->user());
    EXPECT_TRUE(StoredUserRecord::belongsTo(*record, QStringLiteral("session-a")));
    EXPECT_FALSE(StoredUserRecord::belongsTo(*record, QStringLiteral("session-b")));
    EXPECT_EQ(prefs->getString(prefkeys::currentDeviceId), service->deviceId());
    // The fast check still asks the service, and asks once.
    EXPECT_EQ(apiHits("POST", "/user"), 1);
}

TEST_F(SessionRefreshTest, OnlyTheServicesRefusalEndsTheSession) {
    struct Case {
        const char* name;
        QString token;
        bool endpoint;
        // When empty, the simulator answers by itself, which is how the expired token gets its
        // 401.
        std::optional<int> scriptedStatus;
        // The code inside the answer, not the HTTP status: a scripted 503 still yields code 0
        // here.
        int code;
        QString message;
        bool authenticated;
        // Covers the token, the device id and both preferences together: a case keeps all four or
        // loses all four.
        bool kept;
    };
    const Case cases[] = {
        // The service refuses the token: the session ends here too.
        {"refused token", QStringLiteral("expired-token"), true, std::nullopt, 401, SessionRefresh::kExpired, false, false},
        // A server error says nothing about the session: nothing is wiped.
        {"server error", QStringLiteral("session-a"), true, 503, 0, SessionRefresh::kNotAuthenticated, false, true},
        // No endpoint: the client's own failure, answered from the stored user.
        {"no endpoint", QStringLiteral("session-a"), false, std::nullopt, 0, SessionRefresh::kUsingCached, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew each round, because the refused token case wipes both preferences.
        prefs->setString(prefkeys::currentUser, QString::fromLatin1(kStoredUser));
        prefs->setString(prefkeys::currentDeviceId, QStringLiteral("12"));
        if (c.endpoint)
            cacheApi();
        else
            prefs->remove(prefkeys::apiEndpointEncoded);
        if (c.scriptedStatus)
            sim.script(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/user")),
                       sim::ScriptedAnswer::envelope(*c.scriptedStatus, QStringLiteral("Unavailable"), std::nullopt,
                                                     *c.scriptedStatus));
        // Launched only after the preferences and the script are in place, so the service starts
        // from this case's state.
        launch(c.token);
        const Json answer = check();
        EXPECT_EQ(answer["code"], c.code);
        EXPECT_EQ(message(answer), c.message);
        EXPECT_EQ(answer["data"]["authenticated"], c.authenticated);
        if (c.kept) {
            EXPECT_EQ(service->token(), c.token);
            EXPECT_EQ(service->deviceId(), QStringLiteral("12"));
            // Compared as text: a kept record must not even be rewritten with a session mark.
            EXPECT_EQ(prefs->getString(prefkeys::currentUser), QString::fromLatin1(kStoredUser));
            EXPECT_EQ(prefs->getString(prefkeys::currentDeviceId), QStringLiteral("12"));
        } else {
            EXPECT_EQ(service->token(), std::nullopt);
            EXPECT_EQ(service->deviceId(), std::nullopt);
            EXPECT_FALSE(prefs->contains(prefkeys::currentUser));
            EXPECT_FALSE(prefs->contains(prefkeys::currentDeviceId));
        }
        // Keeps one case's scripted answer from reaching the next.
        sim.resetControl();
    }
}

TEST_F(SessionRefreshTest, ASessionChangeDuringTheCheckWins) {
    cacheApi();
    launch(QStringLiteral("session-a"));
    // Started without waiting, so the token changes while the check for session-a is still
    // unfinished; check() would only return after it ended.
    auto running = test::launch(service->refreshSession());
    service->setToken(QStringLiteral("session-b"));  // a sign-in finished meanwhile
    ASSERT_TRUE(spinUntil([&] { return running->done; }));
    EXPECT_EQ(message(*running->result), SessionRefresh::kSessionChanged);
    // The user fetched for session-a must be neither shown nor stored, or session-b would inherit
    // another session's user.
    EXPECT_FALSE(service->user());
    EXPECT_FALSE(prefs->contains(prefkeys::currentUser));

    // While a sign-in runs, the check sends nothing.
    service->beginAuthOperation();
    // Drops the requests of the first half, so the zero below counts this check alone.
    sim.clearRecords();
    EXPECT_EQ(message(check()), SessionRefresh::kAuthInProgress);
    EXPECT_EQ(sim.totalHits(), 0);
    service->endAuthOperation();
}
