// A sweep of 300 TLS node probes through the probe scheduler (6 at a time) against
// the simulator's probe targets, each of which starts its side of the handshake only
// after a fixed delay d. Real sockets, real TLS (server names and the simulator's
// CA), real time. Reports the sweep's wall time against the bound ceil(300/6) x d
// and against the same bound with a lone probe's time (d plus connect and handshake)
// measured in this run. Target: wall time at most 1.2 x ceil(300/6) x d.
#include "app/connection/probing/probe_node.h"
#include "app/connection/probing/probe_scheduler.h"
#include "app/connection/probing/socket_probe_connector.h"
#include "platform/seams/build_settings.h"
#include "simulator/probe_targets.h"
#include "simulator/simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace nimbara;

constexpr int kTargets = 300;
constexpr int kDelayMs = 200;

struct Sweep {
    int left = 0;
    int reachable = 0;
    QEventLoop* loop = nullptr;
};

QCoro::Task<> probeOne(ProbeScheduler* scheduler, SocketProbeConnector* connector, quint16 port, int i,
                       std::shared_ptr<Sweep> sweep) {
    const QString name = QStringLiteral("n%1.nodes.nimbara.test").arg(i);
    std::function<QCoro::Task<ProbeResult>(AbortSignal)> task = [connector, port, name](AbortSignal cancel) {
        return probeNode(QStringLiteral("127.0.0.1"), port, std::move(cancel),
                         {QStringLiteral("h2"), QStringLiteral("http/1.1")}, name, connector);
    };
    QCoro::Task<std::optional<ProbeResult>> run =
        scheduler->run<ProbeResult>(AbortSignal(), false, std::move(task),
                                    QStringLiteral("node|127.0.0.1|%1|%2|h2,http/1.1|true").arg(port).arg(name));
    const std::optional<ProbeResult> result = co_await std::move(run);
    if (result && result->tlsOk == true) ++sweep->reachable;
    if (--sweep->left == 0) sweep->loop->quit();
}

// Wall time of probing `ports` through `scheduler`, in milliseconds; `reachable`
// gets how many completed their handshake.
double sweepOver(ProbeScheduler& scheduler, SocketProbeConnector& connector, const QList<quint16>& ports,
                 int& reachable) {
    QEventLoop loop;
    auto sweep = std::make_shared<Sweep>();
    sweep->left = static_cast<int>(ports.size());
    sweep->loop = &loop;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < ports.size(); ++i) probeOne(&scheduler, &connector, ports[i], i, sweep);
    if (sweep->left > 0) loop.exec();
    reachable = sweep->reachable;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    sim::Simulator simulator;
    simulator.start();
    BuildSettings::current().extraCaFile = simulator.caFile();
    sim::ProbeTargets targets(simulator);
    QList<quint16> delayed;
    for (int i = 0; i < kTargets; ++i)
        delayed << targets.add({sim::ProbeTargetBehaviour::delayedHandshake, true, kDelayMs});
    const quint16 quick = targets.add({sim::ProbeTargetBehaviour::accept, true});

    ProbeScheduler scheduler;
    SocketProbeConnector connector;
    int reachable = 0;
    // Warm-up: the system's roots are read once, the first handshake sets up TLS.
    sweepOver(scheduler, connector, {quick, quick}, reachable);
    double lone = 0;
    for (int i = 0; i < 3; ++i) lone += sweepOver(scheduler, connector, {delayed[i]}, reachable);
    lone /= 3;

    const double wall = sweepOver(scheduler, connector, delayed, reachable);
    const double waves = std::ceil(static_cast<double>(kTargets) / ProbeScheduler::kLimit);
    const double bound = waves * kDelayMs;
    std::printf("targets: %d TLS, handshake delayed by d = %d ms, %d at a time; handshakes completed: %d\n", kTargets,
                kDelayMs, ProbeScheduler::kLimit, reachable);
    std::printf("lone probe: %.1f ms (d plus connect and handshake)\n", lone);
    std::printf("sweep: %.0f ms; bound ceil(%d/%d) x d = %.0f ms; ratio %.3f (target <= 1.2); "
                "against ceil(%d/%d) x lone probe (%.0f ms): %.3f\n",
                wall, kTargets, ProbeScheduler::kLimit, bound, wall / bound, kTargets, ProbeScheduler::kLimit,
                waves * lone, wall / (waves * lone));
    if (reachable != kTargets) return 1;
    return wall / bound <= 1.2 ? 0 : 2;
}
