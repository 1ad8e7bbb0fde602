/*
 * Runs node probes against a scripted connector and a manual clock, so connect, handshake and
 * time-out durations are exact. A test starts a probe through probeInto(), which writes the answer
 * into a shared holder, then moves the clock or fires the signal and reads the holder. An empty
 * holder means the probe is still waiting. The last tests cover the bounded wrapper around a probe
 * and the text keys derived from a node.
 */
#include "app/connection/probing/probe_node.h"

#include "app/connection/probing/probe_keys.h"
#include "connection/support/fake_probe_connector.h"
#include "connection/support/qt_printers.h"
#include "platform/seams/time_source.h"

#include <gtest/gtest.h>

#include <memory>

using namespace nimbara;
using test::FakeEndpoint;

namespace {

struct Into {
    std::optional<ProbeResult> result;
};
// The connector is a plain pointer and has to outlive the probe, while the holder is kept alive by
// the coroutine itself.
QCoro::Task<> probeInto(std::shared_ptr<Into> into, test::FakeProbeConnector* connector, QString server, int port,
                        AbortSignal cancel, QStringList alpn, std::optional<QString> name) {
    QCoro::Task<ProbeResult> probe = probeNode(server, port, cancel, alpn, name, connector);
    into->result = co_await std::move(probe);
}

class ProbeNodeTest : public ::testing::Test {
protected:
    ScopedManualClock time;
    test::FakeProbeConnector connector;
    AbortSignal cancel;

    std::shared_ptr<Into> start(std::optional<QString> name = std::nullopt, QString server = QStringLiteral("n.test"),
                                int port = 443, QStringList alpn = {}) {
        auto into = std::make_shared<Into>();
        // Dropping the returned task does not stop the probe: a QCoro task starts at once and runs
        // on detached until it finishes.
        probeInto(into, &connector, server, port, cancel, alpn, name);
        return into;
    }
    ProbeResult runToEnd(std::optional<QString> name = std::nullopt) {
        auto into = start(name);
        // Up to 20 steps of 500 ms give 10 s of manual time, more than the 3 s connect and 4 s
        // handshake limits together, so a probe that still has no answer afterwards is stuck.
        for (int i = 0; i < 20 && !into->result; ++i) time.clock.advance(500);
        EXPECT_TRUE(into->result);
        return into->result.value_or(ProbeResult{});
    }
};

struct Case {
    const char* what;
    FakeEndpoint endpoint;
    bool tls;
    ProbeResult expected;
};

}  // namespace

TEST_F(ProbeNodeTest, AnswersByWhatTheConnectionAndTheHandshakeDid) {
    const QString name = QStringLiteral("jp-01.nodes.test");
    // Expected values are latency, TLS outcome and error, in that order. Latency covers resolving
    // and connecting but not the handshake: 20 + 30 gives 50 in the first case, while a handshake
    // of 100 ms leaves a latency of 40 at 40. A failed handshake still reports the latency of the
    // connection.
    const Case cases[] = {
        {"tcp only", {.resolveMs = 20, .connectMs = 30}, false, {50, std::nullopt, std::nullopt}},
        {"refused", {.connectMs = 10, .refuse = true}, false, ProbeResult::failure(ProbeResult::kTcpError)},
        {"name not resolved", {.resolveFails = true}, false, ProbeResult::failure(ProbeResult::kTcpError)},
        {"no connection within 3 s", {.neverConnects = true}, false, ProbeResult::failure(ProbeResult::kTcpTimeout)},
        {"tls ok", {.connectMs = 40, .handshakeMs = 100}, true, {40, true, std::nullopt}},
        {"tls refused", {.connectMs = 40, .handshakeFails = true}, true, {40, false, ProbeResult::kTlsError}},
        {"no handshake within 4 s", {.connectMs = 40, .handshakeNever = true}, true, {40, false, ProbeResult::kTlsTimeout}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connector.fallback = c.endpoint;
        const ProbeResult result = runToEnd(c.tls ? std::optional(name) : std::nullopt);
        EXPECT_EQ(result, c.expected);
        // An empty tlsOk differs from false, so a node probed without TLS counts as reachable on
        // its latency alone.
        EXPECT_EQ(result.reachable(), c.expected.latencyMs.has_value() && c.expected.tlsOk != false);
        EXPECT_EQ(connector.open, 0) << "everything closed";
    }
}

TEST_F(ProbeNodeTest, TheHandshakeGetsTheServerNameAndAlpn) {
    connector.fallback = {.connectMs = 5};
    auto into = start(QStringLiteral("a.nodes.test"), QStringLiteral("127.0.0.1"), 8443,
                      {QStringLiteral("h2"), QStringLiteral("http/1.1")});
    time.clock.advance(5);
    ASSERT_TRUE(into->result);
    EXPECT_EQ(connector.hosts, QStringList{QStringLiteral("127.0.0.1:8443")});
    EXPECT_EQ(connector.serverNames, QStringList{QStringLiteral("a.nodes.test")});
    EXPECT_EQ(connector.alpns.value(0), (QStringList{QStringLiteral("h2"), QStringLiteral("http/1.1")}));
}

TEST_F(ProbeNodeTest, NoServerOrNoPortIsATcpErrorWithoutAConnection) {
    auto a = start(std::nullopt, QString());
    auto b = start(std::nullopt, QStringLiteral("n.test"), 0);
    EXPECT_EQ(a->result, ProbeResult::failure(ProbeResult::kTcpError));
    EXPECT_EQ(b->result, ProbeResult::failure(ProbeResult::kTcpError));
    EXPECT_EQ(connector.begun, 0);
}

TEST_F(ProbeNodeTest, FiringTheSignalAnswersAbortedAndClosesWhatIsOpen) {
    struct Stage {
        const char* what;
        FakeEndpoint endpoint;
        qint64 fireAfter;
    };
    const Stage stages[] = {
        {"resolving", {.resolveMs = 1000}, 10},
        {"connecting", {.neverConnects = true}, 10},
        {"handshaking", {.connectMs = 5, .handshakeNever = true}, 10},
    };
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.what);
        // A fired signal stays fired, so each stage needs a fresh one; reusing it would abort the
        // next probe at its start.
        cancel = AbortSignal();
        connector.fallback = s.endpoint;
        auto into = start(QStringLiteral("x.nodes.test"));
        time.clock.advance(s.fireAfter);
        ASSERT_FALSE(into->result);
        cancel.fire();
        ASSERT_TRUE(into->result);
        EXPECT_EQ(into->result->error, ProbeResult::kAborted);
        EXPECT_EQ(connector.open, 0);
        EXPECT_EQ(cancel.callbackCount(), 0);
    }
}

TEST_F(ProbeNodeTest, AnAnswerAfterMoreThanTwelveSecondsOnEitherClockCountsAsAborted) {
    OutboundNode node{QStringLiteral("n1"), QStringLiteral("n.test"), 443, std::nullopt, {}, 0};
    // These coroutine lambdas capture nothing; their arguments are copied into the coroutine
    // frame, so nothing refers back to the closure after a suspension.
    auto slow = [](QString, int, AbortSignal, QStringList, std::optional<QString>) -> QCoro::Task<ProbeResult> {
        // The machine slept: the wall clock jumps while the probe waits.
        co_await TimeSource::instance().sleep(100);
        co_return ProbeResult{100, std::nullopt, std::nullopt};
    };
    struct Out {
        std::optional<ProbeResult> r;
    };
    auto run = [](OutboundNode n, ProbeNodeFunction f, std::shared_ptr<Out> out) -> QCoro::Task<> {
        QCoro::Task<ProbeResult> p = probeNodeBounded(n, AbortSignal(), f);
        out->r = co_await std::move(p);
    };
    auto fine = std::make_shared<Out>();
    run(node, slow, fine);
    time.clock.advance(100);
    EXPECT_EQ(fine->r->latencyMs, 100);

    auto slept = std::make_shared<Out>();
    run(node, slow, slept);
    // One millisecond past the bound on the wall clock is enough, although the manual time
    // advanced is only 100 ms and the probe itself reports success.
    time.clock.setWallMs(time.clock.wallMs() + kProbeClockBoundMs + 1);
    time.clock.advance(100);
    ASSERT_TRUE(slept->r);
    EXPECT_EQ(slept->r->error, ProbeResult::kAborted);
}

// The first and last node fields stay out of both keys, so nodes that differ only there share a
// key. Without a server name its part is empty but the separator stays. Only the task key includes
// the ALPN list, joined by commas.
TEST(ProbeKeysTest, KeysNameServerPortServerNameAndAlpn) {
    const OutboundNode tls{QStringLiteral("a"), QStringLiteral("1.2.3.4"), 443, QStringLiteral("a.test"),
                           {QStringLiteral("h2"), QStringLiteral("http/1.1")}, 3};
    const OutboundNode tcp{QStringLiteral("b"), QStringLiteral("1.2.3.4"), 443, std::nullopt, {}, 4};
    EXPECT_EQ(probeKey(tls), QStringLiteral("1.2.3.4|443|a.test"));
    EXPECT_EQ(probeKey(tcp), QStringLiteral("1.2.3.4|443|"));
    EXPECT_EQ(nodeProbeTaskKey(tls), QStringLiteral("node|1.2.3.4|443|a.test|h2,http/1.1|true"));
    EXPECT_EQ(nodeProbeTaskKey(tcp), QStringLiteral("node|1.2.3.4|443|||true"));
}
