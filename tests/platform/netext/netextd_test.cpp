// nimbara-netextd's guards: malformed frames, the provider's one-time token, the peer's uid.
#include "platform/netext/client/frame_connection.h"
#include "platform/netext/client/netext_client.h"
#include "platform/netext/daemon_peer.h"
#include "platform/netext/netext_protocol.h"
#include "platform/netext/peer_credentials.h"
#include "platform/netext/private_daemon.h"
#include "platform/netext/provider_channel.h"
#include "support/test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace nimbara::test {
namespace {

using Json = nlohmann::ordered_json;

TEST(Netextd, MalformedFramesCloseOnlyThatConnection) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    for (const QByteArray& junk : {QByteArray("\x00\x00\x00\x00", 4), QByteArray("\xff\xff\xff\xff", 4),
                                   QByteArray("\x00\x00\x00\x03" "abc", 7), QByteArray("\x00\x00\x00\x02" "[]", 6)}) {
        QString why;
        auto conn = netext::FrameConnection::connectTo(daemon.socket.toStdString(), &why);
        ASSERT_TRUE(conn) << why.toStdString();
        ASSERT_EQ(::send(conn->fd(), junk.constData(), std::size_t(junk.size()), MSG_NOSIGNAL), junk.size());
        bool closed = false;
        QObject::connect(conn.get(), &netext::FrameConnection::closed, [&] { closed = true; });
        conn->send(Json{{"op", "hello"}, {"id", 1}, {"version", 1}, {"role", "control"}});
        EXPECT_TRUE(spinUntil([&] { return closed; }));
    }
    EXPECT_TRUE(daemon.overview().is_object());  // still serving
    EXPECT_EQ(daemon.process.state(), QProcess::Running);
}

// A test that reads the configurations while no daemon serves fails with what the
// control tool said, not with an exception from reading its empty output.
TEST(Netextd, ConfigurationsReadWithoutADaemonFailWithWhatTheControlToolSaid) {
    PrivateDaemon daemon;  // not started
    Json configs = Json::object();
    EXPECT_NONFATAL_FAILURE(configs = daemon.configurations(), "exit status 1; its standard error: \"nimbara-netextctl: no nimbara-netextd answers at");
    EXPECT_EQ(configs, Json::array());
    EXPECT_TRUE(daemon.overview().is_null());
}

TEST(Netextd, AProviderNeedsItsOneTimeToken) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    netext::ProviderChannel channel(daemon.socket.toStdString(), "not-a-token");
    std::string error;
    EXPECT_FALSE(channel.connect({}, &error, 3000));
    EXPECT_EQ(error, "unknown provider token");
}

// The service's first answer is outside input to the provider: a wrongly typed one is
// a refusal, never an exception out of connect().
TEST(Netextd, AProviderRefusesAWronglyTypedFirstAnswer) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + QStringLiteral("/netextd.sock")).toStdString();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    for (const Json& first : {Json{{"reply", "1"}, {"ok", true}}, Json{{"reply", nullptr}, {"ok", true}},
                              Json{{"reply", Json::array({1})}, {"ok", true}}}) {
        std::thread service([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            const std::string frame = netext::encodeFrame(first);
            (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            char sink[4096];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {
            }
            ::close(fd);
        });
        netext::ProviderChannel channel(path, "token");
        std::string error;
        bool connected = true;
        EXPECT_NO_THROW(connected = channel.connect({}, &error, 3000)) << first.dump();
        EXPECT_FALSE(connected);
        EXPECT_EQ(error, "unexpected first message") << first.dump();
        channel.close();
        service.join();
    }
    ::close(listener);
}

TEST(Netextd, AnotherUserIsRefused) {
    // The check itself, on both ends of a socketpair (same uid here).
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(netext::peerUid(pair[0]), ::getuid());
    EXPECT_TRUE(netext::peerAllowed(netext::peerUid(pair[0]), ::getuid()));
    EXPECT_FALSE(netext::peerAllowed(netext::peerUid(pair[0]), ::getuid() + 1));
    EXPECT_FALSE(netext::peerAllowed(std::nullopt, ::getuid()));
    ::close(pair[0]);
    ::close(pair[1]);

    if (::getuid() != 0) GTEST_SKIP() << "a second uid needs root";
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    // Open the path up so that only the peer check stands in the way.
    ::chmod(QFile::encodeName(daemon.root).constData(), 0755);
    ::chmod(QFile::encodeName(daemon.root + "/run").constData(), 0755);
    ::chmod(QFile::encodeName(daemon.root + "/run/nimbara").constData(), 0755);
    ::chmod(daemon.socket.toLocal8Bit().constData(), 0666);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = daemon.socket.toLocal8Bit();
        std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()) + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
        const std::string hello = netext::encodeFrame(Json{{"op", "hello"}, {"id", 1}, {"version", 1}, {"role", "control"}});
        ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        char buf[64];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        ::_exit(n <= 0 ? 0 : 12);  // closed (or reset, the hello unread) without an answer
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A socket placed straight in a shared folder (sticky, like /tmp) is refused: the
// daemon makes its socket's folder private, and run as root it owns /tmp too.
TEST(Netextd, ASharedFolderForTheSocketIsRefusedAndLeftAsItWas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shared = dir.path() + "/shared";
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(QStringLiteral(NIMBARA_NETEXTD_PROGRAM),
                 {"--socket", shared + "/netextd.sock", "--state-dir", dir.path() + "/state", "--test-mode"});
    ASSERT_TRUE(daemon.waitForFinished(10000));
    EXPECT_NE(daemon.exitCode(), 0);
    EXPECT_TRUE(daemon.readAll().contains("shared directory"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
}

// Without XDG_RUNTIME_DIR there is no private folder for the socket: the daemon, the
// control tool and the host's client say so, naming the variable, instead of using a
// guessable shared folder that another user could take first.
TEST(Netextd, WithoutARuntimeFolderNoSocketIsGuessed) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.remove(netext::kEnvSocket);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString& program : {QStringLiteral(NIMBARA_NETEXTD_PROGRAM), QStringLiteral(NIMBARA_NETEXTCTL_PROGRAM)}) {
        SCOPED_TRACE(program.toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList args = program.endsWith("netextd") ? QStringList{"--state-dir", dir.path() + "/state"} : QStringList{"status"};
        p.start(program, args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(p.readAll().contains("XDG_RUNTIME_DIR is not set"));
    }

    // In this process: no path, and the client's requests fail with the same words.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray socket = qgetenv(netext::kEnvSocket);
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv(netext::kEnvSocket);
    EXPECT_EQ(netext::socketPath(), "");
    {
        netext::NetextClient client(QStringLiteral("com.torvane.nimbara.direct"));
        std::optional<netext::NetextClient::Result> result;
        client.request(QStringLiteral("loadAll"), Json::object(), [&](const netext::NetextClient::Result& r) { result = r; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        if (result) {
            EXPECT_FALSE(result->ok);
            EXPECT_NE(result->error.message.find("XDG_RUNTIME_DIR is not set"), std::string::npos) << result->error.message;
        }
    }
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(netext::socketPath(), "/run/user/4242/nimbara/netextd.sock");
    qunsetenv("XDG_RUNTIME_DIR");
    if (!runtime.isNull()) qputenv("XDG_RUNTIME_DIR", runtime);
    if (!socket.isNull()) qputenv(netext::kEnvSocket, socket);
}

// Same-user peers cannot make the daemon hold without bound: unfinished frames of all
// connections share one budget, a frame must be whole in time once it began, and each
// role has a cap on connections.
TEST(Netextd, WhatPeersCanMakeTheDaemonHoldIsBounded) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.hook("limits", {{"bufferedBytes", 1 << 20}, {"connectionsPerRole", 3}}));
    auto header = [](std::uint32_t n) {
        const char h[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        return std::string(h, 4);
    };
    // All of it, as fast as the daemon reads (the socket is non-blocking).
    auto sendRaw = [](DaemonPeer& p, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(p.connection->fd(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += std::size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            pollfd w{p.connection->fd(), POLLOUT, 0};
            if (::poll(&w, 1, 5000) <= 0) return false;
        }
        return true;
    };

    // Two unfinished frames of 700 KiB each do not fit a budget of 1 MiB: the second goes.
    {
        DaemonPeer a(daemon), b(daemon);
        ASSERT_TRUE(a.hello("app"));
        ASSERT_TRUE(b.hello("app"));
        const std::string part = std::string(700 << 10, ' ');
        ASSERT_TRUE(sendRaw(a, header(900 << 10) + part));
        EXPECT_FALSE(a.waitClosed(300));
        sendRaw(b, header(900 << 10) + part);  // cut off on the way
        EXPECT_TRUE(b.waitClosed());
        EXPECT_TRUE(daemon.logged("take more than 1048576 bytes"));
        EXPECT_TRUE(a.connected());
    }

    // A frame that stops half-way is cut off; whole frames keep a connection open.
    ASSERT_TRUE(daemon.hook("timeouts", {{"frameMs", 300}}));
    {
        DaemonPeer slow(daemon), steady(daemon);
        ASSERT_TRUE(slow.hello("control"));
        ASSERT_TRUE(steady.hello("control"));
        ASSERT_TRUE(sendRaw(slow, header(100) + std::string(10, ' ')));
        EXPECT_TRUE(slow.waitClosed());
        EXPECT_TRUE(daemon.logged("a frame not whole within 300 ms"));
        EXPECT_TRUE(steady.call(Json{{"op", "overview"}}).has_value());
        EXPECT_TRUE(steady.connected());
    }

    // Three connections of a role; the fourth is refused, and so is a fourth that has
    // not said hello.
    {
        DaemonPeer p1(daemon), p2(daemon), p3(daemon);
        for (DaemonPeer* p : {&p1, &p2, &p3}) ASSERT_TRUE(p->hello("app"));
        DaemonPeer p4(daemon);
        EXPECT_FALSE(p4.hello("app"));
        EXPECT_TRUE(p4.waitClosed());
        EXPECT_TRUE(daemon.logged("too many connections of this role"));
    }
    {
        DaemonPeer q1(daemon), q2(daemon), q3(daemon), q4(daemon);
        EXPECT_TRUE(q4.waitClosed());
        EXPECT_FALSE(q1.waitClosed(200));
        EXPECT_TRUE(daemon.logged("connections have not said hello yet"));
    }
    EXPECT_TRUE(daemon.overview().is_object());  // still serving
}

}  // namespace
}  // namespace nimbara::test
