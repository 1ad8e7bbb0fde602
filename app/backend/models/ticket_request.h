#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

namespace nimbara {

// Body of POST /ticket.
struct TicketRequest {
    QString subject;
    QString content;

    Json toJson() const;  // "subject", "content"
};

}  // namespace nimbara
