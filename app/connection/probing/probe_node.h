#pragma once

#include "app/connection/config/outbound_node.h"
#include "app/connection/probing/abort_signal.h"
#include "app/connection/probing/probe_result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ProbeConnector;

inline constexpr qint64 kTcpConnectTimeoutMs = 3'000;
inline constexpr qint64 kTlsHandshakeTimeoutMs = 4'000;
// Longer than this on either clock (the machine slept, say) and the answer no longer
// describes the network as it is.
inline constexpr qint64 kProbeClockBoundMs = 12'000;

// One probe of a node: a TCP connection (3 s), then, with a server name, a TLS
// handshake (4 s) with that name and the ALPN list. Firing `cancel` closes whatever
// is open and answers "aborted". Never fails. The connector defaults to the
// registered one.
QCoro::Task<ProbeResult> probeNode(QString server, int port, AbortSignal cancel, QStringList alpn,
                                   std::optional<QString> serverName, ProbeConnector* connector = nullptr);

using ProbeNodeFunction = std::function<QCoro::Task<ProbeResult>(QString server, int port, AbortSignal cancel,
                                                                 QStringList alpn, std::optional<QString> serverName)>;

// probeNode for `node`; an answer that took more than 12 s on the monotonic or the
// wall clock counts as "aborted".
QCoro::Task<ProbeResult> probeNodeBounded(OutboundNode node, AbortSignal cancel, ProbeNodeFunction probe = {});

}  // namespace nimbara
