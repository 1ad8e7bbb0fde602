/*
 * Reads the referral tree as a list of levels, each a list of accounts, and writes the same
 * nesting back.
 */
#include "app/backend/models/downline.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

Downline Downline::parse(const Json& map) {
    fields::requireObject(map, "Downline");
    Downline result;
    // The level count is read on its own and is not compared with the number of lists below.
    result.levels = fields::integer(map, "levels");
    if (const Json* levels = fields::find(map, "downline")) {
        if (!levels->is_array()) throw ModelParseError("Field \"downline\" must be an array");
        for (const Json& level : *levels) {
            if (level.is_null()) {
                // A null level still takes its place, so later levels keep their index: [[a],
                // null, [b]] gives three levels with b in the third.
                result.downline.emplace_back();
                continue;
            }
            if (!level.is_array()) throw ModelParseError("A downline level must be an array");
            result.downline.push_back(fields::parseObjects<Referral>(level, "Referral", &Referral::parse));
        }
    }
    return result;
}

Json Downline::toJson() const {
    Json map = Json::object();
    map["levels"] = levels;
    Json list = Json::array();
    for (const auto& level : downline) list.push_back(fields::mapForms(level));
    map["downline"] = std::move(list);
    return map;
}

}  // namespace nimbara
