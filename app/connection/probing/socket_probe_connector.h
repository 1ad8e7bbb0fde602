#pragma once

#include "app/connection/probing/probe_connector.h"

#include <QList>
#include <QSslCertificate>

namespace nimbara {

// ProbeConnector over QSslSocket, all on the event loop.
class SocketProbeConnector final : public ProbeConnector {
public:
    QCoro::Task<std::shared_ptr<ConnectAttempt>> begin(QString host, int port, AbortSignal cancel) override;

    // The certificates a handshake with a peer at `peerIsLoopback` trusts: the system's
    // roots, plus the build's extra CA for loopback peers.
    static QList<QSslCertificate> trustedRoots(bool peerIsLoopback);
};

}  // namespace nimbara
