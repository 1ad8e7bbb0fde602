#pragma once

#include "app/connection/probing/abort_signal.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace nimbara {

// A connection that could not be made, a name that did not resolve, an attempt that
// was cancelled, or a failed TLS handshake.
class ProbeConnectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An open TCP connection of a probe.
class ProbeConnection {
public:
    virtual ~ProbeConnection() = default;
    // A TLS client handshake over this connection with `serverName` for SNI and the
    // certificate check (the system's roots; never skipped) and the ALPN list (none
    // when empty). Completes once the handshake succeeded, fails with
    // ProbeConnectError otherwise, also when the connection is closed meanwhile.
    virtual QCoro::Task<> handshake(QString serverName, QStringList alpn) = 0;
    // Idempotent; ends a handshake in progress.
    virtual void close() = 0;
};

// A TCP connection attempt under way (the name is resolved already).
class ConnectAttempt {
public:
    virtual ~ConnectAttempt() = default;
    // The connection once it is established; fails with ProbeConnectError when it
    // cannot be made or the attempt is cancelled. Await it once.
    virtual QCoro::Task<std::shared_ptr<ProbeConnection>> socket() = 0;
    // Abandons the attempt (idempotent). A connection already handed out stays open.
    virtual void cancel() = 0;
};

// The probes' way to the network: the platform's TCP client sockets with name
// resolution and cancellable attempts. Tests register a fake with
// registerPlugin<ProbeConnector>() to give a connect any delay or failure.
class ProbeConnector {
public:
    virtual ~ProbeConnector() = default;
    // Resolves `host` (a name or an address) and begins a TCP connection to `port`.
    // Fails with ProbeConnectError when the name does not resolve or `cancel` fires
    // first; firing `cancel` later also cancels the attempt.
    virtual QCoro::Task<std::shared_ptr<ConnectAttempt>> begin(QString host, int port, AbortSignal cancel) = 0;

    // Real sockets on the event loop: the DnsLookup seam for names, QSslSocket for
    // the connection and the handshake. The build's extra CA is trusted besides the
    // system's roots only when the peer is a loopback address.
    static std::shared_ptr<ProbeConnector> createDefault();
};

}  // namespace nimbara
