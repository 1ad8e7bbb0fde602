#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace nimbara {

// A probe-able outbound of the engine configuration: what a probe needs to reach it.
struct OutboundNode {
    QString tag;                // non-empty
    QString server;             // non-empty
    int port = 0;               // 1..65535
    std::optional<QString> sni; // TLS server name; none means a TCP-only probe
    QStringList alpn;           // ALPN protocols for the TLS probe
    int position = 0;           // index in "outbounds"

    bool operator==(const OutboundNode&) const = default;
};

}  // namespace nimbara
