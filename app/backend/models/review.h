#pragma once

#include "app/backend/envelope/json.h"

#include <QDateTime>

#include <optional>

namespace nimbara {

// The user's own star rating (GET /review, POST /review).
struct Review {
    std::optional<qint64> stars;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    static Review parse(const Json& map);
    Json toJson() const;  // "stars", "created_at", "updated_at", each only when present
};

}  // namespace nimbara
