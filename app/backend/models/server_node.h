#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

namespace nimbara {

// One server of GET /public/server.
struct ServerNode {
    qint64 id = 0;
    QString zone;
    QString addr;
    QString city;
    QString country;
    QString status = QStringLiteral("active");
    bool premium = false;
    QDateTime createdAt;
    QDateTime updatedAt;

    static ServerNode parse(const Json& map);
    // "id", "zone", "addr", "city", "country", "status", "premium", "created_at", "updated_at"
    Json toJson() const;
};

}  // namespace nimbara
