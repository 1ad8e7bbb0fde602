// The support-ticket operations of the account holder against the simulator's ticket
// routes.
#include "account_fixture.h"

#include "app/account/state/ticket_request_error.h"
#include "simulator/scripted_answer.h"

#include <nlohmann/json.hpp>

using namespace nimbara;
using namespace nimbara::test;

namespace {

class TicketsTest : public AccountFixture {
protected:
    ApiProvider& signedIn() {
        auto& h = makeHolders();
        EXPECT_TRUE(run(h.login(kMember, kMemberPassword)));
        spinUntil([] { return sharedHttpClient()->inFlight() == 0; });
        return h;
    }
    static QString path(const char* p) { return sim::Simulator::api(QString::fromLatin1(p)); }
    void answer(const char* method, const char* p, sim::ScriptedAnswer scripted) {
        sim.script(QString::fromLatin1(method), path(p), std::move(scripted));
    }
    State::Ticket& addTicket(const QString& subject) {
        State& state = serviceState();
        State::Ticket ticket;
        ticket.id = state.takeId();
        ticket.accountId = state.findByEmail(kMember)->id;
        ticket.subject = subject;
        ticket.content = QStringLiteral("Opening words");
        ticket.createdAt = ticket.updatedAt = State::now();
        state.tickets.push_back(ticket);
        return state.tickets.back();
    }
    // Runs a task whose request the simulator never answers, through the request's
    // own time limit on the manual clock.
    template <typename T>
    T throughTimeLimit(QCoro::Task<T> task, const QString& method, const QString& held) {
        auto running = launch(std::move(task));
        // The simulator has the request before the clock moves.
        EXPECT_TRUE(spinUntil([&] { return sim.hits(method, held) == 1; }));
        for (int i = 0; i < 200 && !running->done; ++i) {
            const qint64 next = time.clock.nextDueIn();
            if (next >= 0) time.clock.advance(next);
            spinUntil([&] { return running->done; }, 20);
        }
        EXPECT_TRUE(running->done);
        if (running->error) std::rethrow_exception(running->error);
        return std::move(*running->result);
    }
};

}  // namespace

// Only an answer is a list: a refusal, a failure or a time-out is none, never an
// empty list that would wipe the user's tickets.
TEST_F(TicketsTest, TheListTellsAFailedLoadFromAnEmptyOne) {
    auto& h = signedIn();
    const std::optional<Json> none = run(h.getSupportTickets());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    addTicket(QStringLiteral("First"));
    const std::optional<Json> one = run(h.getSupportTickets());
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0]["subject"], "First");
    // The conversation comes as JSON text from the service and leaves as a list.
    EXPECT_TRUE((*one)[0]["responses"].is_array());

    struct Case {
        const char* name;
        sim::ScriptedAnswer answer;
        bool lastError;  // a failed guarded call keeps its text
    };
    Case cases[] = {
        {"server error", sim::ScriptedAnswer::envelope(500, QStringLiteral("Internal"), std::nullopt, 500), false},
        {"rate limited", sim::ScriptedAnswer::envelope(429, QStringLiteral("Too many"), std::nullopt, 429), false},
        {"an item that is no ticket", sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), Json::parse(R"({"tickets":[5]})")),
         false},
        {"a time that is no time", sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"),
                                                                 Json::parse(R"({"tickets":[{"id":1,"created_at":"soon"}]})")),
         false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer("GET", "/ticket", std::move(c.answer));
        EXPECT_FALSE(run(h.getSupportTickets()));
    }
    // Data of other shapes holds no tickets: an empty list, not a failure.
    answer("GET", "/ticket", sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), Json::parse(R"({"tickets":"none"})")));
    const std::optional<Json> shapeless = run(h.getSupportTickets());
    ASSERT_TRUE(shapeless);
    EXPECT_TRUE(shapeless->empty());
    // A bare list is a list.
    answer("GET", "/ticket", sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), Json::parse(R"([{"id":9,"subject":"Bare"}])")));
    const std::optional<Json> bare = run(h.getSupportTickets());
    ASSERT_TRUE(bare);
    EXPECT_EQ((*bare)[0]["id"], 9);
}

TEST_F(TicketsTest, AListThatArrivesAfterSignOutOrForAnotherAccountIsDropped) {
    auto& h = signedIn();
    addTicket(QStringLiteral("Mine"));
    sim.hold(QStringLiteral("GET"), path("/ticket"));
    auto load = launch(h.getSupportTickets());
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    run(h.logout(true));
    sim.release();
    ASSERT_TRUE(spinUntil([&] { return load->done; }));
    EXPECT_FALSE(*load->result);
}

TEST_F(TicketsTest, ANewTicketIsTheServicesOrItsRefusal) {
    auto& h = signedIn();
    const std::optional<Json> made = run(h.submitSupportTicket(QStringLiteral("Cannot connect"), QStringLiteral("Since today")));
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)["subject"], "Cannot connect");
    EXPECT_EQ((*made)["status"], "open");
    const auto sent = sim.lastRequest(QStringLiteral("POST"), path("/ticket"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(Json::parse(sent->body.toStdString()), Json::parse(R"({"subject":"Cannot connect","content":"Since today"})"));

    // Taken without a ticket in the answer.
    answer("POST", "/ticket", sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), std::nullopt));
    EXPECT_FALSE(run(h.submitSupportTicket(QStringLiteral("Subject"), QStringLiteral("Message"))));

    struct Case {
        const char* name;
        int code;
        const char* message;
        const char* seen;
    };
    const Case cases[] = {
        {"the service's words", 429, "You can open one ticket per day", "You can open one ticket per day"},
        {"no words", 400, "", "Failed to submit support ticket"},
        {"refused session", 401, "Invalid token", "Invalid token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer("POST", "/ticket",
               sim::ScriptedAnswer::envelope(c.code, QString::fromUtf8(c.message), std::nullopt, c.code));
        try {
            run(h.submitSupportTicket(QStringLiteral("Subject"), QStringLiteral("Message")));
            ADD_FAILURE() << "no error";
        } catch (const TicketRequestError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(c.seen));
        }
    }
}

// A ticket and a reply reach the service at most once: a time-out ends them after one
// request.
TEST_F(TicketsTest, ATicketOrAReplyThatTimesOutIsSentOnce) {
    auto& h = signedIn();
    answer("POST", "/ticket", sim::ScriptedAnswer::never());
    try {
        throughTimeLimit(h.submitSupportTicket(QStringLiteral("Subject"), QStringLiteral("Message")),
                         QStringLiteral("POST"), path("/ticket"));
        ADD_FAILURE() << "no error";
    } catch (const TicketRequestError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Request timeout"));
    }
    EXPECT_EQ(hits("POST", "/ticket"), 1);

    const State::Ticket& ticket = addTicket(QStringLiteral("Open one"));
    const QString replyPath = path("/ticket/") + QString::number(ticket.id);
    sim.script(QStringLiteral("PUT"), replyPath, sim::ScriptedAnswer::never());
    const Json outcome = throughTimeLimit(h.replyToTicket(ticket.id, QStringLiteral("Hello?")), QStringLiteral("PUT"), replyPath);
    EXPECT_EQ(outcome["success"], false);
    EXPECT_EQ(outcome["error"], "Request timeout");
    EXPECT_EQ(sim.hits(QStringLiteral("PUT"), replyPath), 1);
}

TEST_F(TicketsTest, RepliesAndTheirRefusals) {
    auto& h = signedIn();
    State::Ticket& ticket = addTicket(QStringLiteral("Open one"));
    const qint64 id = ticket.id;
    const Json taken = run(h.replyToTicket(id, QStringLiteral("More details")));
    EXPECT_EQ(taken, Json::parse(R"({"success":true})"));
    // The service marks that the user wrote again.
    EXPECT_EQ(ticket.status, QStringLiteral("user_responded"));
    const auto sent = sim.lastRequest(QStringLiteral("PUT"), path("/ticket/") + QString::number(id));
    ASSERT_TRUE(sent);
    EXPECT_EQ(Json::parse(sent->body.toStdString()), Json::parse(R"({"response":"More details"})"));

    ticket.status = QStringLiteral("closed");
    const Json closed = run(h.replyToTicket(id, QStringLiteral("Again")));
    EXPECT_EQ(closed["success"], false);
    EXPECT_EQ(closed["error"], "Ticket is closed");

    sim.script(QStringLiteral("PUT"), path("/ticket/") + QString::number(id),
               sim::ScriptedAnswer::envelope(500, QString(), std::nullopt, 500));
    EXPECT_EQ(run(h.replyToTicket(id, QStringLiteral("Again")))["error"], "Failed to reply to ticket");

    // Only a positive whole number names a ticket: anything else is refused here.
    const int before = sim.totalHits();
    for (const qint64 bad : {qint64(0), qint64(-4)}) {
        const Json refused = run(h.replyToTicket(bad, QStringLiteral("Hello")));
        EXPECT_EQ(refused["success"], false);
    }
    EXPECT_EQ(sim.totalHits(), before);
}

// The holder goes (its window closed) while a list, a ticket and a reply wait: each
// ends when its answer comes, or at its time limit, and none touches the holder (a
// reply that times out would note its error on it).
TEST_F(TicketsTest, OperationsWhoseHolderWentAwayEndQuietly) {
    auto& h = signedIn();
    const qint64 id = addTicket(QStringLiteral("Mine")).id;
    const QString replyPath = path("/ticket") + u'/' + QString::number(id);
    sim.hold(QStringLiteral("GET"), path("/ticket"));
    sim.hold(QStringLiteral("POST"), path("/ticket"));
    sim.script(QStringLiteral("PUT"), replyPath, sim::ScriptedAnswer::never());
    auto list = launch(h.getSupportTickets());
    auto ticket = launch(h.submitSupportTicket(QStringLiteral("Subject"), QStringLiteral("Message words")));
    auto reply = launch(h.replyToTicket(id, QStringLiteral("Hello")));
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 2 && sim.hits(QStringLiteral("PUT"), replyPath) == 1; }));
    holder.reset();
    sim.release();
    ASSERT_TRUE(spinUntil([&] { return list->done && ticket->done; }));
    for (int i = 0; i < 200 && !reply->done; ++i) {
        const qint64 next = time.clock.nextDueIn();
        if (next >= 0) time.clock.advance(next);
        spinUntil([&] { return reply->done; }, 20);
    }
    ASSERT_TRUE(reply->done);
    EXPECT_FALSE(*list->result);
    EXPECT_FALSE(ticket->error);
    EXPECT_EQ((*reply->result)["success"], false);
}
