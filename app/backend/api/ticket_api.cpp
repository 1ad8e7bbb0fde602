/*
 * Lists, opens and answers support tickets within the session. The writes carry once(), so a retry
 * does not post the same text twice, and both answer a parsed ticket.
 */
#include "app/backend/api/ticket_api.h"

#include "app/backend/models/answer_parsers.h"

namespace nimbara {

QCoro::Task<ApiResponse<std::vector<SupportTicket>>> TicketApi::list() const {
    std::function<std::vector<SupportTicket>(const Json&)> parser = [](const Json& data) {
        // Each element under "tickets" goes through the same parser as a single ticket.
        return answers::listUnder<SupportTicket>(data, "tickets", &SupportTicket::parse);
    };
    return send<std::vector<SupportTicket>>("GET", QStringLiteral("/ticket"), std::move(parser),
                                            Send::session());
}

QCoro::Task<ApiResponse<SupportTicket>> TicketApi::create(const TicketRequest& request) const {
    // The body is built before the task is returned, so `request` need not outlive the call.
    return send<SupportTicket>("POST", QStringLiteral("/ticket"), &SupportTicket::parse,
                               Send::session().once().withBody(request.toJson()));
}

QCoro::Task<ApiResponse<SupportTicket>> TicketApi::reply(qint64 ticketId, const TicketReplyRequest& request) const {
    // A reply is a PUT on the ticket itself: id 7 goes to /ticket/7.
    return send<SupportTicket>("PUT", ApiPath(QStringLiteral("/ticket")).param(QString::number(ticketId)),
                               &SupportTicket::parse,
                               Send::session().once().withBody(request.toJson()));
}

}  // namespace nimbara
