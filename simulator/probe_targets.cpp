/*
 * Opens loopback TCP listeners that each misbehave, or behave, in one chosen way, so a client's
 * probes can be tested over real sockets. add() builds a Target per setup: two behaviours use raw
 * sockets that are never accepted from, the others a Qt server whose incomingConnection() decides
 * per connection whether TLS starts, and when. TLS configurations are built on first use and
 * cached in the ProbeTargets object, which also holds the count of open connections. The Qt
 * servers and their sockets work through signals and timers, so they need a running event loop in
 * their thread. clear() closes everything, and the destructor calls it.
 */
#include "simulator/probe_targets.h"

#include "simulator/simulator.h"

#include <QPointer>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace nimbara::sim {

namespace {

// Port and address go in network byte order. Port 0 is allowed and lets the kernel pick a free
// port on bind.
sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads back the port the kernel picked, in host byte order; 0 when the socket cannot be queried.
quint16 boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

// A TCP socket bound to a free loopback port; -1 on failure.
int boundSocket() {
    // SOCK_CLOEXEC keeps child processes from inheriting the descriptor; an inherited copy would
    // hold the port after it is closed here.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in address = loopback(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Everything that belongs to one port. Targets are held by unique_ptr, so their addresses stay put
// while the vector grows; the server keeps a raw pointer to its Target and relies on that.
struct ProbeTargets::Target {
    ProbeTargetSetup setup;
    quint16 port = 0;
    // Counted by the Qt server only, so it stays 0 for refuse and neverAnswers.
    int accepted = 0;
    std::unique_ptr<QTcpServer> server;
    // Refused: bound and never listening, so nothing else takes the port and every
    // connection gets a reset. Never answering: listening with a backlog of none that
    // one connection of our own fills, so the kernel drops every further SYN.
    int rawFd = -1;
    int fillerFd = -1;

    // Also cleans up when add() throws halfway, which is why both descriptors start at -1 and are
    // checked here.
    ~Target() {
        if (fillerFd >= 0) ::close(fillerFd);
        if (rawFd >= 0) ::close(rawFd);
    }
};

// Applies a Target's behaviour to each connection that reaches it. It is a friend of ProbeTargets
// because it updates open_ and calls tlsFor().
class ProbeTargetServer final : public QTcpServer {
public:
    ProbeTargetServer(ProbeTargets* owner, ProbeTargets::Target* target) : owner_(owner), target_(target) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        const ProbeTargetSetup& setup = target_->setup;
        // A silent target takes a plain socket even when TLS is asked for, so the client's hello
        // is read, dropped and never answered.
        const bool tls = setup.tls && setup.behaviour != ProbeTargetBehaviour::silent;
        QTcpSocket* socket = tls ? new QSslSocket : new QTcpSocket;
        // On failure the socket is deleted before anything is counted or connected, so neither
        // counter moves.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        ++target_->accepted;
        ++owner_->open_;
        ProbeTargets* owner = owner_;
        QPointer<ProbeTargets> alive = owner_;
        // The open count follows the destruction of the socket, whatever ended the connection, so
        // each increment above is matched by one decrement. The QPointer turns the callback into a
        // no-op once the ProbeTargets object is gone.
        QObject::connect(socket, &QObject::destroyed, [alive, owner] {
            if (alive) owner->connectionClosed();
        });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // An error can leave the socket unconnected without a disconnected signal, so it is
        // scheduled for deletion here too. Errors that leave the connection up are ignored, and a
        // second deleteLater() does no harm.
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError) {
            if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
        });
        // Being children of the server, open sockets die with it; clear() depends on this.
        socket->setParent(this);
        if (!tls) {
            // Whatever the client sends is read and dropped.
            QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
            return;
        }
        // A TLS socket keeps what arrives before its handshake starts (a delayed one
        // reads the client's hello from there), so nothing reads it here.

        auto* ssl = static_cast<QSslSocket*>(socket);
        ssl->setSslConfiguration(owner_->tlsFor(setup.behaviour == ProbeTargetBehaviour::wrongCertificate));
        // The timer has the socket as its context, so it does not fire if the client leaves during
        // the delay. A delay of 0 or less starts the handshake at once.
        if (setup.behaviour == ProbeTargetBehaviour::delayedHandshake && setup.handshakeDelayMs > 0)
            QTimer::singleShot(setup.handshakeDelayMs, ssl, [ssl] { ssl->startServerEncryption(); });
        else
            ssl->startServerEncryption();
    }

private:
    ProbeTargets* owner_;
    ProbeTargets::Target* target_;
};

// tlsFor() repeats these names with "DNS:" and "IP:" prefixes; a change here has to be made there
// as well.
const QStringList& ProbeTargets::serverNames() {
    static const QStringList names = {QStringLiteral("*.nodes.nimbara.test"), QStringLiteral("localhost"),
                                      QStringLiteral("127.0.0.1")};
    return names;
}

ProbeTargets::ProbeTargets(const Simulator& simulator, QObject* parent) : QObject(parent), simulator_(simulator) {}

ProbeTargets::~ProbeTargets() { clear(); }

// Builds each of the two configurations once and hands out copies. A configuration without a local
// certificate counts as not built yet.
QSslConfiguration ProbeTargets::tlsFor(bool wrongName) {
    QSslConfiguration& tls = wrongName ? wrongName_ : matching_;
    if (!tls.localCertificate().isNull()) return tls;
    const QStringList names = wrongName ? QStringList{QStringLiteral("DNS:wrong-name.nimbara.test")}
                                        : QStringList{QStringLiteral("DNS:*.nodes.nimbara.test"),
                                                      QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")};
    const auto [certificatePem, keyPem] = simulator_.issueCertificate(names);
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificatePem, QSsl::Pem);
    const QSslKey key(keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    // Thrown before the cached configuration is touched, so a failed attempt leaves it empty and
    // the next call tries again.
    if (chain.isEmpty() || key.isNull()) throw std::runtime_error("probe targets: certificate not usable");
    tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(chain.first());
    tls.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setAllowedNextProtocols({QByteArrayLiteral("h2"), QByteArrayLiteral("http/1.1")});
    return tls;
}

// The target joins targets_ only at the end, so when a step throws, its sockets are closed and
// ports() does not show it.
quint16 ProbeTargets::add(const ProbeTargetSetup& setup) {
    auto target = std::make_unique<Target>();
    target->setup = setup;
    switch (setup.behaviour) {
        case ProbeTargetBehaviour::refuse: {
            target->rawFd = boundSocket();
            if (target->rawFd < 0) throw std::runtime_error("probe targets: cannot bind");
            target->port = boundPort(target->rawFd);
            break;
        }
        case ProbeTargetBehaviour::neverAnswers: {
            target->rawFd = boundSocket();
            if (target->rawFd < 0 || ::listen(target->rawFd, 0) != 0) throw std::runtime_error("probe targets: cannot listen");
            target->port = boundPort(target->rawFd);
            target->fillerFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(target->port);
            if (target->fillerFd < 0 ||
                (::connect(target->fillerFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                 errno != EINPROGRESS))
                throw std::runtime_error("probe targets: cannot fill the backlog");
            // The connect above does not block, so this waits up to 2000 ms for it to complete.
            // Returning earlier could let a client's connection take the single free place in the
            // queue.
            pollfd wait{target->fillerFd, POLLOUT, 0};
            if (::poll(&wait, 1, 2000) != 1) throw std::runtime_error("probe targets: backlog not filled");
            break;
        }
        default: {
            // Called for its side effect: a certificate problem throws here, to the caller of
            // add(), and not later inside the event loop when the first client connects.
            if (setup.tls) tlsFor(setup.behaviour == ProbeTargetBehaviour::wrongCertificate);
            auto server = std::make_unique<ProbeTargetServer>(this, target.get());
            if (!server->listen(QHostAddress::LocalHost, 0))
                throw std::runtime_error("probe targets: cannot listen: " + server->errorString().toStdString());
            target->port = server->serverPort();
            target->server = std::move(server);
            break;
        }
    }
    const quint16 port = target->port;
    targets_.push_back(std::move(target));
    return port;
}

QList<quint16> ProbeTargets::ports() const {
    QList<quint16> ports;
    for (const auto& target : targets_) ports << target->port;
    return ports;
}

// An unknown port gives 0, the same as a target that nobody has reached.
int ProbeTargets::accepted(quint16 port) const {
    for (const auto& target : targets_)
        if (target->port == port) return target->accepted;
    return 0;
}

int ProbeTargets::openConnections() const { return open_; }

void ProbeTargets::connectionClosed() { --open_; }

void ProbeTargets::clear() {
    for (auto& target : targets_)
        if (target->server) target->server->close();
    // The servers own their connections; deleting them closes those too.
    targets_.clear();
    // Must follow the deletion: each dying socket still calls connectionClosed(), and with the
    // count zeroed first those calls would take it below 0.
    open_ = 0;
}

}  // namespace nimbara::sim
