#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

namespace nimbara {

// Body of PUT /ticket/<id>: the user's reply.
struct TicketReplyRequest {
    QString response;

    Json toJson() const;  // "response"
};

}  // namespace nimbara
