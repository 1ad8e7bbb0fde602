/*
 * Measures one node in two stages, each raced against its own time limit and the cancel signal:
 * the TCP connection, then a TLS handshake when a server name is given. Whatever is open sits in a
 * shared OpenParts, which both the probe and the cancel callback can close. Failures come back as
 * ProbeResult codes. probeNodeBounded wraps one such probe, or a substitute function, and discards
 * an answer that took too long.
 */
#include "app/connection/probing/probe_node.h"

#include "app/connection/probing/probe_connector.h"
#include "app/connection/probing/probe_race.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"

#include <memory>

namespace nimbara {

namespace {

// What a probe has open; all of it is closed at once when its cancel signal fires.
struct OpenParts {
    std::shared_ptr<ConnectAttempt> attempt;
    std::shared_ptr<ProbeConnection> connection;

    // Can run twice, from the cancel callback and again from the probe; both calls it makes are
    // idempotent.
    void closeAll() {
        if (attempt) attempt->cancel();
        if (connection) connection->close();
    }
};

// Keeps the close-on-cancel callback registered for the probe's lifetime only.
struct CancelHook {
    AbortSignal signal;
    AbortSignal::CallbackId id = 0;
    ~CancelHook() { signal.remove(id); }
};

// Gives the handshake a value to race with, since RaceOutcome stores an optional of its type and
// cannot hold void.
QCoro::Task<bool> handshakeDone(std::shared_ptr<ProbeConnection> connection, QString serverName, QStringList alpn) {
    QCoro::Task<> handshake = connection->handshake(std::move(serverName), std::move(alpn));
    co_await std::move(handshake);
    co_return true;
}

void closeLate(std::shared_ptr<ProbeConnection> late) {
    if (late) late->close();
}

}  // namespace

QCoro::Task<ProbeResult> probeNode(QString server, int port, AbortSignal cancel, QStringList alpn,
                                   std::optional<QString> serverName, ProbeConnector* connector) {
    if (server.isEmpty() || port < 1) co_return ProbeResult::failure(ProbeResult::kTcpError);
    ProbeConnector& network = connector ? *connector : plugin<ProbeConnector>();
    TimeSource& time = TimeSource::instance();
    const qint64 start = time.monotonicMs();
    auto open = std::make_shared<OpenParts>();
    // If the signal has fired already, the callback runs here on empty parts and the id is 0,
    // which matches no entry on removal because ids start at 1.
    CancelHook hook{cancel, cancel.add([open] { open->closeAll(); })};

    try {
        QCoro::Task<std::shared_ptr<ConnectAttempt>> beginning = network.begin(server, port, cancel);
        open->attempt = co_await std::move(beginning);
        // A cancel during begin found no attempt to close, so the one just stored is closed here.
        if (cancel.fired()) open->closeAll();

        QCoro::Task<std::shared_ptr<ProbeConnection>> socket = open->attempt->socket();
        QCoro::Task<RaceOutcome<std::shared_ptr<ProbeConnection>>> connecting =
            ProbeRace::run<std::shared_ptr<ProbeConnection>>(&closeLate, kTcpConnectTimeoutMs, cancel, std::move(socket));
        RaceOutcome<std::shared_ptr<ProbeConnection>> connected = co_await std::move(connecting);
        if (!connected.ok() || !*connected.value) {
            open->closeAll();
            // Closing on cancel fails the attempt before the race hears of the abort.
            if (cancel.fired() || connected.reason == RaceReason::aborted) co_return ProbeResult::failure(ProbeResult::kAborted);
            if (connected.reason == RaceReason::timeout) co_return ProbeResult::failure(ProbeResult::kTcpTimeout);
            co_return ProbeResult::failure(ProbeResult::kTcpError);
        }
        open->connection = std::move(*connected.value);
        // The clock started before begin, so name resolution counts, while the 3 s limit covers
        // only the wait for the socket: 500 ms in begin plus 2,800 ms connecting gives 3,300.
        const int latency = static_cast<int>(time.monotonicMs() - start);

        if (!serverName) {
            open->closeAll();
            co_return ProbeResult{latency, std::nullopt, std::nullopt};
        }

        QCoro::Task<bool> handshake = handshakeDone(open->connection, *serverName, alpn);
        QCoro::Task<RaceOutcome<bool>> shaking =
            ProbeRace::run<bool>({}, kTlsHandshakeTimeoutMs, cancel, std::move(handshake));
        const RaceOutcome<bool> tls = co_await std::move(shaking);
        open->closeAll();
        // An abort discards the measured latency; the three answers below keep it, because TCP did
        // connect.
        if (cancel.fired() || tls.reason == RaceReason::aborted) co_return ProbeResult::failure(ProbeResult::kAborted);
        if (tls.ok()) co_return ProbeResult{latency, true, std::nullopt};
        if (tls.reason == RaceReason::timeout) co_return ProbeResult{latency, false, ProbeResult::kTlsTimeout};
        co_return ProbeResult{latency, false, ProbeResult::kTlsError};
    } catch (...) {
        open->closeAll();
        co_return ProbeResult::failure(cancel.fired() ? ProbeResult::kAborted : ProbeResult::kTcpError);
    }
}

QCoro::Task<ProbeResult> probeNodeBounded(OutboundNode node, AbortSignal cancel, ProbeNodeFunction probe) {
    TimeSource& time = TimeSource::instance();
    const qint64 monotonicStart = time.monotonicMs();
    const qint64 wallStart = time.wallMs();
    QCoro::Task<ProbeResult> running = probe ? probe(node.server, node.port, cancel, node.alpn, node.sni)
                                             : probeNode(node.server, node.port, cancel, node.alpn, node.sni);
    ProbeResult result = co_await std::move(running);
    // Either clock alone can void the answer: if the monotonic clock pauses during sleep, it may
    // show 200 ms while the wall clock shows 60,200. Exactly 12,000 still passes.
    if (time.monotonicMs() - monotonicStart > kProbeClockBoundMs || time.wallMs() - wallStart > kProbeClockBoundMs)
        co_return ProbeResult::failure(ProbeResult::kAborted);
    co_return result;
}

}  // namespace nimbara
