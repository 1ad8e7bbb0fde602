/*
 * Lists, opens and answers support tickets, turning each typed answer into a result map. The two
 * calls that send text share ticketResult, while the list is mapped on its own. Each call has a
 * failure text, used when the service refuses without a message and handed to results::caught when
 * something throws.
 */
#include "app/account/state/ticket_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/ticket_api.h"
#include "app/backend/models/model_fields.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace nimbara {

namespace {

// A refusal carries the code and no ticket. Success without data is still a success, with null in
// place of the ticket.
Json ticketResult(const ApiResponse<SupportTicket>& answer, const QString& successText, const QString& failureText) {
    if (answer.code != 0) return results::make(answer.code, answer.message.isEmpty() ? failureText : answer.message);
    return results::make(0, successText, answer.data ? answer.data->toJson() : Json());
}

}  // namespace

QCoro::Task<Json> TicketCalls::getSupportTickets(ApiService& service) {
    const QString failure = QStringLiteral("Failed to get support tickets");
    try {
        // The group is a named local, so it stays in the coroutine frame until its request has
        // been awaited.
        const TicketApi api = service.group<TicketApi>();
        auto request = api.list();
        const ApiResponse<std::vector<SupportTicket>> answer = co_await std::move(request);
        if (answer.code != 0) co_return results::make(answer.code, answer.message.isEmpty() ? failure : answer.message);
        // No data becomes an empty array, so a successful answer holds a list either way.
        Json tickets = answer.data ? fields::mapForms(*answer.data) : Json::array();
        co_return results::make(0, QStringLiteral("Support tickets retrieved"), std::move(tickets));
    } catch (const std::exception& error) {
        co_return results::caught(failure, error);
    }
}

// Both texts are taken by value: the coroutine owns them and does not depend on the caller's
// strings while it is suspended.
QCoro::Task<Json> TicketCalls::submitSupportTicket(ApiService& service, QString subject, QString content) {
    const QString failure = QStringLiteral("Failed to submit support ticket");
    try {
        const TicketApi api = service.group<TicketApi>();
        TicketRequest body;
        body.subject = subject;
        body.content = content;
        auto request = api.create(body);
        const ApiResponse<SupportTicket> answer = co_await std::move(request);
        co_return ticketResult(answer, QStringLiteral("Support ticket submitted successfully"), failure);
    } catch (const std::exception& error) {
        co_return results::caught(failure, error);
    }
}

QCoro::Task<Json> TicketCalls::replyToTicket(ApiService& service, qint64 ticketId, QString reply) {
    const QString failure = QStringLiteral("Failed to reply to ticket");
    // Checked before the group is made: 0 and -1 end here, 1 is the lowest id that is sent.
    if (ticketId <= 0) co_return results::make(400, QStringLiteral("Invalid ticket id"));
    try {
        const TicketApi api = service.group<TicketApi>();
        TicketReplyRequest body;
        body.response = reply;
        auto request = api.reply(ticketId, body);
        const ApiResponse<SupportTicket> answer = co_await std::move(request);
        co_return ticketResult(answer, QStringLiteral("Reply sent successfully"), failure);
    } catch (const std::exception& error) {
        co_return results::caught(failure, error);
    }
}

}  // namespace nimbara
