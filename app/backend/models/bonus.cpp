/*
 * Converts a bonus between JSON and its typed form, keeping absent optional keys absent in both
 * directions.
 */
#include "app/backend/models/bonus.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

Bonus Bonus::parse(const Json& map) {
    fields::requireObject(map, "Bonus");
    Bonus bonus;
    bonus.name = fields::string(map, "name");
    bonus.days = fields::real(map, "days");
    bonus.available = fields::optionalFlag(map, "available");
    bonus.claimed = fields::optionalFlag(map, "claimed");
    bonus.reason = fields::optionalString(map, "reason");
    return bonus;
}

Json Bonus::toJson() const {
    Json map = Json::object();
    map["name"] = name.toStdString();
    map["days"] = days;
    // The test is for presence, not truth: a flag holding false is still written, and an empty one
    // leaves its key out.
    if (available) map["available"] = *available;
    if (claimed) map["claimed"] = *claimed;
    if (reason) map["reason"] = reason->toStdString();
    return map;
}

}  // namespace nimbara
