#pragma once

#include "app/backend/envelope/json.h"

#include <QtGlobal>

#include <vector>

namespace nimbara {

// The "Network" tab's figures: the downline's entries of every level, largest
// commission first.
struct ReferralNetwork {
    static constexpr int kShownEntries = 10;

    struct Entry {
        qint64 level = 1;  // the entry's level (from 1), whatever it said itself
        qint64 count = 0;
        qint64 commission = 0;  // cents
    };

    // Every entry of "downline" (a list of levels, each a list of entries; a level of
    // another kind is empty), sorted by commission, largest first, equal ones in
    // level order; at most `limit`. Figures that are no number count as 0.
    static std::vector<Entry> topEntries(const Json& downlineData, int limit = kShownEntries);
};

}  // namespace nimbara
