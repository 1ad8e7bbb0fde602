#pragma once

#include "app/backend/envelope/json.h"

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The user's support tickets as ApiService answers them: result maps {code, message,
// data} with tickets in their map form. Never an exception. Opening a ticket and
// replying are sent once: never again after a time-out.
class TicketCalls {
public:
    // data: the list of ticket maps (empty when the answer held none).
    static QCoro::Task<Json> getSupportTickets(ApiService& service);
    // data: the new ticket's map, or null when the answer held none.
    static QCoro::Task<Json> submitSupportTicket(ApiService& service, QString subject, QString content);
    // data: the ticket's map, or null. A ticket id that is not positive is refused
    // here (code 400) and nothing is sent.
    static QCoro::Task<Json> replyToTicket(ApiService& service, qint64 ticketId, QString reply);
};

}  // namespace nimbara
