// The account holder's server list against the simulator's GET /public/server.
#include "account_fixture.h"

#include "app/account/state/server_list_calls.h"
#include "simulator/scripted_answer.h"

using namespace nimbara;
using namespace nimbara::test;

namespace {

// Server-list tests take both routes to the list: the ServerListCalls request, whose raw JSON
// answer is checked as it comes, and ApiProvider::loadServers(), which turns it into the holder's
// servers and the settings' cache. That cache outlives startProcess(), so a new holder can still
// show a list when its own load fails. A load runs to its end through run(), or stays in flight
// through launch() so that the holder can be destroyed under it.
class ServerListTest : public AccountFixture {
protected:
    const QString path = sim::Simulator::api(QStringLiteral("/public/server"));
};

}  // namespace

TEST_F(ServerListTest, TheServiceListBecomesServerEntriesAndIsCached) {
    const Json answer = run(ServerListCalls::getServers(*service));
    EXPECT_EQ(answer["status"], "success");
    EXPECT_EQ(answer["message"], "Servers retrieved successfully");
    EXPECT_EQ(answer["servers"].size(), 4u);

    ApiProvider& api = makeHolders();
    run(api.loadServers());
    ASSERT_EQ(api.servers().size(), 4u);
    EXPECT_EQ(api.servers()[0], Json::parse(R"({"id":"jp","country":"JP","city":"Tokyo","zone":"jp",
        "addr":"tokyo.nodes.nimbara.test","premium":false,"name":"Tokyo, JP"})"));
    EXPECT_EQ(api.servers()[3]["premium"], true);
    EXPECT_EQ(settings->serverList(), api.servers());
    EXPECT_FALSE(api.busy());
}

TEST_F(ServerListTest, AFailedRequestKeepsTheListItHasAndSaysSoOnlyWithoutOne) {
    sim.script(QStringLiteral("GET"), path, sim::ScriptedAnswer::envelope(503, QStringLiteral("busy"), std::nullopt, 503));
    const Json failed = run(ServerListCalls::getServers(*service));
    EXPECT_EQ(failed["status"], "error");
    EXPECT_EQ(failed["code"], 503);
    EXPECT_TRUE(failed["servers"].is_null());

    ApiProvider& api = makeHolders();
    // A scripted answer serves one request. The direct call above used up the first 503, so the
    // holder's load needs its own, and the load after that reaches the simulator's real list.
    sim.script(QStringLiteral("GET"), path, sim::ScriptedAnswer::envelope(503, QStringLiteral("busy"), std::nullopt, 503));
    run(api.loadServers());
    EXPECT_TRUE(api.servers().empty());
    EXPECT_EQ(api.lastError(), QStringLiteral("Failed to load servers"));

    run(api.loadServers());  // fetched and cached
    api.setLastError(std::nullopt);
    startProcess();
    ApiProvider& next = makeHolders();
    sim.script(QStringLiteral("GET"), path, sim::ScriptedAnswer::envelope(503, QStringLiteral("busy"), std::nullopt, 503));
    run(next.loadServers());
    EXPECT_EQ(next.servers().size(), 4u) << "the cached list stays";
    EXPECT_FALSE(next.lastError());
}

TEST_F(ServerListTest, AHolderThatGoesAwayWhileTheListLoadsIsNotTouchedByTheAnswer) {
    // A page starts the load and the root view (with its holders) closes before
    // the answer is in.
    ApiProvider& api = makeHolders();
    auto loading = launch(asBool(api.loadServers()));
    ASSERT_TRUE(api.busy());
    // This destroys the object behind `api`, so the checks below read the launched task and the
    // simulator's hit count instead of the holder.
    holder.reset();
    ASSERT_TRUE(spinUntil([&] { return loading->done; }));
    EXPECT_FALSE(loading->error);
    EXPECT_EQ(hits("GET", "/public/server"), 1);
}
