#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace nimbara {

// An operator notice (element of "notices" in GET /notices).
struct Notice {
    QString id;     // text
    QString title;  // text
    QString content;  // text; shown as plain text only
    QString status = QStringLiteral("published");
    QDateTime createdAt;  // the epoch when missing or unreadable
    std::optional<QDateTime> updatedAt;
    bool isRead = false;  // only a JSON true reads as read

    static Notice parse(const Json& map);

    // Id, title and content are all non-empty; only such notices are listed.
    bool isValid() const;
    // The same notice, marked read.
    Notice readCopy() const;
};

}  // namespace nimbara
