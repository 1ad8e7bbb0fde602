/*
 * Connects a tunnel provider process to the daemon and carries requests in both directions.
 * connect() opens the socket, sends the hello with the token and reads its reply on the calling
 * thread, then starts a reader thread that takes over the same FrameReader. That thread passes
 * daemon requests to the handlers and files replies in a map, where setTunnelNetworkSettings waits
 * for its own id. Sends from different threads are serialized by one mutex. All of this state sits
 * in a shared Core, so that the reader can outlive the ProviderChannel when a handler closes it.
 */
#include "platform/netext/provider_channel.h"

#include "platform/netext/peer_credentials.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace nimbara::netext {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Returns a connected descriptor that the caller owns, or -1 with the reason in *why, which must
// not be null.
int connectTo(const std::string& path, std::string* why) {
    sockaddr_un addr{};
    // The >= keeps room for the terminating NUL copied below: with Linux's 108-byte sun_path, the
    // longest accepted path has 107 characters.
    if (path.size() >= sizeof addr.sun_path) {
        *why = "socket path too long";
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        *why = "cannot connect to " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // Peer credentials exist only after connecting. The check comes before anything is sent, so a
    // service of another user never receives the token.
    if (!peerAllowed(peerUid(fd), ::getuid())) {
        *why = "the service at " + path + " runs as another user";
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send() may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
        // peer into an error return instead of a SIGPIPE that could end the process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

namespace {
// The channel core whose reader thread this is, if any.
thread_local const void* tlsReaderOf = nullptr;
}  // namespace

// Owned jointly by the ProviderChannel and the reader thread's lambda; completions handed to the
// provider hold only weak references.
struct ProviderChannel::Core : std::enable_shared_from_this<Core> {
    std::string path;
    std::string token;
    Handlers handlers;
    Json protocol;  // written before the reader starts, read-only afterwards

    int fd = -1;
    // Lets send() write and keeps reply waiters waiting. It is cleared under sendMutex, by close()
    // or by the reader as it ends.
    std::atomic<bool> open{false};
    // Set once by close(). It ends the reader loop and keeps a deliberate close from being
    // reported as a disconnect.
    std::atomic<bool> closing{false};
    std::mutex sendMutex;  // one frame at a time on the socket
    std::thread reader;
    FrameReader frames;  // the hello's reader first, then the reader thread's

    // Once stored in the core, the descriptor is closed only here. Closing it earlier would let
    // the kernel reuse the number while the reader still polls it.
    ~Core() {
        if (fd >= 0) ::close(fd);
    }

    std::mutex pendingMutex;
    std::condition_variable pendingCv;
    std::int64_t nextId = 2;  // 1 is the hello
    // An empty optional marks a request still waiting. A reply whose id is no longer here, for
    // instance after a timeout, is dropped.
    std::map<std::int64_t, std::optional<Json>> pending;  // request id -> reply once it came

    bool send(const Json& message) {
        const std::string frame = encodeFrame(message);
        if (frame.empty()) return false;
        std::lock_guard lock(sendMutex);
        // Tested with the mutex held, so no new frame can start once close() has cleared the flag.
        if (!open.load()) return false;
        return writeAll(fd, frame);
    }

    // results must be an object or null: access by key turns null into an object but throws on
    // other kinds of value.
    void reply(std::int64_t id, Json results) {
        results["reply"] = id;
        results["ok"] = true;
        send(results);
    }
    void replyError(std::int64_t id, const Error& e) { send(Json{{"reply", id}, {"ok", false}, {"error", e.toJson()}}); }

    // A completion that answers request `id` once, from any thread, and does nothing
    // once the channel is gone.
    std::function<void(const std::optional<Error>&, Json)> answerOnce(std::int64_t id) {
        // Shared by every copy of the returned function; the atomic exchange lets just one call
        // through, even when several threads race.
        auto fired = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<Core> weak = shared_from_this();
        return [weak, fired, id](const std::optional<Error>& error, Json results) {
            if (fired->exchange(true)) return;
            auto self = weak.lock();
            if (!self) return;
            if (error)
                self->replyError(id, *error);
            else
                self->reply(id, std::move(results));
        };
    }

    // Sorts a frame into reply, event or request, in that order; a frame that fits none is
    // ignored. Handlers run here on the reader thread, so no further frame is read until they
    // return. Their completions may be called later.
    void dispatch(const Json& m) {
        if (const auto r = m.find("reply"); r != m.end() && r->is_number_integer()) {
            std::lock_guard lock(pendingMutex);
            if (auto it = pending.find(r->get<std::int64_t>()); it != pending.end()) {
                it->second = m;
                pendingCv.notify_all();
            }
            return;
        }
        if (const auto ev = m.find("event"); ev != m.end() && ev->is_string()) {
            if (*ev == "wake" && handlers.wake) handlers.wake();
            return;
        }
        const auto op = m.find("op");
        const auto idIt = m.find("id");
        if (op == m.end() || !op->is_string() || idIt == m.end() || !idIt->is_number_integer()) return;
        const std::int64_t id = idIt->get<std::int64_t>();
        auto answer = answerOnce(id);
        const std::string name = op->get<std::string>();
        if (name == "startTunnel") {
            const Json options = m.contains("options") ? m.at("options") : Json();
            // A missing start handler is an error, whereas a missing stop or sleep handler counts
            // as finished work and is answered with success.
            if (!handlers.startTunnel)
                return answer(Error{kConnectionErrorDomain, kConnectionProviderFailed, "the provider cannot start"}, {});
            handlers.startTunnel(options, [answer](std::optional<Error> e) { answer(e, Json::object()); });
        } else if (name == "stopTunnel") {
            const auto reason = m.find("reason");
            const int why = reason != m.end() && reason->is_number_integer() ? reason->get<int>() : kStopNone;
            if (!handlers.stopTunnel) return answer(std::nullopt, Json::object());
            handlers.stopTunnel(why, [answer] { answer(std::nullopt, Json::object()); });
        } else if (name == "sleep") {
            if (!handlers.sleep) return answer(std::nullopt, Json::object());
            handlers.sleep([answer] { answer(std::nullopt, Json::object()); });
        } else if (name == "appMessage") {
            const auto data = m.find("data");
            std::optional<std::string> bytes;
            // Missing data, a non-string and invalid Base64 all leave bytes unset and share the
            // one error below.
            if (data != m.end() && data->is_string()) bytes = base64Decode(data->get<std::string>());
            if (!bytes) return answer(Error{kIpcErrorDomain, kIpcMalformedRequest, "appMessage without data"}, {});
            if (!handlers.appMessage) return answer(std::nullopt, Json{{"data", nullptr}});
            handlers.appMessage(std::move(*bytes), [answer](std::optional<std::string> out) {
                // No answer from the provider travels as null, distinct from an answer of zero
                // bytes.
                answer(std::nullopt, Json{{"data", out ? Json(base64Encode(*out)) : Json()}});
            });
        } else {
            // Unlike an unknown event, an unknown request needs an answer, since its sender waits
            // for one.
            answer(Error{kIpcErrorDomain, kIpcUnknownOperation, "unknown operation " + name}, {});
        }
    }

    // Body of the reader thread: handles buffered frames, then polls, receives and dispatches
    // until the channel closes or the connection is lost, and finally releases the waiters.
    void run() {
        tlsReaderOf = this;
        const int sock = fd;
        char buf[64 * 1024];
        bool lost = false;
        // Whatever came together with the hello's reply first.
        while (auto m = frames.next()) dispatch(*m);
        while (!closing.load()) {
            pollfd p{sock, POLLIN, 0};
            // Waits without a timeout; the shutdown() in close() is what wakes it. recv() then
            // returns 0 and lost is set, but closing suppresses the disconnected handler.
            const int r = ::poll(&p, 1, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                lost = true;
                break;
            }
            const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0 || !frames.feed(buf, static_cast<std::size_t>(n))) {
                lost = true;
                break;
            }
            while (auto m = frames.next()) dispatch(*m);
            if (frames.failed()) {
                lost = true;
                break;
            }
        }
        {
            std::lock_guard lock(sendMutex);
            // Must precede the notification below, because waiters test this flag when they wake.
            open.store(false);
        }
        {
            // A waiter holds this mutex between testing its condition and going to sleep, so
            // taking it here means the wake-up cannot fall into that gap.
            std::lock_guard lock(pendingMutex);
            pendingCv.notify_all();
        }
        if (lost && !closing.load() && handlers.disconnected) handlers.disconnected();
    }
};

ProviderChannel::ProviderChannel(std::string socketPath, std::string token) : core_(std::make_shared<Core>()) {
    core_->path = std::move(socketPath);
    core_->token = std::move(token);
}

ProviderChannel::~ProviderChannel() { close(); }

// Returns null unless both variables are set and non-empty. The token is removed from the
// environment afterwards, so child processes don't inherit it and a second call returns null.
std::unique_ptr<ProviderChannel> ProviderChannel::fromEnvironment() {
    const char* path = std::getenv(kEnvSocket);
    const char* token = std::getenv(kEnvProviderToken);
    if (!path || !*path || !token || !*token) return nullptr;
    auto channel = std::make_unique<ProviderChannel>(path, token);
    ::unsetenv(kEnvProviderToken);
    return channel;
}

// Blocks until the hello is answered or fails; error may be null. timeoutMs limits the wait for
// the reply, not the connecting before it.
bool ProviderChannel::connect(Handlers handlers, std::string* error, int timeoutMs) {
    std::string why;
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    Core& c = *core_;
    if (c.fd >= 0) return fail("already connected");
    c.fd = connectTo(c.path, &why);
    if (c.fd < 0) return fail(why);
    // Has to come before the hello, as send() refuses to write while this is false.
    c.open.store(true);
    if (!c.send(Json{{"op", "hello"}, {"id", 1}, {"version", kProtocolVersion}, {"role", kRoleProvider}, {"token", c.token}}))
        return fail("cannot send the hello");

    // Wait for the hello's reply on this thread.
    FrameReader& frames = c.frames;
    // One fixed deadline for the whole reply, so bytes trickling in don't extend it: with 5000 ms
    // and data after 3000, the next poll waits at most 2000.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<Json> answer;
    char buf[16 * 1024];
    while (!answer) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return fail("the service did not answer the hello");
        pollfd p{c.fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !frames.feed(buf, static_cast<std::size_t>(n))) return fail("the service closed the connection");
        answer = frames.next();
        if (frames.failed()) return fail("malformed answer: " + frames.error());
    }
    const auto replyTo = answer->find("reply");
    if (replyTo == answer->end() || !replyTo->is_number_integer() || replyTo->get<std::int64_t>() != 1)
        return fail("unexpected first message");
    if (!flag(*answer, "ok")) {
        // An absent error field becomes null here, which fromJson rejects, and the generic text is
        // used.
        const auto e = Error::fromJson(answer->value("error", Json()));
        return fail(e ? e->message : "hello refused");
    }
    // The protocol and handlers are stored before the thread starts. Thread creation makes them
    // visible to the reader, which is why they need no lock.
    c.protocol = answer->value("protocol", Json::object());
    c.handlers = std::move(handlers);
    // Capturing core_ by value keeps the Core alive for as long as run() executes.
    c.reader = std::thread([core = core_] { core->run(); });
    return true;
}

const ProviderChannel::Json& ProviderChannel::protocolConfiguration() const { return core_->protocol; }

bool ProviderChannel::connected() const { return core_->open.load(); }

// Blocks until the reply, the timeout or the loss of the connection; nullopt means success.
// Several threads may wait at once, each on its own id.
std::optional<Error> ProviderChannel::setTunnelNetworkSettings(const Json& settings, int timeoutMs) {
    Core& c = *core_;
    // Only the reader thread can take in the reply, so waiting on it would block until the
    // timeout.
    if (tlsReaderOf == &c)
        return Error{kIpcErrorDomain, kIpcNotAllowed, "setTunnelNetworkSettings called on the channel's own thread"};
    std::int64_t id;
    {
        std::lock_guard lock(c.pendingMutex);
        id = c.nextId++;
        // Registered before sending; otherwise a fast reply could find no entry and be dropped.
        c.pending.emplace(id, std::nullopt);
    }
    auto forget = [&] {
        std::lock_guard lock(c.pendingMutex);
        c.pending.erase(id);
    };
    if (!c.send(Json{{"op", "setTunnelNetworkSettings"}, {"id", id}, {"settings", settings}})) {
        forget();
        return Error{kIpcErrorDomain, kIpcConnectionLost, "not connected to the service"};
    }
    std::unique_lock lock(c.pendingMutex);
    // The result is false only if the time ran out with neither a reply nor a closed connection.
    // True without a reply therefore means that the connection ended.
    const bool came = c.pendingCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                           [&] { return c.pending.at(id).has_value() || !c.open.load(); });
    // A reply that did arrive is used even if the connection has closed since.
    std::optional<Json> answer = c.pending.at(id);
    c.pending.erase(id);
    lock.unlock();
    if (!answer) {
        return came ? Error{kIpcErrorDomain, kIpcConnectionLost, "the connection to the service ended"}
                    : Error{kIpcErrorDomain, kIpcTimedOut, "the service did not answer in time"};
    }
    if (flag(*answer, "ok")) return std::nullopt;
    if (auto e = Error::fromJson(answer->value("error", Json()))) return e;
    return Error{kIpcErrorDomain, kIpcMalformedRequest, "malformed answer"};
}

// Does nothing if no descriptor was opened or a close has already begun, so the destructor may
// follow an explicit call.
void ProviderChannel::close() {
    Core& c = *core_;
    if (c.fd < 0 || c.closing.exchange(true)) return;
    {
        // Waits for a frame being written, so that the shutdown doesn't cut it in half.
        std::lock_guard lock(c.sendMutex);
        c.open.store(false);
    }
    ::shutdown(c.fd, SHUT_RDWR);
    // The descriptor itself is closed with the core, once the reader is done with it.
    if (c.reader.joinable()) {
        // A handler may close the channel from the reader thread, which cannot join itself.
        // Detached, it leaves its loop on its own, and its reference to the Core keeps the
        // descriptor valid until then.
        if (tlsReaderOf == &c)
            c.reader.detach();
        else
            c.reader.join();
    }
    // After a detach the reader has not yet reached its own notification, so waiters are woken
    // here as well.
    std::lock_guard lock(c.pendingMutex);
    c.pendingCv.notify_all();
}

}  // namespace nimbara::netext
