// Host, system stand-in and extension as three processes: this test is the host (its
// bridge driven through the core and status channels, as App drives it), the daemon
// runs as a child in test mode with private sockets, state and App Group folders,
// and the daemon starts hollowgate from an application bundle with the recording
// backend and the stand-in engine. Waits are bounded by real time only as a safety
// net; nothing here waits for a fixed duration.
#include "host/bundle.h"
#include "host/packaging.h"
#include "host/ui_bridge.h"
#include "platform/netext/client/netext_client.h"
#include "platform/toolkit/binary_messenger.h"
#include "platform/toolkit/event_channel.h"
#include "platform/toolkit/method_channel.h"
#include "extension/support/loop_driver.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace nimbara {
namespace {

namespace fs = std::filesystem;

const char* const kConfig =
    R"({"inbounds":[{"type":"tun","tag":"tun-in","address":["172.19.0.1/30"],"mtu":1400,"auto_route":true}],)"
    R"("outbounds":[{"type":"direct","tag":"member-secret-node"}]})";

std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool contains(const fs::path& p, const std::string& text) { return read(p).find(text) != std::string::npos; }

class TunnelEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        socket = root / "run" / "netextd.sock";
        fs::create_directories(socket.parent_path());
        fs::permissions(socket.parent_path(), fs::perms::owner_all);
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((root / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((root / "config").string()));
        qputenv("NIMBARA_NETEXT_SOCKET", QByteArray::fromStdString(socket.string()));
        qputenv("NIMBARA_NETWORK_RECORD", QByteArray::fromStdString((root / "network-settings.jsonl").string()));
        qputenv("KESTRUNE_STANDIN_CALL_LOG", QByteArray::fromStdString((root / "engine-calls.log").string()));
        qunsetenv("NIMBARA_TUNNEL_BACKEND");
        qunsetenv("NIMBARA_APPGROUP_ROOT");

        // The build's application bundle (its information and the extension inside),
        // where the daemon allows installs.
        app = root / "Applications" / "Nimbara.app";
        fs::create_directories(app / "Contents" / "MacOS");
        const fs::path built = NIMBARA_APP_BUNDLE_DIR;
        fs::copy(built / "Contents" / "Info.json", app / "Contents" / "Info.json");
        fs::copy(built / "Contents" / "Library", app / "Contents" / "Library", fs::copy_options::recursive);

        daemon.setProgram(NIMBARA_NETEXTD);
        daemon.setArguments({"--socket", QString::fromStdString(socket.string()), "--state-dir",
                             QString::fromStdString((root / "state").string()), "--install-root",
                             QString::fromStdString((root / "Applications").string()), "--test-mode"});
        daemon.setProcessChannelMode(QProcess::ForwardedChannels);
        daemon.start();
        ASSERT_TRUE(daemon.waitForStarted(10000));
        ASSERT_TRUE(test::loopUntil([&] { return fs::exists(socket); })) << "the daemon did not listen";
    }
    void TearDown() override {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(10000)) daemon.kill();
        }
    }
    int control(const QStringList& arguments) { return QProcess::execute(NIMBARA_NETEXTCTL, arguments); }
    fs::path container(const std::string& group) const { return root / "data" / "nimbara" / "AppGroups" / group; }

    QTemporaryDir dir;
    fs::path root, socket, app;
    QProcess daemon;
};

TEST_F(TunnelEndToEndTest, DaemonStartsHollowgateWhichBringsTheTunnelUpRelaysItsLogSleepsWakesAndStops) {
    Packaging packaging(Bundle::at(QString::fromStdString(app.string())));
    ASSERT_TRUE(packaging.isSystemExtensionMode());
    netext::NetextClient client(packaging.bundle().identifier());
    client.setSocketPath(socket.string());
    client.setDaemonProgram(QString());
    UiBridge::Options options;
    options.presentNotice = [](const QString&, const QString&) {};
    options.openApprovalWindow = [] {};
    options.userDefaultsFile = QString::fromStdString((root / "host-defaults.json").string());
    BinaryMessenger hostEnd, appEnd;
    BinaryMessenger::link(hostEnd, appEnd);
    UiBridge bridge(packaging, client, options);
    bridge.setup(hostEnd);

    std::vector<std::string> statuses;
    EventChannel statusChannel(appEnd, UiBridge::eventChannelName);
    auto subscription = statusChannel.listen([&](const EncodableValue& event) {
        if (auto s = event.at(QStringLiteral("data")).asString())
            if (statuses.empty() || statuses.back() != s->toStdString()) statuses.push_back(s->toStdString());
    });
    auto seen = [&](const std::string& s) { return std::find(statuses.begin(), statuses.end(), s) != statuses.end(); };
    MethodChannel core(appEnd, UiBridge::channelName);

    std::optional<MethodResult> started;
    core.invokeMethod("startZiz", EncodableMap{{"config", kConfig}}, [&](const MethodResult& r) { started = r; });
    // The first start asks the user to allow the extension; the person runs netextctl.
    ASSERT_TRUE(test::loopUntil([&] { return bridge.sysexAwaitingApproval() || started.has_value(); }));
    ASSERT_FALSE(started.has_value()) << "answered before the approval";
    ASSERT_EQ(control({"sysext", "approve"}), 0);
    ASSERT_TRUE(test::loopUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(started->isSuccess());
    ASSERT_TRUE(test::loopUntil([&] { return seen("STARTED") || (seen("STOPPED") && seen("STARTING")); }));
    ASSERT_TRUE(seen("STARTED")) << "tunnel did not come up";

    // The extension's own log, and its relay into the host's debug.log.
    const auto extensionLog = container("group.com.torvane.nimbara") / "debug.log";
    const auto hostLog = container("Q4MZ8TK2WR.group.com.torvane.nimbara") / "debug.log";
    EXPECT_TRUE(contains(extensionLog, "] [I] System extension mode: working dir "));
    // The engine's line is relayed after the start's own: wait for both.
    ASSERT_TRUE(test::loopUntil([&] {
        return contains(hostLog, "] [I] Service started successfully after 1 attempt(s)") &&
               contains(hostLog, "INFO kestrune: service 1 started");
    }));
    EXPECT_TRUE(contains(hostLog, "] [I] Starting tunnel"));
    EXPECT_FALSE(contains(hostLog, "DEBUG"));

    // System sleep and wake reach the engine's service.
    const auto engineCalls = root / "engine-calls.log";
    ASSERT_EQ(control({"sleep"}), 0);
    ASSERT_TRUE(test::loopUntil([&] { return contains(engineCalls, "ServicePause id=1"); }));
    ASSERT_EQ(control({"wake"}), 0);
    ASSERT_TRUE(test::loopUntil([&] { return contains(engineCalls, "ServiceWake id=1"); }));
    ASSERT_TRUE(test::loopUntil([&] { return contains(hostLog, "INFO kestrune: service woken"); }));
    EXPECT_TRUE(seen("STARTED"));

    std::optional<MethodResult> stopped;
    core.invokeMethod("stopZiz", EncodableValue(), [&](const MethodResult& r) { stopped = r; });
    ASSERT_TRUE(test::loopUntil([&] { return statuses.back() == "STOPPED" && stopped.has_value(); }));
    EXPECT_TRUE(stopped->isSuccess());

    // Statuses in order, as the daemon reported them.
    std::vector<std::string> order;
    for (const auto& s : statuses)
        if (s == "STARTING" || s == "STARTED" || s == "STOPPING" || s == "STOPPED") order.push_back(s);
    while (!order.empty() && order.front() == "STOPPED") order.erase(order.begin());
    EXPECT_EQ(order, (std::vector<std::string>{"STARTING", "STARTED", "STOPPING", "STOPPED"}));

    // The engine saw the start in order, and never the configuration itself.
    const auto calls = read(engineCalls);
    EXPECT_EQ(calls.find("member-secret-node"), std::string::npos);
    EXPECT_EQ(calls.find("SetMemoryLimit"), std::string::npos);  // a system extension sets none
    std::vector<std::string> names;
    std::stringstream in(calls);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("callback ", 0) != 0 && line.rfind("LibkestruneUpdateDefaultInterface", 0) != 0)
            names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"ClearServiceError", "Setup", "RedirectStderr", "GetTunnelOptions", "NewService",
                                               "ServiceStart", "ServiceNeedWIFIState", "ServicePause", "ServiceWake",
                                               "ServiceClose"}));
    // The settings the system took were recorded by the backend.
    const auto settings = nlohmann::json::parse(read(root / "network-settings.jsonl"));
    EXPECT_EQ(settings["mtu"], 1400);
    EXPECT_EQ(settings["ipv4Settings"]["subnetMasks"][0], "255.255.255.252");
    EXPECT_TRUE(contains(extensionLog, "] [I] System extension mode: exiting the extension process with the session"));
    EXPECT_EQ(daemon.state(), QProcess::Running);
}

}  // namespace
}  // namespace nimbara
