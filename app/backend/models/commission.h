#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>

namespace nimbara {

// One commission of the history: an amount earned from a referred account.
struct Commission {
    qint64 id = 0;
    qint64 affId = 0;
    qint64 srcId = 0;
    qint64 amount = 0;  // cents
    qint64 distance = 1;  // referral level; a commission without one is of the direct level
    QDateTime createdAt;

    static Commission parse(const Json& map);
    // "id", "aff_id", "src_id", "amount", "distance", "created_at"
    Json toJson() const;
};

}  // namespace nimbara
