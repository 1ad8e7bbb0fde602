#pragma once

#include "app/backend/envelope/json.h"

namespace nimbara {

// The process-wide display-price table: plan name to its prices, as the referral
// rule last carried them. Empty until a rule was loaded.
const Json& displayPrices();

// Replaces the table with a copy of the rule's "display_prices": none or null
// empties it; a value that is not an object throws ModelParseError and leaves the
// table as it was.
void storeDisplayPrices(const Json* value);

}  // namespace nimbara
