/*
 * Reads the membership state with its nested usage quota, and fills in defaults where the answer
 * leaves values out.
 */
#include "app/backend/models/membership.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

Membership Membership::parse(const Json& map) {
    fields::requireObject(map, "Membership");
    Membership membership;
    membership.id = fields::text(map, "id");
    // Without a status the member counts as inactive.
    membership.status = fields::string(map, "status", QStringLiteral("inactive"));
    membership.expiredAt = fields::text(map, "expired_at");
    membership.updatedAt = fields::text(map, "updated_at");
    membership.paid = fields::flag(map, "paid");
    const Json* usage = fields::find(map, "usage");
    // A usage that is missing or no object is replaced by an empty object, so the quota parser
    // gets an object in every case and a bad usage value does not fail the membership.
    membership.usage = UsageQuota::parse(usage && usage->is_object() ? *usage : Json::object());
    return membership;
}

Json Membership::toJson() const {
    Json map = Json::object();
    map["id"] = id.toStdString();
    map["status"] = status.toStdString();
    map["expired_at"] = expiredAt.toStdString();
    map["updated_at"] = updatedAt.toStdString();
    map["paid"] = paid;
    map["usage"] = usage.toJson();
    return map;
}

}  // namespace nimbara
