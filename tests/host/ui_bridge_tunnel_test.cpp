// The host bridge end to end over a private nimbara-netextd and a fake provider.
#include "host/bridge_harness.h"
#include "platform/appgroup/shared_defaults.h"
#include "support/full_disk.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace nimbara::test {
namespace {

using Json = nlohmann::ordered_json;

Json seededConfiguration(const std::string& provider = "com.torvane.nimbara.direct.hollowgate") {
    return Json{{"description", "Nimbara"},
                {"enabled", true},
                {"protocol",
                 {{"type", "tunnelProvider"}, {"providerBundleIdentifier", provider}, {"serverAddress", "Nimbara"}, {"providerConfiguration", nullptr}}}};
}

// The bridge's log lines while it lives (passed on to the handler before).
class BridgeLog {
public:
    BridgeLog() {
        lines().clear();
        previous() = qInstallMessageHandler(&BridgeLog::capture);
    }
    ~BridgeLog() { qInstallMessageHandler(previous()); }
    QString all() const { return lines().join(u'\n'); }

private:
    static QStringList& lines() {
        static QStringList kept;
        return kept;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.startsWith(QLatin1String("[UiBridge] "))) lines() << text;
        if (previous()) previous()(type, context, text);
    }
};

// A restart stops the running tunnel and the host looks again every 0.3 s of its clock
// until it is down. Once the real event it waits for has come (the test saw the tunnel
// go down), the clock moves one look at a time, each after the event loop had time to
// run what the daemon sent, and never as far as the host's 5 s limit on a stale
// connection. Then the real answer is waited for as long as a loaded machine needs.
bool lookAgainUntil(ScopedManualClock& time, const std::function<bool()>& done) {
    for (int look = 0; look < 15 && !done(); ++look) {
        time.clock.advance(300);
        if (spinUntil(done)) break;
    }
    return spinUntil(done);
}

// Activation needs the user once: approve it through the control tool while the start waits.
void approveWhenAsked(BridgeHarness& h) {
    ASSERT_TRUE(spinUntil([&] { return h.bridge->sysexAwaitingApproval(); }));
    ASSERT_TRUE(h.daemon.ctl({"sysext", "approve"}).has_value());
}

TEST(UiBridgeTunnel, FirstConnectActivatesCreatesStartsRelaysAndStops) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    h.listen();

    std::optional<MethodResult> started;
    h.send("startZiz", BridgeHarness::startArgs(), &started);
    approveWhenAsked(h);
    ASSERT_TRUE(spinUntil([&] { return started.has_value(); }));
    EXPECT_EQ(started->value().asBool(), true) << started->failure()->toString().toStdString();
    EXPECT_EQ(h.notices.value(0), QStringLiteral("Allow the Nimbara network extension / 请允许 Nimbara 网络扩展"));
    // It names this platform's places: the approval window and the command.
    EXPECT_EQ(h.noticeMessages.value(0),
              QStringLiteral("Your permission is needed once before the VPN can start. In the Network Extension Approval "
                             "window, allow \"Nimbara Tunnel\" (or run: nimbara-netextctl sysext approve), then the "
                             "connection continues by itself.\n\n启动 VPN 前需要你允许一次。请在「网络扩展批准」窗口里允许"
                             "「Nimbara Tunnel」(或运行:nimbara-netextctl sysext approve),之后连接会自动继续。"));
    EXPECT_EQ(h.approvalWindowOpened, 1);
    EXPECT_TRUE(h.bridge->sysexActivated());
    ASSERT_TRUE(h.waitForEvent("STARTED"));
    EXPECT_EQ(h.events.indexOf("STARTING") < h.events.indexOf("STARTED"), true) << h.events.join(",").toStdString();

    // One configuration, enabled, with the handoff as its provider configuration.
    const Json configs = daemon.configurations();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0]["protocol"]["providerBundleIdentifier"], "com.torvane.nimbara.direct.hollowgate");
    EXPECT_EQ(configs[0]["protocol"]["serverAddress"], "Nimbara");
    EXPECT_EQ(configs[0]["enabled"], true);
    // The configuration text went to the host's suite.
    auto suite = SharedDefaults::open(UiBridge::kDirectGroup);
    ASSERT_TRUE(suite.has_value());
    EXPECT_EQ(suite->string(UiBridge::kConfigKey), QStringLiteral(R"({"outbounds":[]})"));

    // The relay: the first request asks from 0; lines, with a multi-byte text intact.
    for (int i = 0; i < 10 && !h.userLog().contains("Service started successfully"); ++i) h.relayTick(time.clock);
    ASSERT_TRUE(h.userLog().contains("Service started successfully"));
    EXPECT_TRUE(h.userLog().contains("handoff config bytes: 16"));
    EXPECT_TRUE(h.userLog().contains(QStringLiteral("Grüße aus dem Tunnel ✓")));
    const qint64 cursor = h.bridge->logRelayCursor();
    EXPECT_GE(cursor, 4);
    h.relayTick(time.clock);
    EXPECT_EQ(h.bridge->logRelayCursor(), cursor);  // nothing new, nothing repeated
    EXPECT_EQ(h.userLog().count("Starting tunnel"), 1);

    // Stop: the provider ends with its session; no error, so no disconnect line.
    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    EXPECT_TRUE(h.events.indexOf("STOPPING") < h.events.lastIndexOf("STOPPED"));
    EXPECT_EQ(daemon.process.state(), QProcess::Running);  // the provider left while its stop waited
    EXPECT_FALSE(h.bridge->logRelayRunning());
    spinUntil([] { return false; }, 300);
    EXPECT_FALSE(h.userLog().contains("Tunnel stopped:"));
    EXPECT_EQ(h.call("getZizStatus").value().asString(), QStringLiteral("STOPPED"));

    // A second tunnel is a new provider process: its first lines are relayed too.
    std::optional<MethodResult> again;
    h.events.clear();
    h.send("startZiz", BridgeHarness::startArgs(), &again);
    ASSERT_TRUE(spinUntil([&] { return again.has_value(); }));
    ASSERT_TRUE(h.waitForEvent("STARTED"));
    for (int i = 0; i < 10 && h.userLog().count("Service started successfully") < 2; ++i) h.relayTick(time.clock);
    EXPECT_EQ(h.userLog().count("Starting tunnel"), 2);
    EXPECT_EQ(daemon.configurations().size(), 1u);  // refreshed, not piled up
    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
}

TEST(UiBridgeTunnel, TheLastLinesBeforeAStopAreRelayedBeforeTheProviderGoes) {
    PrivateDaemon daemon;  // the provider ends its process with the stop
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;  // no relay tick comes by itself
    BridgeHarness h(daemon);
    h.setup();
    h.listen();
    std::optional<MethodResult> started;
    h.send("startZiz", BridgeHarness::startArgs(), &started);
    approveWhenAsked(h);
    ASSERT_TRUE(h.waitForEvent("STARTED"));
    // The pull made as the tunnel came up is in; the next comes with the stop. A line
    // the provider logs now (on the system's wake) is the newest before the stop.
    ASSERT_TRUE(spinUntil([&] { return !h.bridge->logRelayBusy(); }));
    ASSERT_TRUE(daemon.ctl({"wake"}).has_value());
    ASSERT_FALSE(h.userLog().contains("[I] wake"));
    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    EXPECT_TRUE(h.userLog().contains("[I] wake")) << h.userLog().toStdString();
    EXPECT_EQ(h.userLog().count("Service started successfully after 1 attempt(s)"), 1) << h.userLog().toStdString();
    EXPECT_EQ(h.userLog().count("Starting tunnel"), 1);
    EXPECT_FALSE(h.bridge->logRelayRunning());
}

TEST(UiBridgeTunnel, AFailedStartEndsWithTheDisconnectErrorLine) {
    PrivateDaemon daemon(QStringLiteral("fail-start"));
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    h.listen();
    std::optional<MethodResult> started;
    h.send("startZiz", BridgeHarness::startArgs(), &started);
    approveWhenAsked(h);
    ASSERT_TRUE(spinUntil([&] { return started.has_value(); }));
    EXPECT_EQ(started->value().asBool(), true);  // the system accepted the request
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    ASSERT_TRUE(spinUntil([&] { return h.userLog().contains("Tunnel stopped:"); }));
    const QStringList lines = h.userLog().split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] \[E\] Tunnel stopped: GetTunnelOptions: no outbounds$)")
                    .match(lines.last())
                    .hasMatch())
        << lines.last().toStdString();
}

TEST(UiBridgeTunnel, AProviderThatDiesEndsTheConnection) {
    PrivateDaemon daemon(QStringLiteral("crash"));
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    h.listen();
    std::optional<MethodResult> started;
    h.send("startZiz", BridgeHarness::startArgs(), &started);
    approveWhenAsked(h);
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    ASSERT_TRUE(spinUntil([&] { return h.userLog().contains("Tunnel stopped: The tunnel provider exited unexpectedly"); }));
}

// The daemon dies with the tunnel up (its tunnels die with it): App hears the stop at
// once, and once the daemon is back the next start connects.
TEST(UiBridgeTunnel, TheDaemonDyingIsAStopAndTheNextStartConnectsOnceItIsBack) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    h.listen();
    ASSERT_TRUE(h.connectApproved());
    h.events.clear();
    daemon.process.kill();
    ASSERT_TRUE(daemon.process.waitForFinished(5000));
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    EXPECT_FALSE(h.bridge->logRelayRunning());
    EXPECT_EQ(h.call("getZizStatus").value().asString(), QStringLiteral("STOPPED"));

    ASSERT_TRUE(daemon.start());
    h.events.clear();
    const MethodResult again = h.call("startZiz", BridgeHarness::startArgs());
    EXPECT_EQ(again.value().asBool(), true) << again.failure()->toString().toStdString();
    ASSERT_TRUE(h.waitForEvent("STARTED")) << h.events.join(",").toStdString();
    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
    EXPECT_TRUE(h.waitForEvent("STOPPED"));
}

// Only the connection went: the stop it counts as is taken back once the client reads
// the statuses again.
TEST(UiBridgeTunnel, AfterALostConnectionTheStatusSettlesOnWhatTheDaemonSays) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    h.listen();
    ASSERT_TRUE(h.connectApproved());
    h.events.clear();
    h.client.disconnectFromDaemon();
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    EXPECT_EQ(h.call("getZizStatus").value().asString(), QStringLiteral("STARTED"));
    EXPECT_TRUE(h.waitForEvent("STARTED")) << h.events.join(",").toStdString();
    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
    EXPECT_TRUE(h.waitForEvent("STOPPED"));
}

// Sign-out and account deletion: the tunnel comes down and the engine configuration
// is gone from every file the host and the daemon keep.
TEST(UiBridgeTunnel, ClearingTheConfigurationStopsTheTunnelAndLeavesNoCopy) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    h.listen();
    const QString config = QStringLiteral(R"({"outbounds":[],"marker":"engine-config-7f3a9c"})");
    std::optional<MethodResult> started;
    h.send("startZiz", BridgeHarness::startArgs(config), &started);
    approveWhenAsked(h);
    ASSERT_TRUE(h.waitForEvent("STARTED"));
    auto holders = [&] {
        QStringList found;
        QDirIterator it(daemon.root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("engine-config-7f3a9c")) found << f.fileName();
        }
        return found;
    };
    ASSERT_FALSE(holders().isEmpty());  // the App Group key and the daemon's state hold it

    h.events.clear();
    std::optional<MethodResult> cleared;
    h.send("clearZizConfig", {}, &cleared);
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    EXPECT_FALSE(cleared.has_value());  // nothing goes while the tunnel runs on it
    // The next look at the connection finds it down.
    ASSERT_TRUE(lookAgainUntil(time, [&] { return cleared.has_value(); }));
    EXPECT_EQ(cleared->value().asBool(), true) << cleared->failure()->toString().toStdString();
    EXPECT_EQ(holders(), QStringList());
    ASSERT_EQ(daemon.configurations().size(), 1u);
    EXPECT_TRUE(daemon.configurations()[0]["protocol"]["providerConfiguration"].is_null());

    // The next account's start stores its own again; nothing of the first comes back.
    const MethodResult again = h.call("startZiz", BridgeHarness::startArgs());
    EXPECT_EQ(again.value().asBool(), true);
    ASSERT_TRUE(h.waitForEvent("STARTED"));
    EXPECT_EQ(holders(), QStringList());
    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
}

// A store that failed is logged as a failure, never as done; the start goes on (the
// provider has its configuration from the start options).
TEST(UiBridgeTunnel, WhatTheHostCouldNotStoreIsLoggedAsAFailure) {
    const auto disk = FullDisk::inside();
    if (!disk) return FullDisk::runThisTestInside();
    PrivateDaemon daemon;
    qputenv("NIMBARA_APPGROUP_ROOT", disk->folder().toLocal8Bit());
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    h.listen();
    BridgeLog log;

    disk->fill();
    ASSERT_TRUE(h.connectApproved());
    ASSERT_TRUE(spinUntil([&] { return h.firstStart.has_value(); }));
    EXPECT_EQ(h.firstStart->value().asBool(), true);
    EXPECT_TRUE(log.all().contains("[UiBridge] Could not save config to UserDefaults, length: 16")) << log.all().toStdString();
    EXPECT_FALSE(log.all().contains("Saved config to UserDefaults")) << log.all().toStdString();
    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    const MethodResult failed = h.call("clearZizConfig");
    ASSERT_NE(failed.failure(), nullptr);
    EXPECT_EQ(failed.failure()->code, QStringLiteral("CLEAR_ERROR"));
    EXPECT_TRUE(log.all().contains("[UiBridge] Could not clear the stored configuration: ")) << log.all().toStdString();
    EXPECT_FALSE(log.all().contains("Cleared the stored configuration")) << log.all().toStdString();

    disk->free();
    h.events.clear();
    EXPECT_EQ(h.call("startZiz", BridgeHarness::startArgs()).value().asBool(), true);
    EXPECT_TRUE(log.all().contains("[UiBridge] Saved config to UserDefaults, length: 16")) << log.all().toStdString();
    ASSERT_TRUE(h.waitForEvent("STARTED"));
    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    EXPECT_EQ(h.call("clearZizConfig").value().asBool(), true);
    EXPECT_TRUE(log.all().contains("[UiBridge] Cleared the stored configuration")) << log.all().toStdString();
}

TEST(UiBridgeTunnel, LaunchAdoptsTheExistingConfigurationAndReportsItsStatus) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.hook("seed", {{"app", "com.torvane.nimbara.direct"}, {"configuration", seededConfiguration("other.provider")}}));
    ASSERT_TRUE(daemon.hook("seed", {{"app", "com.torvane.nimbara.direct"}, {"configuration", seededConfiguration()}}));
    BridgeHarness h(daemon);
    h.listen();  // before setup: nothing to report yet
    h.setup();
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    ASSERT_TRUE(h.bridge->vpnManager());
    EXPECT_EQ(h.bridge->vpnManager()->protocolConfiguration->providerBundleIdentifier,
              QStringLiteral("com.torvane.nimbara.direct.hollowgate"));
    // Stop works right away on the adopted configuration.
    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
    // A raw status outside the table: "UNKNOWN" as an event, "STOPPED" as an answer.
    const std::string id = h.bridge->vpnManager()->id().toStdString();
    ASSERT_TRUE(daemon.hook("forceStatus", {{"app", "com.torvane.nimbara.direct"}, {"configuration", id}, {"status", 9}}));
    ASSERT_TRUE(h.waitForEvent("UNKNOWN"));
    EXPECT_EQ(h.call("getZizStatus").value().asString(), QStringLiteral("STOPPED"));
    ASSERT_TRUE(daemon.hook("forceStatus", {{"app", "com.torvane.nimbara.direct"}, {"configuration", id}, {"status", 4}}));
    EXPECT_EQ(h.call("getZizStatus").value().asString(), QStringLiteral("STARTING"));
}

TEST(UiBridgeTunnel, LaunchWorkWaitsUntilTheHostRunsIt) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.hook("seed", {{"app", "com.torvane.nimbara.direct"}, {"configuration", seededConfiguration()}}));
    std::function<void()> launchWork;
    BridgeHarness h(daemon, true, [&launchWork](std::function<void()> work) { launchWork = std::move(work); });
    h.listen();
    h.setup();
    ASSERT_TRUE(launchWork);
    // The channel answers at once; the service is not asked anything yet.
    EXPECT_EQ(h.call("getDistributionChannel").value().asString(), QStringLiteral("direct"));
    test::spinUntil([] { return false; }, 100);
    EXPECT_FALSE(h.client.isConnected());
    EXPECT_FALSE(h.bridge->vpnManager());
    EXPECT_TRUE(h.events.isEmpty());
    launchWork();
    ASSERT_TRUE(h.waitForEvent("STOPPED"));
    EXPECT_TRUE(h.bridge->vpnManager());
}

// A service too busy to answer the launch-time load in time (a tunnel still up from the
// host's last run): the launch gives up, and App's status query loads again, adopts
// the configuration and reports its status; the load's late answer changes nothing, and
// the next stop and connect work.
TEST(UiBridgeTunnel, ALaunchLoadAnsweredTooLateLeavesTheStatusToTheNextQuery) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.hook("seed", {{"app", "com.torvane.nimbara.direct"}, {"configuration", seededConfiguration()}}));
    const Json seeded = daemon.configurations();
    ASSERT_EQ(seeded.size(), 1u);
    const std::string id = seeded[0].value("id", std::string());
    ASSERT_TRUE(daemon.hook("forceStatus", {{"app", "com.torvane.nimbara.direct"}, {"configuration", id}, {"status", 3}}));
    ASSERT_TRUE(daemon.hook("delay", {{"operation", "loadAll"}, {"ms", 1500}, {"count", 1}}));
    BridgeLog log;
    BridgeHarness h(daemon);
    h.client.setRequestTimeoutMs(400);
    h.listen();
    h.setup();
    ASSERT_TRUE(spinUntil([&] { return log.all().contains("at startup"); }));
    EXPECT_TRUE(log.all().contains(
        "[UiBridge] Error loading service configurations at startup: The VPN service did not answer loadAll in time"))
        << log.all().toStdString();
    EXPECT_FALSE(h.bridge->vpnManager());
    EXPECT_TRUE(h.events.isEmpty());
    h.client.setRequestTimeoutMs(kPatienceMs);  // only the launch's load is cut short

    EXPECT_EQ(h.call("getZizStatus").value().asString(), QStringLiteral("STARTED"));
    ASSERT_TRUE(h.waitForEvent("STARTED"));
    ASSERT_TRUE(h.bridge->vpnManager());
    EXPECT_EQ(h.bridge->vpnManager()->id().toStdString(), id);
    spinUntil([] { return false; }, 1600);  // the late answer has come
    EXPECT_EQ(h.call("getZizStatus").value().asString(), QStringLiteral("STARTED"));
    // Followed: a change of the adopted connection reaches App as an event.
    ASSERT_TRUE(daemon.hook("forceStatus", {{"app", "com.torvane.nimbara.direct"}, {"configuration", id}, {"status", 1}}));
    ASSERT_TRUE(h.waitForEvent("STOPPED")) << h.events.join(",").toStdString();

    h.events.clear();
    ASSERT_TRUE(h.connectApproved()) << h.events.join(",").toStdString();
    ASSERT_TRUE(h.firstStart.has_value());
    EXPECT_EQ(h.firstStart->value().asBool(), true);
    EXPECT_EQ(daemon.configurations().size(), 1u);
    EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
    EXPECT_TRUE(h.waitForEvent("STOPPED"));
}

TEST(UiBridgeTunnel, StartWaitsOutAStaleConnectionAtMostFiveSeconds) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    h.listen();
    ASSERT_TRUE(h.connectApproved());
    // A provider that does not stop: the connection stays up.
    ASSERT_TRUE(daemon.hook("ignoreStop", {{"count", 1}}));
    std::optional<MethodResult> second;
    h.send("startZiz", BridgeHarness::startArgs(), &second);
    // The host's wait begins as it sends the stop: the clock moves once the stop is in.
    ASSERT_TRUE(daemon.logged("ignoring a stop"));
    EXPECT_FALSE(second.has_value());  // polling every 0.3 s
    for (int i = 0; i < 17 && !second; ++i) {
        time.clock.advance(300);
        spinUntil([&] { return second.has_value(); }, 30);
    }
    ASSERT_TRUE(spinUntil([&] { return second.has_value(); }));
    EXPECT_EQ(second->value().asBool(), true);  // the start went ahead after the time-out
    EXPECT_GE(time.clock.monotonicMs(), 5000);
    h.call("stopZiz");
}

TEST(UiBridgeTunnel, AStartAfterTheUserDeletedTheConfigurationCreatesAFreshOne) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.hook("seed", {{"app", "com.torvane.nimbara.direct"}, {"configuration", seededConfiguration()}}));
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    ASSERT_TRUE(spinUntil([&] { return h.bridge->vpnManager() != nullptr; }));
    const std::string old = h.bridge->vpnManager()->id().toStdString();
    ASSERT_TRUE(daemon.hook("userRemove", {{"app", "com.torvane.nimbara.direct"}, {"configuration", old}}));
    std::optional<MethodResult> started;
    h.send("startZiz", BridgeHarness::startArgs(), &started);
    approveWhenAsked(h);
    ASSERT_TRUE(spinUntil([&] { return h.bridge->vpnManager() == nullptr; }));
    EXPECT_FALSE(started.has_value());  // the 0.5 s pause
    time.clock.advance(500);
    ASSERT_TRUE(spinUntil([&] { return started.has_value(); }));
    EXPECT_EQ(started->value().asBool(), true);
    const Json configs = daemon.configurations();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_NE(configs[0]["id"], old);
    h.call("stopZiz");
}

// A refresh whose save or reload fails creates a fresh configuration beside the old
// one. The old one is never removed while a tunnel runs on it: the restart brings its
// tunnel down as any restart does, and only then does it go. App never sees INVALID.
TEST(UiBridgeTunnel, AFailedRefreshLeavesTheRunningConfigurationUntilItsTunnelIsDown) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    h.listen();
    ASSERT_TRUE(h.connectApproved());

    std::map<QString, QList<int>> statuses;  // every configuration's statuses, as the service reports them
    QObject::connect(&h.client, &netext::NetextClient::statusChanged, &h.client,
                     [&statuses](const QString& id, int status) { statuses[id] << status; });
    struct Case {
        const char* failing;
        bool running;
    };
    for (const Case& c : {Case{"save", true}, Case{"load", true}, Case{"save", false}}) {
        SCOPED_TRACE(std::string(c.failing) + (c.running ? " while running" : " while stopped"));
        if (!c.running) {
            h.events.clear();
            EXPECT_EQ(h.call("stopZiz").value().asBool(), true);
            ASSERT_TRUE(h.waitForEvent("STOPPED"));
        }
        ASSERT_TRUE(h.bridge->vpnManager());
        const QString old = h.bridge->vpnManager()->id();
        h.events.clear();
        statuses.clear();
        ASSERT_TRUE(daemon.hook("failNext", {{"operation", c.failing}, {"count", 1}}));
        std::optional<MethodResult> again;
        h.send("startZiz", BridgeHarness::startArgs(), &again);
        // A restart stops the old tunnel and looks again every 0.3 s until it is down:
        // the clock moves once the daemon has said so.
        if (c.running) {
            ASSERT_TRUE(spinUntil([&] { return statuses[old].contains(netext::kStatusDisconnected); }));
        }
        ASSERT_TRUE(lookAgainUntil(time, [&] { return again.has_value(); }));
        EXPECT_EQ(again->value().asBool(), true) << again->failure()->toString().toStdString();
        ASSERT_TRUE(h.waitForEvent("STARTED")) << h.events.join(",").toStdString();
        EXPECT_FALSE(h.events.contains("INVALID")) << h.events.join(",").toStdString();

        const QString fresh = h.bridge->vpnManager()->id();
        EXPECT_NE(fresh, old);
        ASSERT_TRUE(spinUntil([&] { return statuses[old].contains(netext::kStatusInvalid); }));
        const QList<int> before = statuses[old];
        if (c.running) {
            // Down first (its provider stopped), then removed.
            EXPECT_GE(before.indexOf(netext::kStatusDisconnected), 0);
            EXPECT_LT(before.indexOf(netext::kStatusDisconnected), before.indexOf(netext::kStatusInvalid));
        }
        const Json configs = daemon.configurations();
        ASSERT_EQ(configs.size(), 1u);  // nothing piles up
        EXPECT_EQ(configs[0]["id"], fresh.toStdString());
        EXPECT_EQ(configs[0]["status"], netext::kStatusConnected);
    }
    h.call("stopZiz");
}

TEST(UiBridgeTunnel, TwoStartsRunOneAfterTheOther) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    std::map<QString, QList<int>> statuses;
    QObject::connect(&h.client, &netext::NetextClient::statusChanged, &h.client,
                     [&statuses](const QString& id, int status) { statuses[id] << status; });
    std::optional<MethodResult> a, b;
    h.send("startZiz", BridgeHarness::startArgs(R"({"n":1})"), &a);
    h.send("startZiz", BridgeHarness::startArgs(R"({"n":2})"), &b);
    approveWhenAsked(h);
    ASSERT_TRUE(spinUntil([&] { return a.has_value(); }));
    ASSERT_TRUE(h.bridge->vpnManager());
    const QString id = h.bridge->vpnManager()->id();
    // The second waits for the first, then finds the tunnel up and restarts it: down
    // first (a real event of the daemon), then the host's next look lets it go on.
    const auto downAfterUp = [&] {
        const QList<int>& seen = statuses[id];
        qsizetype up = seen.indexOf(netext::kStatusConnecting);
        if (up < 0) up = seen.indexOf(netext::kStatusConnected);
        return up >= 0 && seen.lastIndexOf(netext::kStatusDisconnected) > up;
    };
    ASSERT_TRUE(spinUntil(downAfterUp)) << "statuses seen: " << statuses[id].size();
    ASSERT_TRUE(lookAgainUntil(time, [&] { return b.has_value(); }));
    EXPECT_EQ(a->value().asBool(), true);
    EXPECT_EQ(b->value().asBool(), true);
    EXPECT_EQ(daemon.configurations().size(), 1u);
    auto suite = SharedDefaults::open(UiBridge::kDirectGroup);
    EXPECT_EQ(suite->string(UiBridge::kConfigKey), QStringLiteral(R"({"n":2})"));
    h.call("stopZiz");
}

// The same start twice while the first waits for the user's approval (two presses
// that both reached the host): one notice, one approval window, and the tunnel comes
// up once, answering both. Without the join the second restarted the first's tunnel.
TEST(UiBridgeTunnel, AnIdenticalStartBeforeTheFirstIsAnsweredJoinsIt) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ScopedManualClock time;
    BridgeHarness h(daemon);
    h.setup();
    QList<int> statuses;
    QObject::connect(&h.client, &netext::NetextClient::statusChanged, &h.client,
                     [&statuses](const QString&, int status) { statuses << status; });
    std::optional<MethodResult> a, b;
    h.send("startZiz", BridgeHarness::startArgs(), &a);
    ASSERT_TRUE(spinUntil([&] { return h.bridge->sysexAwaitingApproval(); }));
    h.send("startZiz", BridgeHarness::startArgs(), &b);
    ASSERT_TRUE(spinUntil([&] { return h.bridge->sysexWaiterCount() == 2; }));
    ASSERT_TRUE(daemon.ctl({"sysext", "approve"}).has_value());
    ASSERT_TRUE(lookAgainUntil(time, [&] { return a.has_value() && b.has_value(); }));
    EXPECT_EQ(a->value().asBool(), true);
    EXPECT_EQ(b->value().asBool(), true);
    ASSERT_TRUE(spinUntil([&] { return statuses.contains(netext::kStatusConnected); }));
    // A restart would show up as the tunnel going down after it came up.
    time.clock.advance(300);
    spinUntil([] { return false; }, 300);
    const qsizetype up = statuses.indexOf(netext::kStatusConnecting);
    ASSERT_GE(up, 0);
    EXPECT_EQ(statuses.indexOf(netext::kStatusDisconnecting, up), -1);
    EXPECT_EQ(statuses.indexOf(netext::kStatusDisconnected, up), -1);
    EXPECT_EQ(daemon.configurations().size(), 1u);
    EXPECT_EQ(h.notices.size(), 1);
    EXPECT_EQ(h.approvalWindowOpened, 1);
    h.call("stopZiz");
}

// Cutting the user's log back past its cap on a full disk keeps the whole log; the next
// line after space is freed cuts it.
TEST(UiBridgeTunnel, TheUserLogIsCutBackWholeOrNotAtAll) {
    const auto disk = FullDisk::inside();
    if (!disk) return FullDisk::runThisTestInside();
    PrivateDaemon daemon;
    qputenv("NIMBARA_APPGROUP_ROOT", disk->folder().toLocal8Bit());
    BridgeHarness h(daemon);
    const QString log = disk->folder() + "/" + h.bridge->hostAppGroup() + "/debug.log";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(log).path()));
    // One long line, then a short one: what is kept is small.
    const QByteArray full = QByteArray(UiBridge::kUserLogCap, 'x') + "\n[12:00:00.000] [I] kept\n";
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(full), full.size());
    }
    auto content = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    };

    disk->fill();
    // The line itself may still fit in the log's last page.
    h.bridge->appendToUserLog({QStringLiteral("[12:00:01.000] [I] late")});
    EXPECT_TRUE(content().startsWith(full)) << content().size() << " bytes";

    disk->free();
    h.bridge->appendToUserLog({QStringLiteral("[12:00:02.000] [I] new")});
    const QByteArray cut = content();
    EXPECT_TRUE(cut.startsWith("[12:00:00.000] [I] kept\n") && cut.endsWith("[12:00:02.000] [I] new\n") && cut.size() < 100)
        << cut.left(200).toStdString();
}

}  // namespace
}  // namespace nimbara::test
