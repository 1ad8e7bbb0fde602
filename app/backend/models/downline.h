#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/referral.h"

#include <vector>

namespace nimbara {

// Answer of POST /affiliate: the referred accounts by level, nearest level first.
struct Downline {
    qint64 levels = 0;
    std::vector<std::vector<Referral>> downline;  // a null level is an empty one

    static Downline parse(const Json& map);
    Json toJson() const;  // "levels", "downline" (a list of lists)
};

}  // namespace nimbara
