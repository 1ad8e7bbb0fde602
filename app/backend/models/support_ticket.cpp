/*
 * Converts a support ticket to and from its JSON map, including the conversation nested in it.
 * parse hands "responses" to readResponses, which absorbs bad data there, so a damaged
 * conversation leaves the rest of the ticket readable.
 */
#include "app/backend/models/support_ticket.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

// Takes a pointer so that an absent field can be passed as null, which gives no messages.
std::vector<TicketMessage> SupportTicket::readResponses(const Json* value) {
    std::vector<TicketMessage> messages;
    if (!value) return messages;
    try {
        if (value->is_string()) {
            const auto& text = value->get_ref<const std::string&>();
            // Empty text is not valid JSON, so it is answered here without going through the
            // exception path.
            if (text.empty()) return messages;
            const Json decoded = Json::parse(text);
            if (!decoded.is_array()) return {};
            for (const Json& element : decoded) {
                // In the text form one non-object discards the whole list, while the array form
                // below only skips it.
                if (!element.is_object()) return {};
                messages.push_back(TicketMessage::parse(element));
            }
        } else if (value->is_array()) {
            for (const Json& element : *value)
                if (element.is_object()) messages.push_back(TicketMessage::parse(element));
        }
    } catch (const std::exception&) {
        // Messages collected before the failure are dropped too, so the result is never a list cut
        // off halfway.
        return {};
    }
    return messages;
}

SupportTicket SupportTicket::parse(const Json& map) {
    fields::requireObject(map, "SupportTicket");
    SupportTicket ticket;
    ticket.id = fields::integer(map, "id");
    ticket.userId = fields::text(map, "user_id");
    ticket.subject = fields::string(map, "subject");
    ticket.content = fields::string(map, "content");
    ticket.status = fields::string(map, "status", QStringLiteral("open"));
    ticket.responses = readResponses(fields::find(map, "responses"));
    ticket.createdAt = fields::utcTime(map, "created_at");
    ticket.updatedAt = fields::utcTime(map, "updated_at");
    return ticket;
}

Json SupportTicket::toJson() const {
    Json map = Json::object();
    map["id"] = id;
    map["user_id"] = userId.toStdString();
    map["subject"] = subject.toStdString();
    map["content"] = content.toStdString();
    map["status"] = status.toStdString();
    map["responses"] = fields::mapForms(responses);
    map["created_at"] = fields::isoJson(createdAt);
    map["updated_at"] = fields::isoJson(updatedAt);
    return map;
}

}  // namespace nimbara
