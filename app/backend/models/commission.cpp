/*
 * Converts one commission entry between JSON and typed fields; CommissionList::parse runs this
 * parser on each element of its array.
 */
#include "app/backend/models/commission.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

Commission Commission::parse(const Json& map) {
    fields::requireObject(map, "Commission");
    Commission commission;
    commission.id = fields::integer(map, "id");
    commission.affId = fields::integer(map, "aff_id");
    commission.srcId = fields::integer(map, "src_id");
    commission.amount = fields::integer(map, "amount");
    // Without a distance the entry counts as level 1, and toJson then writes that 1 although the
    // input had no such key.
    commission.distance = fields::integer(map, "distance", 1);
    commission.createdAt = fields::utcTime(map, "created_at");
    return commission;
}

Json Commission::toJson() const {
    Json map = Json::object();
    map["id"] = id;
    map["aff_id"] = affId;
    map["src_id"] = srcId;
    map["amount"] = amount;
    map["distance"] = distance;
    map["created_at"] = fields::isoJson(createdAt);
    return map;
}

}  // namespace nimbara
