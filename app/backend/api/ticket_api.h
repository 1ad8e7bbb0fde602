#pragma once

#include "app/backend/api/endpoint_group.h"
#include "app/backend/models/support_ticket.h"
#include "app/backend/models/ticket_reply_request.h"
#include "app/backend/models/ticket_request.h"

#include <vector>

namespace nimbara {

// Support tickets. Opening and replying are never sent twice once they may have
// reached the service.
class TicketApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // GET /ticket: the list under "tickets", or a bare array.
    QCoro::Task<ApiResponse<std::vector<SupportTicket>>> list() const;
    // POST /ticket.
    QCoro::Task<ApiResponse<SupportTicket>> create(const TicketRequest& request) const;
    // PUT /ticket/<id>.
    QCoro::Task<ApiResponse<SupportTicket>> reply(qint64 ticketId, const TicketReplyRequest& request) const;
};

}  // namespace nimbara
