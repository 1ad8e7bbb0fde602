#pragma once

#include "app/backend/envelope/api_response.h"

#include <optional>

namespace nimbara {

// Body of POST /affiliate: "depth" only when the caller gives one, else {}.
struct DownlineRequest {
    std::optional<qint64> depth;

    Json toJson() const;
};

}  // namespace nimbara
