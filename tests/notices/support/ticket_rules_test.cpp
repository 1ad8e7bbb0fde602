// The readings of ticket maps, the unread rule, the failure texts and the time texts.
#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/notices/support/ticket_failure_texts.h"
#include "app/notices/support/ticket_readings.h"
#include "app/notices/support/ticket_time_texts.h"
#include "platform/seams/time_source.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/test_support.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

Json j(const char* text) { return Json::parse(text); }

std::shared_ptr<const AppLocalizations> texts(const char16_t* tag = u"en") {
    return localizationsForLocale(LocaleId::fromTag(QStringView(tag)));
}

// A ticket answered by the staff: `status`, and the messages as given.
Json ticket(const char* status, Json responses, const char* id = "7") {
    Json t = Json::object();
    t["id"] = Json::parse(id);
    if (status) t["status"] = status;
    t["content"] = "Opening text";
    t["responses"] = std::move(responses);
    return t;
}

Json staff(const char* time, const char* from = "admin") {
    Json m = Json::object();
    if (from) m["from"] = from;
    if (time) m["time"] = time;
    m["txt"] = "reply";
    return m;
}

}  // namespace

TEST(TicketRules, UnreadStaffReplies) {
    const Json one = Json::array({staff("2024-05-01T10:00:00.000Z")});
    struct Case {
        const char* name;
        Json ticket;
        TicketLastSeen seen;
        bool unread;
    };
    const Case cases[] = {
        {"answered, never opened", ticket("admin_responded", one), {}, true},
        {"status in capitals", ticket("ADMIN_RESPONDED", one), {}, true},
        {"seen before the reply", ticket("admin_responded", one), {{"7", "2024-05-01T09:59:59.999Z"}}, true},
        {"seen at the reply", ticket("admin_responded", one), {{"7", "2024-05-01T10:00:00.000Z"}}, false},
        {"seen after the reply", ticket("admin_responded", one), {{"7", "2024-05-01T11:00:00Z"}}, false},
        {"seen time unreadable", ticket("admin_responded", one), {{"7", "yesterday"}}, true},
        {"another ticket seen", ticket("admin_responded", one), {{"8", "2030-01-01T00:00:00Z"}}, true},
        {"the user wrote again", ticket("user_responded", one), {}, false},
        {"open", ticket("open", one), {}, false},
        {"no status", ticket(nullptr, one), {}, false},
        {"no id", [&] { Json t = ticket("admin_responded", one); t.erase("id"); return t; }(), {}, false},
        {"numeric id matches its text", ticket("admin_responded", one, "7"), {{"7", "2024-05-01T11:00:00Z"}}, false},
        {"staff times unreadable, once seen", ticket("admin_responded", Json::array({staff("noon"), staff(nullptr)})),
         {{"7", "1970-01-01T00:00:00.000Z"}}, false},
        // A message without "from" is the user's; "USER" too; "Admin" is the staff's.
        {"only the user's messages", ticket("admin_responded", Json::array({staff("2024-05-02T00:00:00Z", nullptr),
                                                                             staff("2024-05-02T00:00:00Z", "USER")})),
         {{"7", "2024-05-01T00:00:00Z"}}, false},
        {"staff in capitals", ticket("admin_responded", Json::array({staff("2024-05-02T00:00:00Z", "Admin")})),
         {{"7", "2024-05-01T00:00:00Z"}}, true},
        // Nine fractional digits read with their first six (milliseconds kept).
        {"nine digits, seen at it", ticket("admin_responded", Json::array({staff("2024-05-01T10:00:00.123456789")})),
         {{"7", "2024-05-01T10:00:00.123Z"}}, false},
        {"nine digits, seen just before", ticket("admin_responded", Json::array({staff("2024-05-01T10:00:00.123456789")})),
         {{"7", "2024-05-01T10:00:00.122Z"}}, true},
        // No zone is UTC; an offset names its instant: the newest is the real one, not
        // the largest text.
        {"no zone is UTC", ticket("admin_responded", Json::array({staff("2024-05-01T10:00:00")})),
         {{"7", "2024-05-01T09:59:59Z"}}, true},
        {"offset: earlier than its text", ticket("admin_responded", Json::array({staff("2024-05-01T12:00:00+02:00"),
                                                                                staff("2024-05-01T10:15:00Z")})),
         {{"7", "2024-05-01T10:30:00Z"}}, false},
        {"offset: the later instant", ticket("admin_responded", Json::array({staff("2024-05-01T12:45:00+02:00"),
                                                                            staff("2024-05-01T10:15:00Z")})),
         {{"7", "2024-05-01T10:30:00Z"}}, true},
        // The conversation as JSON text reads the same; undecodable text has no messages.
        {"responses as text", ticket("admin_responded", Json(one.dump())), {{"7", "2024-05-01T09:00:00Z"}}, true},
        {"responses undecodable", ticket("admin_responded", Json("[{")), {{"7", "2024-05-01T09:00:00Z"}}, false},
        {"responses not a list", ticket("admin_responded", j(R"({"from":"admin"})")), {{"7", "2000-01-01T00:00:00Z"}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ticketHasUnreadAdminReply(c.ticket, c.seen), c.unread) << c.name;

    EXPECT_FALSE(hasUnreadAdminReply(std::nullopt, {}));
    EXPECT_FALSE(hasUnreadAdminReply(Json::array(), {}));
    EXPECT_FALSE(hasUnreadAdminReply(j(R"({"id":7,"status":"admin_responded"})"), {}));
    EXPECT_TRUE(hasUnreadAdminReply(Json::array({ticket("open", one, "1"), ticket("admin_responded", one, "2")}),
                                    {{"1", "2024-05-02T00:00:00Z"}}));
}

// Opening a ticket records the newest staff reply's time; without one the start of
// the epoch, never the device clock: a clock set ahead would hide the next reply.
TEST(TicketRules, TheSeenTimeComesFromTheServicesTimes) {
    ScopedManualClock clock;  // 2027: far ahead of the service's times below
    const Json two = Json::array({staff("2024-05-01T10:00:00Z"), staff("2024-05-03T08:30:00.5Z"), staff("garbage")});
    EXPECT_EQ(seenTimeForTicket(ticket("admin_responded", two)), QStringLiteral("2024-05-03T08:30:00.500Z"));

    const Json before = ticket("admin_responded", Json::array());
    const QString seen = seenTimeForTicket(before);
    EXPECT_EQ(seen, QStringLiteral("1970-01-01T00:00:00.000Z"));
    const TicketLastSeen map{{"7", seen}};
    EXPECT_FALSE(ticketHasUnreadAdminReply(before, map));
    // The staff reply that comes later (by the service's clock) is new.
    EXPECT_TRUE(ticketHasUnreadAdminReply(ticket("admin_responded", Json::array({staff("2024-06-01T00:00:00Z")})), map));
}

TEST(TicketRules, ResponsesAndTheDeviceFooter) {
    struct Case {
        const char* name;
        Json responses;
        std::size_t count;
    };
    const Case cases[] = {
        {"list, non-objects skipped", j(R"([{"txt":"a"}, 5, "b", {"txt":"c"}])"), 2},
        {"JSON text of a list", Json(R"([{"txt":"a"}])"), 1},
        {"blank text", Json("   "), 0},
        {"undecodable text", Json("not json"), 0},
        {"text of an object", Json(R"({"txt":"a"})"), 0},
        {"number", Json(3), 0},
        {"null", Json(), 0},
    };
    for (const Case& c : cases) {
        Json t = Json::object();
        t["responses"] = c.responses;
        EXPECT_EQ(parseTicketResponses(t).size(), c.count) << c.name;
    }

    struct Footer {
        const char* text;
        const char* shown;
    };
    const Footer footers[] = {
        {"Help me\n\n---\nDevice: Workstation (linux 6.1)", "Help me"},
        {"Help me\n\n---\nDevice: A\n\nmore text", "Help me\n\n---\nDevice: A\n\nmore text"},
        // Only at the very end: a line break after it keeps it.
        {"Help me\n\n---\nDevice: A\n", "Help me\n\n---\nDevice: A\n"},
        {"Help me\n---\nDevice: A", "Help me\n---\nDevice: A"},
        {"One\n\n---\nDevice: A\n\n---\nDevice: B", "One\n\n---\nDevice: A"},
        {"\n\n---\nDevice: ", ""},
    };
    for (const Footer& f : footers)
        EXPECT_EQ(stripDeviceFooter(QString::fromUtf8(f.text)), QString::fromUtf8(f.shown)) << f.text;
}

// The service's own message decides, before anything makes it generic: a long message
// or one that holds "403" or "500" keeps its rate limit or validation words.
TEST(TicketRules, FailureTextsOfANewTicketAndOfAReply) {
    const auto en = texts();
    const QString generic = en->somethingWentWrong();
    const QString longDaily = QStringLiteral("TooManyRequests: this service accepts one ticket per day for each account, "
                                             "so please try again tomorrow when the daily allowance is renewed");
    struct Case {
        const char* message;
        QString shown;
    };
    const Case submissions[] = {
        {"You may open one ticket per day; wait 5 minutes", en->ticketDailyLimit()},
        {"Please wait 3 minutes before sending another", en->ticketWaitMinutes(3)},
        {"TooManyRequests", en->pleaseWait()},
        {"HTTP 500: toomanyrequests, wait 2 minute(s)", en->ticketWaitMinutes(2)},
        {"wait 99999999999 minutes", en->pleaseWait()},
        {"BadRequest: Subject must be at least 5 characters", QStringLiteral("Subject must be at least 5 characters")},
        {"ValidationError: BadRequest: title: must be between 5 and 100", QStringLiteral("title: must be between 5 and 100")},
        {"403 Forbidden: content must be between 10 and 1000 characters",
         QStringLiteral("content must be between 10 and 1000 characters")},
        {"Subject must be at least 5 characters", generic},
        {"Request timed out. Please try again.", generic},
        {"Request timeout", generic},
        {"Network error: Connection refused", generic},
        {"Authentication required", generic},
        {"Failed to submit support ticket: boom", generic},
        {"", generic},
    };
    for (const Case& c : submissions)
        EXPECT_EQ(submissionFailureText(QString::fromUtf8(c.message), *en), c.shown) << c.message;
    EXPECT_EQ(submissionFailureText(longDaily, *en), en->ticketDailyLimit());

    EXPECT_EQ(replyFailureText(std::nullopt, *en), generic);
    EXPECT_EQ(replyFailureText(QStringLiteral("Unknown error"), *en), generic);
    EXPECT_EQ(replyFailureText(QStringLiteral("Ticket is CLOSED"), *en), en->ticketClosedOpenNew());
    EXPECT_EQ(replyFailureText(QStringLiteral("Please wait 4 minutes"), *en), en->ticketWaitMinutes(4));
    EXPECT_EQ(replyFailureText(QStringLiteral("Request timed out. Please try again."), *en), generic);

    EXPECT_EQ(stripErrorPrefixes(QStringLiteral("no label")), std::nullopt);
    EXPECT_EQ(stripErrorPrefixes(QStringLiteral("A: B: C: D")), QStringLiteral("C: D"));
    // The catalogue's words in the user's language.
    const auto zh = texts(u"zh_SG");
    EXPECT_EQ(submissionFailureText(QStringLiteral("wait 6 minutes"), *zh), zh->ticketWaitMinutes(6));
    EXPECT_NE(zh->ticketWaitMinutes(6), en->ticketWaitMinutes(6));
}

class TicketTimeTexts : public ::testing::Test {
protected:
    void SetUp() override {
        // New Zealand: far from UTC, so a date read in the wrong zone shows.
        const char* tz = std::getenv("TZ");
        savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "Pacific/Auckland", 1);
        tzset();
    }
    void TearDown() override {
        if (savedTz)
            setenv("TZ", savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> savedTz;
    ScopedManualClock clock;  // 2027-01-15T08:00:00Z
};

TEST_F(TicketTimeTexts, HowLongAgoAndTheDateFromEightDays) {
    ASSERT_EQ(clock.clock.nowUtc(), QDateTime(QDate(2027, 1, 15), QTime(8, 0), Qt::UTC));
    const auto en = texts();
    struct Case {
        const char* time;
        QString ticket;
        QString message;
    };
    const Case cases[] = {
        {"", QString(), QString()},
        {"2027-01-15T07:59:31Z", en->justNow(), en->justNow()},
        {"2027-01-15T09:00:00Z", en->justNow(), en->justNow()},  // the future
        {"2027-01-15T07:01:00Z", en->minutesAgo(59), en->minutesAgo(59)},
        {"2027-01-15T03:00:00Z", en->hoursAgo(5), en->hoursAgo(5)},
        {"2027-01-15T03:00:00", en->hoursAgo(5), en->hoursAgo(5)},          // no zone: UTC
        {"2027-01-15T05:00:00-02:00", en->hoursAgo(1), en->hoursAgo(1)},    // an offset honoured
        {"2027-01-15T06:59:59.999999999", en->hoursAgo(1), en->hoursAgo(1)},  // nine digits
        {"2027-01-12T08:00:00Z", en->daysAgo(3), en->daysAgo(3)},
        {"2027-01-08T08:00:00Z", en->daysAgo(7), en->daysAgo(7)},
        // Eight days on: the local date (New Zealand is a day ahead of UTC here).
        {"2027-01-06T12:00:00Z", QStringLiteral("7/1/2027"), en->daysAgo(8)},
        {"2027-01-05T20:00:00Z", QStringLiteral("6/1/2027"), en->daysAgo(9)},
        {"2027-01-05T08:00:00Z", QStringLiteral("5/1/2027"), en->daysAgo(10)},
        {"yesterday", QStringLiteral("yesterday"), QStringLiteral("yesterday")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatTicketDate(QString::fromUtf8(c.time), *en), c.ticket) << c.time;
        EXPECT_EQ(formatMessageTime(QString::fromUtf8(c.time), *en), c.message) << c.time;
    }
    // The texts follow the user's language.
    const auto ar = texts(u"ar");
    EXPECT_EQ(formatMessageTime(QStringLiteral("2027-01-15T07:50:00Z"), *ar), ar->minutesAgo(10));
}
