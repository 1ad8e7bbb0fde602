/*
 * Both handlers first ask one shared check for a refusal and return it if there is one; otherwise
 * they answer fixed data in a success envelope. The read counter lives in the simulator's state,
 * so it carries on from request to request.
 */
#include "simulator/demo_routes.h"

#include "simulator/simulator.h"

namespace nimbara::sim {

namespace {

struct DemoState {
    int memberReads = 0;
};

// Nothing means the request may go on. Token text without the "expired" prefix is accepted as it
// is, with no lookup.
std::optional<SimResponse> refuseWithoutSession(const SimRequest& request) {
    const auto token = request.bearerToken();
    if (!token) return SimResponse::envelope(401, QStringLiteral("Unauthorized"), std::nullopt, 401);
    if (token->startsWith(QStringLiteral("expired")))
        return SimResponse::envelope(401, QStringLiteral("Token expired"), std::nullopt, 401);
    return std::nullopt;
}

}  // namespace

void registerDemoRoutes(Simulator& simulator) {
    simulator.apiRoute(QStringLiteral("GET"), QStringLiteral("/member"), [](const SimRequest& request, Simulator& sim) {
        if (auto refusal = refuseWithoutSession(request)) return *refusal;
        auto& state = sim.state<DemoState>();
        Json data = Json::object();
        data["plan"] = "demo";
        data["expired_at"] = "2027-12-31T23:59:59Z";
        data["device_limit"] = 3;
        // The first read answers 1, the next 2, so a caller can tell a new answer from a kept one.
        data["serial"] = ++state.memberReads;
        return SimResponse::envelope(0, QStringLiteral("success"), data);
    });
    simulator.apiRoute(QStringLiteral("POST"), QStringLiteral("/member"), [](const SimRequest& request, Simulator&) {
        if (auto refusal = refuseWithoutSession(request)) return *refusal;
        Json data = Json::object();
        data["config"] = "eyJkZW1vIjp0cnVlfQ==";
        return SimResponse::envelope(0, QStringLiteral("success"), data);
    });
}

}  // namespace nimbara::sim
