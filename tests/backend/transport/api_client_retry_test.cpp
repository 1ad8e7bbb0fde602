// Time limits and retries of the request routine, driven by the manual clock.
#include "backend/support/sim_fixture.h"

#include <QTcpServer>

namespace nimbara::test {
namespace {

using sim::ScriptedAnswer;
using sim::Simulator;

// Lets requests fail in different ways, by silence, a cut answer, a reset, a refused port or a
// connection that is not completed, and checks how often and when the routine tries again. Sockets
// run in real time while limits and pauses run on the manual clock, so a test first waits for a
// hit or a timer and only then advances. Stepping to one millisecond before a deadline and then
// over it pins the exact moment. The fixed endpoint keeps the last failure reported to it, which
// tells how the routine classed the outcome.
const QString kPost = QStringLiteral("POST");
const QString kGetMethod = QStringLiteral("GET");

class RetryTest : public ManualClockSimFixture {
protected:
    void SetUp() override {
        ManualClockSimFixture::SetUp();
        client.setToken(QStringLiteral("tok"));
    }
    int hits(const QString& method, const QString& path) const { return sim.hits(method, Simulator::api(path)); }
};

// Four attempts of 30 s with pauses of 2, 4 and 6 s between them: the final answer comes after 132
// s on the clock.
TEST_F(RetryTest, TimeOutsRetryAfter2And4And6sThenAnswer408) {
    sim.script(kGetMethod, Simulator::api(QStringLiteral("/slow")), ScriptedAnswer::never(0));
    auto running = launch(client.sendApiRequest(kGetMethod, QStringLiteral("/slow")));
    ASSERT_TRUE(spinUntil([&] { return hits(kGetMethod, QStringLiteral("/slow")) == 1; }));

    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // Fires the time limit and lets the event loop run, so that the pause is already on the
        // clock before the next step. Moved in one go, the pause would start late.
        advance(30'000);
        // The pause grows with the attempt just failed: 2000, 4000, then 6000 ms.
        const qint64 pause = 2'000 * attempt;
        advance(pause - 1);
        EXPECT_EQ(hits(kGetMethod, QStringLiteral("/slow")), attempt);
        clock().advance(1);
        ASSERT_TRUE(spinUntil([&] { return hits(kGetMethod, QStringLiteral("/slow")) == attempt + 1; }));
    }
    advance(29'999);
    EXPECT_FALSE(running->done);
    clock().advance(1);
    ASSERT_TRUE(spinUntil([&] { return running->done; }));
    EXPECT_EQ(running->result->code, 408);
    EXPECT_EQ(running->result->message, QStringLiteral("Request timeout"));
    // The endpoint is told only of the outcome as a whole, with all four attempts counted in the
    // detail.
    ASSERT_TRUE(endpoint->failure);
    EXPECT_EQ(endpoint->failure->reason, DiscoveryFailureReason::serverUnreachable);
    EXPECT_EQ(endpoint->failure->detail, QStringLiteral("Request timeout after 4 attempts"));
    // Longer than any pause so far, so a fifth attempt would have appeared.
    advance(60'000);
    EXPECT_EQ(hits(kGetMethod, QStringLiteral("/slow")), 4);
}

// The connection dies under an answer: Qt gives up (it resends by itself only
// while no answer has begun), and the routine tries once more on a fresh client.
ScriptedAnswer cutShort() {
    auto answer = ScriptedAnswer::envelope(0, QStringLiteral("cut short"), Json::parse(R"({"config":"abcdefgh"})"));
    answer.action = ScriptedAnswer::Action::cutBody;
    return answer;
}

TEST_F(RetryTest, AStaleConnectionIsRetriedAtOnceOnAFreshClient) {
    // Warm a pooled connection first.
    EXPECT_EQ(await(client.sendApiRequest(kPost, QStringLiteral("/member"), RequestOptions{.requiresAuth = true})).code, 0);
    const auto before = sharedHttpClient();
    sim.script(kPost, Simulator::api(QStringLiteral("/member")), cutShort());
    const auto response = await(client.sendApiRequest(kPost, QStringLiteral("/member"), RequestOptions{.requiresAuth = true}));
    EXPECT_EQ(response.code, 0);
    // The warming request, the cut one and the retry. The clock was not moved at all, so the retry
    // had no pause before it.
    EXPECT_EQ(hits(kPost, QStringLiteral("/member")), 3);
    EXPECT_NE(sharedHttpClient(), before);
    const auto requests = sim.requests(kPost, Simulator::api(QStringLiteral("/member")));
    // The retry must not travel on the connection that just died. Index 0 is the warming request,
    // 1 the cut one.
    EXPECT_NE(requests[2].connectionId, requests[1].connectionId);
    EXPECT_FALSE(endpoint->failure);
}

TEST_F(RetryTest, WithUnder2sLeftAStaleConnectionWaitsForTheNormalRetry) {
    // The delay holds the cut back long enough for the clock to be moved first, so the connection
    // dies late in the request's time.
    sim.script(kPost, Simulator::api(QStringLiteral("/member")), cutShort().after(300));
    auto running = launch(client.sendApiRequest(kPost, QStringLiteral("/member"), RequestOptions{.requiresAuth = true}));
    ASSERT_TRUE(spinUntil([&] { return hits(kPost, QStringLiteral("/member")) == 1; }));
    clock().advance(28'500);  // 1.5 s of the 30 s limit left when the connection dies
    // A due time of exactly 2000 ms is the ordinary first pause; the 1500 ms left of the time
    // limit cannot be mistaken for it.
    ASSERT_TRUE(waitForTimer(2'000));
    EXPECT_EQ(hits(kPost, QStringLiteral("/member")), 1);
    EXPECT_FALSE(running->done);
    advance(1'999);
    EXPECT_EQ(hits(kPost, QStringLiteral("/member")), 1);
    clock().advance(1);
    ASSERT_TRUE(spinUntil([&] { return running->done; }));
    EXPECT_EQ(running->result->code, 0);
    EXPECT_EQ(hits(kPost, QStringLiteral("/member")), 2);
}

TEST_F(RetryTest, AWriteThatMayHaveArrivedIsNotSentAgain) {
    RequestOptions order;
    order.requiresAuth = true;
    // Marks the request as one that must not run twice. From here on, whatever may have reached
    // the server counts as done.
    order.idempotent = false;
    order.body = Json::parse(R"({"plan":"p1"})");

    // Reset before any answer: Qt would send it again by itself; it must not.
    sim.script(kPost, Simulator::api(QStringLiteral("/orders")), ScriptedAnswer::reset());
    const auto reset = await(client.sendApiRequest(kPost, QStringLiteral("/orders"), order));
    EXPECT_EQ(reset.code, -1);
    EXPECT_EQ(hits(kPost, QStringLiteral("/orders")), 1);
    // The body had arrived whole before the reset, so the server could have acted on it: this is
    // why no second request may follow.
    EXPECT_EQ(sim.lastRequest(kPost, Simulator::api(QStringLiteral("/orders")))->json(), order.body);

    sim.script(kPost, Simulator::api(QStringLiteral("/orders")), cutShort());
    EXPECT_EQ(await(client.sendApiRequest(kPost, QStringLiteral("/orders"), order)).code, -1);
    // The count goes on from the reset above: one more request, and no retry on a fresh client as
    // an idempotent one would get.
    EXPECT_EQ(hits(kPost, QStringLiteral("/orders")), 2);

    sim.script(kPost, Simulator::api(QStringLiteral("/orders")), ScriptedAnswer::never());
    auto slow = launch(client.sendApiRequest(kPost, QStringLiteral("/orders"), order));
    ASSERT_TRUE(spinUntil([&] { return hits(kPost, QStringLiteral("/orders")) == 3; }));
    advance(30'000);
    ASSERT_TRUE(spinUntil([&] { return slow->done; }));
    EXPECT_EQ(slow->result->code, 408);
    // An idempotent request would be sent again 2 s after its time-out, so 20 s are ample to show
    // that this one is not.
    advance(20'000);
    EXPECT_EQ(hits(kPost, QStringLiteral("/orders")), 3);
}

TEST_F(RetryTest, AWriteThatNeverLeftIsRetried) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    endpoint->url = QStringLiteral("https://127.0.0.1:%1/v1").arg(closed.serverPort());
    // Listening and closing again yields a port that was free a moment ago, so connecting to it is
    // refused.
    closed.close();

    RequestOptions order;
    order.requiresAuth = true;
    order.idempotent = false;
    // Also not idempotent, but a refused connection carried nothing to the server, so sending
    // again cannot run the order twice.
    auto running = launch(client.sendApiRequest(kPost, QStringLiteral("/orders"), order));
    // Refused at once, retried at once on a fresh client, then after 2, 4 and 6 s.
    for (qint64 pause : {2'000, 4'000, 6'000}) {
        // Each pause is recognised by its length, which proves the order 2, 4, 6 s. Only after the
        // last one does the request end.
        ASSERT_TRUE(waitForTimer(pause));
        EXPECT_FALSE(running->done);
        clock().advance(pause);
    }
    ASSERT_TRUE(spinUntil([&] { return running->done; }));
    EXPECT_EQ(running->result->code, -1);
    EXPECT_EQ(running->result->message, QStringLiteral("Network error: Connection refused"));
    // A refusal is reported as noNetwork with the socket's own text, whereas time-outs are
    // reported as serverUnreachable.
    EXPECT_EQ(endpoint->failure, (DiscoveryFailure{DiscoveryFailureReason::noNetwork, QStringLiteral("Connection refused")}));
}

TEST_F(RetryTest, AConnectionThatNeverOpensTimesOutAfter45s) {
    // Accepts TCP and never speaks TLS: the connection is never made.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    endpoint->url = QStringLiteral("https://127.0.0.1:%1/v1").arg(silent.serverPort());

    RequestOptions options;
    // Longer than the 45 s allowed for connecting, so that limit is the one that ends the request;
    // with no retries left, its error is the result.
    options.timeoutMs = 60'000;
    options.maxRetries = 0;
    auto running = launch(client.sendApiRequest(kGetMethod, QStringLiteral("/member"), options));
    ASSERT_TRUE(spinUntil([&] { return silent.hasPendingConnections(); }));
    // The 45 s time-out starts when the socket starts connecting, a signal from Qt's
    // network thread that can come after the server saw the connection: wait for
    // the timer itself before moving the clock.
    ASSERT_TRUE(waitForTimer(45'000));
    advance(44'999);
    EXPECT_FALSE(running->done);
    clock().advance(1);
    ASSERT_TRUE(spinUntil([&] { return running->done; }));
    // The caller sees a network error and not 408, although the endpoint is told of a time-out
    // below.
    EXPECT_EQ(running->result->code, -1);
    EXPECT_EQ(running->result->message, QStringLiteral("Network error: HTTP connection timed out"));
    // Not taken for a stale pooled connection, and counted as an unreachable server.
    settle();
    int connections = 0;
    // Counts the connections the server took in. A retry on a fresh client would have made a
    // second one.
    while (silent.hasPendingConnections()) {
        delete silent.nextPendingConnection();
        ++connections;
    }
    EXPECT_EQ(connections, 1);
    EXPECT_EQ(endpoint->failure, (DiscoveryFailure{DiscoveryFailureReason::serverUnreachable,
                                                   QStringLiteral("Request timeout after 1 attempts")}));
}

TEST_F(RetryTest, RetryOffAnswersAtTheFirstFailure) {
    sim.script(kGetMethod, Simulator::api(QStringLiteral("/slow")), ScriptedAnswer::never());
    RequestOptions options;
    options.retry = false;
    options.timeoutMs = 5'000;
    auto running = launch(client.sendApiRequest(kGetMethod, QStringLiteral("/slow"), options));
    ASSERT_TRUE(spinUntil([&] { return hits(kGetMethod, QStringLiteral("/slow")) == 1; }));
    advance(5'000);
    ASSERT_TRUE(spinUntil([&] { return running->done; }));
    EXPECT_EQ(running->result->code, 408);
    // With retries on, a second attempt would come 2 s after the time-out; one hit after 20 s
    // shows that the switch covers the pause and the resend.
    advance(20'000);
    EXPECT_EQ(hits(kGetMethod, QStringLiteral("/slow")), 1);
}

}  // namespace
}  // namespace nimbara::test
