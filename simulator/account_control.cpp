/*
 * Lets a test inspect and change the simulator's account state over its control endpoints. Each
 * handler fetches the shared state from the Simulator when it is called, so it sees what earlier
 * requests left there and its changes affect later ones. Commands that take a body validate it
 * before touching any state and answer 400 through refuse() when it is unusable.
 */
#include "simulator/account_control.h"

#include "simulator/control_answers.h"
#include "simulator/rate_limits.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"

#include <QUrlQuery>

namespace nimbara::sim {

namespace {

SimResponse refuse(const QString& message) { return controlError(400, message); }

SimResponse mailbox(const SimRequest& request, Simulator& sim) {
    // The address is lower-cased before the lookup, so entries are found only under lower-case
    // keys.
    const QString email = QUrlQuery(request.query).queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).toLower();
    const ServiceState& state = sim.state<ServiceState>();
    Json codes = Json::array();
    // An unknown address is no error: the answer then has an empty "codes" list, which suits a
    // test that polls until a code arrives.
    if (const auto found = state.mailbox.find(email); found != state.mailbox.end())
        for (const QString& code : found->second) codes.push_back(code.toStdString());
    Json extra = Json::object();
    extra["codes"] = codes;
    return controlOk(extra);
}

SimResponse clearMailbox(const SimRequest&, Simulator& sim) {
    sim.state<ServiceState>().mailbox.clear();
    return controlOk();
}

SimResponse revoke(const SimRequest& request, Simulator& sim) {
    const std::optional<Json> body = request.json();
    if (!body || !body->is_object()) return refuse(QStringLiteral("body must be a JSON object"));
    ServiceState& state = sim.state<ServiceState>();
    const QString token = jsonText(*body, "token");
    // A token takes precedence: if the body also names an account, that account is not looked at.
    if (!token.isEmpty()) {
        state.sessions.erase(token);
        // The token is recorded as revoked as well as removed, even when no session had it. An
        // unknown token therefore gets the same ok answer, and repeating the command changes
        // nothing.
        state.revokedTokens.insert(token);
        return controlOk();
    }
    // Without a token, the account is looked up from the body's other fields, and its id selects
    // what is revoked.
    ServiceState::Account* account = state.accountNamed(*body);
    if (!account) return refuse(QStringLiteral("no such account"));
    state.revokeWhere(account->id, std::nullopt);
    return controlOk();
}

SimResponse rateLimit(const SimRequest& request, Simulator& sim) {
    const std::optional<Json> body = request.json();
    if (!body || !body->is_object()) return refuse(QStringLiteral("body must be a JSON object"));
    // Upper-cased so that "post" and "POST" address the same limit; the path is used exactly as
    // given.
    const QString method = jsonText(*body, "method").toUpper();
    const QString path = jsonText(*body, "path");
    if (method.isEmpty() || !path.startsWith(u'/')) return refuse(QStringLiteral("\"method\" and \"path\" are required"));
    // Leaving "allowed" out means 0, which sets a limit of zero; only a negative number removes
    // the limit. With "allowed": 3 and no "window_ms", the limit is 3 within 60000 ms.
    const int allowed = body->value("allowed", 0);
    if (allowed < 0)
        sim.state<RateLimits>().clear(method, path);
    else
        sim.state<RateLimits>().set(method, path, allowed, body->value("window_ms", 60'000));
    return controlOk();
}

SimResponse accounts(const SimRequest&, Simulator& sim) {
    const ServiceState& state = sim.state<ServiceState>();
    Json list = Json::array();
    for (const auto& [id, account] : state.accounts) {
        // Sessions are keyed by token, so counting an account's sessions means scanning all of
        // them for each account. An account without any is still listed, with 0.
        int sessions = 0;
        for (const auto& [token, session] : state.sessions)
            if (session.accountId == id) ++sessions;
        Json entry = Json::object();
        entry["id"] = id;
        entry["email"] = account.email.toStdString();
        entry["username"] = account.username.toStdString();
        entry["status"] = account.status.toStdString();
        entry["sessions"] = sessions;
        list.push_back(std::move(entry));
    }
    Json extra = Json::object();
    extra["accounts"] = list;
    return controlOk(extra);
}

}  // namespace

// Binds each handler to its HTTP method and command name. The names are relative, without the
// control prefix.
void registerAccountControl(Simulator& simulator) {
    simulator.controlCommand(QStringLiteral("GET"), QStringLiteral("mailbox"), mailbox);
    simulator.controlCommand(QStringLiteral("POST"), QStringLiteral("mailbox/clear"), clearMailbox);
    simulator.controlCommand(QStringLiteral("POST"), QStringLiteral("revoke"), revoke);
    simulator.controlCommand(QStringLiteral("POST"), QStringLiteral("rate_limit"), rateLimit);
    simulator.controlCommand(QStringLiteral("GET"), QStringLiteral("accounts"), accounts);
}

}  // namespace nimbara::sim
