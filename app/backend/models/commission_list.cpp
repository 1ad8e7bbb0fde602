/*
 * Reads the commission history by handing each array element to Commission::parse, and writes it
 * back through the elements' map forms.
 */
#include "app/backend/models/commission_list.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

CommissionList CommissionList::parse(const Json& map) {
    fields::requireObject(map, "CommissionList");
    CommissionList list;
    // The total is taken as sent and is not compared with the length of the list.
    list.total = fields::integer(map, "total");
    if (const Json* commissions = fields::find(map, "commissions")) {
        // A missing list stays empty, but a value of another type fails the parse.
        if (!commissions->is_array()) throw ModelParseError("Field \"commissions\" must be an array");
        list.commissions = fields::parseObjects<Commission>(*commissions, "Commission", &Commission::parse);
    }
    return list;
}

Json CommissionList::toJson() const {
    Json map = Json::object();
    map["total"] = total;
    map["commissions"] = fields::mapForms(commissions);
    return map;
}

}  // namespace nimbara
