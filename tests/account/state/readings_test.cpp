// The account holder's readings as screens take them, over user maps of every shape
// the service or the storage can leave.
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"
#include "platform/seams/time_source.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace nimbara;

namespace {

// One row of the table: the user map given to the session and what each reading must then answer.
struct Reading {
    const char* user;  // JSON of the session's user map; nullptr: none
    bool signedIn;
    bool guest;
    bool usernameAccount;
    // No value means email() must answer none, as in the "alice2024" row, where the map does hold
    // an e-mail but the account goes by its username.
    std::optional<const char*> email;
    const char* displayName;
    const char* userId;
    bool admin;
    bool member;
};

// Keeps "no value" apart from an empty text, so a reading that answers "" where none is expected
// fails the comparison.
std::optional<QString> text(std::optional<const char*> value) {
    return value ? std::optional<QString>(QString::fromUtf8(*value)) : std::nullopt;
}

}  // namespace

TEST(HolderReadings, EveryReadingFallsBackAndNeverFails) {
    // "name" comes before "username" even when empty, so the "bob12345" row shows "". An e-mail is
    // cut at its first at sign: "first@second@x" gives "first". A null "uuid" falls through to
    // "id", and a numeric id 4 reads as "4". "Guest" and "Admin" don't match because case counts,
    // and "yes" is no boolean true.
    const Reading cases[] = {
        {nullptr, false, false, false, std::nullopt, "User", "", false, false},
        {R"({})", true, false, false, std::nullopt, "User", "", false, false},
        {R"({"status":"guest","id":4})", true, true, false, std::nullopt, "User", "4", false, false},
        {R"({"status":"Guest"})", true, false, false, std::nullopt, "User", "", false, false},
        // An empty username is there: only a missing value falls through to the e-mail.
        {R"({"username":"","email":"a@b.c"})", true, false, false, "a@b.c", "", "", false, false},
        {R"({"email":"a@b.c"})", true, false, false, "a@b.c", "a", "", false, false},
        {R"({"username":"alice2024","email":"a@b.c"})", true, false, true, std::nullopt, "alice2024", "", false, false},
        {R"({"email":"noatsign"})", true, false, false, "noatsign", "noatsign", "", false, false},
        {R"({"email":"first@second@x"})", true, false, false, "first@second@x", "first", "", false, false},
        {R"({"name":"","username":"bob12345"})", true, false, true, std::nullopt, "", "", false, false},
        {R"({"uuid":null,"id":"77"})", true, false, false, std::nullopt, "User", "77", false, false},
        {R"({"uuid":"u-1","id":"77","role":"admin"})", true, false, false, std::nullopt, "User", "u-1", true, false},
        {R"({"role":"Admin","is_membership":true})", true, false, false, std::nullopt, "User", "", false, true},
        {R"({"is_membership":"yes"})", true, false, false, std::nullopt, "User", "", false, false},
    };
    for (const Reading& c : cases) {
        SCOPED_TRACE(c.user ? c.user : "<no user>");
        ApiClient client;
        ApiService service(client);
        // Every row has a token, so the row without a user is signed out for want of the user
        // alone.
        service.setToken(QStringLiteral("token"));
        if (c.user) service.setUser(Json::parse(c.user));
        // Made after the user is set, so the readings must work from what the session already
        // holds.
        ApiProvider holder(service);
        EXPECT_EQ(holder.isSignedIn(), c.signedIn);
        EXPECT_EQ(holder.isGuest(), c.guest);
        EXPECT_EQ(holder.isUsernameAccount(), c.usernameAccount);
        EXPECT_EQ(holder.email(), text(c.email));
        EXPECT_EQ(holder.displayName(), QString::fromUtf8(c.displayName));
        EXPECT_EQ(holder.userId(), QString::fromUtf8(c.userId));
        EXPECT_EQ(holder.isAdmin(), c.admin);
        EXPECT_EQ(holder.isMember(), c.member);
    }
}

TEST(HolderReadings, SessionMarksExpiryTextAndOffline) {
    ApiClient client;
    ApiService service(client);
    // A user without a token is no session.
    service.setUser(Json::parse(R"({"id":1})"));
    {
        // The block ends this holder before the token arrives; the next one starts on a complete
        // session.
        ApiProvider holder(service);
        EXPECT_FALSE(holder.isSignedIn());
        EXPECT_FALSE(holder.isRestoredSession());
        EXPECT_TRUE(holder.isOffline());  // no endpoint at all
    }
    service.setToken(QStringLiteral("token"));
    service.markUserRestored();
    ApiProvider holder(service);
    EXPECT_TRUE(holder.isRestoredSession());
    // "expired_at" present but empty reads as the empty text, not the held instant.
    service.setUser(Json::parse(R"({"id":1,"expired_at":""})"));
    // An absent value would not equal QString(), so this tells present but empty from missing.
    EXPECT_EQ(holder.membershipExpiryText(), QString());
    service.setUser(Json::parse(R"({"id":1,"expired_at":"2027-01-01T00:00:00Z"})"));
    EXPECT_EQ(holder.membershipExpiryText(), QStringLiteral("2027-01-01T00:00:00Z"));
}

TEST(HolderReadings, AnExpiryWithAnOffsetIsTheInstantItNamesAndANullOneIsNone) {
    // Holds the clock still, so that rows one second either side of now give a fixed result.
    ScopedManualClock time;  // 2027-01-15T08:00:00Z
    ApiClient client;
    ApiService service(client);
    service.setToken(QStringLiteral("token"));
    service.setUser(Json::parse(R"({"id":1})"));
    ApiProvider holder(service);
    struct Case {
        const char* expiredAt;
        bool expired;
    };
    // The offset decides: 03:00:01-05:00 is 08:00:01Z, one second ahead, though its clock digits
    // alone would look long past.
    const Case cases[] = {
        {"2027-01-15T08:00:01+00:00", false},
        {"2027-01-15T16:00:01+08:00", false},
        {"2027-01-15T16:00:00+08:00", false},  // exactly now: not yet after it
        {"2027-01-15T07:59:59+00:00", true},
        {"2027-01-15T03:00:01-05:00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expiredAt);
        // One holder serves all rows; each call replaces the expiry the row before left.
        test::await(holder.applyMembership(Json{{"status", "active"}, {"expired_at", c.expiredAt}}));
        // Without an expiry, "not expired" could pass for the wrong reason, so the test stops
        // here.
        ASSERT_TRUE(holder.membershipExpiry());
        EXPECT_EQ(holder.isMembershipExpired(), c.expired);
        // Holds for the expired row too: passing the expiry does not by itself end the membership
        // reading.
        EXPECT_EQ(holder.isMember(), true);
    }
    // A null "expired_at" in the account map is no expiry text: the held one answers.
    test::await(holder.applyMembership(Json{{"status", "active"}, {"expired_at", "2027-02-01T00:00:00+00:00"}}));
    service.setUser(Json::parse(R"({"id":1,"expired_at":null})"));
    // The held instant is written out in UTC with milliseconds, unlike a text from the account
    // map, which comes back as it was.
    EXPECT_EQ(holder.membershipExpiryText(), QStringLiteral("2027-02-01T00:00:00.000Z"));
    EXPECT_FALSE(holder.isMembershipExpired());
    // The membership was applied to the other holder only, so this one, on the same service, has
    // no instant to fall back on.
    ApiProvider without(service);
    EXPECT_EQ(without.membershipExpiryText(), std::nullopt);
}

TEST(HolderReadings, AnIdentifierWithAnAtSignIsAnEmailAddress) {
    // A lone "@" passes: nothing is required on either side of it.
    for (const char* yes : {"a@b", "@", "name@example.com"}) EXPECT_TRUE(ApiProvider::looksLikeEmail(QString::fromLatin1(yes)));
    for (const char* no : {"", "username", "user.name"}) EXPECT_FALSE(ApiProvider::looksLikeEmail(QString::fromLatin1(no)));
}
