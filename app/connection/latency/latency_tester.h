#pragma once

#include "app/connection/probing/abort_signal.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace nimbara {

class ProbeConnector;
class ProbeScheduler;

// How long a TCP connection to each server's host takes, measured through the
// shared probe scheduler, for the server list of the home screen and the picker.
class LatencyTester {
public:
    using Json = nlohmann::ordered_json;
    static constexpr qint64 kConnectTimeoutMs = 4'000;

    // Where the probes go; the defaults are the process's scheduler and connector.
    explicit LatencyTester(ProbeScheduler* scheduler = nullptr, std::shared_ptr<ProbeConnector> connector = nullptr);

    // Milliseconds to a TCP connection to the probe port of `host` (name resolution
    // included), or nothing: for an empty host, a failure, 4 s without a connection,
    // or once `cancel` fired (which also cancels the attempt).
    QCoro::Task<std::optional<int>> measureTcpLatency(QString host, AbortSignal cancel);
    // The same through `connector`, with nothing of a tester: what a shared probe
    // task runs, since the tester that queued it may be gone when it starts.
    static QCoro::Task<std::optional<int>> measureTcpLatency(std::shared_ptr<ProbeConnector> connector, QString host,
                                                             AbortSignal cancel);

    // measureTcpLatency through the scheduler, at normal priority; requests for the
    // same host while one is waiting or running share it (whichever tester asked
    // first). Nothing once `caller` fired.
    QCoro::Task<std::optional<int>> probeHost(QString host, AbortSignal caller);

    // Measures every server (interleaved by country, so the first figure of every
    // country comes early) and calls `report` with each entry and its latency, until
    // `signal` fires; completes when every server was tried. A server with neither
    // zone nor address is reported without a latency and without a probe.
    using Report = std::function<void(const Json& entry, std::optional<int> latencyMs)>;
    QCoro::Task<> testServers(Json servers, AbortSignal signal, Report report);

private:
    std::shared_ptr<ProbeConnector> connector() const;

    ProbeScheduler* scheduler_;
    std::shared_ptr<ProbeConnector> connector_;
};

}  // namespace nimbara
