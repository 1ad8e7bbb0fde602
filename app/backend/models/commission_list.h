#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/commission.h"

#include <vector>

namespace nimbara {

// Answer of POST /commission: the commission history.
struct CommissionList {
    qint64 total = 0;
    std::vector<Commission> commissions;

    static CommissionList parse(const Json& map);
    Json toJson() const;  // "total", "commissions"
};

}  // namespace nimbara
