// The connect road with real processes: the host program with App (the end-to-end
// host, from a copy of the build's application bundle), nimbara-netextd and hollowgate
// with the stand-in engine, against the simulator in this process.
//  1. Press to "STARTED" (the card shows "Connected") against the same round trip
//     through the daemon and the extension without App: a small client of the daemon
//     that saves the configuration and starts the tunnel. Alternating; medians.
//  2. With the tunnel up and the app idle on the dashboard: CPU time of the app, the
//     daemon and the extension over the idle time, and the app's resident memory
//     against a bare window idle as long (run at the same time).
//   nimbara-bench-connect [runs] [idle-seconds]
// NIMBARA_BENCH_HOST_LOG=<file> keeps the host's timed log lines.
#include "platform/netext/client/netext_client.h"
#include "platform/netext/client/tunnel_provider_manager.h"
#include "simulator/engine_config_generator.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "tests/e2e/road_install.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace nimbara;

namespace {

// Runs this thread's event loop until done() holds, so process output, client signals and the
// simulator's work are handled during the wait. The condition is tested before the clock, so one
// that already holds succeeds even with ms at 0. done() runs up to twice per pass and must bear
// repetition.
bool spinUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Keeps the wait from burning a core next to the processes being measured. It also limits
        // how finely bareRun() can see the moment of connection, to about a millisecond.
        if (!done()) ::usleep(1000);
    }
    return true;
}

// Takes a copy, so the caller's order is kept. With an even count it returns the upper of the two
// middle values: 10 runs give v[5], the sixth smallest. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// utime + stime of a process, in clock ticks; -1 when it is gone.
long long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last ')'. A process that is gone leaves the text empty, which ends here
    // with -1.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Skipping ") " makes the first word read field 3 of the stat line, so i matches the numbering
    // in which utime is 14 and stime 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

// Reads the line "VmRSS:   51200 kB" as 51200: stoll skips the blanks after the colon and stops at
// the unit. Without such a line, as when the process has ended, the result is -1.
long long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

// Drives one host, one daemon and one client of its own. The host takes commands as lines on its
// standard input and answers with lines such as "pressed <ms>" and "ui <ms> <enabled>
// <state>|...", which the waits search. setUp() must succeed first; appRun(), bareRun() and idle()
// each leave the tunnel down for the next, and tearDown() ends everything, also after a failed
// setUp().
class Bench {
public:
    bool setUp() {
        sim.start();
        sim.state<sim::ServiceState>().guestMembershipDays = 30;
        install.create(fs::path(dir.path().toStdString()), NIMBARA_APP_BUNDLE_DIR, NIMBARA_ROAD_HOST, sim);

        daemon.setProcessEnvironment(environment());
        daemon.setStandardOutputFile(QProcess::nullDevice());
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.start(QStringLiteral(NIMBARA_NETEXTD), install.daemonArguments());
        // A started process may not be listening yet, so the socket file is awaited as well before
        // the host is launched against it.
        if (!daemon.waitForStarted(10000) || !spinUntil([&] { return fs::exists(install.socket); }, 10000)) return fail("no daemon");

        // NIMBARA_BENCH_HOST_LOG=<file>: the host's log lines with their times, to see where a press spends its time.
        const QString hostLog = qEnvironmentVariable("NIMBARA_BENCH_HOST_LOG");
        QProcessEnvironment hostEnv = environment();
        if (!hostLog.isEmpty()) {
            // Replaces the quieter rules that environment() put under the same key.
            hostEnv.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true;qt.*=false"));
            hostEnv.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{category}: %{message}"));
        }
        host.setProcessEnvironment(hostEnv);
        host.setStandardErrorFile(hostLog.isEmpty() ? QProcess::nullDevice() : hostLog);
        // A read may end in the middle of a line. Whole lines move to `lines` and the rest stays
        // in `output` until the next read completes it.
        QObject::connect(&host, &QProcess::readyReadStandardOutput, [this] {
            output += host.readAllStandardOutput();
            for (qsizetype end; (end = output.indexOf('\n')) >= 0;) {
                lines << QString::fromUtf8(output.left(end));
                output.remove(0, end + 1);
            }
        });
        if (!startHost()) return false;

        // Warm-up: the first start asks for the extension's approval.
        const qsizetype from = lines.size();
        host.write("press\n");
        // Repeats the approve command until it exits with 0, or stops early if the card already
        // shows "Connected". The result is ignored on purpose: the waitCard() below decides
        // whether the warm-up worked.
        spinUntil(
            [&] {
                if (cardSince(from, QStringLiteral("Connected"), false) >= 0) return true;
                QProcess ctl;
                ctl.setProcessEnvironment(environment());
                ctl.start(QStringLiteral(NIMBARA_NETEXTCTL), {QStringLiteral("sysext"), QStringLiteral("approve")});
                ctl.waitForFinished(5000);
                return ctl.exitCode() == 0;
            },
            30000);
        if (!waitCard(from, QStringLiteral("Connected"), false, 30000)) return fail("the warm-up did not connect");
        if (!disconnectApp()) return fail("the warm-up did not disconnect");

        client = std::make_unique<netext::NetextClient>(QStringLiteral("com.torvane.nimbara.bench"));
        client->setSocketPath(install.socket.string());
        client->setDaemonProgram(QString());
        // Generated once, so each bareRun() sends the same text and no generation time enters the
        // measurement.
        config = QString::fromStdString(
            sim::generateEngineConfig(sim.state<sim::EngineConfigOptions>(), sim.baseUrl() + QStringLiteral("/rules"), 7).dump());
        return true;
    }

    // Press to the card showing "Connected", in the host's own clock.
    double appRun() {
        const qsizetype from = lines.size();
        host.write("press\n");
        if (!waitCard(from, QStringLiteral("Connected"), false, 30000)) return -1;
        qint64 pressed = -1;
        for (qsizetype i = from; i < lines.size(); ++i)
            if (lines[i].startsWith(QStringLiteral("pressed "))) pressed = lines[i].section(u' ', 1, 1).toLongLong();
        const qint64 connected = cardSince(from, QStringLiteral("Connected"), false);
        // disconnectApp() stands first in the condition so that the tunnel is taken down even when
        // no "pressed" line was found.
        if (!disconnectApp() || pressed < 0) return -1;
        return double(connected - pressed);
    }

    // Save the configuration and start the tunnel, to the daemon's "connected".
    double bareRun() {
        QElapsedTimer t;
        t.start();
        int status = netext::kStatusInvalid;
        auto connection = QObject::connect(client.get(), &netext::NetextClient::statusChanged, [&](const QString&, int s) { status = s; });
        // Created within the timed part of the first run and kept for the later ones, so the first
        // run carries a little more work than the rest.
        if (!manager) manager = netext::TunnelProviderManager::create(*client);
        netext::ProviderProtocol protocol;
        protocol.providerBundleIdentifier = QStringLiteral("com.torvane.nimbara.direct.hollowgate");
        protocol.serverAddress = QStringLiteral("Nimbara");
        const nlohmann::ordered_json handoff{{"config", config.toStdString()}};
        protocol.providerConfiguration = handoff;
        manager->localizedDescription = QStringLiteral("Nimbara bench");
        manager->protocolConfiguration = protocol;
        manager->enabled = true;
        // The outer optional tells whether the callback has come, the inner one whether it brought
        // an error. A set outer with an empty inner is therefore a success, and the wait goes on
        // until the status changes.
        std::optional<std::optional<netext::Error>> saved, started;
        manager->saveToPreferences([&](std::optional<netext::Error> e) {
            saved = e;
            if (e) return;
            // Started from the save's callback, because the start must follow a completed save;
            // after a failed save it is not tried.
            manager->connection().startVPNTunnel(handoff, [&](std::optional<netext::Error> error) { started = error; });
        });
        // An error from either step ends the wait at once instead of using up the 30 s. The test
        // after it separates a real connection from such an early end.
        const bool up = spinUntil([&] { return status == netext::kStatusConnected || (saved && *saved) || (started && *started); }, 30000) &&
                        status == netext::kStatusConnected;
        // Read before the stop, so taking the tunnel down is not part of the result.
        const double ms = double(t.nsecsElapsed()) / 1e6;
        manager->connection().stopVPNTunnel();
        spinUntil([&] { return status == netext::kStatusDisconnected; }, 30000);
        // The slot writes to the local `status`, so it must be gone before this function returns.
        QObject::disconnect(connection);
        // The provider process is gone before the next run.
        spinUntil([&] { return extensionPids().empty(); }, 10000);
        return up ? ms : -1;
    }

    // Clears the collected lines, so index 0 is the first line of this host. An index into `lines`
    // taken before the call means nothing afterwards.
    bool startHost() {
        lines.clear();
        output.clear();
        // NIMBARA_BENCH_HOST_WRAPPER=<program>: the host runs under it (a heap profiler, say).
        const QString wrapper = qEnvironmentVariable("NIMBARA_BENCH_HOST_WRAPPER");
        QStringList arguments{QStringLiteral("--settings"), install.settingsFile(),
                              QStringLiteral("--road"), QStringLiteral("--own-size"), QStringLiteral("--timeout-ms"), QStringLiteral("3600000")};
        const QString program = QString::fromStdString((install.app / "Contents" / "MacOS" / "nimbara").string());
        if (wrapper.isEmpty()) {
            host.start(program, arguments);
        } else {
            // The wrapper becomes the program and the host's path its first argument, ahead of the
            // host's own options.
            arguments.prepend(program);
            host.start(wrapper, arguments);
        }
        if (!host.waitForStarted(10000)) return fail("no host");
        // The enabled flag is required here, so that the first press is not sent while the card
        // still reports itself as not enabled.
        if (!waitCard(0, QStringLiteral("Disconnected"), true, 60000)) return fail("no dashboard");
        return true;
    }

    // Connects, lets the app settle, then measures `seconds` of idle. The app is
    // started afresh first, as a returning user starts it: the first run's
    // approval notice (and the fonts its bilingual text loaded) belong to that
    // first run, not to the steady state.
    bool idle(int seconds, double* cpuPercent, double* appMiB, double* bareMiB) {
        host.write("quit\n");
        if (!host.waitForFinished(10000)) return fail("idle: the host did not quit");
        if (!startHost()) return false;
        const qsizetype from = lines.size();
        host.write("press\n");
        if (!waitCard(from, QStringLiteral("Connected"), false, 30000)) return fail("idle: no connection");
        // Past the 5 s watchdog that caches the configuration.
        QEventLoop settle;
        QTimer::singleShot(7000, &settle, &QEventLoop::quit);
        settle.exec();
        // Sampling starts after the host has answered "quiet", or after 5 s without that answer.
        host.write("quiet\n");
        spinUntil([&] { return !lines.isEmpty() && lines.back().startsWith(QStringLiteral("quiet ")); }, 5000);

        QProcess bare;
        QProcessEnvironment bareEnv = environment();
        bareEnv.insert(QStringLiteral("NIMBARA_BENCH_T0_NS"), QStringLiteral("1"));
        bareEnv.insert(QStringLiteral("NIMBARA_BENCH_IDLE_MS"), QString::number(seconds * 1000));
        bare.setProcessEnvironment(bareEnv);
        bare.start(QStringLiteral(NIMBARA_BARE_WINDOW), {});

        // Exactly one is required, since one process id is sampled: none would leave nothing to
        // measure, and a second one's CPU time would be missed.
        const std::vector<pid_t> extension = extensionPids();
        if (extension.size() != 1) return fail("idle: no single extension process");
        const std::vector<pid_t> pids{pid_t(host.processId()), pid_t(daemon.processId()), extension.front()};
        std::vector<long long> each;
        long long before = 0;
        for (pid_t p : pids) {
            // Kept per process for the lines printed below, and summed for the total.
            each.push_back(cpuTicks(p));
            before += each.back();
        }
        QElapsedTimer t;
        t.start();
        QEventLoop wait;
        // Waits in an event loop rather than sleeping, so the simulator in this process can go on
        // serving the tunnel while it idles.
        QTimer::singleShot(seconds * 1000, &wait, &QEventLoop::quit);
        wait.exec();
        long long after = 0;
        for (pid_t p : pids) after += cpuTicks(p);
        // Uses the time that really passed, as the timer may fire late. At 100 ticks per second,
        // 18 ticks over 60 s are 0.18 s of CPU, or 0.3 % of one core for the three processes
        // together.
        const double wall = double(t.elapsed()) / 1000.0;
        *cpuPercent = 100.0 * double(after - before) / double(::sysconf(_SC_CLK_TCK)) / wall;
        *appMiB = double(residentKiB(pids[0])) / 1024.0;
        const char* names[] = {"app", "daemon", "extension"};
        // The ticks are read again here, a moment after the total was taken, so these figures can
        // add up to slightly more than the printed percentage.
        for (std::size_t i = 0; i < pids.size(); ++i)
            std::printf("  %s: %.0f ms of CPU in the idle time\n", names[i],
                        1000.0 * double(cpuTicks(pids[i]) - each[i]) / double(::sysconf(_SC_CLK_TCK)));
        bare.waitForFinished(30000);
        const QByteArray out = bare.readAllStandardOutput();
        // The number starts 12 characters on, after the label and its space: "idle-rss-kb 40960"
        // gives 40 MiB. Without the label the result is -1.
        const qsizetype at = out.indexOf("idle-rss-kb ");
        *bareMiB = at >= 0 ? out.mid(at + 12).trimmed().split('\n').value(0).toDouble() / 1024.0 : -1;
        // Sent before disconnectApp(), which follows the change of state through the host's card
        // lines.
        host.write("watch\n");
        return disconnectApp();
    }

    // Asks each process to end before killing it, the host first and the daemon after the client
    // is released. The state checks let it run when setUp() stopped halfway.
    void tearDown() {
        if (host.state() != QProcess::NotRunning) {
            host.write("quit\n");
            if (!host.waitForFinished(3000)) host.kill();
        }
        client.reset();
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(10000)) daemon.kill();
        }
        // Whatever the installation still lists after the orderly stop is killed, so no process
        // outlives the run.
        for (pid_t pid : install.processes()) ::kill(pid, SIGKILL);
    }

private:
    // Prints everything the host has said since its last start, and returns false so that callers
    // can write `return fail(...)`.
    bool fail(const char* why) {
        std::fprintf(stderr, "%s\n%s\n", why, qPrintable(lines.join(u'\n')));
        return false;
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = install.environment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false;nimbara.dev=false"));
        return env;
    }
    // The host's milliseconds at the first card line from `from` on with this state.
    qint64 cardSince(qsizetype from, const QString& state, bool enabled) const {
        for (qsizetype i = from; i < lines.size(); ++i) {
            const QString& line = lines[i];
            if (!line.startsWith(QStringLiteral("ui "))) continue;
            // For "ui 1532 1 Connected|text" the fourth word onwards is cut at the first '|', so a
            // state of several words is compared whole.
            if (line.section(u' ', 3).section(u'|', 0, 0) != state) continue;
            // With `enabled` false the flag is not looked at; it does not ask for a disabled card.
            if (enabled && line.section(u' ', 2, 2) != QLatin1String("1")) continue;
            return line.section(u' ', 1, 1).toLongLong();
        }
        return -1;
    }
    // Also stops waiting when the host has exited. The second search then tells a card that was
    // found from a host that died or a timeout.
    bool waitCard(qsizetype from, const QString& state, bool enabled, int ms) {
        return spinUntil([&] { return cardSince(from, state, enabled) >= 0 || host.state() == QProcess::NotRunning; }, ms) &&
               cardSince(from, state, enabled) >= 0;
    }
    // The same "press" command that connects also disconnects. Waiting for the extension to exit
    // as well makes the next run start from no running provider process.
    bool disconnectApp() {
        const qsizetype from = lines.size();
        host.write("press\n");
        if (!waitCard(from, QStringLiteral("Disconnected"), true, 30000)) return false;
        return spinUntil([&] { return extensionPids().empty(); }, 10000);
    }
    std::vector<pid_t> extensionPids() const { return install.extensionProcesses(); }

    // Declared first and so destroyed last, which keeps the directory in place while the members
    // using it are torn down.
    QTemporaryDir dir;
    sim::Simulator sim;
    test::RoadInstall install;
    QProcess daemon;
    QProcess host;
    QByteArray output;
    QStringList lines;
    std::unique_ptr<netext::NetextClient> client;
    netext::TunnelProviderManager::Ptr manager;
    QString config;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // The run count is at least 1, also for text that atoi reads as 0. An idle time of 0 is
    // allowed and skips the second part.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int idleSeconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 60;
    Bench bench;
    if (!bench.setUp()) {
        bench.tearDown();
        return 1;
    }
    std::vector<double> appMs, bareMs;
    for (int i = 0; i < runs; ++i) {
        // The two kinds alternate, so a slow drift of the machine affects both medians alike. One
        // failed run ends the benchmark, since -1 must not enter a median.
        const double a = bench.appRun();
        const double b = bench.bareRun();
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "run %d did not connect (app %.1f, bare %.1f)\n", i, a, b);
            bench.tearDown();
            return 1;
        }
        appMs.push_back(a);
        bareMs.push_back(b);
    }
    const double am = median(appMs), bm = median(bareMs);
    std::printf("runs: %d, alternating (medians)\n", runs);
    // The target is only printed here and for the idle figures. The exit code is 1 when a
    // measurement could not be made, not when a target is missed.
    std::printf("press to STARTED: app %.1f ms, bare client %.1f ms, ratio %.2f (target 1.50)\n", am, bm, am / bm);
    if (idleSeconds > 0) {
        double cpu = -1, appMiB = -1, bareMiB = -1;
        if (!bench.idle(idleSeconds, &cpu, &appMiB, &bareMiB)) {
            bench.tearDown();
            return 1;
        }
        std::printf("idle %d s with the tunnel up: CPU of app + daemon + extension %.3f %% of one core (target 0.5)\n",
                    idleSeconds, cpu);
        std::printf("idle resident memory: app %.1f MiB, bare window %.1f MiB, ratio %.2f (target 2.00)\n", appMiB, bareMiB,
                    appMiB / bareMiB);
    }
    bench.tearDown();
    return 0;
}
