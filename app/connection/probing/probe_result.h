#pragma once

#include <QString>

#include <optional>

namespace nimbara {

// The answer of one node probe.
struct ProbeResult {
    static inline const QString kTcpError = QStringLiteral("tcp_error");
    static inline const QString kTcpTimeout = QStringLiteral("tcp_timeout");
    static inline const QString kTlsTimeout = QStringLiteral("tls_timeout");
    static inline const QString kTlsError = QStringLiteral("tls_error");
    static inline const QString kAborted = QStringLiteral("aborted");

    std::optional<int> latencyMs;  // time to the established TCP connection
    std::optional<bool> tlsOk;     // none when no handshake was made
    std::optional<QString> error;

    static ProbeResult failure(const QString& error) { return ProbeResult{std::nullopt, std::nullopt, error}; }

    // A latency, and no failed handshake.
    bool reachable() const { return latencyMs.has_value() && tlsOk != false; }

    bool operator==(const ProbeResult&) const = default;
};

// What ranking keeps of a probe: an unreachable answer keeps no latency.
struct NodeReachability {
    bool reachable = false;
    std::optional<int> latencyMs;

    static NodeReachability of(const ProbeResult& result) {
        if (!result.reachable()) return {};
        return {true, result.latencyMs};
    }

    bool operator==(const NodeReachability&) const = default;
};

}  // namespace nimbara
