#pragma once

#include "app/connection/config/engine_config_document.h"
#include "app/connection/config/engine_config_index.h"
#include "app/connection/selection/rank_result.h"

#include <optional>

namespace nimbara {

// The document with the members of its urltest groups put in the ranking's order.
struct NodeOrder {
    enum class Outcome { changed, unchanged, declined };
    Outcome outcome = Outcome::declined;
    std::optional<EngineConfigDocument::Json> document;  // only when changed
};

// Promoted nodes first (in promoted order; at stage 0 and 1 also the groups that lead
// to one), failed nodes last, everything else in place. Selector groups, node
// definitions and every other key stay as they are; the new document is accepted
// only when nothing but member order changed and it has no reference problem the
// input did not have. `index`, when given, must be the index of `document`.
// Throws on a document of an unexpected shape that got past the index.
NodeOrder applyNodeOrder(const EngineConfigDocument::Json& document, const RankResult& ranking,
                         const EngineConfigIndex* index = nullptr);

// Same keys, and the same JSON text for every top-level value but "outbounds".
bool sameTopLevelApartFromOutbounds(const EngineConfigDocument::Json& input, const EngineConfigDocument::Json& copy);
// Same outbounds, position by position, apart from the order of urltest members.
bool sameOutboundsApartFromOrder(const EngineConfigDocument::Json& input, const EngineConfigDocument::Json& copy);
// Whether two values would be written as the same JSON text, without writing them.
bool sameJsonText(const EngineConfigDocument::Json& a, const EngineConfigDocument::Json& b);

}  // namespace nimbara
