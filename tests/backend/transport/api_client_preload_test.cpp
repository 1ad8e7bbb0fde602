// The preload window, the start-up gate and the reuse of preloaded answers, on the
// manual clock.
#include "backend/support/sim_fixture.h"

namespace nimbara::test {
namespace {

using sim::ScriptedAnswer;
using sim::Simulator;

// Drives an ApiClient through its preload states and reads from the simulator which requests
// really went out. The demo member answer carries a serial that grows with each exchange, so an
// old serial means a reused answer and a new one means a fresh request. Entries are keyed by
// method and path, such as GET /member, and may be bound to a token. Opening the window also shuts
// the start-up gate, so tests that want ordinary requests to go at once release it right after.
// Time moves only when a test advances the clock.
const QString kGet = QStringLiteral("GET");
const QString kMember = QStringLiteral("/member");
const QString kServer = QStringLiteral("/public/server");

// Gives the client a token before any request, because member answers are stored for the token
// they were asked with, and scripts a standing answer for the public server list.
class PreloadTest : public ManualClockSimFixture {
protected:
    void SetUp() override {
        ManualClockSimFixture::SetUp();
        client.setToken(QStringLiteral("tok-A"));
        sim.script(kGet, Simulator::api(kServer),
                   ScriptedAnswer::envelope(0, QStringLiteral("ok"), Json::parse(R"([{"zone":"jp"}])")).repeat(0));
    }

    QCoro::Task<ApiResponse<Json>> member(bool silent = false) {
        RequestOptions options;
        options.requiresAuth = true;
        // A silent request is background work: it passes the closed gate, and its answer is kept
        // for reuse even when no window is open.
        options.silent = silent;
        return client.sendApiRequest(kGet, kMember, options);
    }
    int memberHits() const { return sim.hits(kGet, Simulator::api(kMember)); }
    // Needs a response that has data; -1 stands for an answer without a serial and matches no
    // expected value.
    static int serial(const ApiResponse<Json>& response) { return response.data->value("serial", -1); }
};

TEST_F(PreloadTest, ConcurrentRequestsShareOneExchange) {
    client.openPreloadWindow();
    client.releaseStartupGate();
    auto first = launch(member());
    auto second = launch(member());
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    // One hit and the same serial for both callers: the second request joined the first while it
    // was still under way.
    EXPECT_EQ(memberHits(), 1);
    EXPECT_EQ(serial(*first->result), 1);
    EXPECT_EQ(serial(*second->result), 1);
}

TEST_F(PreloadTest, ReusesAnAnswerUpTo30sOldAndForTheSameTokenOnly) {
    client.openPreloadWindow();
    client.releaseStartupGate();
    EXPECT_EQ(serial(await(member())), 1);
    client.closePreloadWindow();  // reuse does not depend on the window

    // The age limit is inclusive: at exactly 30000 ms the stored answer still serves, and one
    // millisecond later the request goes out and gets serial 2.
    clock().advance(30'000);
    EXPECT_EQ(serial(await(member())), 1);
    EXPECT_EQ(memberHits(), 1);
    clock().advance(1);
    EXPECT_EQ(serial(await(member())), 2);
    EXPECT_EQ(memberHits(), 2);

    // An answer stored for another token is not handed to this one.
    client.storePreloaded(QStringLiteral("GET /member"), QStringLiteral("tok-B"),
                          Json::parse(R"({"code":0,"data":{"serial":99}})"));
    // Serial 99 would show that the entry of tok-B was handed out. Getting 3 means the request
    // went to the simulator for tok-A.
    EXPECT_EQ(serial(await(member())), 3);
    // A changed token drops the user-scoped answers but keeps the others.
    client.storePreloaded(QStringLiteral("GET /member"), QStringLiteral("tok-A"),
                          Json::parse(R"({"code":0,"data":{"serial":99}})"));
    // Stored without a token, this entry belongs to no user and must outlive the token change
    // below.
    client.storePreloaded(QStringLiteral("GET /public/server"), std::nullopt, Json::parse(R"({"code":0,"data":[]})"));
    const int generation = client.generation();
    client.setToken(QStringLiteral("tok-B"));
    // The generation goes up by one whenever user-scoped answers are dropped, here by the new
    // token and further down by a write.
    EXPECT_EQ(client.generation(), generation + 1);
    EXPECT_FALSE(client.pendingEntry(QStringLiteral("GET /member")));
    EXPECT_TRUE(client.pendingEntry(QStringLiteral("GET /public/server")));
    EXPECT_EQ(serial(await(member())), 4);
    await(client.sendApiRequest(kGet, kServer));
    // The simulator was not asked for the server list even once, so the answer came from the entry
    // stored by hand.
    EXPECT_EQ(sim.hits(kGet, Simulator::api(kServer)), 0);
}

// With no window open, the first plain request leaves no entry behind. The silent one gets serial
// 2 and leaves one, which the next plain request then reuses.
TEST_F(PreloadTest, OnlyRegistersWhileTheWindowIsOpenOrWhenSilent) {
    EXPECT_EQ(serial(await(member())), 1);
    EXPECT_FALSE(client.pendingEntry(QStringLiteral("GET /member")));
    EXPECT_EQ(serial(await(member(/*silent=*/true))), 2);
    EXPECT_TRUE(client.pendingEntry(QStringLiteral("GET /member")));
    EXPECT_EQ(serial(await(member())), 2);

    // A body with a failure code is not kept for reuse.
    client.resetPreload();
    // The exchange itself succeeds; it is the code 1 in the body that keeps the answer out. A
    // silent request would otherwise have left an entry, as shown above.
    sim.script(kGet, Simulator::api(kMember), ScriptedAnswer::envelope(1, QStringLiteral("busy")));
    EXPECT_EQ(await(member(true)).code, 1);
    EXPECT_FALSE(client.pendingEntry(QStringLiteral("GET /member")));
}

TEST_F(PreloadTest, ANonSilentWriteClosesTheWindowAndDropsUserAnswers) {
    client.openPreloadWindow();
    client.releaseStartupGate();
    // These two requests leave one user-scoped and one public entry, so the write below can be
    // seen to drop only the first.
    await(member());
    await(client.sendApiRequest(kGet, kServer));
    sim.script(QStringLiteral("POST"), Simulator::api(QStringLiteral("/login")), ScriptedAnswer::envelope(0, "ok").repeat(0));
    sim.script(kGet, Simulator::api(QStringLiteral("/news")), ScriptedAnswer::envelope(0, "ok").repeat(0));

    RequestOptions silent;
    silent.silent = true;
    await(client.sendApiRequest(QStringLiteral("POST"), QStringLiteral("/login"), silent));
    await(client.sendApiRequest(kGet, QStringLiteral("/news")));
    // Neither a silent write nor a plain read touches the window; it takes a request that is both
    // a write and not silent.
    EXPECT_TRUE(client.isPreloadWindowOpen());

    const int generation = client.generation();
    await(client.sendApiRequest(QStringLiteral("POST"), QStringLiteral("/login")));
    EXPECT_FALSE(client.isPreloadWindowOpen());
    EXPECT_EQ(client.generation(), generation + 1);
    EXPECT_FALSE(client.pendingEntry(QStringLiteral("GET /member")));
    EXPECT_TRUE(client.pendingEntry(QStringLiteral("GET /public/server")));
}

TEST_F(PreloadTest, AWriteThatClosesTheWindowAlsoReleasesTheGate) {
    client.openPreloadWindow();
    auto waiting = launch(member());
    settle();
    EXPECT_FALSE(waiting->done);
    sim.script(QStringLiteral("POST"), Simulator::api(QStringLiteral("/login")), ScriptedAnswer::envelope(0, "ok"));
    // The write has to pass the closed gate itself. Were it held like the member request, this
    // await could not end, since the clock stands still.
    await(client.sendApiRequest(QStringLiteral("POST"), QStringLiteral("/login")));
    EXPECT_FALSE(client.isPreloadWindowOpen());
    // No time has passed: the waiting request went on when the window closed.
    ASSERT_TRUE(spinUntil([&] { return waiting->done; }));
    EXPECT_EQ(waiting->result->code, 0);
}

TEST_F(PreloadTest, RequestsWaitForTheGateAtMost60s) {
    client.openPreloadWindow();
    auto waiting = launch(member());
    // Goes through the gate at once and takes serial 1 at time zero, while the plain request stays
    // parked.
    auto silent = launch(member(/*silent=*/true));
    ASSERT_TRUE(spinUntil([&] { return silent->done; }));
    EXPECT_FALSE(waiting->done);

    advance(59'999);
    EXPECT_FALSE(waiting->done);
    clock().advance(1);
    ASSERT_TRUE(spinUntil([&] { return waiting->done; }));
    // By then the silent request's answer is too old to reuse.
    EXPECT_EQ(serial(*waiting->result), 2);
    // At 60 s the silent answer is twice the allowed 30 s old, so the parked request sends its
    // own, which makes two hits.
    EXPECT_EQ(memberHits(), 2);

    // Releasing (or closing the window) lets waiters go at once.
    client.openPreloadWindow();
    auto second = launch(member());
    settle();
    EXPECT_FALSE(second->done);
    client.closePreloadWindow();
    ASSERT_TRUE(spinUntil([&] { return second->done; }));
    // Serial 3 means a new exchange: the answer with serial 2 is not reused after the window was
    // opened again, though no time has passed on the clock.
    EXPECT_EQ(serial(*second->result), 3);
}

TEST_F(PreloadTest, AFastRequestWhosePreloadFailedGoesOnceWith8s) {
    client.openPreloadWindow();
    client.releaseStartupGate();
    // Two requests stay unanswered: the preload's and the one the screen sends after it.
    sim.script(kGet, Simulator::api(kMember), ScriptedAnswer::never(2));

    RequestOptions preload;
    preload.requiresAuth = true;
    preload.silent = true;
    preload.timeoutMs = 8'000;
    preload.maxRetries = 0;
    // Launched first, so that the fast request finds this exchange under way and waits for it
    // instead of sending its own; the single hit below confirms that.
    auto prefetch = launch(client.sendApiRequest(kGet, kMember, preload));
    RequestOptions fast;
    fast.requiresAuth = true;
    fast.fast = true;
    auto screen = launch(client.sendApiRequest(kGet, kMember, fast));
    ASSERT_TRUE(spinUntil([&] { return memberHits() == 1; }));

    advance(8'000);
    ASSERT_TRUE(spinUntil([&] { return prefetch->done; }));
    EXPECT_EQ(prefetch->result->code, 408);
    // The client remembers for the key the endpoint on which its preload failed. The fast request
    // that follows gets a single attempt.
    EXPECT_EQ(client.failedKeyEndpoint(QStringLiteral("GET /member")), sim.apiBaseUrl());
    // The screen's request found nothing to reuse and went itself.
    ASSERT_TRUE(spinUntil([&] { return memberHits() == 2; }));
    // The limit of the fast request counts from its own sending, not from the time it spent
    // waiting on the preload, so it ends at 16 s on the clock.
    advance(7'999);
    EXPECT_FALSE(screen->done);
    clock().advance(1);
    ASSERT_TRUE(spinUntil([&] { return screen->done; }));
    EXPECT_EQ(screen->result->code, 408);
    // Far beyond the 2 s pause before a first retry, so a second attempt would have shown up by
    // now.
    advance(20'000);
    EXPECT_EQ(memberHits(), 2);
}

// No preload has failed here, so a second attempt is allowed: 8 s time limit, 2 s pause, then the
// demo route answers, since the script covers one request only.
TEST_F(PreloadTest, AFastRequestRetriesOnceOtherwise) {
    sim.script(kGet, Simulator::api(kMember), ScriptedAnswer::never(1));
    RequestOptions fast;
    fast.requiresAuth = true;
    fast.fast = true;
    auto screen = launch(client.sendApiRequest(kGet, kMember, fast));
    ASSERT_TRUE(spinUntil([&] { return memberHits() == 1; }));
    advance(8'000);
    advance(2'000);
    ASSERT_TRUE(spinUntil([&] { return screen->done; }));
    EXPECT_EQ(screen->result->code, 0);
    EXPECT_EQ(memberHits(), 2);
}

TEST_F(PreloadTest, PrefetchSendsSilentlyForTheCurrentTokenOnly) {
    client.prefetchSections({QStringLiteral("GET /member"), QStringLiteral("GET /public/server")},
                            QStringLiteral("tok-other"));
    ASSERT_TRUE(spinUntil([&] { return sim.hits(kGet, Simulator::api(kServer)) == 1; }));
    // Gives a wrongly sent member request time to arrive before the count is read as zero.
    settle();
    EXPECT_EQ(memberHits(), 0);

    client.prefetchSections({QStringLiteral("GET /member"), QStringLiteral("GET /public/server")},
                            QStringLiteral("tok-A"));
    ASSERT_TRUE(spinUntil([&] { return memberHits() == 1; }));
    settle();
    EXPECT_EQ(sim.hits(kGet, Simulator::api(kServer)), 1);  // still reusable: skipped
    // Prefetching works without an open window, and its answer is reused like that of any silent
    // request.
    EXPECT_EQ(serial(await(member())), 1);
    EXPECT_EQ(memberHits(), 1);
}

}  // namespace
}  // namespace nimbara::test
