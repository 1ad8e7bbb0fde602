/*
 * Does the checks that route handlers share, so that a handler only runs once its caller or its
 * body is known to be good. The two wrappers turn a plain route function into a router handler and
 * answer the refusal themselves when the check fails. Inside a member route, the look-ups go from
 * id text to entry to ownership; on failure they leave the answer in the request's refusal, which
 * the route is expected to return.
 */
#include "simulator/member_request.h"

#include "simulator/simulator.h"

namespace nimbara::sim {

namespace {

// The whole text must be a decimal number: "12a" and an empty string give nothing, and the
// look-ups then treat them like an id that does not exist.
std::optional<qint64> idIn(const QString& text) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// `found` when it is the member's, else nothing and the refusal.
template <typename Entry>
Entry* owned(MemberRequest& call, Entry* found, bool mine, const char* what) {
    if (found && mine) return found;
    // A non-null entry here belongs to someone else; a null one was not found. `what` names the
    // kind of entry for the answer.
    call.refusal = serviceRefusal(found ? Refusal::notYours : Refusal::notFound, QString::fromLatin1(what));
    return nullptr;
}

}  // namespace

std::optional<Json> MemberRequest::body() { return bodyObject(request, refusal); }

QString MemberRequest::pathId() const { return request.params.value(QStringLiteral("id")); }

ServiceState::Order* MemberRequest::order(const QString& id) {
    const std::optional<qint64> number = idIn(id);
    ServiceState::Order* found = number ? state.findOrder(*number) : nullptr;
    return owned(*this, found, found && found->accountId == account.id, "Order");
}

ServiceState::Payment* MemberRequest::payment(const QString& id) {
    const std::optional<qint64> number = idIn(id);
    ServiceState::Payment* found = number ? state.findPayment(*number) : nullptr;
    // A payment is matched to the member through its order's account. If that order cannot be
    // found, the payment counts as not the member's.
    const ServiceState::Order* paid = found ? state.findOrder(found->orderId) : nullptr;
    return owned(*this, found, paid && paid->accountId == account.id, "Payment");
}

ServiceState::Ticket* MemberRequest::ticket(const QString& id) {
    const std::optional<qint64> number = idIn(id);
    ServiceState::Ticket* found = number ? state.findTicket(*number) : nullptr;
    return owned(*this, found, found && found->accountId == account.id, "Ticket");
}

SimRouter::Handler memberRoute(SimResponse (*route)(MemberRequest&)) {
    return [route](const SimRequest& request, Simulator& sim) {
        ServiceState& state = sim.state<ServiceState>();
        SimResponse refusal;
        const std::optional<ServiceState::Caller> caller = state.caller(request, refusal);
        if (!caller) return refusal;
        // Holds references to the request, the account and the session, so a route must not keep
        // it beyond the call. The refusal starts out as a default response until a look-up fills
        // it.
        MemberRequest call{request, sim, state, *caller->account, *caller->session, SimResponse()};
        return route(call);
    };
}

SimRouter::Handler bodyRoute(SimResponse (*route)(const SimRequest&, ServiceState&, const Json& body)) {
    return [route](const SimRequest& request, Simulator& sim) {
        SimResponse refusal;
        const std::optional<Json> body = bodyObject(request, refusal);
        if (!body) return refusal;
        return route(request, sim.state<ServiceState>(), *body);
    };
}

}  // namespace nimbara::sim
