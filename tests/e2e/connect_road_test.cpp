// End to end, the connect road with real processes: the host program with App (from a
// copy of the build's application bundle), nimbara-netextd (a child of this test, with
// its own socket, state and install root) and hollowgate (started by the daemon, with
// the stand-in engine and the recording network-settings backend), against the
// simulator in this process. A new guest (the simulator gives guests a membership)
// presses connect on the dashboard; the host reports what the card and the service-log
// panel show. Waits are bounded by real time only as a safety net.
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "e2e/road_install.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/leftover_processes.h"
#include "support/test_support.h"

using namespace nimbara;
namespace fs = std::filesystem;

namespace {

const QString kDisconnected = QStringLiteral("Disconnected");
const QString kConnected = QStringLiteral("Connected");

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One card reading: "ui <ms> <enabled> <state>|<button>".
struct CardLine {
    bool enabled = false;
    QString state;
};

class ConnectRoadEndToEndTest : public ::testing::Test {
protected:
    static constexpr int kHostStartMs = 3 * test::kPatienceMs;

    void SetUp() override {
        const fs::path bundle = NIMBARA_APP_BUNDLE_DIR;
        const fs::path extension = fs::path(NIMBARA_HOLLOWGATE_BUNDLE_DIR) / "Contents" / "MacOS" / "hollowgate";
        for (const fs::path& part : {fs::path(NIMBARA_E2E_HOST), fs::path(NIMBARA_NETEXTD), fs::path(NIMBARA_NETEXTCTL), extension})
            if (!fs::exists(part)) GTEST_SKIP() << "not built: " << part;
        test::adoptOrphans();
        ASSERT_TRUE(dir.isValid());
        sim.start();
        sim.state<sim::ServiceState>().guestMembershipDays = 30;

        // The bundle as installed: the host program inside it runs in the system-extension
        // packaging and finds Hollowgate there.
        install.create(fs::path(dir.path().toStdString()), bundle, NIMBARA_E2E_HOST, sim);

        // A guest who has opened the service log (About, five taps).
        fs::create_directories(install.root / "prefs");
        std::ofstream(install.root / "prefs" / "preferences.json") << R"({"torvane.nimbara.v1.show_service_logs":true})";
    }

    void TearDown() override {
        // Everything this test started ends, also when it failed half-way.
        if (host.state() != QProcess::NotRunning) {
            host.write("quit\n");
            if (!host.waitForFinished(3000)) {
                host.kill();
                host.waitForFinished(3000);
            }
        }
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();  // stops its tunnels first
            if (!daemon.waitForFinished(10000)) {
                daemon.kill();
                daemon.waitForFinished(3000);
            }
        }
        if (!install.root.empty())
            for (pid_t pid : install.processes()) ::kill(pid, SIGKILL);
        // Orphans of the daemon (a provider that outlived it) were adopted by this
        // process: reaped here, not left to init.
        test::endLeftoverChildren();
    }

    QProcessEnvironment environment() const { return install.environment(); }

    // The daemon, listening.
    void startDaemon(const QString& engineFailures = {}, const QString& stateDir = {}) {
        QProcessEnvironment env = environment();
        if (!engineFailures.isEmpty()) env.insert(QStringLiteral("KESTRUNE_STANDIN_FAIL"), engineFailures);
        std::error_code ignored;
        fs::remove(install.socket, ignored);  // a daemon killed before leaves its socket
        daemon.setProcessEnvironment(env);
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.setStandardOutputFile(QProcess::nullDevice());
        QStringList arguments = install.daemonArguments() << QStringLiteral("--test-mode");
        if (!stateDir.isEmpty()) arguments[arguments.indexOf(QStringLiteral("--state-dir")) + 1] = stateDir;
        daemon.start(QStringLiteral(NIMBARA_NETEXTD), arguments);
        ASSERT_TRUE(daemon.waitForStarted(10000));
        ASSERT_TRUE(test::spinUntil([&] { return fs::exists(install.socket) || daemon.state() == QProcess::NotRunning; }));
        ASSERT_TRUE(fs::exists(install.socket)) << "nimbara-netextd did not listen";
    }

    // The daemon, then the host on its dashboard with the connect button ready.
    void launch(const QString& engineFailures = {}) {
        ASSERT_NO_FATAL_FAILURE(startDaemon(engineFailures));

        QProcessEnvironment hostEnvironment = environment();
        if (!approvalProgram.isEmpty()) hostEnvironment.insert(QStringLiteral("NIMBARA_NETEXT_APPROVAL"), approvalProgram);
        host.setProcessEnvironment(hostEnvironment);
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&host, &QProcess::readyReadStandardOutput, [this] {
            output += host.readAllStandardOutput();
            for (qsizetype end; (end = output.indexOf('\n')) >= 0;) {
                lines << QString::fromUtf8(output.left(end));
                output.remove(0, end + 1);
            }
        });
        host.start(QString::fromStdString((install.app / "Contents" / "MacOS" / "nimbara").string()),
                   {QStringLiteral("--settings"), install.settingsFile(),
                    QStringLiteral("--road"), QStringLiteral("--timeout-ms"), QStringLiteral("840000")});
        ASSERT_TRUE(host.waitForStarted(10000));
        // Each stage of the start-up is a real wait of its own: App's first page, the
        // dashboard, then the card once the dashboard has its holders. The first stage
        // starts a sanitized process that loads App's library: on two busy cores it has
        // taken from 44 s to more than a minute.
        ASSERT_TRUE(waitForRoute([](const QStringList& shown) { return !shown.isEmpty(); }, kHostStartMs)) << transcript();
        ASSERT_TRUE(waitForRoute([](const QStringList& shown) { return shown.contains(QStringLiteral("dashboard")); },
                                 test::kPatienceMs))
            << transcript();
        ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.enabled && c.state == kDisconnected; }, test::kPatienceMs))
            << transcript();
    }

    void send(const char* command) {
        host.write(command);
        host.write("\n");
    }

    // Card states from the line index `from` on, repeats folded.
    std::string statesSince(qsizetype from) const {
        QStringList states;
        qsizetype index = 0;
        for (const QString& line : lines) {
            if (index++ < from || !line.startsWith(QStringLiteral("ui "))) continue;
            const QString state = line.section(u' ', 3).section(u'|', 0, 0);
            if (states.isEmpty() || states.back() != state) states << state;
        }
        return states.join(QStringLiteral(" > ")).toStdString();
    }
    QStringList logLines() const {
        QStringList out;
        for (const QString& line : lines)
            if (line.startsWith(QStringLiteral("log "))) out << line.section(u' ', 2);
        return out;
    }
    bool logShows(const QString& text) const {
        for (const QString& line : logLines())
            if (line.contains(text)) return true;
        return false;
    }
    bool waitForCard(const std::function<bool(const CardLine&)>& wanted, int ms, qsizetype fromLine = 0) {
        return test::spinUntil(
            [&] {
                if (host.state() == QProcess::NotRunning) return true;
                qsizetype index = 0;
                for (const QString& line : lines) {
                    if (index++ < fromLine || !line.startsWith(QStringLiteral("ui "))) continue;
                    CardLine c;
                    c.enabled = line.section(u' ', 2, 2) == QLatin1String("1");
                    c.state = line.section(u' ', 3).section(u'|', 0, 0);
                    if (wanted(c)) return true;
                }
                return false;
            },
            ms) &&
               host.state() != QProcess::NotRunning;
    }
    // A "route" line of the host whose pages on screen are `wanted`.
    bool waitForRoute(const std::function<bool(const QStringList&)>& wanted, int ms) {
        return test::spinUntil([&] {
            if (host.state() == QProcess::NotRunning) return true;
            for (const QString& line : lines) {
                if (!line.startsWith(QStringLiteral("route "))) continue;
                const QString routes = line.section(u' ', 1, 1);
                if (wanted(routes == QLatin1String("-") ? QStringList() : routes.split(u'+'))) return true;
            }
            return false;
        }, ms) && host.state() != QProcess::NotRunning;
    }
    // The person allows the extension when the first start asks (the stand-in for the
    // system settings); answers 3 while nothing waits.
    void approveWhenAsked(const std::function<bool()>& until, int ms) {
        bool approved = false;
        test::spinUntil(
            [&] {
                if (approved || until()) return true;
                approved = netextctl({QStringLiteral("sysext"), QStringLiteral("approve")}).has_value();
                return approved;
            },
            ms);
    }
    // Runs the control tool; its output when it ended with 0. A real process: waited for
    // as long as a busy machine needs, with the event loop (the simulator, the host's
    // lines) running meanwhile.
    std::optional<QByteArray> netextctl(const QStringList& arguments) {
        QProcess ctl;
        ctl.setProcessEnvironment(environment());
        ctl.start(QStringLiteral(NIMBARA_NETEXTCTL), arguments);
        test::spinUntil([&] { return ctl.state() == QProcess::NotRunning; });
        if (ctl.state() != QProcess::NotRunning) {
            ctl.kill();
            ctl.waitForFinished(3000);
            return std::nullopt;
        }
        if (ctl.error() == QProcess::FailedToStart || ctl.exitStatus() != QProcess::NormalExit || ctl.exitCode() != 0)
            return std::nullopt;
        return ctl.readAllStandardOutput();
    }
    // Asks the host for its own clock ("time <ms>") until it reads `atLeast` or later,
    // or `stop` holds; answers the latest time read, -1 for none. The event loop runs
    // meanwhile, so the simulator answers whatever the host asks.
    qint64 askHostTime(qint64 atLeast, const std::function<bool()>& stop, int patienceMs) {
        qint64 seen = -1;
        qsizetype read = lines.size();
        QElapsedTimer asked;
        bool waiting = false;
        test::spinUntil(
            [&] {
                for (; read < lines.size(); ++read)
                    if (lines[read].startsWith(QStringLiteral("time "))) {
                        seen = std::max(seen, lines[read].section(u' ', 1, 1).toLongLong());
                        waiting = false;
                    }
                if (seen >= atLeast || stop() || host.state() == QProcess::NotRunning) return true;
                // One question at a time, at most ten a second: the host is a sanitized process.
                if (!waiting && (!asked.isValid() || asked.hasExpired(100))) {
                    send("time");
                    waiting = true;
                    asked.start();
                }
                return false;
            },
            patienceMs);
        return seen;
    }
    qint64 hostTime() {
        return askHostTime(0, [] { return false; }, test::kPatienceMs);
    }
    // Waits until the host's own clock has passed `hostMs`, or `stop` holds: whatever
    // App's timers due by then would do has begun. True when the host got there.
    bool hostPasses(qint64 hostMs, const std::function<bool()>& stop) {
        const qint64 now = hostTime();
        if (now < 0) return false;
        return askHostTime(hostMs, stop, test::kPatienceMs + int(std::max<qint64>(hostMs - now, 0))) >= hostMs;
    }
    std::string transcript() const {
        QStringList shown;
        for (const QString& line : lines)
            if (!line.startsWith(QStringLiteral("time "))) shown << line;
        return shown.join(u'\n').toStdString();
    }
    fs::path extensionLog() const { return install.root / "data" / "nimbara" / "AppGroups" / "group.com.torvane.nimbara" / "debug.log"; }
    fs::path hollowgate() const {
        return install.app / "Contents" / "Library" / "SystemExtensions" / "com.torvane.nimbara.direct.hollowgate.systemextension" /
               "Contents" / "MacOS" / "hollowgate";
    }
    std::vector<pid_t> extensionProcesses() const { return install.extensionProcesses(); }

    // Lines of the host's report of one kind ("toast", "notices", ...) from `from` on.
    QStringList reported(const QString& kind, qsizetype from = 0) const {
        QStringList out;
        for (qsizetype i = from; i < lines.size(); ++i)
            if (lines[i].startsWith(kind + u' ')) out << lines[i].section(u' ', 2);
        return out;
    }

    sim::Simulator sim;
    QTemporaryDir dir;
    // Where the host opens the system's approval window; none: the test approves.
    QString approvalProgram;
    test::RoadInstall install;
    QProcess daemon;
    QProcess host;
    QByteArray output;
    QStringList lines;
};

TEST_F(ConnectRoadEndToEndTest, ConnectShowsEachStateAndTheRelayedLogThenDisconnectBringsTheTunnelDown) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const qsizetype pressedAt = lines.size();
    send("press");
    approveWhenAsked([&] { return waitForCard([](const CardLine& c) { return c.state == kConnected; }, 0, pressedAt); }, test::kPatienceMs);
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.state == kConnected; }, test::kPatienceMs, pressedAt)) << transcript();
    ASSERT_EQ(extensionProcesses().size(), 1u);

    // The extension's own lines, relayed by the host into the log the panel shows.
    ASSERT_TRUE(test::spinUntil([&] { return logShows(QStringLiteral("INFO kestrune: service 1 started")); }))
        << transcript();
    EXPECT_TRUE(logShows(QStringLiteral("] [I] Starting tunnel")));
    EXPECT_TRUE(logShows(QStringLiteral("] [I] Service started successfully after 1 attempt(s)")));
    EXPECT_FALSE(logShows(QStringLiteral("DEBUG")));
    // The tunnel's settings reached the (recording) system.
    const auto settings = nlohmann::json::parse(readFile(install.root / "network-settings.jsonl"), nullptr, false);
    ASSERT_TRUE(settings.is_object());
    EXPECT_TRUE(settings.contains("mtu"));

    const qsizetype stopAt = lines.size();
    send("press");
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.enabled && c.state == kDisconnected; }, test::kPatienceMs, stopAt))
        << transcript();
    EXPECT_EQ(statesSince(pressedAt), "Connecting... > Connected > Disconnecting... > Disconnected") << transcript();
    EXPECT_TRUE(test::spinUntil([&] { return extensionProcesses().empty(); })) << "the extension outlived the stop";
    EXPECT_EQ(daemon.state(), QProcess::Running);
    EXPECT_EQ(host.state(), QProcess::Running);
}

TEST_F(ConnectRoadEndToEndTest, ExtensionKilledMidStartShowsTheStoppedStateAndTheAppConnectsAgain) {
    // The engine fails its first two starts, so every start spends 1.5 s in its retries.
    ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("ServiceStart:2=scripted start failure")));
    const qsizetype pressedAt = lines.size();
    send("press");
    const auto waiting = [&] { return readFile(extensionLog()).find("Waiting 500ms before attempt 2/10") != std::string::npos; };
    approveWhenAsked(waiting, test::kPatienceMs);
    ASSERT_TRUE(test::spinUntil(waiting)) << transcript();
    const std::vector<pid_t> running = extensionProcesses();
    ASSERT_EQ(running.size(), 1u);
    ASSERT_EQ(::kill(running.front(), SIGKILL), 0);

    const qsizetype killedAt = lines.size();
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.enabled && c.state == kDisconnected; }, test::kPatienceMs, killedAt))
        << transcript();
    EXPECT_EQ(statesSince(pressedAt), "Connecting... > Disconnected");
    // The host tells why, in the log the panel shows (read once a second).
    EXPECT_TRUE(test::spinUntil([&] { return logShows(QStringLiteral("] [E] Tunnel stopped: ")); })) << transcript();

    // The person presses again, before the first start's watchdog would retry (5 s):
    // that watchdog is called off, and one tunnel comes up.
    const qsizetype againAt = lines.size();
    send("press");
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.state == kConnected; }, test::kPatienceMs, againAt)) << transcript();
    EXPECT_EQ(extensionProcesses().size(), 1u);
    EXPECT_TRUE(test::spinUntil([&] { return logShows(QStringLiteral("Service started successfully after 3 attempt(s)")); }))
        << transcript();
    const qsizetype stopAt = lines.size();
    send("press");
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.enabled && c.state == kDisconnected; }, test::kPatienceMs, stopAt))
        << transcript();
    EXPECT_EQ(statesSince(againAt), "Connecting... > Connected > Disconnecting... > Disconnected") << transcript();
    EXPECT_TRUE(test::spinUntil([&] { return extensionProcesses().empty(); })) << "the extension outlived the stop";
}

TEST_F(ConnectRoadEndToEndTest, TheDaemonKilledWithTheTunnelUpShowsDisconnectedAndOnceBackTheNextPressConnects) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const qsizetype pressedAt = lines.size();
    send("press");
    approveWhenAsked([&] { return waitForCard([](const CardLine& c) { return c.state == kConnected; }, 0, pressedAt); }, test::kPatienceMs);
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.state == kConnected; }, test::kPatienceMs, pressedAt)) << transcript();

    const qsizetype killedAt = lines.size();
    daemon.kill();
    ASSERT_TRUE(daemon.waitForFinished(5000));
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.enabled && c.state == kDisconnected; }, test::kPatienceMs, killedAt))
        << transcript();
    // Its tunnel went with it.
    EXPECT_TRUE(test::spinUntil([&] { return extensionProcesses().empty(); })) << "the extension outlived the daemon";

    ASSERT_NO_FATAL_FAILURE(startDaemon());
    const qsizetype againAt = lines.size();
    send("press");
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.state == kConnected; }, test::kPatienceMs, againAt)) << transcript();
    const qsizetype stopAt = lines.size();
    send("press");
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.enabled && c.state == kDisconnected; }, test::kPatienceMs, stopAt))
        << transcript();
    EXPECT_EQ(statesSince(againAt), "Connecting... > Connected > Disconnecting... > Disconnected") << transcript();
}

// The service comes back without its record of the extension (a daemon restarted on an
// empty state folder, as when the extension was removed): the next press asks for the
// approval again, and once it is given the tunnel comes up.
TEST_F(ConnectRoadEndToEndTest, AServiceThatLostTheExtensionAsksForTheApprovalAtTheNextPress) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const qsizetype pressedAt = lines.size();
    send("press");
    approveWhenAsked([&] { return waitForCard([](const CardLine& c) { return c.state == kConnected; }, 0, pressedAt); }, test::kPatienceMs);
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.state == kConnected; }, test::kPatienceMs, pressedAt)) << transcript();
    const qsizetype stopAt = lines.size();
    send("press");
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.enabled && c.state == kDisconnected; }, test::kPatienceMs, stopAt))
        << transcript();

    daemon.terminate();
    ASSERT_TRUE(daemon.waitForFinished(10000));
    ASSERT_NO_FATAL_FAILURE(startDaemon({}, QString::fromStdString((install.root / "netextd-state-empty").string())));
    const qsizetype againAt = lines.size();
    send("press");
    // An approval is asked for again (the control tool answers 3 while nothing waits).
    bool asked = false;
    test::spinUntil([&] {
        asked = asked || netextctl({QStringLiteral("sysext"), QStringLiteral("approve")}).has_value();
        return asked;
    });
    ASSERT_TRUE(asked) << transcript();
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.state == kConnected; }, test::kPatienceMs, againAt)) << transcript();
    const qsizetype downAt = lines.size();
    send("press");
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.enabled && c.state == kDisconnected; }, test::kPatienceMs, downAt))
        << transcript();
}

// A fresh home: the first connect asks for the approval. The person presses twice
// quickly and takes a while in the approval window: one approval window, one notice,
// the tunnel comes up, and no failure is reported for the start that waited.
TEST_F(ConnectRoadEndToEndTest, TwoPressesWhileTheApprovalWindowIsUpMakeOneActivationAndOneTunnel) {
    // The guest's membership ends just after the dashboard shows and is renewed at the
    // service meanwhile: the first press asks the service again before it starts, so
    // the button stays enabled for that answer's round trip, as with a slow service.
    sim.state<sim::ServiceState>().guestMembershipDays = 30.0 / 86400;
    // The system's approval window (the real program), each opening counted.
    const fs::path openings = install.root / "approval-openings";
    const fs::path opener = install.root / "approval-window";
    std::ofstream(opener) << "#!/bin/sh\necho opened >> '" << openings.string() << "'\nexec '" << NIMBARA_NETEXT_APPROVAL_PROGRAM
                          << "' \"$@\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    approvalProgram = QString::fromStdString(opener.string());
    ASSERT_NO_FATAL_FAILURE(launch());

    auto& state = sim.state<sim::ServiceState>();
    sim::ServiceState::Account* guest = nullptr;
    for (auto& entry : state.accounts)
        if (entry.second.status == QLatin1String("guest")) guest = &entry.second;
    ASSERT_NE(guest, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return guest->expiresAt < sim::ServiceState::now(); }));
    state.extendMembership(*guest, 30);

    const qsizetype pressedAt = lines.size();
    host.write("press\npress\n");
    const auto awaitingApproval = [&] {
        const auto out = netextctl({QStringLiteral("status"), QStringLiteral("--json")});
        const auto overview = nlohmann::json::parse(out.value_or(QByteArray()).toStdString(), nullptr, false);
        return overview.is_object() && overview.contains("activations") && overview["activations"].size() == 1 &&
               overview["activations"][0].value("stage", "") == "approval";
    };
    ASSERT_TRUE(test::spinUntil(awaitingApproval)) << transcript();
    ASSERT_TRUE(test::spinUntil([&] { return fs::exists(openings); })) << "no approval window was opened";
    // A start counted as failed shows its message after the app's watch and its retry's
    // (5 s each, with the service's answers between), by the host's own clock.
    constexpr qint64 kWatchedMs = 2 * 5'000 + 5'000;
    const auto toastShown = [&] { return !reported(QStringLiteral("toast"), pressedAt).isEmpty(); };
    // The person reads the window for a while before allowing: longer than the app
    // watches a start that it believes was made.
    const qint64 approvalShownAt = hostTime();
    ASSERT_GE(approvalShownAt, 0) << transcript();
    ASSERT_TRUE(hostPasses(approvalShownAt + kWatchedMs, toastShown) || toastShown()) << transcript();
    EXPECT_FALSE(toastShown()) << transcript();
    EXPECT_TRUE(awaitingApproval()) << "the activation waits for the person";
    approveWhenAsked([] { return false; }, test::kPatienceMs);
    ASSERT_TRUE(waitForCard([](const CardLine& c) { return c.state == kConnected; }, test::kPatienceMs, pressedAt)) << transcript();
    // What would follow a start counted as failed once it came up: its retry and its message.
    const qint64 connectedAt = hostTime();
    ASSERT_GE(connectedAt, 0) << transcript();
    ASSERT_TRUE(hostPasses(connectedAt + kWatchedMs, toastShown) || toastShown()) << transcript();

    EXPECT_EQ(readFile(openings), "opened\n") << "approval windows opened";
    const QStringList notices = reported(QStringLiteral("notices"), pressedAt);
    ASSERT_FALSE(notices.isEmpty()) << transcript();
    for (const QString& count : notices) EXPECT_LE(count.toInt(), 1) << transcript();
    EXPECT_TRUE(reported(QStringLiteral("toast"), pressedAt).isEmpty()) << transcript();
    EXPECT_EQ(statesSince(pressedAt), "Connecting... > Connected") << transcript();
    EXPECT_EQ(extensionProcesses().size(), 1u);
    EXPECT_FALSE(logShows(QStringLiteral("did not allow"))) << transcript();
}

}  // namespace
