#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace nimbara {

// One message of a ticket's conversation after its opening text. "from" is "user"
// for the owner's messages; anything else is a reply from the service's side.
struct TicketMessage {
    QString from = QStringLiteral("user");
    // Read by tryParseServerTimestamp. None when the service gave no readable time:
    // the device clock must not stand in for the service's (a staff reply "sent now"
    // on every load would never stay seen).
    std::optional<QDateTime> time;
    QString txt;     // shown as plain text only

    static TicketMessage parse(const Json& map);
    Json toJson() const;  // "from", "time" (null without one), "txt"
};

}  // namespace nimbara
