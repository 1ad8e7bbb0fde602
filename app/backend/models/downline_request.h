#pragma once

#include "app/backend/envelope/json.h"

#include <optional>

namespace nimbara {

// Body of POST /affiliate: "depth" only when the caller gives one, else {}.
struct DownlineRequest {
    std::optional<qint64> depth;

    Json toJson() const;
};

}  // namespace nimbara
