/*
 * Converts one conversation message to and from its JSON map, with a missing sender read as
 * "user".
 */
#include "app/backend/models/ticket_message.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

TicketMessage TicketMessage::parse(const Json& map) {
    fields::requireObject(map, "TicketMessage");
    TicketMessage message;
    message.from = fields::string(map, "from", QStringLiteral("user"));
    message.time = tryParseServerTimestamp(fields::text(map, "time"));
    message.txt = fields::string(map, "txt");
    return message;
}

Json TicketMessage::toJson() const {
    Json map = Json::object();
    map["from"] = from.toStdString();
    // The key is written even without a time, so the map form has the same three keys for every
    // message.
    map["time"] = fields::isoJsonOrNull(time);
    map["txt"] = txt.toStdString();
    return map;
}

}  // namespace nimbara
