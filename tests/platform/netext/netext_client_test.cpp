// The application's side of the daemon protocol reads the daemon's frames as outside
// input: a field of the wrong type is a refusal, never an exception out of the loop.
#include "platform/netext/client/frame_connection.h"
#include "platform/netext/client/netext_client.h"
#include "platform/netext/client/tunnel_provider_manager.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace nimbara::netext {
namespace {

using Json = nlohmann::ordered_json;

// One listening socket standing in for the daemon; answers with what the test gives.
class FakeDaemonEnd {
public:
    // Binds and listens right away, so a client can connect before accept() is called and wait in
    // the kernel's queue. A constructor cannot fail a test by its result, so an error is kept as a
    // listener of -1, which the tests check through listening().
    explicit FakeDaemonEnd(const QString& path) : path_(path.toStdString()) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 4) != 0) {
            ::close(listener_);
            // Marks the descriptor as gone, so that the destructor does not close the same number
            // a second time.
            listener_ = -1;
        }
    }
    ~FakeDaemonEnd() {
        if (listener_ >= 0) ::close(listener_);
    }
    bool listening() const { return listener_ >= 0; }
    // Accepts the client once it connected; every request is answered by `answer`.
    bool accept(std::function<Json(const Json&)> answer) {
        // The listener does not block: accept4 gives -1 until a client is there, and spinUntil
        // tries again. Client and fake daemon share this thread, so a blocking accept would keep
        // the client from ever connecting. The check of fd_ stops a second accept once one
        // succeeded.
        if (!test::spinUntil([&] {
                if (fd_ < 0) fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                return fd_ >= 0;
            }))
            return false;
        connection_ = std::make_unique<FrameConnection>(fd_, QStringLiteral("fake daemon"));
        // `answer` is captured by copy because frames arrive long after accept() returned. What it
        // refers to in the test must still outlive the connection's use of it. Frames without an
        // id get no reply.
        QObject::connect(connection_.get(), &FrameConnection::received, [this, answer](const Json& m) {
            if (m.contains("id")) connection_->send(answer(m));
        });
        return true;
    }

private:
    std::string path_;
    int listener_ = -1;
    int fd_ = -1;
    std::unique_ptr<FrameConnection> connection_;
};

// Puts the request's id into "reply", the field that ties an answer to its request. The request
// must have an id, which the handler in accept() checks before it calls.
Json answerTo(const Json& request, Json fields) {
    fields["reply"] = request["id"];
    return fields;
}

TEST(NetextClientFrames, WronglyTypedFieldsAreRefusalsNotExceptions) {
    struct Case {
        const char* name;
        Json helloAnswer;    // fields of the hello's reply
        Json requestAnswer;  // fields of the request's reply
        bool ok;
    };
    // In the first case the request itself would be answered with ok, so the refusal can only come
    // from the hello. In the last one the odd "configurations" does no harm, as the result's ok
    // depends on the reply's ok alone.
    const Case cases[] = {
        {"ok as a string refuses the hello", Json{{"ok", "yes"}}, Json{{"ok", true}}, false},
        {"ok as a number in a reply", Json{{"ok", true}}, Json{{"ok", 1}}, false},
        {"ok true with an error of another type", Json{{"ok", true}}, Json{{"ok", false}, {"error", "x"}}, false},
        {"a plain ok", Json{{"ok", true}}, Json{{"ok", true}, {"configurations", 5}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folder, fake daemon and client are new for each case, so no connection or completed
        // hello carries over to the next.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.sock"));
        FakeDaemonEnd daemon(path);
        ASSERT_TRUE(daemon.listening());
        NetextClient client(QStringLiteral("com.example.app"));
        client.setSocketPath(path.toStdString());
        client.setDaemonProgram(QString());
        client.setRequestTimeoutMs(3000);
        std::optional<NetextClient::Result> result;
        // Comes before accept(), which waits for a connection: it is the request that makes the
        // client connect.
        client.request(QStringLiteral("loadAll"), Json::object(), [&](const NetextClient::Result& r) { result = r; });
        // Only the hello and the request under test get the case's fields; the watch is always
        // accepted, so it cannot be the cause of a refusal.
        ASSERT_TRUE(daemon.accept([&](const Json& m) {
            if (m.value("op", "") == "hello") return answerTo(m, c.helloAnswer);
            if (m.value("op", "") == "watch") return answerTo(m, Json{{"ok", true}});
            return answerTo(m, c.requestAnswer);
        }));
        // A refusal, too, must reach the callback; a request dropped silently would time out here.
        ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->ok, c.ok);
    }
}

TEST(NetextClientFrames, WronglyTypedConfigurationFieldsLoadAsUnset) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.sock"));
    FakeDaemonEnd daemon(path);
    ASSERT_TRUE(daemon.listening());
    NetextClient client(QStringLiteral("com.example.app"));
    client.setSocketPath(path.toStdString());
    client.setDaemonProgram(QString());
    std::optional<std::vector<TunnelProviderManager::Ptr>> managers;
    // Kept apart from `managers`, which may be empty after a failed load: the wait ends either way
    // and the next check tells the two apart.
    bool done = false;
    TunnelProviderManager::loadAllFromPreferences(client, [&](auto list, auto) {
        managers = std::move(list);
        done = true;
    });
    ASSERT_TRUE(daemon.accept([&](const Json& m) {
        if (m.value("op", "") != "loadAll") return answerTo(m, Json{{"ok", true}});
        // Three entries, of which the number 5 is no object and is skipped. The other two load in
        // spite of their wrong fields, even the one whose id is a number, hence two managers
        // below.
        return answerTo(m, Json{{"ok", true},
                             {"configurations", Json::array({5, Json{{"id", "a"}, {"enabled", "yes"}, {"protocol", 3}},
                                                             Json{{"id", 7}, {"enabled", 1}, {"status", "up"}}})}});
    }));
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    ASSERT_TRUE(managers.has_value());
    ASSERT_EQ(managers->size(), 2u);
    for (const auto& m : *managers) {
        // Neither the text "yes" nor the number 1 counts as true. The protocol is unset both where
        // it was the number 3 and where it was absent.
        EXPECT_FALSE(m->enabled);
        EXPECT_FALSE(m->protocolConfiguration.has_value());
    }
}

}  // namespace
}  // namespace nimbara::netext
