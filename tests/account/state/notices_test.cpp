// The notice list and its unread count in the account holder, against the
// simulator's notice routes.
#include "account_fixture.h"

#include "simulator/scripted_answer.h"

#include <nlohmann/json.hpp>

#include <limits>

using namespace nimbara;
using namespace nimbara::test;

namespace {

// Exercises loading, counting, marking and publishing notices through the account holder, with
// answers scripted, held back or left to the simulator's own state. The holder keeps a list and a
// separate unread number; loads replace both, while a mark changes one notice and lowers the
// number. Many tests therefore check the two together with the count of requests sent, because a
// right result can still hide a needless request. A scripted answer serves one request, after
// which the simulator's own route answers again, so the order of scripting and calling matters.
const QString kAdmin = QStringLiteral("operator01");
const QString kAdminPassword = QStringLiteral("operator-pass");

class NoticesTest : public AccountFixture {
protected:
    // Signed in, with the load that sign-in starts already over.
    ApiProvider& signedIn(const QString& who = kMember, const QString& password = kMemberPassword) {
        // Makes new holders on every call, so a reference from an earlier call must not be used
        // after a second one.
        auto& h = makeHolders();
        EXPECT_TRUE(run(h.login(who, password)));
        // Sign-in starts a load of its own. Left running, it would add to the request counts and
        // make a test's own load return false as a second one.
        quiet();
        return h;
    }
    // Needs a holder. It waits for the loading flag and for the shared client to have no request
    // open, so requests other than the list load are over too.
    void quiet() {
        spinUntil([this] { return !holder->noticesLoading() && sharedHttpClient()->inFlight() == 0; });
    }
    int listHits() const { return hits("GET", "/notices"); }
    int countHits() const { return hits("GET", "/notices/unread-count"); }
    int postHits(const char* path) const { return hits("POST", path); }
    // The envelope's code and the HTTP status are set apart, so a case can send a successful
    // answer, code 0 with status 200, whose data has the wrong shape.
    void answer(const char* method, const char* path, int code, const std::optional<Json>& data, int status = 200) {
        sim.script(QString::fromLatin1(method), sim::Simulator::api(QString::fromLatin1(path)),
                   sim::ScriptedAnswer::envelope(code, code == 0 ? QStringLiteral("ok") : QStringLiteral("failed"),
                                                 data, status));
    }
    // Keeps the holder's order, so comparing the result checks the order of the notices as well as
    // which ones were kept.
    static QStringList ids(const ApiProvider& h) {
        QStringList list;
        for (const Notice& n : h.notices()) list << n.id;
        return list;
    }
};

}  // namespace

TEST_F(NoticesTest, ALoadKeepsTheValidNoticesInOrderAndTakesOrCountsTheUnreadNumber) {
    auto& h = signedIn();
    // The service's list: newest first, both unread for this member.
    EXPECT_EQ(ids(h), (QStringList{QStringLiteral("12"), QStringLiteral("11")}));
    EXPECT_EQ(h.unreadNoticeCount(), 2);

    // Two of the four entries are dropped: the one with an empty title and the bare number. The
    // numeric id 42 is kept as the text "42", and the notice with id "7" follows it.
    const Json mixed = Json::parse(R"([
        {"id": "1", "title": "", "content": "no title"},
        5,
        {"id": 42, "title": "Kept", "content": "a number id", "is_read": "true"},
        {"id": "7", "title": "Read", "content": "already read", "is_read": true, "created_at": "2024-05-01T10:00:00"}
    ])");
    struct Case {
        const char* name;
        Json count;  // null: no "unread_count"
        qint64 expected;
    };
    // A number from the service wins over the list: 3.7 gives 3, and 0 stays 0 although 42 is
    // unread. Only when it is missing is the list counted, which gives 1 because "7" is read. 1e20
    // is above the signed 64-bit limit of about 9.22e18, so it ends at that limit.
    const Case cases[] = {{"fraction", 3.7, 3},
                          {"missing: counted from the list", nullptr, 1},
                          {"zero", 0, 0},
                          // Beyond 64 bits: held at the limit, not turned negative (the badge would hide).
                          {"fraction beyond 64 bits", 1e20, std::numeric_limits<qint64>::max()},
                          {"unsigned beyond 63 bits", std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<qint64>::max()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json data = Json::object();
        data["notices"] = mixed;
        // A null count leaves the key out of the answer instead of sending a JSON null.
        if (!c.count.is_null()) data["unread_count"] = c.count;
        answer("GET", "/notices", 0, data);
        EXPECT_TRUE(run(h.loadNotices()));
        EXPECT_EQ(ids(h), (QStringList{QStringLiteral("42"), QStringLiteral("7")}));
        EXPECT_EQ(h.unreadNoticeCount(), c.expected);
    }
    const std::vector<Notice> kept = h.notices();
    EXPECT_FALSE(kept[0].isRead);  // the text "true" is no boolean
    EXPECT_TRUE(kept[1].isRead);
    // The service's time carries no zone and is taken as UTC, so 10:00 stays 10:00 wherever the
    // test runs.
    EXPECT_EQ(kept[1].createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    EXPECT_FALSE(h.noticesLoading());
}

TEST_F(NoticesTest, AFailedLoadOrCountRefreshLeavesWhatWasHeld) {
    auto& h = signedIn();
    const QStringList before = ids(h);
    struct Case {
        const char* name;
        int code;
        std::optional<Json> data;
        int status;
    };
    // The first three cases fail by code and status. The last three arrive as successes, so only
    // the check of the data's shape can refuse them.
    const Case cases[] = {
        {"server error", 500, std::nullopt, 500},
        {"rate limited", 429, std::nullopt, 429},
        {"session refused", 401, std::nullopt, 401},
        {"data not an object", 0, Json::array(), 200},
        {"notices not a list", 0, Json::parse(R"({"notices": {"id": "1"}})"), 200},
        {"count not a number", 0, Json::parse(R"({"unread_count": "9"})"), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer("GET", "/notices", c.code, c.data, c.status);
        EXPECT_FALSE(run(h.loadNotices()));
        // The same data goes to the count route. An object that holds only "notices" has no number
        // to take there, so it is refused as well.
        answer("GET", "/notices/unread-count", c.code, c.data, c.status);
        EXPECT_FALSE(run(h.refreshUnreadCount()));
        EXPECT_EQ(ids(h), before);
        // Still the 2 from sign-in: a failure neither clears the number nor sets it to zero, so a
        // passing outage does not hide the badge.
        EXPECT_EQ(h.unreadNoticeCount(), 2);
        EXPECT_FALSE(h.noticesLoading());
    }
    // A good count is taken, a fraction cut toward zero.
    answer("GET", "/notices/unread-count", 0, Json::parse(R"({"unread_count": 5.9})"));
    EXPECT_TRUE(run(h.refreshUnreadCount()));
    // 5.9 becomes 5. This also shows that the failures before it, the refused session among them,
    // did not stop later refreshes.
    EXPECT_EQ(h.unreadNoticeCount(), 5);
}

TEST_F(NoticesTest, ASecondLoadWhileOneRunsSendsNothing) {
    auto& h = signedIn();
    const int before = listHits();
    auto first = launch(h.loadNotices());
    auto second = launch(h.loadNotices());
    // Checked without waiting: the second call must end at once with false, not queue behind the
    // first or share its result.
    ASSERT_TRUE(second->done);
    EXPECT_FALSE(*second->result);
    spinUntil([&] { return first->done; });
    ASSERT_TRUE(first->done);
    EXPECT_TRUE(*first->result);
    EXPECT_EQ(listHits(), before + 1);
}

TEST_F(NoticesTest, SignedOutNothingIsSentAndTheStateEmpties) {
    auto& h = signedIn();
    ASSERT_EQ(h.notices().size(), 2u);
    // The user and token are removed at the service object, without the holder's logout. The old
    // list is therefore still there, and each call has to notice the missing session itself.
    service->setUser(std::nullopt);
    service->setToken(std::nullopt);
    const int sent = sim.totalHits();
    EXPECT_FALSE(run(h.refreshUnreadCount()));
    // The refresh returns false, but unlike a failed request it also empties the count.
    EXPECT_EQ(h.unreadNoticeCount(), 0);
    EXPECT_FALSE(run(h.loadNotices()));
    EXPECT_TRUE(h.notices().empty());
    EXPECT_FALSE(run(h.markNoticeRead(QStringLiteral("11"))));
    // With nothing unread left there is nothing to mark, so this counts as done, while marking one
    // notice just above returns false.
    EXPECT_TRUE(run(h.markAllNoticesRead()));
    EXPECT_EQ(sim.totalHits(), sent);
}

TEST_F(NoticesTest, AListThatArrivesAfterSignOutIsNotKept) {
    auto& h = signedIn();
    auto load = launch(h.loadNotices());
    // The load must still be waiting for its answer when the logout runs, or the test would prove
    // nothing about a late list.
    ASSERT_FALSE(load->done);
    run(h.logout(true));
    spinUntil([&] { return load->done; });
    ASSERT_TRUE(load->done);
    // The late answer is a valid list, yet the load reports false because the session that asked
    // for it has ended.
    EXPECT_FALSE(*load->result);
    EXPECT_TRUE(h.notices().empty());
    EXPECT_EQ(h.unreadNoticeCount(), 0);
}

TEST_F(NoticesTest, MarkingOneOrAllReadFollowsTheListAndTheCount) {
    auto& h = signedIn();
    int reads = postHits("/notices/11/read");
    EXPECT_FALSE(run(h.markNoticeRead(QStringLiteral("nope"))));
    // An id that is not in the held list is refused before a request is made.
    EXPECT_EQ(sim.hits(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/notices/nope/read"))), 0);

    EXPECT_TRUE(run(h.markNoticeRead(QStringLiteral("11"))));
    EXPECT_EQ(postHits("/notices/11/read"), ++reads);
    EXPECT_EQ(h.unreadNoticeCount(), 1);
    // The list is 12, then 11, so index 1 is the notice just marked and index 0 must stay unread.
    EXPECT_TRUE(h.notices()[1].isRead);
    EXPECT_FALSE(h.notices()[0].isRead);
    // Already read: true, nothing sent.
    EXPECT_TRUE(run(h.markNoticeRead(QStringLiteral("11"))));
    EXPECT_EQ(postHits("/notices/11/read"), reads);

    // Refused by the service: nothing changes.
    answer("POST", "/notices/12/read", 500, std::nullopt, 500);
    EXPECT_FALSE(run(h.markNoticeRead(QStringLiteral("12"))));
    EXPECT_FALSE(h.notices()[0].isRead);
    EXPECT_EQ(h.unreadNoticeCount(), 1);

    answer("POST", "/notices/read-all", 500, std::nullopt, 500);
    EXPECT_FALSE(run(h.markAllNoticesRead()));
    EXPECT_EQ(h.unreadNoticeCount(), 1);
    // The scripted failure was used up by the call above, so this one reaches the simulator's own
    // route and succeeds.
    EXPECT_TRUE(run(h.markAllNoticesRead()));
    EXPECT_EQ(h.unreadNoticeCount(), 0);
    for (const Notice& n : h.notices()) EXPECT_TRUE(n.isRead) << n.id.toStdString();

    // Nothing unread: true without a request.
    const int all = postHits("/notices/read-all");
    EXPECT_TRUE(run(h.markAllNoticesRead()));
    EXPECT_EQ(postHits("/notices/read-all"), all);

    // A count that was 0 while the service says 1: marking one read never goes below 0.
    answer("GET", "/notices", 0, Json::parse(R"({"notices": [{"id": "3", "title": "T", "content": "C"}],
                                                "unread_count": 0})"));
    // Leaves notice 3 unread in the list while the count is 0, a state in which a plain
    // subtraction would give -1.
    ASSERT_TRUE(run(h.loadNotices()));
    answer("POST", "/notices/3/read", 0, Json::object());
    EXPECT_TRUE(run(h.markNoticeRead(QStringLiteral("3"))));
    EXPECT_EQ(h.unreadNoticeCount(), 0);
}

// Two taps on one card send one mark and lower the count once; a load that comes back
// while a mark is out, with the notice already read, has counted without it.
TEST_F(NoticesTest, OneMarkPerNoticeAndTheCountDropsOnce) {
    auto& h = signedIn();
    ASSERT_EQ(h.unreadNoticeCount(), 2);
    auto first = launch(h.markNoticeRead(QStringLiteral("11")));
    // Started while the first mark is still out. The second caller gets true as well, but adds no
    // request and does not lower the count again: 2 goes to 1, not to 0.
    auto second = launch(h.markNoticeRead(QStringLiteral("11")));
    spinUntil([&] { return first->done && second->done; });
    ASSERT_TRUE(first->done && second->done);
    EXPECT_TRUE(*first->result);
    EXPECT_TRUE(*second->result);
    EXPECT_EQ(postHits("/notices/11/read"), 1);
    EXPECT_EQ(h.unreadNoticeCount(), 1);
    EXPECT_TRUE(h.notices()[1].isRead);

    // The mark reaches the service; its answer waits while a load brings 12 as read
    // and a new notice unread.
    sim.hold(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/notices/12/read")));
    auto out = launch(h.markNoticeRead(QStringLiteral("12")));
    // The mark must be out before the load below starts, so that the new list replaces the old one
    // while the mark's answer is pending.
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    answer("GET", "/notices", 0, Json::parse(R"({"notices": [{"id": "13", "title": "T", "content": "C"},
                                                             {"id": "12", "title": "T", "content": "C", "is_read": true},
                                                             {"id": "11", "title": "T", "content": "C", "is_read": true}],
                                                "unread_count": 1})"));
    ASSERT_TRUE(run(h.loadNotices()));
    EXPECT_EQ(h.unreadNoticeCount(), 1);
    EXPECT_EQ(sim.release(), 1);
    spinUntil([&] { return out->done; });
    ASSERT_TRUE(out->done);
    EXPECT_TRUE(*out->result);
    EXPECT_EQ(postHits("/notices/12/read"), 1);
    // The load already counted 12 as read and left 1 for the new notice 13. Taking one off again
    // for the mark would give 0 and hide 13, so the answer lowers the count only if the notice is
    // still unread in the current list.
    EXPECT_EQ(h.unreadNoticeCount(), 1);
    EXPECT_FALSE(h.notices()[0].isRead);

    // A load that still lists it unread: the mark's answer counts it down.
    answer("GET", "/notices", 0, Json::parse(R"({"notices": [{"id": "3", "title": "T", "content": "C"},
                                                             {"id": "4", "title": "T", "content": "C"}],
                                                "unread_count": 2})"));
    // The simulator's own list has only 12 and 11. Notice 3 comes from a scripted list, so the
    // answer to its mark is scripted too, and then held.
    answer("POST", "/notices/3/read", 0, Json::object());
    ASSERT_TRUE(run(h.loadNotices()));
    sim.hold(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/notices/3/read")));
    auto third = launch(h.markNoticeRead(QStringLiteral("3")));
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    answer("GET", "/notices", 0, Json::parse(R"({"notices": [{"id": "3", "title": "T", "content": "C"},
                                                             {"id": "4", "title": "T", "content": "C"}],
                                                "unread_count": 2})"));
    // This list was made without the mark: 3 is still unread and the count is 2.
    ASSERT_TRUE(run(h.loadNotices()));
    sim.release();
    spinUntil([&] { return third->done; });
    ASSERT_TRUE(third->done);
    EXPECT_TRUE(*third->result);
    // The held answer finds 3 unread in the replaced list, so it marks it there and takes the 2
    // down to 1. The mark is matched to the new list's entry, not to the one present when it was
    // sent.
    EXPECT_EQ(h.unreadNoticeCount(), 1);
    EXPECT_TRUE(h.notices()[0].isRead);
    EXPECT_FALSE(h.notices()[1].isRead);
}

TEST_F(NoticesTest, PublishingIsForAdministratorsWithinTheLimitsAndReloadsTheList) {
    {
        auto& member = signedIn();
        // Title and content are both within the limits, so the role alone stops this, and it does
        // so before a request is sent.
        EXPECT_FALSE(run(member.publishNotice(QStringLiteral("Hello there"), QStringLiteral("Some words for all"))));
        EXPECT_EQ(postHits("/admin/notices"), 0);
        run(member.logout(true));
    }
    auto& h = signedIn(kAdmin, kAdminPassword);
    // The role comes with the user record the sign-in fetches.
    ASSERT_TRUE(h.isAdmin());
    EXPECT_EQ((*service->user())["role"], "admin");
    struct Case {
        const char* name;
        QString title;
        QString content;
        bool sent;
    };
    // Lengths are taken after trimming. Contents of 10 and 5000 pass while 9 and 5001 do not; a
    // title of 100 passes and 101 does not. At the short end a title of 5 passes and "  Hi  ",
    // which trims to 2, does not.
    const Case cases[] = {
        {"title of 2 after trimming", QStringLiteral("  Hi  "), QStringLiteral("Long enough content"), false},
        {"content of 9", QStringLiteral("Title"), QString(9, u'c'), false},
        {"title of 101", QString(101, u't'), QStringLiteral("Long enough content"), false},
        {"content of 5001", QStringLiteral("Title"), QString(5001, u'c'), false},
        {"title of 100 and content of 5000", QString(100, u't'), QString(5000, u'c'), true},
        {"title of 5 and content of 10 inside blanks", QStringLiteral("  Hello  "), QStringLiteral(" 0123456789 "),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int sent = postHits("/admin/notices");
        const auto before = h.notices().size();
        EXPECT_EQ(run(h.publishNotice(c.title, c.content)), c.sent);
        // A refused text must not reach the service, so the count of requests stays where it was.
        EXPECT_EQ(postHits("/admin/notices"), sent + (c.sent ? 1 : 0));
        // A published notice is in the list when the call returns.
        EXPECT_EQ(h.notices().size(), before + (c.sent ? 1 : 0));
    }
    const auto bodies = sim.requests(QStringLiteral("POST"), sim::Simulator::api(QStringLiteral("/admin/notices")));
    ASSERT_FALSE(bodies.isEmpty());
    // The last request is that of the last case, whose texts were padded with blanks: the trimmed
    // texts are what is sent, not only what is measured.
    const Json last = Json::parse(bodies.back().body.toStdString());
    EXPECT_EQ(last["title"], "Hello");
    EXPECT_EQ(last["content"], "0123456789");
    // Newest first, so the notice just published leads the reloaded list.
    EXPECT_EQ(h.notices().front().title, QStringLiteral("Hello"));

    answer("POST", "/admin/notices", 403, std::nullopt, 403);
    const int loads = listHits();
    EXPECT_FALSE(run(h.publishNotice(QStringLiteral("Title"), QStringLiteral("Long enough content"))));
    // The texts pass the holder's checks and the service refuses them. Nothing was published, so
    // the list is not fetched again.
    EXPECT_EQ(listHits(), loads);
}

// The role is the service's: it comes with every sign-in and session check, is kept
// with the stored user record, and a change at the service reaches the holder.
TEST_F(NoticesTest, TheRoleComesFromTheUserRecordAndItsStoredCopy) {
    auto& h = signedIn(kAdmin, kAdminPassword);
    ASSERT_TRUE(h.isAdmin());
    // A new process: the stored copy says administrator before the service is asked.
    startProcess();
    auto& restarted = makeHolders();
    // No session check has been run by the test yet, so both the session and the role must come
    // from what was stored.
    ASSERT_TRUE(restarted.isSignedIn());
    EXPECT_TRUE(restarted.isAdmin());
    // The service takes the role away: the next session check follows.
    serviceState().findByUsername(kAdmin)->role = QStringLiteral("user");
    EXPECT_TRUE(run(restarted.refreshSession()));
    EXPECT_FALSE(restarted.isAdmin());
    // The holder follows the new role at once: valid texts are now refused without a request,
    // although the same account was an administrator before.
    EXPECT_FALSE(run(restarted.publishNotice(QStringLiteral("Title"), QStringLiteral("Long enough content"))));
    EXPECT_EQ(postHits("/admin/notices"), 0);
}

TEST_F(NoticesTest, AnOperationWhoseHolderWentAwayEndsQuietly) {
    auto& h = signedIn();
    auto load = launch(h.loadNotices());
    auto count = launch(h.refreshUnreadCount());
    // The load must still be out when the holder goes, so that its answer arrives with no holder
    // to take it.
    ASSERT_FALSE(load->done);
    // From here h refers to a destroyed holder. The launched calls keep their own results, and
    // those are all the test reads.
    holder.reset();
    spinUntil([&] { return load->done && count->done; });
    ASSERT_TRUE(load->done && count->done);
    // Both calls end with false instead of hanging, though the simulator would have answered them
    // normally.
    EXPECT_FALSE(*load->result);
    EXPECT_FALSE(*count->result);
}
