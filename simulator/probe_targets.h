#pragma once

#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace nimbara::sim {

class Simulator;

// How a probe target treats a connection.
enum class ProbeTargetBehaviour {
    accept,            // takes the connection (and, with TLS, completes the handshake)
    refuse,            // nothing listens: the connection is refused at once
    neverAnswers,      // the TCP connection is never established
    silent,            // takes the connection and then never says anything
    delayedHandshake,  // TLS: starts its side of the handshake only after `handshakeDelayMs`
    wrongCertificate,  // TLS: a certificate (from the simulator's CA) for another name
};

struct ProbeTargetSetup {
    ProbeTargetBehaviour behaviour = ProbeTargetBehaviour::accept;
    bool tls = true;
    int handshakeDelayMs = 0;
};

// Listeners on 127.0.0.1 for node probes and latency tests, one port per target with
// its own behaviour. TLS targets show a certificate from the simulator's CA for every
// server name the engine configuration gives its nodes ("*.nodes.nimbara.test",
// "localhost", 127.0.0.1), so a client that trusts the simulator's CA verifies them.
// Delays are real time: they are for the real-socket tests and the benchmark.
class ProbeTargets : public QObject {
    Q_OBJECT
public:
    // The names the certificate of a TLS target covers.
    static const QStringList& serverNames();

    explicit ProbeTargets(const Simulator& simulator, QObject* parent = nullptr);
    ~ProbeTargets() override;

    // A new target; answers its port. Throws std::runtime_error when it cannot listen.
    quint16 add(const ProbeTargetSetup& setup);
    QList<quint16> ports() const;

    // Connections the target took, and connections of all targets still open on the
    // target side.
    int accepted(quint16 port) const;
    int openConnections() const;

    void clear();

private:
    struct Target;
    void connectionClosed();
    QSslConfiguration tlsFor(bool wrongName);

    const Simulator& simulator_;
    std::vector<std::unique_ptr<Target>> targets_;
    QSslConfiguration matching_;
    QSslConfiguration wrongName_;
    int open_ = 0;
    friend class ProbeTargetServer;
};

}  // namespace nimbara::sim
