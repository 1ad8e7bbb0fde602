#pragma once

#include "simulator/sim_request.h"

#include <QString>

#include <utility>
#include <vector>

namespace nimbara::sim {

// What POST /member's engine configuration looks like. Tests shape it through
// sim.state<EngineConfigOptions>() or POST /_sim/engine-config.
struct EngineConfigOptions {
    static constexpr int kMaxNodes = 5000;

    int nodes = 12;     // node outbounds, 1..kMaxNodes
    // Countries they spread over, 1..countryCodes().size(); the first four are those
    // of the server list (JP, US, DE, GB).
    int countries = 4;
    // Where every node points (loopback only: probes connect to it). Nodes of the
    // "TLS without server name" kind use "localhost", so a probe names the host.
    QString nodeServer = QStringLiteral("127.0.0.1");
    int nodePort = 443;
    // When set, node i points at entry i modulo the list's length instead (the
    // simulator's probe targets, for example); host-name nodes keep "localhost".
    std::vector<std::pair<QString, int>> nodeEndpoints = {};
    // Reference problems on top of the normal document: missing members, a default
    // that is no member, a missing detour, a group cycle and dangling route, DNS and
    // rule-set references.
    bool brokenReferences = false;
};

// Two-letter codes, in the order countries are taken: the server list's first.
const QStringList& countryCodes();

// The member's engine configuration: "Proxy" and "DomesticSplit" selectors, the
// "auto" urltest group and one urltest group per country named by its two-letter
// code (the zone the server picker passes), all in "Proxy", node outbounds of
// several kinds (with and without TLS, server name, ALPN, reality), "direct-out",
// a WireGuard endpoint, route rules with remote rule sets at `ruleSetBaseUrl` +
// "/<name>", and "experimental.cache_file". `credentialSeed` varies the node
// credentials per account.
Json generateEngineConfig(const EngineConfigOptions& options, const QString& ruleSetBaseUrl, qint64 credentialSeed);

// The rule sets the configuration names; all but "foreign-domains.srs" are among
// App's seeded assets.
const QStringList& generatedRuleSetNames();

}  // namespace nimbara::sim
