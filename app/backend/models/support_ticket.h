#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/ticket_message.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace nimbara {

// A support ticket (POST /ticket, PUT /ticket/<id>, elements of GET /ticket).
struct SupportTicket {
    qint64 id = 0;
    QString userId;  // text
    QString subject;
    QString content;
    QString status = QStringLiteral("open");
    std::vector<TicketMessage> responses;
    QDateTime createdAt;
    QDateTime updatedAt;

    static SupportTicket parse(const Json& map);
    // "id", "user_id", "subject", "content", "status", "responses", "created_at", "updated_at"
    Json toJson() const;

    // "responses" as the service sends it: an array (non-objects skipped), or the
    // JSON text of an array of objects; anything unreadable gives no messages.
    static std::vector<TicketMessage> readResponses(const Json* value);
};

}  // namespace nimbara
