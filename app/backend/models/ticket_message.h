#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

namespace nimbara {

// One message of a ticket's conversation after its opening text. "from" is "user"
// for the owner's messages; anything else is a reply from the service's side.
struct TicketMessage {
    QString from = QStringLiteral("user");
    QDateTime time;  // read by parseServerTimestamp
    QString txt;     // shown as plain text only

    static TicketMessage parse(const Json& map);
    Json toJson() const;  // "from", "time", "txt"
};

}  // namespace nimbara
