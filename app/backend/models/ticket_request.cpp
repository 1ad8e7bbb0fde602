/*
 * Builds the JSON body for a new ticket from its subject and content, unvalidated here.
 */
#include "app/backend/models/ticket_request.h"

#include <nlohmann/json.hpp>

namespace nimbara {

Json TicketRequest::toJson() const {
    Json body = Json::object();
    body["subject"] = subject.toStdString();
    body["content"] = content.toStdString();
    return body;
}

}  // namespace nimbara
