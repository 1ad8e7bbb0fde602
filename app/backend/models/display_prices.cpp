/*
 * Holds one price table for the process, replaced whole by each store.
 */
#include "app/backend/models/display_prices.h"

#include "app/backend/models/model_parse_error.h"

#include <nlohmann/json.hpp>

namespace nimbara {

namespace {
Json& table() {
    static Json prices = Json::object();
    return prices;
}
}  // namespace

// The reference is to the live table, so a holder sees the contents change with the next store.
const Json& displayPrices() { return table(); }

void storeDisplayPrices(const Json* value) {
    if (!value || value->is_null()) {
        table() = Json::object();
        return;
    }
    if (!value->is_object()) throw ModelParseError("\"display_prices\" must be an object");
    table() = *value;
}

}  // namespace nimbara
