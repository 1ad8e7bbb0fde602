/*
 * Lets a test driver change the simulated service from outside, through commands that work
 * directly on the shared ServiceState. Each command that takes a body checks it first and answers
 * 400 with a reason before anything has changed; only then does it write. Handlers keep nothing
 * between calls: they fetch the state from the Simulator they are given, so registering them once
 * is enough.
 */
#include "simulator/support_control.h"

#include "simulator/control_answers.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"

namespace nimbara::sim {

namespace {

using State = ServiceState;

SimResponse refuse(const QString& message) { return controlError(400, message); }

// Folds "no JSON" and "JSON of another kind", such as an array, into nullopt, so that callers can
// look up keys without checking the type again.
std::optional<Json> objectBody(const SimRequest& request) {
    std::optional<Json> body = request.json();
    if (!body || !body->is_object()) return std::nullopt;
    return body;
}

// The pointer leads into the state itself, so setStatus can write through it. An id sent as text,
// "7" instead of 7, finds nothing.
State::Ticket* ticketNamed(State& state, const Json& body) {
    const auto id = body.find("id");
    return id != body.end() && id->is_number_integer() ? state.findTicket(id->get<qint64>()) : nullptr;
}

SimResponse publishNotice(const SimRequest& request, Simulator& sim) {
    const auto body = objectBody(request);
    if (!body) return refuse(QStringLiteral("body must be a JSON object"));
    const QString title = jsonText(*body, "title");
    const QString content = jsonText(*body, "content");
    if (title.isEmpty() || content.isEmpty()) return refuse(QStringLiteral("\"title\" and \"content\" are required"));
    QDateTime created = State::now();
    if (const QString when = jsonText(*body, "created_at"); !when.isEmpty()) {
        created = QDateTime::fromString(when, Qt::ISODateWithMs);
        if (!created.isValid()) return refuse(QStringLiteral("\"created_at\" is no ISO-8601 time"));
        // A time without a zone parses as local time. setTimeSpec keeps the clock reading and
        // relabels it, so 10:00 stays 10:00 UTC on any machine. A time with an offset skips this
        // and is converted by toUTC below: 10:00+02:00 becomes 08:00.
        if (created.timeSpec() == Qt::LocalTime) created.setTimeSpec(Qt::UTC);
    }
    // The checks are over here, so a refused request uses up no id.
    State& state = sim.state<State>();
    State::NoticeEntry notice{state.takeId(), title, content, created.toUTC()};
    state.notices.push_back(notice);
    Json extra = Json::object();
    extra["id"] = notice.id;
    return controlOk(extra);
}

SimResponse setRole(const SimRequest& request, Simulator& sim) {
    const auto body = objectBody(request);
    if (!body) return refuse(QStringLiteral("body must be a JSON object"));
    State& state = sim.state<State>();
    // The account is looked up before the role is checked; when both are wrong, the answer names
    // the account.
    State::Account* account = state.accountNamed(*body);
    if (!account) return refuse(QStringLiteral("no such account"));
    const QString role = jsonText(*body, "role");
    if (role.isEmpty()) return refuse(QStringLiteral("\"role\" is required"));
    account->role = role;
    return controlOk();
}

SimResponse listTickets(const SimRequest&, Simulator& sim) {
    const State& state = sim.state<State>();
    Json list = Json::array();
    for (const State::Ticket& ticket : state.tickets) {
        Json entry = Json::object();
        entry["id"] = ticket.id;
        entry["account"] = ticket.accountId;
        entry["subject"] = ticket.subject.toStdString();
        entry["status"] = ticket.status.toStdString();
        // Only the number of replies, not their texts.
        entry["responses"] = ticket.responses.size();
        list.push_back(std::move(entry));
    }
    Json extra = Json::object();
    extra["tickets"] = std::move(list);
    return controlOk(extra);
}

SimResponse staffReply(const SimRequest& request, Simulator& sim) {
    const auto body = objectBody(request);
    if (!body) return refuse(QStringLiteral("body must be a JSON object"));
    State& state = sim.state<State>();
    const State::Ticket* ticket = ticketNamed(state, *body);
    if (!ticket) return refuse(QStringLiteral("no such ticket"));
    const QString text = jsonText(*body, "text");
    if (text.isEmpty()) return refuse(QStringLiteral("\"text\" is required"));
    // Goes through the state's own reply method by id, unlike setStatus, which edits the ticket
    // directly.
    state.adminReply(ticket->id, text);
    return controlOk();
}

SimResponse setStatus(const SimRequest& request, Simulator& sim) {
    const auto body = objectBody(request);
    if (!body) return refuse(QStringLiteral("body must be a JSON object"));
    State::Ticket* ticket = ticketNamed(sim.state<State>(), *body);
    if (!ticket) return refuse(QStringLiteral("no such ticket"));
    const QString status = jsonText(*body, "status");
    if (status.isEmpty()) return refuse(QStringLiteral("\"status\" is required"));
    ticket->status = status;
    // Set by hand, because writing the status field does not move the time of the last change.
    ticket->updatedAt = State::now();
    return controlOk();
}

SimResponse setLegal(const SimRequest& request, Simulator& sim) {
    const auto body = objectBody(request);
    // The key must be present even for a removal, so {} is refused and only an explicit null
    // clears the document. The check also protects the lookup below: operator[] on a const object
    // requires that the key exists.
    if (!body || !body->contains("legal")) return refuse(QStringLiteral("body must be {\"legal\": object or null}"));
    const Json& legal = (*body)["legal"];
    if (!legal.is_object() && !legal.is_null()) return refuse(QStringLiteral("\"legal\" must be an object or null"));
    sim.state<State>().legal = legal;
    return controlOk();
}

}  // namespace

// The header's paths begin with /_sim/, while the names given here leave that prefix out.
void registerSupportControl(Simulator& simulator) {
    const QString post = QStringLiteral("POST");
    simulator.controlCommand(post, QStringLiteral("notices"), publishNotice);
    simulator.controlCommand(post, QStringLiteral("role"), setRole);
    simulator.controlCommand(QStringLiteral("GET"), QStringLiteral("tickets"), listTickets);
    simulator.controlCommand(post, QStringLiteral("tickets/reply"), staffReply);
    simulator.controlCommand(post, QStringLiteral("tickets/status"), setStatus);
    simulator.controlCommand(post, QStringLiteral("legal"), setLegal);
}

}  // namespace nimbara::sim
