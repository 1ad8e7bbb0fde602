// Notices, support tickets, the rating, the legal texts and the server list.
#include "simulator/member_request.h"
#include "simulator/service_state.h"
#include "simulator/simulator.h"
#include "simulator/support_control.h"

#include <algorithm>

namespace nimbara::sim {

namespace {

using State = ServiceState;

// Counts the notices whose id, written as decimal text, is absent from the account's readNotices.
// The number is worked out afresh on each call, so a newly published notice counts as unread
// without any account being updated. With notices 1001, 1002 and 1003 and only "1002" read, the
// result is 2.
qint64 unreadFor(const State& state, const State::Account& account) {
    qint64 unread = 0;
    for (const auto& notice : state.notices)
        if (!account.readNotices.count(QString::number(notice.id))) ++unread;
    return unread;
}

SimResponse notices(MemberRequest& call) {
    State& state = call.state;
    Json list = Json::array();
    // Walks backwards because publishNotice appends, so the latest published notice comes first in
    // the answer.
    for (auto it = state.notices.rbegin(); it != state.notices.rend(); ++it)
        list.push_back(state.noticeJson(*it, call.account));
    Json data = Json::object();
    data["notices"] = std::move(list);
    data["unread_count"] = unreadFor(state, call.account);
    return serviceOk(data);
}

SimResponse unreadCount(MemberRequest& call) {
    State& state = call.state;
    Json data = Json::object();
    data["unread_count"] = unreadFor(state, call.account);
    return serviceOk(data);
}

SimResponse markRead(MemberRequest& call) {
    State& state = call.state;
    // The id stays text and is compared with the decimal form of each notice id: "abc" or "01001"
    // matches nothing and ends in the 404, with no number parsing to fail.
    const QString id = call.pathId();
    const bool known = std::any_of(state.notices.begin(), state.notices.end(),
                                   [&](const State::NoticeEntry& notice) { return QString::number(notice.id) == id; });
    if (!known) return serviceRefusal(Refusal::notFound, QStringLiteral("Notice"));
    // readNotices is a set, so marking the same notice again changes nothing and still succeeds.
    call.account.readNotices.insert(id);
    Json data = Json::object();
    data["id"] = stdString(id);
    data["is_read"] = true;
    return serviceOk(data);
}

SimResponse markAllRead(MemberRequest& call) {
    State& state = call.state;
    // Taken before the loop, which would bring the count to 0. With three notices and one already
    // read, "updated" is 2, and a repeated call answers 0.
    const qint64 unread = unreadFor(state, call.account);
    for (const auto& notice : state.notices) call.account.readNotices.insert(QString::number(notice.id));
    Json data = Json::object();
    data["updated"] = unread;
    return serviceOk(data);
}

SimResponse publishNotice(MemberRequest& call) {
    State& state = call.state;
    // The role is checked before the body is read, so a member who is not an admin gets 403
    // whatever was sent.
    if (call.account.role != QStringLiteral("admin")) return serviceError(403, QStringLiteral("Forbidden"));
    const auto body = call.body();
    if (!body) return call.refusal;
    const QString title = jsonText(*body, "title").trimmed();
    const QString content = jsonText(*body, "content").trimmed();
    // Lengths are taken after trimming, in UTF-16 units, and both bounds are inclusive: " News "
    // shrinks to 4 and is refused, while "Hello" with 5 passes.
    if (title.size() < 5 || title.size() > 100) return serviceRefusal(Refusal::badRequest, QStringLiteral("Title must be 5 to 100 characters"));
    if (content.size() < 10 || content.size() > 5000)
        return serviceRefusal(Refusal::badRequest, QStringLiteral("Content must be 10 to 5000 characters"));
    // The initializer follows the field order of NoticeEntry (id, title, content, createdAt), so
    // reordering the struct means changing this line. The id is taken only after validation, so a
    // refused notice uses none up.
    State::NoticeEntry notice{state.takeId(), title, content, State::now()};
    state.notices.push_back(notice);
    return serviceOk(state.noticeJson(notice, call.account), QStringLiteral("Notice published"));
}

SimResponse tickets(MemberRequest& call) {
    State& state = call.state;
    Json list = Json::array();
    // Keeps to the caller's own tickets, in stored order; createTicket appends, so newer ones come
    // later.
    for (const State::Ticket& ticket : state.tickets)
        if (ticket.accountId == call.account.id) list.push_back(state.ticketJson(ticket));
    return serviceOk(totalled("tickets", std::move(list)));
}

SimResponse createTicket(MemberRequest& call) {
    State& state = call.state;
    const auto body = call.body();
    if (!body) return call.refusal;
    const QString subject = jsonText(*body, "subject").trimmed();
    const QString content = jsonText(*body, "content").trimmed();
    if (subject.isEmpty() || content.isEmpty()) return serviceRefusal(Refusal::badRequest, QStringLiteral("Subject and content are required"));
    State::Ticket ticket;
    ticket.id = state.takeId();
    ticket.accountId = call.account.id;
    ticket.subject = subject;
    ticket.content = content;
    ticket.createdAt = ticket.updatedAt = State::now();
    // Stores a copy, and growing the vector can move the tickets already in it, so a Ticket
    // pointer must not be held across this call.
    state.tickets.push_back(ticket);
    return serviceOk(state.ticketJson(ticket), QStringLiteral("Ticket created"));
}

SimResponse replyTicket(MemberRequest& call) {
    State& state = call.state;
    const auto body = call.body();
    if (!body) return call.refusal;
    // A null result means call.refusal already holds the answer. The body was checked earlier, so
    // a bad body is reported even when the ticket id is wrong too.
    State::Ticket* ticket = call.ticket(call.pathId());
    if (!ticket) return call.refusal;
    if (ticket->status == QStringLiteral("closed")) return serviceRefusal(Refusal::badRequest, QStringLiteral("Ticket is closed"));
    const QString text = jsonText(*body, "response").trimmed();
    if (text.isEmpty()) return serviceRefusal(Refusal::badRequest, QStringLiteral("Response is required"));
    ticket->responses.push_back(State::Message{QStringLiteral("user"), State::now(), text});
    // The staff see the user wrote again.
    ticket->status = QStringLiteral("user_responded");
    ticket->updatedAt = State::now();
    return serviceOk(state.ticketJson(*ticket), QStringLiteral("Reply sent"));
}

Json reviewJson(const State::Account& account) {
    Json data = Json::object();
    // An empty object stands for "not rated yet". The stars field alone decides this, so the two
    // dates are read only once a rating exists.
    if (!account.stars) return data;
    data["stars"] = *account.stars;
    data["created_at"] = stdString(State::timeText(account.reviewedAt));
    data["updated_at"] = stdString(State::timeText(account.reviewUpdatedAt));
    return data;
}

SimResponse review(MemberRequest& call) {
    return serviceOk(reviewJson(call.account));
}

SimResponse submitReview(MemberRequest& call) {
    const auto body = call.body();
    if (!body) return call.refusal;
    const auto stars = body->find("stars");
    // The order of the tests matters: the key must exist before its type is looked at, and be an
    // integer before it is read as one. Both "4" and 4.0 are refused.
    if (stars == body->end() || !stars->is_number_integer() || stars->get<qint64>() < 1 || stars->get<qint64>() > 5)
        return serviceRefusal(Refusal::badRequest, QStringLiteral("Stars must be 1 to 5"));
    State::Account& account = call.account;
    // Must run before stars is set, since an empty stars marks the first rating. Rating 3 on
    // Monday and 5 on Tuesday keeps Monday as "created_at" and moves "updated_at" to Tuesday.
    if (!account.stars) account.reviewedAt = State::now();
    account.stars = stars->get<qint64>();
    account.reviewUpdatedAt = State::now();
    return serviceOk(reviewJson(account), QStringLiteral("Thank you for your rating"));
}

SimResponse legal(const SimRequest&, Simulator& sim) {
    // The state's default is an empty object, which still goes out under "legal"; the "legals"
    // branch needs a value that is not an object, such as null.
    const Json& document = sim.state<State>().legal;
    Json data = Json::object();
    // Without a document the service answers an empty list.
    if (document.is_object())
        data["legal"] = document;
    else
        data["legals"] = Json::array();
    return serviceOk(data);
}

SimResponse servers(const SimRequest&, Simulator& sim) {
    // Starting from an explicit array makes an empty server list go out as [] rather than null.
    Json list = Json::array();
    for (const Json& node : sim.state<State>().servers) list.push_back(node);
    Json data = Json::object();
    data["servers"] = std::move(list);
    return serviceOk(data);
}

}  // namespace

// Handlers that take a MemberRequest are wrapped by memberRoute, while the two public ones are
// registered bare, get the Simulator itself and have no account to work with.
void registerSupportRoutes(Simulator& simulator) {
    const QString get = QStringLiteral("GET");
    const QString post = QStringLiteral("POST");
    simulator.apiRoute(get, QStringLiteral("/notices"), memberRoute(notices));
    simulator.apiRoute(get, QStringLiteral("/notices/unread-count"), memberRoute(unreadCount));
    simulator.apiRoute(post, QStringLiteral("/notices/read-all"), memberRoute(markAllRead));
    simulator.apiRoute(post, QStringLiteral("/notices/{id}/read"), memberRoute(markRead));
    simulator.apiRoute(post, QStringLiteral("/admin/notices"), memberRoute(publishNotice));
    simulator.apiRoute(get, QStringLiteral("/ticket"), memberRoute(tickets));
    simulator.apiRoute(post, QStringLiteral("/ticket"), memberRoute(createTicket));
    simulator.apiRoute(QStringLiteral("PUT"), QStringLiteral("/ticket/{id}"), memberRoute(replyTicket));
    simulator.apiRoute(get, QStringLiteral("/review"), memberRoute(review));
    simulator.apiRoute(post, QStringLiteral("/review"), memberRoute(submitReview));
    simulator.apiRoute(get, QStringLiteral("/public/legal"), legal);
    simulator.apiRoute(get, QStringLiteral("/public/server"), servers);
    registerSupportControl(simulator);
}

}  // namespace nimbara::sim
