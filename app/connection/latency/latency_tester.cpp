/*
 * Times TCP connections to servers and reports each figure as it comes in. testServers() starts
 * one testOne() per entry without waiting in between; each goes through probeHost() to the
 * scheduler, which is handed the static measureTcpLatency() as its task. The shared counter
 * Remaining wakes testServers() once the last test is done. A failed or cancelled measurement
 * comes out as an empty latency, not as an exception.
 */
#include "app/connection/latency/latency_tester.h"

#include "app/backend/models/server_entry.h"
#include "app/connection/probing/probe_connector.h"
#include "app/connection/probing/probe_race.h"
#include "app/connection/probing/probe_scheduler.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/time_source.h"

#include <coroutine>
#include <memory>

namespace nimbara {

namespace {

// Handed to ProbeRace::run for an attempt that turns up after the race has ended, when no one else
// would cancel it.
void cancelLateAttempt(std::shared_ptr<ConnectAttempt> late) {
    if (late) late->cancel();
}

void closeLateConnection(std::shared_ptr<ProbeConnection> late) {
    if (late) late->close();
}

// Counts the servers still being tried; the test ends at none.
struct Remaining {
    int left = 0;
    std::coroutine_handle<> handle;
    void one() {
        // The handle is cleared before resuming, so the waiter is resumed once at most. If zero is
        // reached before anyone waits, there is no handle, and await_ready() lets the wait pass at
        // once.
        if (--left == 0)
            if (auto h = std::exchange(handle, {})) h.resume();
    }
};
struct RemainingAwaiter {
    std::shared_ptr<Remaining> remaining;
    bool await_ready() const noexcept { return remaining->left <= 0; }
    void await_suspend(std::coroutine_handle<> h) { remaining->handle = h; }
    void await_resume() const noexcept {}
};

// Takes its arguments by value, as they must last in this coroutine's own frame while the probe is
// awaited.
QCoro::Task<> testOne(LatencyTester* tester, LatencyTester::Json entry, AbortSignal signal,
                      LatencyTester::Report report, std::shared_ptr<Remaining> remaining) {
    std::optional<int> latency;
    const QString host = ServerEntry::probeHost(entry);
    if (!host.isEmpty()) {
        QCoro::Task<std::optional<int>> probing = tester->probeHost(host, signal);
        latency = co_await std::move(probing);
    }
    if (!signal.fired() && report) {
        // An exception from the callback must not skip the countdown below, or testServers() would
        // wait forever.
        try {
            report(entry, latency);
        } catch (...) {
        }
    }
    // Counted even after the signal fired, so testServers() ends when the probes have come back,
    // not at the moment of the signal.
    remaining->one();
}

}  // namespace

LatencyTester::LatencyTester(ProbeScheduler* scheduler, std::shared_ptr<ProbeConnector> connector)
    : scheduler_(scheduler), connector_(std::move(connector)) {}

// The shared connector is looked up at each call, not when the tester is constructed.
std::shared_ptr<ProbeConnector> LatencyTester::connector() const {
    return connector_ ? connector_ : sharedPlugin<ProbeConnector>();
}

QCoro::Task<std::optional<int>> LatencyTester::measureTcpLatency(QString host, AbortSignal cancel) {
    return measureTcpLatency(connector(), std::move(host), std::move(cancel));
}

QCoro::Task<std::optional<int>> LatencyTester::measureTcpLatency(std::shared_ptr<ProbeConnector> connector,
                                                                 QString host, AbortSignal cancel) {
    if (host.isEmpty() || !connector) co_return std::nullopt;
    ProbeConnector& network = *connector;
    TimeSource& time = TimeSource::instance();
    // Taken before begin(), so the time to resolve the name is part of the figure.
    const qint64 start = time.monotonicMs();
    try {
        QCoro::Task<std::shared_ptr<ConnectAttempt>> beginning =
            network.begin(host, BuildSettings::current().probePort, cancel);
        QCoro::Task<RaceOutcome<std::shared_ptr<ConnectAttempt>>> resolving =
            ProbeRace::run<std::shared_ptr<ConnectAttempt>>(&cancelLateAttempt, std::nullopt, cancel,
                                                            std::move(beginning));
        RaceOutcome<std::shared_ptr<ConnectAttempt>> begun = co_await std::move(resolving);
        if (!begun.ok() || !*begun.value) co_return std::nullopt;
        const std::shared_ptr<ConnectAttempt> attempt = std::move(*begun.value);

        QCoro::Task<std::shared_ptr<ProbeConnection>> socket = attempt->socket();
        // The limit covers this stage alone, since the first race is given none: 300 ms in begin()
        // and 3,900 ms here still yield a latency of 4,200.
        QCoro::Task<RaceOutcome<std::shared_ptr<ProbeConnection>>> connecting =
            ProbeRace::run<std::shared_ptr<ProbeConnection>>(&closeLateConnection, kConnectTimeoutMs, cancel,
                                                             std::move(socket));
        RaceOutcome<std::shared_ptr<ProbeConnection>> connected = co_await std::move(connecting);
        if (!connected.ok() || !*connected.value) {
            attempt->cancel();
            co_return std::nullopt;
        }
        // Read before close(), so that closing the connection does not add to the figure.
        const int elapsed = static_cast<int>(time.monotonicMs() - start);
        (*connected.value)->close();
        if (cancel.fired()) co_return std::nullopt;
        co_return elapsed;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> LatencyTester::probeHost(QString host, AbortSignal caller) {
    if (host.isEmpty()) co_return std::nullopt;
    ProbeScheduler& scheduler = scheduler_ ? *scheduler_ : ProbeScheduler::instance();
    const QString port = QString::number(BuildSettings::current().probePort);
    // The task is shared with every later caller for the host and may start after
    // this tester is gone: it holds the connector, never the tester.
    std::function<QCoro::Task<std::optional<int>>(AbortSignal)> task = [connector = connector(),
                                                                         host](AbortSignal cancel) {
        return measureTcpLatency(connector, host, std::move(cancel));
    };
    // The caller's signal goes to the scheduler, while the task receives the scheduler's own. The
    // key holds host and port, so only probes of the same endpoint are shared.
    QCoro::Task<std::optional<std::optional<int>>> run =
        scheduler.run<std::optional<int>>(std::move(caller), false, std::move(task),
                                          QStringLiteral("tcp|") + host + u'|' + port);
    const std::optional<std::optional<int>> answer = co_await std::move(run);
    // Two layers of optional: the outer is empty when the run gave no answer, the inner when the
    // measurement found nothing. Both become an empty latency.
    co_return answer ? *answer : std::nullopt;
}

QCoro::Task<> LatencyTester::testServers(Json servers, AbortSignal signal, Report report) {
    const Json ordered = ServerEntry::groupByCountry(servers);
    auto remaining = std::make_shared<Remaining>();
    // With three servers it starts at 4; two without a host finish inside the loop, leaving 2, the
    // call after the loop leaves 1, and the last probe brings it to 0.
    remaining->left = static_cast<int>(ordered.size()) + 1;  // +1 until every test has started
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without it,
    // so the probes overlap.
    for (const Json& entry : ordered) testOne(this, entry, signal, report, remaining);
    remaining->one();
    RemainingAwaiter awaiter{remaining};
    co_await awaiter;
}

}  // namespace nimbara
