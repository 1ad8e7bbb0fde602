// The account readings as screens take them, over user maps of every shape the
// service or the storage can leave.
#include "app/account/readings/account_readings.h"
#include "app/account/state/api_provider.h"
#include "app/backend/api/api_service.h"
#include "app/backend/transport/api_client.h"

#include <gtest/gtest.h>

using namespace nimbara;

namespace {

// One row of a user map and the readings expected from it. The optional e-mail keeps "no address"
// apart from an empty one.
struct Reading {
    const char* user;  // JSON of the session's user map; nullptr: none
    bool signedIn;
    bool guest;
    bool usernameAccount;
    std::optional<const char*> email;
    const char* displayName;
    const char* userId;
    bool admin;
    bool member;
};

std::optional<QString> text(std::optional<const char*> value) {
    return value ? std::optional<QString>(QString::fromUtf8(*value)) : std::nullopt;
}

}  // namespace

TEST(AccountReadings, EveryReadingFallsBackAndNeverFails) {
    // The display name takes the first value present of name, username and the part of the e-mail
    // before its first "@", then "User"; an empty name still counts as present. The id prefers
    // "uuid" over "id" and turns a number into text. A filled username makes a username account
    // and hides the e-mail, as the alice2024 row shows. "guest" and "admin" must match in case,
    // and membership needs a real true, not "yes".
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
        // The token is set in every row, so the first row is signed out only because it has no
        // user.
        service.setToken(QStringLiteral("token"));
        if (c.user) service.setUser(Json::parse(c.user));
        // The holder refers to the service and the service to the client, so they are declared in
        // this order and destroyed in reverse.
        ApiProvider holder(service);
        EXPECT_EQ(holder.isSignedIn(), c.signedIn);
        EXPECT_EQ(holder.isGuest(), c.guest);
        EXPECT_EQ(holder.isUsernameAccount(), c.usernameAccount);
        EXPECT_EQ(holder.email(), text(c.email));
        EXPECT_EQ(holder.displayName(), QString::fromUtf8(c.displayName));
        EXPECT_EQ(holder.userId(), QString::fromUtf8(c.userId));
        EXPECT_EQ(AccountReadings::isAdmin(holder), c.admin);
        EXPECT_EQ(holder.isMember(), c.member);
    }
}

TEST(AccountReadings, SessionMarksExpiryTextAndOffline) {
    ApiClient client;
    ApiService service(client);
    // A user without a token is no session.
    service.setUser(Json::parse(R"({"id":1})"));
    {
        // The inner scope ends this holder before the token arrives, so the signed-in checks below
        // use a new one.
        ApiProvider holder(service);
        EXPECT_FALSE(holder.isSignedIn());
        EXPECT_FALSE(holder.isRestoredSession());
        EXPECT_TRUE(AccountReadings::isOffline(holder));  // no endpoint at all
    }
    service.setToken(QStringLiteral("token"));
    service.markUserRestored();
    ApiProvider holder(service);
    EXPECT_TRUE(holder.isRestoredSession());
    // "expired_at" present but empty reads as the empty text, not the held instant.
    service.setUser(Json::parse(R"({"id":1,"expired_at":""})"));
    EXPECT_EQ(holder.membershipExpiryText(), QString());
    // The user map is replaced under a living holder. The new text shows up at once because the
    // holder reads through the service and keeps no copy.
    service.setUser(Json::parse(R"({"id":1,"expired_at":"2027-01-01T00:00:00Z"})"));
    EXPECT_EQ(holder.membershipExpiryText(), QStringLiteral("2027-01-01T00:00:00Z"));
}

TEST(AccountReadings, EmailLookAndEntryIds) {
    // Only an "@" is looked for, so "@" alone passes. This is much looser than the form's e-mail
    // rule.
    for (const char* yes : {"a@b", "@", "name@example.com"}) EXPECT_TRUE(AccountReadings::looksLikeEmail(QString::fromLatin1(yes)));
    for (const char* no : {"", "username", "user.name"}) EXPECT_FALSE(AccountReadings::looksLikeEmail(QString::fromLatin1(no)));

    const Json integerId = Json::parse(R"({"id":5})");
    const Json textId = Json::parse(R"({"id":"5"})");
    // Ids match only when the kind agrees as well as the value: the integer 5 matches neither "5"
    // nor 5.0.
    EXPECT_TRUE(AccountReadings::hasId(integerId, Json(5)));
    EXPECT_FALSE(AccountReadings::hasId(integerId, Json("5")));
    EXPECT_FALSE(AccountReadings::hasId(integerId, Json(5.0)));
    EXPECT_TRUE(AccountReadings::hasId(textId, Json("5")));
    EXPECT_FALSE(AccountReadings::hasId(textId, Json(5)));
    EXPECT_FALSE(AccountReadings::hasId(Json::parse(R"({"order":5})"), Json(5)));
    // A value that is not a map has no id, and the answer is false instead of an exception.
    EXPECT_FALSE(AccountReadings::hasId(Json::array(), Json(5)));
}
