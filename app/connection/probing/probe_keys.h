#pragma once

#include "app/connection/config/outbound_node.h"

#include <QString>

namespace nimbara {

// Server, "|", port, "|", server name (empty for a TCP-only probe): nodes with the same
// key share one measurement and one record.
inline QString probeKey(const OutboundNode& node) {
    return node.server + u'|' + QString::number(node.port) + u'|' + node.sni.value_or(QString());
}

// The scheduler key of a node probe: "node|", the probe key, "|", the ALPN protocols
// joined by ",", "|true".
inline QString nodeProbeTaskKey(const OutboundNode& node) {
    return QStringLiteral("node|") + probeKey(node) + u'|' + node.alpn.join(u',') + QStringLiteral("|true");
}

}  // namespace nimbara
