#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

#include <optional>

namespace nimbara {

// A bonus of the bonus lists, and the answer of POST /bonus.
struct Bonus {
    QString name;
    double days = 0.0;  // membership days the bonus gives
    std::optional<bool> available;
    std::optional<bool> claimed;
    std::optional<QString> reason;

    static Bonus parse(const Json& map);
    // "name", "days" (with a fraction), then "available", "claimed", "reason" when present
    Json toJson() const;
};

}  // namespace nimbara
