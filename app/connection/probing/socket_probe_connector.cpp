/*
 * Opens a TCP connection to a host, then runs TLS on it as a separate step, with each result
 * delivered to a coroutine. begin() checks its input, turns the host into addresses and starts the
 * first connect before it returns an attempt. The attempt's socket() waits for the shared state to
 * finish and moves the connected socket into a connection, whose handshake() encrypts it. Both
 * stages report through a Wait, where the first outcome counts, so success, socket errors, cancel
 * and close can arrive in any order. Coroutines hold the state by shared_ptr, signal handlers only
 * weakly.
 */
#include "app/connection/probing/socket_probe_connector.h"

#include "app/connection/probing/probe_race.h"
#include "platform/seams/dns_lookup.h"
#include "platform/seams/loopback_trust.h"
#include "platform/seams/plugin_registry.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>

#include <coroutine>
#include <utility>

namespace nimbara {

namespace {

// Sockets are dropped from inside their own signal handlers: never delete them there.
struct LaterDeleter {
    void operator()(QSslSocket* socket) const {
        if (!socket) return;
        // Handlers go first: abort() can emit disconnected, which would otherwise report an
        // outcome for a socket its owner is dropping.
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }
};
using SocketPtr = std::unique_ptr<QSslSocket, LaterDeleter>;

// One outcome that a single coroutine waits for.
struct Wait {
    bool done = false;
    bool ok = false;
    QString error;
    std::coroutine_handle<> handle;

    // The first outcome stays; later calls change nothing. The handle is cleared before resuming
    // because the waiter runs inside this call and may drop the objects around it, so nothing may
    // be touched after resume().
    void finish(bool success, const QString& why = {}) {
        if (done) return;
        done = true;
        ok = success;
        error = why;
        if (auto h = std::exchange(handle, {})) h.resume();
    }
};

// An outcome that is already there skips the suspension, so a result that arrives before anyone
// waits is not lost. The Wait has room for one handle: a second simultaneous waiter would
// overwrite the first, which would then never resume.
struct WaitAwaiter {
    std::shared_ptr<Wait> wait;
    bool await_ready() const noexcept { return wait->done; }
    void await_suspend(std::coroutine_handle<> h) { wait->handle = h; }
    void await_resume() const noexcept {}
};

struct ConnectionState {
    SocketPtr socket;
    std::shared_ptr<Wait> handshake;

    // Ends a handshake still in progress with "closed"; after a finished one, finish() does
    // nothing. A repeated call is harmless.
    void close() {
        socket.reset();
        if (handshake) handshake->finish(false, QStringLiteral("closed"));
    }
};

// One handshake per connection: state->handshake stays set after a failure too, so a second call
// throws. The parameters are taken by value because they must live in the coroutine frame across
// the wait.
QCoro::Task<> awaitHandshake(std::shared_ptr<ConnectionState> state, QString serverName, QStringList alpn) {
    if (!state->socket) throw ProbeConnectError("connection closed");
    if (state->handshake) throw ProbeConnectError("handshake already made");
    auto wait = std::make_shared<Wait>();
    state->handshake = wait;
    QSslSocket* socket = state->socket.get();

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The address actually connected to decides the roots, not the server name. An empty list
    // leaves the default configuration's roots in place.
    const QList<QSslCertificate> roots = SocketProbeConnector::trustedRoots(socket->peerAddress().isLoopback());
    if (!roots.isEmpty()) tls.setCaCertificates(roots);
    QList<QByteArray> protocols;
    for (const QString& protocol : alpn) protocols << protocol.toUtf8();
    if (!protocols.isEmpty()) tls.setAllowedNextProtocols(protocols);
    socket->setSslConfiguration(tls);
    socket->setPeerVerifyName(serverName);

    // A strong pointer isn't needed here: the state and this coroutine's frame already keep the
    // Wait alive.
    std::weak_ptr<Wait> weak = wait;
    QObject::connect(socket, &QSslSocket::encrypted, socket, [weak] {
        if (auto w = weak.lock()) w->finish(true);
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [weak, socket](QAbstractSocket::SocketError) {
        if (auto w = weak.lock()) w->finish(false, socket->errorString());
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [weak] {
        if (auto w = weak.lock()) w->finish(false, QStringLiteral("closed by the peer"));
    });
    socket->startClientEncryption();

    WaitAwaiter awaiter{wait};
    co_await awaiter;
    if (!wait->ok) throw ProbeConnectError(wait->error.toStdString());
}

class SocketProbeConnection final : public ProbeConnection {
public:
    explicit SocketProbeConnection(SocketPtr socket) : state_(std::make_shared<ConnectionState>()) {
        state_->socket = std::move(socket);
        // The attempt's handlers are done with it.
        state_->socket->disconnect();
    }
    ~SocketProbeConnection() override { state_->close(); }

    QCoro::Task<> handshake(QString serverName, QStringList alpn) override {
        return awaitHandshake(state_, std::move(serverName), std::move(alpn));
    }
    void close() override { state_->close(); }

private:
    std::shared_ptr<ConnectionState> state_;
};

// Walks the address list with one socket at a time. `next` is the index of the address to try
// next, so it also counts those already started.
struct AttemptState : std::enable_shared_from_this<AttemptState> {
    SocketPtr socket;
    QList<QHostAddress> addresses;
    quint16 port = 0;
    qsizetype next = 0;
    std::shared_ptr<Wait> wait = std::make_shared<Wait>();

    // Each address in turn, on a fresh socket, until one connects.
    void connectNext() {
        // A queued retry can arrive after cancel(), and must not open a new socket then.
        if (wait->done) return;
        if (next >= addresses.size()) {
            socket.reset();
            wait->finish(false, QStringLiteral("connection failed"));
            return;
        }
        socket.reset(new QSslSocket);
        QSslSocket* s = socket.get();
        // The state owns the socket and the socket owns its handlers: a shared_ptr captured there
        // would be a cycle that keeps both alive.
        std::weak_ptr<AttemptState> weak = weak_from_this();
        QObject::connect(s, &QAbstractSocket::connected, s, [weak] {
            if (auto self = weak.lock()) self->wait->finish(true);
        });
        QObject::connect(s, &QAbstractSocket::errorOccurred, s, [weak, s](QAbstractSocket::SocketError) {
            auto self = weak.lock();
            if (!self || self->wait->done) return;
            // With two addresses, the first failure sees next == 1 and queues another try; the
            // second sees next == 2 and ends the attempt with that last socket's error text.
            if (self->next < self->addresses.size()) {
                // Not from inside the failing socket's own signal.
                QMetaObject::invokeMethod(
                    s, [weak] {
                        if (auto again = weak.lock()) again->connectNext();
                    },
                    Qt::QueuedConnection);
                return;
            }
            const QString why = s->errorString();
            self->socket.reset();
            self->wait->finish(false, why);
        });
        // `next` moves on before the connect starts, so an error handler already sees the
        // following index.
        s->connectToHost(addresses[next++], port);
    }

    void cancel() {
        // Once connected, a late cancel leaves the socket alone for whoever collects it.
        if (wait->done) return;
        socket.reset();
        wait->finish(false, QStringLiteral("cancelled"));
    }
};

QCoro::Task<std::shared_ptr<ProbeConnection>> awaitSocket(std::shared_ptr<AttemptState> state) {
    WaitAwaiter awaiter{state->wait};
    co_await awaiter;
    // The socket can be collected once: it is moved out below, so a further call finds it null and
    // throws.
    if (!state->wait->ok || !state->socket) throw ProbeConnectError(state->wait->error.toStdString());
    std::shared_ptr<ProbeConnection> connection = std::make_shared<SocketProbeConnection>(std::move(state->socket));
    co_return connection;
}

class SocketConnectAttempt final : public ConnectAttempt {
public:
    SocketConnectAttempt(std::shared_ptr<AttemptState> state, AbortSignal signal)
        : state_(std::move(state)), signal_(std::move(signal)) {
        std::weak_ptr<AttemptState> weak = state_;
        callback_ = signal_.add([weak] {
            if (auto s = weak.lock()) s->cancel();
        });
    }
    ~SocketConnectAttempt() override {
        // The callback is removed first; then a coroutine still waiting in socket() is ended with
        // "cancelled". An attempt that has already finished is unaffected.
        signal_.remove(callback_);
        state_->cancel();
    }

    QCoro::Task<std::shared_ptr<ProbeConnection>> socket() override { return awaitSocket(state_); }
    void cancel() override { state_->cancel(); }

private:
    std::shared_ptr<AttemptState> state_;
    AbortSignal signal_;
    AbortSignal::CallbackId callback_ = 0;
};

QCoro::Task<QList<QHostAddress>> lookUp(QString host) {
    QCoro::Task<QList<QHostAddress>> lookup = plugin<DnsLookup>().lookup(host);
    QList<QHostAddress> found = co_await std::move(lookup);
    co_return found;
}

}  // namespace

QList<QSslCertificate> SocketProbeConnector::trustedRoots(bool peerIsLoopback) {
    if (!peerIsLoopback) return {};
    return LoopbackTrust::rootsWithExtraCa();
}

QCoro::Task<std::shared_ptr<ConnectAttempt>> SocketProbeConnector::begin(QString host, int port, AbortSignal cancel) {
    // The range check also makes the later cast to quint16 lossless.
    if (host.isEmpty() || port < 1 || port > 65535) throw ProbeConnectError("no such host or port");
    if (cancel.fired()) throw ProbeConnectError("cancelled");
    QList<QHostAddress> addresses;
    QString literal = host;
    // QHostAddress takes IPv6 text without URL brackets: "[::1]" becomes "::1" and needs no
    // lookup.
    if (literal.startsWith(u'[') && literal.endsWith(u']')) literal = literal.mid(1, literal.size() - 2);
    if (const QHostAddress address(literal); !address.isNull()) {
        addresses << address;
    } else {
        // The resolver cannot be stopped; a cancelled probe just stops waiting for it.
        QCoro::Task<QList<QHostAddress>> lookup = lookUp(host);
        QCoro::Task<RaceOutcome<QList<QHostAddress>>> race =
            ProbeRace::run<QList<QHostAddress>>({}, std::nullopt, cancel, std::move(lookup));
        RaceOutcome<QList<QHostAddress>> resolved = co_await std::move(race);
        if (resolved.reason == RaceReason::aborted) throw ProbeConnectError("cancelled");
        if (!resolved.ok() || resolved.value->isEmpty()) throw ProbeConnectError("name not resolved");
        addresses = std::move(*resolved.value);
    }

    auto state = std::make_shared<AttemptState>();
    state->addresses = std::move(addresses);
    state->port = static_cast<quint16>(port);
    // Connecting starts here, not in socket(); the Wait keeps the outcome until someone asks for
    // it.
    state->connectNext();
    std::shared_ptr<ConnectAttempt> attempt = std::make_shared<SocketConnectAttempt>(state, cancel);
    co_return attempt;
}

std::shared_ptr<ProbeConnector> ProbeConnector::createDefault() { return std::make_shared<SocketProbeConnector>(); }

}  // namespace nimbara
