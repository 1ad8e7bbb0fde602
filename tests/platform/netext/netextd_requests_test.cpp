// nimbara-netextd against requests no host sends: wrongly typed fields, peers that never
// read, never say hello or go away while waiting, deep JSON, and no descriptor left.
// Each ends one connection; the daemon and its tunnels go on.
#include "platform/netext/daemon_peer.h"
#include "platform/netext/netext_protocol.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace nimbara::test {
namespace {

using Json = nlohmann::ordered_json;

Json tunnelProtocol() {
    return Json{{"type", "tunnelProvider"},
                {"providerBundleIdentifier", "com.torvane.nimbara.direct.hollowgate"},
                {"serverAddress", "Nimbara"},
                {"providerConfiguration", nullptr}};
}

// A socket of the daemon's that this test writes to and never reads.
int rawConnection(const PrivateDaemon& daemon) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = daemon.socket.toLocal8Bit();
    std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()) + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes everything, also to a non-blocking socket (waiting until it takes more).
bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 10000) <= 0) return false;
            continue;
        }
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Reads until the daemon closes the socket (true) or `ms` pass.
bool readsToTheEnd(int fd, int ms = test::kPatienceMs) {
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return true;
        if (n < 0) return errno == ECONNRESET;
    }
}

// CPU time (user and system) the process has used so far, in seconds.
double cpuSeconds(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / double(::sysconf(_SC_CLK_TCK));
}

TEST(NetextdRequests, AWronglyTypedFieldClosesOnlyItsConnectionAndTheTunnelGoesOn) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    DaemonPeer app(daemon);
    ASSERT_TRUE(app.hello("app"));
    const std::string id = startTunnelAsApp(daemon, app);
    ASSERT_FALSE(id.empty());

    Json protocolTypeNumber = tunnelProtocol();
    protocolTypeNumber["type"] = 3;
    Json identifierList = tunnelProtocol();
    identifierList["providerBundleIdentifier"] = Json::array({"a"});
    Json configurationText = tunnelProtocol();
    configurationText["providerConfiguration"] = "x";
    struct Case {
        const char* role;  // nullptr: the request is the first frame (a hello)
        Json request;
    };
    const std::vector<Case> cases = {
        {nullptr, Json{{"op", "hello"}, {"version", "1"}, {"role", "control"}}},
        {nullptr, Json{{"op", "hello"}, {"version", 1}, {"role", 5}}},
        {nullptr, Json{{"op", "hello"}, {"version", 1}, {"role", "app"}, {"app", 7}}},
        {nullptr, Json{{"op", "hello"}, {"version", 1}, {"role", "provider"}, {"token", {{"x", 1}}}}},
        {"app", Json{{"op", "save"}, {"configuration", {{"id", 42}, {"enabled", true}}}}},
        {"app", Json{{"op", "save"}, {"configuration", {{"enabled", "yes"}}}}},
        {"app", Json{{"op", "save"}, {"configuration", nullptr}}},
        {"app", Json{{"op", "save"}, {"configuration", Json::array({Json::array({1})})}}},
        {"app", Json{{"op", "save"}, {"configuration", {{"enabled", true}, {"protocol", "tunnelProvider"}}}}},
        {"app", Json{{"op", "save"}, {"configuration", {{"enabled", true}, {"protocol", protocolTypeNumber}}}}},
        {"app", Json{{"op", "save"}, {"configuration", {{"enabled", true}, {"protocol", identifierList}}}}},
        {"app", Json{{"op", "save"}, {"configuration", {{"enabled", true}, {"protocol", configurationText}}}}},
        {"app", Json{{"op", "save"}, {"configuration", {{"description", {{"nested", "text"}}}}}}},
        {"app", Json{{"op", "start"}, {"configuration", 5}}},
        {"app", Json{{"op", "start"}, {"configuration", id}, {"options", "x"}}},
        {"app", Json{{"op", "stop"}, {"configuration", nullptr}}},
        {"app", Json{{"op", "status"}}},
        {"app", Json{{"op", "providerMessage"}, {"configuration", id}, {"data", 5}}},
        {"app", Json{{"op", "sysextActivate"}, {"identifier", 5}, {"bundlePath", "/x"}}},
        {"app", Json{{"op", "sysextReplaceAnswer"}, {"request", "1"}, {"replace", true}}},
        {"app", Json{{"op", "sysextReplaceAnswer"}, {"request", 1}, {"replace", "yes"}}},
        {"control", Json{{"op", "sysextDecide"}, {"approve", "yes"}}},
        {"control", Json{{"op", "sysextDecide"}, {"approve", true}, {"identifier", 5}}},
        {"control", Json{{"op", "sysextDecide"}, {"approve", true}, {"activation", "1"}}},
        {"control", Json{{"op", "hook"}, {"name", 5}}},
        {"control", Json{{"op", "hook"}, {"name", "failNext"}, {"operation", "start"}, {"count", "2"}}},
        {"control", Json{{"op", "hook"}, {"name", "seed"}, {"app", "a"}, {"configuration", {{"enabled", "yes"}}}}},
        {"control", Json{{"op", "hook"}, {"name", "timeouts"}, {"helloMs", 1e300}}},
        {"control", Json{{"op", "hook"}, {"name", "installRoots"}, {"roots", "/"}}},
        {"control", Json{{"op", "hook"}, {"name", "forceStatus"}, {"app", "a"}, {"configuration", id}, {"status", "3"}}},
    };
    for (const auto& c : cases) {
        DaemonPeer peer(daemon);
        ASSERT_TRUE(peer.connected());
        if (c.role) {
            ASSERT_TRUE(peer.hello(c.role)) << c.request.dump();
        }
        const auto answer = peer.call(c.request);
        if (answer) {
            EXPECT_EQ(answer->value("ok", true), false) << c.request.dump();
        }
        EXPECT_TRUE(peer.waitClosed()) << c.request.dump();
    }
    EXPECT_TRUE(spinUntil([&] { return daemon.log.count("malformed request") >= qsizetype(cases.size()); }))
        << daemon.log.toStdString();
    EXPECT_EQ(daemon.log.count("could not read"), 0);  // every field was read with its check

    EXPECT_EQ(daemon.process.state(), QProcess::Running);
    const auto status = app.call(Json{{"op", "status"}, {"configuration", id}});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->value("status", 0), 3);
    const Json configs = daemon.configurations();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].value("providerRunning", false), true);
}

TEST(NetextdRequests, JsonNestedDeeperThanTheLimitIsRefusedUnread) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    DaemonPeer app(daemon);
    ASSERT_TRUE(app.hello("app"));
    const int depth = 200000;
    const std::string deep = std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
    const std::string body = R"({"op":"save","id":7,"configuration":{"enabled":true,"protocol":{"type":"tunnelProvider",)"
                             R"("providerConfiguration":{"config":)" + deep + "}}}}";
    ASSERT_TRUE(sendAll(app.connection->fd(), netext::encodeRawFrame(body)));
    EXPECT_TRUE(app.waitClosed());
    EXPECT_TRUE(daemon.logged("nests deeper than 512 levels"));
    EXPECT_EQ(daemon.process.state(), QProcess::Running);
    EXPECT_TRUE(daemon.configurations().empty());
}

TEST(NetextdRequests, BeforeItsHelloAPeerGetsAFewSecondsAndSmallFrames) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.hook("timeouts", {{"helloMs", 300}}));

    // Silence is closed once the time is up.
    const int silent = rawConnection(daemon);
    ASSERT_GE(silent, 0);
    EXPECT_TRUE(readsToTheEnd(silent));
    ::close(silent);

    // A first frame far above what a hello needs is refused at its header.
    const int big = rawConnection(daemon);
    const std::string header("\x00\x10\x00\x00", 4);  // 1 MiB announced
    ASSERT_TRUE(sendAll(big, header + std::string(1000, ' ')));
    EXPECT_TRUE(readsToTheEnd(big));
    ::close(big);
    EXPECT_TRUE(daemon.logged("exceeds the limit of 65536"));

    // After the hello, frames up to the full size are read, also when they came with it.
    // The frames are made before the connection: under a sanitizer on a loaded machine
    // making them can take longer than the short hello time set above.
    const std::string hello = netext::encodeFrame(Json{{"op", "hello"}, {"id", 1}, {"version", 1}, {"role", "app"}, {"app", "a"}});
    Json protocol = tunnelProtocol();
    protocol["providerConfiguration"] = {{"config", std::string(1 << 20, 'x')}};
    const std::string save =
        netext::encodeFrame(Json{{"op", "save"}, {"id", 2}, {"configuration", {{"enabled", true}, {"protocol", protocol}}}});
    DaemonPeer app(daemon);
    ASSERT_TRUE(sendAll(app.connection->fd(), hello + save));
    const auto saved = app.replyTo(2);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value("ok", false), true);
}

TEST(NetextdRequests, APeerThatNeverReadsIsClosedOnceItsUnreadAnswersPassTheCap) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    // A cap of 1 MiB instead of the real one: the same code, a fraction of the bytes.
    ASSERT_TRUE(daemon.hook("unreadCap", {{"bytes", 1 << 20}}));
    const int fd = rawConnection(daemon);
    ASSERT_TRUE(sendAll(fd, netext::encodeFrame(Json{{"op", "hello"}, {"id", 1}, {"version", 1}, {"role", "app"}, {"app", "a"}})));
    Json protocol = tunnelProtocol();
    protocol["providerConfiguration"] = {{"config", std::string(256 << 10, 'x')}};
    ASSERT_TRUE(sendAll(fd, netext::encodeFrame(Json{{"op", "save"}, {"id", 2}, {"configuration", {{"enabled", true}, {"protocol", protocol}}}})));
    // Each answer carries the 256 KiB configuration; none is read. Twenty of them pass
    // the cap even after the socket's own buffer took what it could.
    std::string asks;
    for (int i = 0; i < 20; ++i) asks += netext::encodeFrame(Json{{"op", "loadAll"}, {"id", 10 + i}});
    ASSERT_TRUE(sendAll(fd, asks));
    EXPECT_TRUE(daemon.logged("more than 1 MiB of its messages are unread"));
    EXPECT_TRUE(readsToTheEnd(fd));
    ::close(fd);
    EXPECT_TRUE(daemon.overview().is_object());  // still serving
}

TEST(NetextdRequests, AnActivationEndsWhenItsApplicationGoes) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    {
        DaemonPeer app(daemon);
        ASSERT_TRUE(app.hello("app"));
        app.send(Json{{"op", "sysextActivate"},
                      {"identifier", "com.torvane.nimbara.direct.hollowgate"},
                      {"bundlePath", daemon.extBundle.toStdString()}});
        ASSERT_TRUE(app.event("sysextNeedsApproval"));
        EXPECT_EQ(daemon.overview()["activations"].size(), 1u);
    }
    EXPECT_TRUE(spinUntil([&] { return daemon.overview()["activations"].empty(); }));
    EXPECT_TRUE(daemon.logged("ends: its application went away"));
    // Nothing is left for a late approval to act on.
    EXPECT_FALSE(daemon.ctl({"sysext", "approve"}).has_value());
}

// A provider that never answers: each peer has a few messages waiting for it at most,
// and they end when their peer goes.
TEST(NetextdRequests, MessagesWaitingForAProviderAreBoundedPerPeerAndEndWithIt) {
    PrivateDaemon daemon(QStringLiteral("mute"));
    ASSERT_TRUE(daemon.start());
    DaemonPeer app(daemon);
    ASSERT_TRUE(app.hello("app"));
    const std::string id = startTunnelAsApp(daemon, app);
    ASSERT_FALSE(id.empty());
    const Json message{{"op", "providerMessage"}, {"configuration", id}, {"data", "bG9nOjA="}};
    {
        DaemonPeer asking(daemon);
        ASSERT_TRUE(asking.hello("app"));
        std::vector<qint64> sent;
        for (int i = 0; i < 40; ++i) sent.push_back(asking.send(message));
        for (std::size_t i = 32; i < sent.size(); ++i) {
            const auto refused = asking.replyTo(sent[i]);
            ASSERT_TRUE(refused);
            EXPECT_EQ((*refused)["error"].value("message", std::string()), "too many messages wait for the tunnel provider");
        }
        EXPECT_FALSE(asking.replyTo(sent[0], 200));  // the first ones wait
    }
    EXPECT_TRUE(daemon.logged("32 messages for the provider of"));
    // Another peer has its own room.
    const qint64 next = app.send(message);
    EXPECT_FALSE(app.replyTo(next, 300));
    EXPECT_EQ(daemon.process.state(), QProcess::Running);
}

TEST(NetextdRequests, WithNoDescriptorLeftAcceptingPausesAndResumesWhenOneIsFree) {
    PrivateDaemon daemon;
    daemon.fileLimit = 48;
    ASSERT_TRUE(daemon.start());
    // Past the cap on connections that have not said hello, so that descriptors run out first.
    ASSERT_TRUE(daemon.hook("limits", {{"connectionsPerRole", 1000}}));
    // The silent connections stay until the test closes them, however slowly a busy
    // machine (or valgrind) opens them: their hello limit would free descriptors.
    ASSERT_TRUE(daemon.hook("timeouts", {{"helloMs", 600'000}}));
    DaemonPeer app(daemon);
    ASSERT_TRUE(app.hello("app"));
    std::vector<int> waiting;
    for (int i = 0; i < 60; ++i) {
        const int fd = rawConnection(daemon);
        if (fd >= 0) waiting.push_back(fd);
    }
    EXPECT_TRUE(daemon.logged("accepting pauses"));
    // Who is connected is still served: the daemon kept descriptors back for its state.
    const auto saved = app.call(Json{{"op", "save"}, {"configuration", {{"enabled", true}, {"protocol", tunnelProtocol()}}}});
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value("ok", false), true) << saved->dump();
    // Paused, not spinning on the socket that stays readable.
    const double before = cpuSeconds(daemon.process.processId());
    spinUntil([] { return false; }, 1500);
    EXPECT_LT(cpuSeconds(daemon.process.processId()) - before, 0.3);

    for (int fd : waiting) ::close(fd);
    EXPECT_TRUE(spinUntil([&] { return daemon.overview().is_object(); }));
}

}  // namespace
}  // namespace nimbara::test
