// The user's support tickets: fetched, opened and answered here, kept by the support
// page and the settings holder's cache.
#include "app/account/state/api_provider.h"

#include "app/account/state/ticket_calls.h"
#include "app/account/state/ticket_request_error.h"
#include "app/shell/ui/feedback/guarded_call.h"

#include <nlohmann/json.hpp>

#include <QPointer>

namespace nimbara {

namespace {

int codeOf(const Json& result) {
    const auto code = result.find("code");
    return code != result.end() && code->is_number_integer() ? code->get<int>() : -1;
}

QString messageOf(const Json& result) {
    const auto message = result.find("message");
    return message != result.end() && message->is_string() ? QString::fromStdString(message->get<std::string>())
                                                            : QString();
}

Json replyOutcome(bool success, const std::optional<QString>& error = std::nullopt) {
    Json outcome = Json::object();
    outcome["success"] = success;
    if (error) outcome["error"] = error->toStdString();
    return outcome;
}

}  // namespace

QCoro::Task<std::optional<Json>> ApiProvider::getSupportTickets() {
    const QPointer<ApiProvider> self(this);
    const SessionTicket ticket = sessionTicket();
    ApiService* service = apiService_;
    auto call = guardedCall([service]() { return TicketCalls::getSupportTickets(*service); }, nullptr, false);
    auto result = co_await std::move(call);
    // Another session's tickets are not this user's.
    if (!self || !ticket) co_return std::nullopt;
    if (!result.success) {
        setLastError(result.error);
        co_return std::nullopt;
    }
    const Json& answer = *result.data;
    // Only a list the service gave replaces what the user has; a refusal is a failure
    // like any other, never an empty list.
    if (codeOf(answer) != 0) co_return std::nullopt;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_array()) co_return Json::array();
    co_return *data;
}

QCoro::Task<std::optional<Json>> ApiProvider::submitSupportTicket(QString subject, QString content) {
    auto call = TicketCalls::submitSupportTicket(*apiService_, subject, content);
    const Json result = co_await std::move(call);
    if (codeOf(result) != 0) {
        const QString message = messageOf(result);
        throw TicketRequestError(message.isEmpty() ? QStringLiteral("Support request failed") : message);
    }
    const auto data = result.find("data");
    if (data == result.end() || !data->is_object()) co_return std::nullopt;
    co_return *data;
}

QCoro::Task<Json> ApiProvider::replyToTicket(qint64 ticketId, QString reply) {
    const QPointer<ApiProvider> self(this);
    const SessionTicket ticket = sessionTicket();
    ApiService* service = apiService_;
    auto text = std::make_shared<QString>(reply);
    // Answered only once the request has ended, past the time limit too: while it may
    // still reach the service, the page cannot send the reply again.
    auto call = guardedCallToTheEnd(
        [service, ticketId, text]() { return TicketCalls::replyToTicket(*service, ticketId, *text); });
    auto result = co_await std::move(call);
    if (!result.success) {
        if (self && ticket) setLastError(result.error);
        co_return replyOutcome(false, result.error);
    }
    if (codeOf(*result.data) == 0) co_return replyOutcome(true);
    const QString message = messageOf(*result.data);
    co_return replyOutcome(false, message.isEmpty() ? QStringLiteral("Unknown error") : message);
}

}  // namespace nimbara
