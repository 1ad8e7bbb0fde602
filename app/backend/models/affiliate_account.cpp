/*
 * Turns the affiliate answer into typed fields and back into its map form. parse first checks that
 * the seven keys are present and then reads them, so a missing "status" is reported even when "id"
 * has the wrong type.
 */
#include "app/backend/models/affiliate_account.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

AffiliateAccount AffiliateAccount::parse(const Json& map) {
    fields::requireObject(map, "AffiliateAccount");
    // The list order decides which key the error names: with "code" and "status" both missing, it
    // is "code".
    for (const char* key : {"id", "code", "tier", "total_count", "total_commission", "status", "created_at"})
        if (!fields::find(map, key)) throw ModelParseError(std::string("API missing required field: ") + key);
    AffiliateAccount account;
    account.id = fields::integer(map, "id");
    account.code = fields::string(map, "code");
    account.tier = fields::integer(map, "tier");
    account.totalCount = fields::integer(map, "total_count");
    account.totalCommission = fields::integer(map, "total_commission");
    account.status = fields::string(map, "status");
    account.createdAt = fields::utcTime(map, "created_at");
    return account;
}

// Json keeps insertion order, so the order of these assignments is the key order of the output.
Json AffiliateAccount::toJson() const {
    Json map = Json::object();
    map["id"] = id;
    map["code"] = code.toStdString();
    map["tier"] = tier;
    map["total_count"] = totalCount;
    map["total_commission"] = totalCommission;
    map["status"] = status.toStdString();
    map["created_at"] = fields::isoJson(createdAt);
    return map;
}

}  // namespace nimbara
