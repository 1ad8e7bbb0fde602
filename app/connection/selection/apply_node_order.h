#pragma once

#include "app/connection/config/engine_config_document.h"
#include "app/connection/config/engine_config_index.h"
#include "app/connection/selection/rank_result.h"

namespace nimbara {

enum class NodeOrderOutcome {
    changed,    // the document now has the new member order
    unchanged,  // nothing to move
    declined,   // the new order would have made the document worse: left as it was
};

// Puts the members of every urltest group of `document` in the ranking's order, in
// place: promoted nodes first (in promoted order; at stage 0 and 1 also the groups
// that lead to one), failed nodes last, everything else where it was. Only urltest
// member lists are touched, each checked to hold the same member texts as before;
// the new order is kept only when validation finds no problem the document did not
// already have. `index`, when given, must be the index of `document`. Throws on a
// document of an unexpected shape that got past the index.
NodeOrderOutcome applyNodeOrder(EngineConfigDocument::Json& document, const RankResult& ranking,
                                const EngineConfigIndex* index = nullptr);

// Whether `after` is a list of the same texts as `before` in another order.
bool sameMembersApartFromOrder(const EngineConfigDocument::Json& before, const EngineConfigDocument::Json& after);

}  // namespace nimbara
