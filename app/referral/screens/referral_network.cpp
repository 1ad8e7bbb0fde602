/*
 * Flattens the downline's levels into one list of entries, then keeps the `limit` largest by
 * commission, with a full or a partial sort depending on how many there are.
 */
#include "app/referral/screens/referral_network.h"

#include "app/backend/models/model_fields.h"

#include <algorithm>

namespace nimbara {

namespace {

qint64 entryFigure(const Json& entry, const char* key) {
    const Json* value = fields::find(entry, key);
    return value && value->is_number() ? fields::truncateNumber(*value) : 0;
}

}  // namespace

std::vector<ReferralNetwork::Entry> ReferralNetwork::topEntries(const Json& downlineData, int limit) {
    std::vector<Entry> entries;
    const Json* levels = fields::find(downlineData, "downline");
    if (!levels || !levels->is_array()) return entries;
    qint64 level = 0;
    for (const Json& members : *levels) {
        // Counted before the check, so a level that is no list still takes its number.
        ++level;
        if (!members.is_array()) continue;
        for (const Json& member : members)
            entries.push_back({level, entryFigure(member, "count"), entryFigure(member, "commission")});
    }
    // A negative limit becomes 0 and gives an empty result.
    const auto keep = static_cast<std::size_t>(std::max(limit, 0));
    const auto byCommission = [](const Entry& a, const Entry& b) { return a.commission > b.commission; };
    if (entries.size() > keep) {
        // partial_sort is not stable, so the level breaks ties here; stable_sort below gets the
        // same from the order of insertion.
        std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end(),
                          [&](const Entry& a, const Entry& b) {
                              return a.commission != b.commission ? byCommission(a, b) : a.level < b.level;
                          });
        entries.resize(keep);
    } else {
        std::stable_sort(entries.begin(), entries.end(), byCommission);
    }
    return entries;
}

}  // namespace nimbara
