/*
 * Lets a test open and close probe targets over HTTP and steer the generated engine configuration
 * at them. Adding targets stores their ports in the shared EngineConfigOptions, which the
 * configuration route reads on its next request. Clearing undoes both halves, the targets and the
 * node addresses. The targets live in simulator state, so they outlast the request that made them.
 */
#include "simulator/probe_target_routes.h"

#include "simulator/engine_config_generator.h"
#include "simulator/probe_targets.h"
#include "simulator/simulator.h"

#include <memory>
#include <optional>

namespace nimbara::sim {

namespace {

// Null until the first add and again after a clear.
struct ProbeTargetState {
    std::unique_ptr<ProbeTargets> targets;
};

// The wire names differ from the enumerators in places: "never" is neverAnswers and "delayed" is
// delayedHandshake. An unknown name gives nothing, which the caller turns into a 400.
std::optional<ProbeTargetBehaviour> behaviourNamed(const std::string& name) {
    if (name == "accept") return ProbeTargetBehaviour::accept;
    if (name == "refuse") return ProbeTargetBehaviour::refuse;
    if (name == "never") return ProbeTargetBehaviour::neverAnswers;
    if (name == "silent") return ProbeTargetBehaviour::silent;
    if (name == "delayed") return ProbeTargetBehaviour::delayedHandshake;
    if (name == "wrong-certificate") return ProbeTargetBehaviour::wrongCertificate;
    return std::nullopt;
}

SimResponse refused(const char* why) { return SimResponse::json(400, Json{{"ok", false}, {"error", why}}); }

SimResponse add(const SimRequest& request, Simulator& sim) {
    const auto body = request.json();
    if (!body || !body->is_object() || !body->contains("targets") || !(*body)["targets"].is_array())
        return refused("body must be an object with a \"targets\" list");
    // The whole list is checked before any target is made, so a bad third entry does not leave the
    // first two open.
    std::vector<ProbeTargetSetup> setups;
    for (const Json& entry : (*body)["targets"]) {
        if (!entry.is_object()) return refused("every target must be an object");
        // An empty object is a valid entry: it accepts, uses TLS and has no delay.
        const auto behaviour = behaviourNamed(entry.value("behaviour", std::string("accept")));
        if (!behaviour) return refused("unknown \"behaviour\"");
        const int delay = entry.value("delay_ms", 0);
        if (delay < 0 || delay > 60'000) return refused("\"delay_ms\" must be 0..60000");
        setups.push_back({*behaviour, entry.value("tls", true), delay});
    }
    auto& state = sim.state<ProbeTargetState>();
    // Later calls add to the same set, so targets from earlier calls stay open.
    if (!state.targets) state.targets = std::make_unique<ProbeTargets>(sim);
    Json ports = Json::array();
    std::vector<std::pair<QString, int>> endpoints;
    try {
        for (const ProbeTargetSetup& setup : setups) {
            const quint16 port = state.targets->add(setup);
            ports.push_back(port);
            endpoints.emplace_back(QStringLiteral("127.0.0.1"), port);
        }
    } catch (const std::exception& e) {
        // The node endpoints are assigned only after the loop, so a failure here leaves the nodes
        // pointing where they did before.
        return SimResponse::json(500, Json{{"ok", false}, {"error", e.what()}});
    }
    // Replaces the earlier endpoints instead of extending them. With two targets and 12 nodes, the
    // even-numbered nodes get the first and the odd ones the second, apart from nodes that use a
    // host name. An empty list leaves the nodes as they are.
    if (body->value("point_nodes", true) && !endpoints.empty())
        sim.state<EngineConfigOptions>().nodeEndpoints = std::move(endpoints);
    return SimResponse::json(200, Json{{"ok", true}, {"ports", ports}});
}

SimResponse clear(const SimRequest&, Simulator& sim) {
    auto& state = sim.state<ProbeTargetState>();
    state.targets.reset();
    // Has to go together with the targets, or the next configuration would still name ports that
    // were just given up. Clearing when nothing was added is harmless and also answers 200.
    sim.state<EngineConfigOptions>().nodeEndpoints.clear();
    return SimResponse::json(200, Json{{"ok", true}});
}

}  // namespace

void registerProbeTargetRoutes(Simulator& simulator) {
    simulator.route(QStringLiteral("POST"), QStringLiteral("/_sim/probe-targets"), add);
    simulator.route(QStringLiteral("POST"), QStringLiteral("/_sim/probe-targets/clear"), clear);
}

}  // namespace nimbara::sim
