// The legal documents' synchronisation: fetched, saved when complete, else the saved
// copy; one request for callers that come together.
#include "account_fixture.h"

#include "simulator/scripted_answer.h"

#include <nlohmann/json.hpp>

using namespace nimbara;
using namespace nimbara::test;

namespace {

// Drives the account holder's legal document sync by scripting or holding the answer of a single
// GET route. The checks compare three things: the list a call returns, the list the holder keeps,
// and the copy in the preferences. They differ on purpose when a session ends mid-request, since a
// caller may get a list that is stored nowhere. Tests that hold an answer wait until the simulator
// has it before the next step, so the request is known to be under way.
const QString kLegalPath = sim::Simulator::api(QStringLiteral("/public/legal"));

// A null text leaves its key out altogether, so a case can tell a missing text from a blank one.
Json document(const char* agreement, const char* privacy, const char* hash = "h1") {
    Json d = Json::object();
    d["id"] = 1;
    d["hash"] = hash;
    if (agreement) d["user_agreement"] = agreement;
    if (privacy) d["privacy_policy"] = privacy;
    return d;
}

class LegalTest : public AccountFixture {
protected:
    // No one is signed in here: the sync works without a session, and the tests about sign-out log
    // in themselves.
    ApiProvider& holders() {
        auto& h = makeHolders();
        return h;
    }
    void answer(Json data) {
        sim.script(QStringLiteral("GET"), kLegalPath, sim::ScriptedAnswer::envelope(0, QStringLiteral("ok"), std::move(data)));
    }
    // Reads the preferences directly, not through the holder, so a check on it proves what was
    // written and not what is held in memory.
    std::optional<QString> stored(const QString& key) const { return prefs->getString(key); }
    // The texts of the list's first document.
    static QString agreementOf(const Json& list) {
        // An empty list gives a null string, so a failed sync shows as a failed comparison instead
        // of an index past the end of the array.
        return list.empty() ? QString() : QString::fromStdString(list[0]["user_agreement"].get<std::string>());
    }
};

}  // namespace

TEST_F(LegalTest, ACompleteAnswerIsSavedAndAnIncompleteOneNever) {
    auto& h = holders();
    // The simulator's document.
    Json list = run(h.syncLegalDocuments());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(agreementOf(list).startsWith(QStringLiteral("Terms of Use")));
    EXPECT_EQ(h.legalDocuments(), list);
    EXPECT_EQ(stored(prefkeys::legalDocumentsHash), QStringLiteral("3f2a9c"));
    ASSERT_TRUE(prefs->getInt(prefkeys::legalDocumentsSyncedAt));
    // The time comes from the test's own clock, so the saved stamp can be compared exactly, in
    // milliseconds.
    EXPECT_EQ(*prefs->getInt(prefkeys::legalDocumentsSyncedAt), time.clock.wallMs());

    // "legals" with two documents: the first only; its hash trimmed.
    Json two = Json::object();
    two["legals"] = Json::array({document("First terms", "First privacy", "  h2  "), document("Second", "Second")});
    answer(two);
    list = run(h.syncLegalDocuments());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(agreementOf(list), QStringLiteral("First terms"));
    EXPECT_EQ(stored(prefkeys::legalDocumentsHash), QStringLiteral("h2"));

    // Answers that carry no complete document: the saved copy stands and is given.
    struct Case {
        const char* name;
        Json data;
    };
    // A policy of three spaces counts as missing. The other cases leave a text out, give it the
    // wrong type or carry no usable list.
    Json blankPrivacy = Json::object();
    blankPrivacy["legal"] = document("New terms", "   ");
    Json noAgreement = Json::object();
    noAgreement["legal"] = document(nullptr, "New privacy");
    Json numberText = Json::object();
    numberText["legal"] = document("New terms", "x");
    // document() takes only strings, so the number is written over the text afterwards.
    numberText["legal"]["privacy_policy"] = 5;
    const Case cases[] = {
        {"blank privacy policy", blankPrivacy},
        {"no user agreement", noAgreement},
        {"a text that is a number", numberText},
        {"empty legals", Json::parse(R"({"legals": []})")},
        {"legals not objects", Json::parse(R"({"legals": ["terms", 5]})")},
        {"neither key", Json::parse(R"({"documents": []})")},
    };
    // Every case must fall back on the "First terms" copy saved above. The incomplete documents
    // carry the default hash "h1", so saving one by mistake would show as a change from "h2".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the message found below was logged by this sync and not by an
        // earlier one.
        logText.clear();
        answer(c.data);
        list = run(h.syncLegalDocuments());
        EXPECT_EQ(agreementOf(list), QStringLiteral("First terms"));
        EXPECT_EQ(stored(prefkeys::legalDocumentsHash), QStringLiteral("h2"));
        EXPECT_TRUE(logText.contains(QStringLiteral("Failed to sync legal documents: "))) << logText.toStdString();
    }
    // A failing service, likewise.
    sim.script(QStringLiteral("GET"), kLegalPath, sim::ScriptedAnswer::envelope(503, QStringLiteral("Down"), std::nullopt, 503));
    EXPECT_EQ(agreementOf(run(h.syncLegalDocuments())), QStringLiteral("First terms"));

    // A very long text is kept whole.
    const QString longText = QString(2'000'000, u'x') + QStringLiteral(" end");
    Json longDocument = Json::object();
    // The text is 2,000,000 letters plus " end", so a cut anywhere loses the ending. The temporary
    // byte array lives until the whole statement ends, long enough for document() to copy from its
    // pointer.
    longDocument["legal"] = document(longText.toUtf8().constData(), "Privacy");
    answer(longDocument);
    EXPECT_EQ(agreementOf(run(h.syncLegalDocuments())), longText);
    startProcess();
    auto& restarted = holders();
    sim.script(QStringLiteral("GET"), kLegalPath, sim::ScriptedAnswer::envelope(503, QStringLiteral("Down"), std::nullopt, 503));
    // The new holder has fetched nothing and the service fails, so this text can only come from
    // the preferences: the long document survived being stored and read back.
    EXPECT_EQ(agreementOf(run(restarted.syncLegalDocuments())), longText);
}

TEST_F(LegalTest, NothingSavedAndNoServiceGivesAnEmptyList) {
    auto& h = holders();
    sim.script(QStringLiteral("GET"), kLegalPath, sim::ScriptedAnswer::envelope(502, QStringLiteral("Bad gateway"), std::nullopt, 502));
    EXPECT_TRUE(run(h.syncLegalDocuments()).empty());
    EXPECT_FALSE(stored(prefkeys::legalDocuments));
}

TEST_F(LegalTest, CallersThatComeTogetherShareOneRequest) {
    auto& h = holders();
    // Held before either call starts, so the first request is still open when the second caller
    // arrives.
    sim.hold(QStringLiteral("GET"), kLegalPath);
    auto first = launch(h.syncLegalDocuments());
    auto second = launch(h.syncLegalDocuments());
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    sim.release();
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(sim.hits(QStringLiteral("GET"), kLegalPath), 1);
    // Both callers get the whole list; the second is not turned away with an empty one.
    EXPECT_EQ(*first->result, *second->result);
    EXPECT_EQ(first->result->size(), 1u);
    // Ended: the next call asks again.
    run(h.syncLegalDocuments());
    EXPECT_EQ(sim.hits(QStringLiteral("GET"), kLegalPath), 2);
}

// Sign-out removes the saved copy; an answer that arrives after it must not bring it back.
TEST_F(LegalTest, AnAnswerAfterSignOutIsNotSaved) {
    auto& h = holders();
    EXPECT_TRUE(run(h.login(QStringLiteral("member@nimbara.test"), QStringLiteral("password123"))));
    sim.hold(QStringLiteral("GET"), kLegalPath);
    auto sync = launch(h.syncLegalDocuments());
    // The request must have reached the simulator before the sign-out, otherwise the test would
    // not cover an answer that comes late.
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    run(h.logout(true));
    sim.release();
    ASSERT_TRUE(spinUntil([&] { return sync->done; }));
    // The caller that asked still gets what came.
    EXPECT_EQ(sync->result->size(), 1u);
    EXPECT_FALSE(stored(prefkeys::legalDocuments));
    EXPECT_FALSE(stored(prefkeys::legalDocumentsHash));
    // The holder's own list is checked as well as the preferences, since either one could bring
    // the documents back.
    EXPECT_TRUE(h.legalDocuments().empty());
}

// The holder goes while the documents are fetched: the answer ends the call, and is
// neither kept by the gone holder nor saved.
TEST_F(LegalTest, AFetchWhoseHolderWentAwayEndsQuietly) {
    auto& h = holders();
    EXPECT_TRUE(run(h.login(QStringLiteral("member@nimbara.test"), QStringLiteral("password123"))));
    sim.hold(QStringLiteral("GET"), kLegalPath);
    auto sync = launch(h.syncLegalDocuments());
    ASSERT_TRUE(spinUntil([&] { return sim.heldAnswers() == 1; }));
    // The reference h is dead from here on, so the checks below use only the launched call and the
    // preferences.
    holder.reset();
    sim.release();
    ASSERT_TRUE(spinUntil([&] { return sync->done; }));
    EXPECT_FALSE(sync->error);
    EXPECT_FALSE(stored(prefkeys::legalDocuments));
}
