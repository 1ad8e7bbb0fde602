#pragma once

#include "app/backend/envelope/json.h"

namespace nimbara {

// Body of POST /review.
struct ReviewRequest {
    qint64 stars = 0;

    Json toJson() const;  // "stars"
};

}  // namespace nimbara
