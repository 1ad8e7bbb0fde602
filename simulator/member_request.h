#pragma once

#include "simulator/service_state.h"
#include "simulator/sim_router.h"

namespace nimbara::sim {

// A request of a signed-in member and the look-ups of what it names. Each look-up
// answers the entry, or nothing and sets `refusal` to the answer the route gives
// then: a 404 for what is not there or not the member's, a 400 for a bad body.
struct MemberRequest {
    const SimRequest& request;
    Simulator& sim;
    ServiceState& state;
    ServiceState::Account& account;
    ServiceState::Session& session;
    SimResponse refusal;

    std::optional<Json> body();
    // The path's "{id}".
    QString pathId() const;
    // The member's order, payment (of an order of the member's) or ticket whose id
    // `id` spells.
    ServiceState::Order* order(const QString& id);
    ServiceState::Payment* payment(const QString& id);
    ServiceState::Ticket* ticket(const QString& id);
};

// The handler of a route for signed-in members: `route` with the caller, else the
// caller's refusal (401).
SimRouter::Handler memberRoute(SimResponse (*route)(MemberRequest&));
// The handler of a route that needs no session but an object body (sign-in,
// registration): `route` with the body, else the 400 refusal.
SimRouter::Handler bodyRoute(SimResponse (*route)(const SimRequest&, ServiceState&, const Json& body));

}  // namespace nimbara::sim
