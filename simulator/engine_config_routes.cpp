/*
 * Answers the member's request for an engine configuration and lets tests shape that configuration
 * at run time. The two handlers meet only in the shared EngineConfigOptions held by the simulator:
 * the control route writes it, and the member route reads it afresh for each request. A change
 * therefore shows in the next configuration fetched, with nothing to restart.
 */
#include "simulator/engine_config_routes.h"

#include "simulator/engine_config_generator.h"
#include "simulator/rule_set_routes.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"

namespace nimbara::sim {

namespace {

SimResponse engineConfig(const SimRequest& request, Simulator& sim) {
    ServiceState& state = sim.state<ServiceState>();
    SimResponse refusal;
    const auto caller = state.caller(request, refusal);
    if (!caller) return refusal;
    const ServiceState::Account& account = *caller->account;
    // An expiry that was never set counts as no membership, and one exactly equal to now has
    // already ended.
    if (!account.expiresAt.isValid() || account.expiresAt <= ServiceState::now())
        return serviceError(403, QStringLiteral("No active membership"));
    // The account id is the credential seed, so node credentials differ from one account to the
    // next.
    const Json config = generateEngineConfig(sim.state<EngineConfigOptions>(), ruleSetBaseUrl(sim), account.id);
    Json data = Json::object();
    // The document travels as Base64 of its JSON text inside a string member, not as a nested
    // object, so a client has to decode it and parse it a second time.
    data["config"] = QByteArray::fromStdString(config.dump()).toBase64().toStdString();
    return serviceOk(data);
}

// Changes only the options the body names: {"nodes": 50} on fresh options gives 50 nodes and
// leaves the countries at 4. An empty object changes nothing and simply reports the current
// values.
SimResponse control(const SimRequest& request, Simulator& sim) {
    const auto body = request.json();
    if (!body || !body->is_object())
        return SimResponse::json(400, Json{{"ok", false}, {"error", "body must be a JSON object"}});
    EngineConfigOptions& options = sim.state<EngineConfigOptions>();
    if (body->contains("nodes")) {
        const int nodes = body->value("nodes", 0);
        if (nodes < 1 || nodes > EngineConfigOptions::kMaxNodes)
            return SimResponse::json(400, Json{{"ok", false}, {"error", "\"nodes\" must be 1..5000"}});
        options.nodes = nodes;
    }
    if (body->contains("countries")) {
        const int countries = body->value("countries", 0);
        if (countries < 1 || countries > countryCodes().size())
            return SimResponse::json(400, Json{{"ok", false}, {"error", "\"countries\" out of range"}});
        options.countries = countries;
    }
    if (body->contains("broken")) options.brokenReferences = body->value("broken", false);
    if (body->contains("node_server")) options.nodeServer = jsonText(*body, "node_server");
    if (body->contains("node_port")) options.nodePort = body->value("node_port", 443);
    return SimResponse::json(200, Json{{"ok", true},
                                       {"nodes", options.nodes},
                                       {"countries", options.countries},
                                       {"broken", options.brokenReferences}});
}

}  // namespace

void registerEngineConfigRoutes(Simulator& simulator) {
    simulator.apiRoute(QStringLiteral("POST"), QStringLiteral("/member"), engineConfig);
    simulator.route(QStringLiteral("POST"), QStringLiteral("/_sim/engine-config"), control);
}

}  // namespace nimbara::sim
