/*
 * Wraps the reply text in a one-key JSON body, converted to UTF-8.
 */
#include "app/backend/models/ticket_reply_request.h"

#include <nlohmann/json.hpp>

namespace nimbara {

Json TicketReplyRequest::toJson() const {
    Json body = Json::object();
    body["response"] = response.toStdString();
    return body;
}

}  // namespace nimbara
