// nimbara-netextd's guards: malformed frames, the provider's one-time token, the peer's uid.
#include "platform/netext/client/frame_connection.h"
#include "platform/netext/netext_protocol.h"
#include "platform/netext/peer_credentials.h"
#include "platform/netext/private_daemon.h"
#include "platform/netext/provider_channel.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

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

TEST(Netextd, AProviderNeedsItsOneTimeToken) {
    PrivateDaemon daemon;
    ASSERT_TRUE(daemon.start());
    netext::ProviderChannel channel(daemon.socket.toStdString(), "not-a-token");
    std::string error;
    EXPECT_FALSE(channel.connect({}, &error, 3000));
    EXPECT_EQ(error, "unknown provider token");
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

}  // namespace
}  // namespace nimbara::test
