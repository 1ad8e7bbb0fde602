// What nimbara-netextd says to its peers, as they read it: the application's client
// with its VPN configuration objects, or the extension's provider channel. A daemon of
// this target's own listens on a socket, takes the one connection, sends the input's
// frames and closes. The first byte picks the peer (even: the application, odd: the
// extension); the rest is split at NUL bytes, each piece one frame's body.
// The peers must take any of it: no crash, no exception, and every request of the
// application answered exactly once (by a reply or by the lost connection).
#include "platform/netext/client/netext_client.h"
#include "platform/netext/client/tunnel_provider_manager.h"
#include "platform/netext/netext_protocol.h"
#include "platform/netext/provider_channel.h"
#include "tests/fuzz/fuzz_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace nx = nimbara::netext;
using Json = nlohmann::ordered_json;

// Lives for the whole process, because Qt allows one QCoreApplication at a time. Member order
// matters: the application keeps references to argc and argv, so they are declared before it, and
// path is built from dir.
struct World {
    int argc = 1;
    char name[5] = "fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    std::string path = (dir.path() + QStringLiteral("/netextd.sock")).toStdString();

    World() { nimbara::fuzz::dropWarnings(); }

    // Every input binds the same path, and bind fails on a name that already exists, hence the
    // unlink first. The listener is non-blocking so that application() can try accept between
    // turns of the event loop on one thread.
    int listen() const {
        ::unlink(path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) __builtin_trap();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) __builtin_trap();
        return fd;
    }
    // Nobody listens any more: a peer that connects again fails at once.
    void stopListening(int fd) const {
        ::close(fd);
        ::unlink(path.c_str());
    }
};

// Empty pieces give no frame: the seven bytes {} NUL NUL [1] become two frames, {} and [1]. With
// no bytes at all the result is empty, and the peer only sees its connection end.
std::string framesOf(const std::uint8_t* data, std::size_t size) {
    std::string frames;
    const std::string_view rest(reinterpret_cast<const char*>(data), size);
    // start may equal the size, after a trailing NUL or for empty input; that piece is empty and
    // skipped. The next start lies past the size, which ends the loop.
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find('\0', start);
        if (end == std::string_view::npos) end = rest.size();
        if (end > start) frames += nx::encodeRawFrame(rest.substr(start, end - start));
        start = end + 1;
    }
    return frames;
}

// Stops at end of stream or when nothing is waiting. Reading the requests away keeps the client's
// output from filling the socket buffer.
void drain(int fd) {
    char sink[1 << 14];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

// Counts the answers of every request; a second answer to one is a finding.
struct Answers {
    std::vector<int> calls;
    std::function<void()> slot() {
        const std::size_t index = calls.size();
        calls.push_back(0);
        // Captures the index, not a reference to the count, since a later slot() may reallocate
        // the vector. It also holds this, so the Answers object must stay in place until the last
        // callback is gone.
        return [this, index] {
            if (++calls[index] > 1) __builtin_trap();
        };
    }
    bool allAnswered() const {
        for (int n : calls)
            if (n != 1) return false;
        return true;
    }
};

// Takes six slots per manager; stopVPNTunnel has no completion to count. The calls go out back to
// back, so removal is asked without waiting for the load, start or save before it.
void askAbout(const nx::TunnelProviderManager::Ptr& manager, Answers& answers) {
    auto done = [&answers] {
        auto answered = answers.slot();
        return [answered](std::optional<nx::Error>) { answered(); };
    };
    (void)manager->connection().status();
    (void)manager->connection().isTunnelProviderSession();
    manager->loadFromPreferences(done());
    manager->connection().startVPNTunnel(Json{{"config", "{}"}}, done());
    auto replied = answers.slot();
    manager->connection().sendProviderMessage(QByteArrayLiteral("log:0"),
                                              [replied](std::optional<QByteArray>, std::optional<nx::Error>) { replied(); });
    manager->connection().fetchLastDisconnectError(done());
    manager->connection().stopVPNTunnel();
    manager->saveToPreferences(done());
    manager->removeFromPreferences(done());
}

void application(World& world, const std::string& frames) {
    const int listener = world.listen();
    auto client = std::make_unique<nx::NetextClient>(QStringLiteral("com.fuzz.app"));
    client->setSocketPath(world.path);
    client->setDaemonProgram(QString());
    client->setRequestTimeoutMs(0);  // answered by a reply or by the end of the connection

    Answers answers;
    std::vector<nx::TunnelProviderManager::Ptr> managers;
    auto listed = answers.slot();
    nx::TunnelProviderManager::loadAllFromPreferences(
        *client, [&, listed](std::optional<std::vector<nx::TunnelProviderManager::Ptr>> loaded, std::optional<nx::Error>) {
            // Counted before askAbout adds its slots in the same callback, so allAnswered() cannot
            // turn true between the two.
            listed();
            if (!loaded) return;
            for (auto& manager : *loaded) {
                // The frames decide how many configurations are listed; the cap keeps one input to
                // at most 24 slots from here.
                if (managers.size() >= 4) break;
                managers.push_back(manager);
                askAbout(manager, answers);
            }
        });
    auto fresh = nx::TunnelProviderManager::create(*client);
    fresh->localizedDescription = QStringLiteral("Nimbara");
    fresh->enabled = true;
    fresh->protocolConfiguration = nx::ProviderProtocol{};
    auto saved = answers.slot();
    fresh->saveToPreferences([&, saved, fresh](std::optional<nx::Error> error) {
        saved();
        if (!error) askAbout(fresh, answers);
    });
    auto asked = answers.slot();
    client->request(QStringLiteral("status"), Json{{"configuration", "x"}},
                    [asked](const nx::NetextClient::Result&) { asked(); }, [](const Json&) {});

    int daemon = -1;
    // Client and daemon share this thread, so the client only gets on with connecting while the
    // loop pumps its events.
    for (int round = 0; round < 1000 && daemon < 0; ++round) {
        nimbara::fuzz::pump();
        daemon = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    world.stopListening(listener);
    if (daemon < 0) __builtin_trap();  // the client never came

    std::size_t sent = 0;
    bool closed = false;
    // Sends what the socket takes, half-closes once everything is out, then keeps pumping until
    // each slot is answered. The round limit turns a request that never ends into a trap below
    // instead of a hang.
    for (int round = 0; round < 5000 && !(closed && answers.allAnswered()); ++round) {
        if (sent < frames.size()) {
            const ssize_t n = ::send(daemon, frames.data() + sent, frames.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += std::size_t(n);
            // A full buffer (EAGAIN) is retried after the pump lets the client read. On other
            // errors the rest is given up, so the next round moves on to the shutdown.
            if (n < 0 && errno != EAGAIN) sent = frames.size();
        } else if (!closed) {
            ::shutdown(daemon, SHUT_WR);
            closed = true;
        }
        nimbara::fuzz::pump();
        drain(daemon);
    }
    ::close(daemon);
    if (!answers.allAnswered()) __builtin_trap();  // a request left without its answer
    // Destroyed while answers still exists: a callback run from here finds its counter, and a
    // second answer still traps. The pump then clears posted events and deferred deletions before
    // the next input.
    client.reset();
    managers.clear();
    nimbara::fuzz::pump();
}

void extension(World& world, const std::string& frames) {
    const int listener = world.listen();
    // The channel's calls block this thread for up to their timeouts, so the daemon side needs a
    // thread of its own.
    std::thread daemon([&] {
        pollfd p{listener, POLLIN, 0};
        // The listener is non-blocking, so poll does the waiting; its limit lets the thread end,
        // and join return, if no connection comes.
        if (::poll(&p, 1, 5000) != 1) return;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::size_t sent = 0;
        while (sent < frames.size()) {
            const ssize_t n = ::send(fd, frames.data() + sent, frames.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += std::size_t(n);
        }
        ::shutdown(fd, SHUT_WR);
        char sink[1 << 14];
        // The accepted socket is blocking, so this reads until the channel closes its end.
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        ::close(fd);
    });

    std::atomic<int> wakes{0};
    nx::ProviderChannel::Handlers handlers;
    handlers.startTunnel = [](const Json& options, nx::ProviderChannel::StartCompletion done) {
        // Start options come from the fuzzed frames; the channel may hand over only null or an
        // object.
        if (!options.is_null() && !options.is_object()) __builtin_trap();
        done(std::nullopt);
    };
    handlers.stopTunnel = [](int, nx::ProviderChannel::Done done) { done(); };
    handlers.sleep = [](nx::ProviderChannel::Done done) { done(); };
    handlers.wake = [&wakes] { ++wakes; };
    handlers.appMessage = [](std::string data, nx::ProviderChannel::MessageReply reply) { reply(std::move(data)); };
    handlers.disconnected = [] {};
    {
        nx::ProviderChannel channel(world.path, "token");
        std::string why;
        // Failing to connect is a valid outcome for arbitrary frames, so it does not trap.
        if (channel.connect(std::move(handlers), &why, 5000)) {
            (void)channel.protocolConfiguration();
            (void)channel.setTunnelNetworkSettings(Json{{"tunnelRemoteAddress", "127.0.0.1"}}, 5000);
        }
        // Must come before the join: the daemon thread stays in recv until this end closes.
        channel.close();
    }
    daemon.join();
    // Only after the join, because the thread polls and accepts on this descriptor.
    world.stopListening(listener);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    if (size < 1) return 0;
    const std::string frames = framesOf(data + 1, size - 1);
    if (data[0] % 2 == 0)
        application(world, frames);
    else
        extension(world, frames);
    return 0;
}
