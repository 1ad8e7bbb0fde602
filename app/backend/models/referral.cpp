/*
 * Converts a downline entry between JSON and typed fields, with defaults for missing keys. Account
 * ids are read as text of any kind, while the entry's own id and its figures must be JSON
 * integers.
 */
#include "app/backend/models/referral.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

Referral Referral::parse(const Json& map) {
    fields::requireObject(map, "Referral");
    Referral referral;
    referral.id = fields::integer(map, "id");
    referral.code = fields::string(map, "code");
    // Both 12 and "12" give the text "12", so the account id is always written back as a string.
    referral.userId = fields::text(map, "user_id");
    referral.referrerId = fields::optionalText(map, "referrer_id");
    referral.count = fields::integer(map, "count");
    referral.commission = fields::integer(map, "commission");
    referral.status = fields::string(map, "status", QStringLiteral("active"));
    // Missing gives the current time, and an unreadable text throws, which fails the entry.
    referral.createdAt = fields::utcTime(map, "created_at");
    referral.updatedAt = fields::utcTime(map, "updated_at");
    return referral;
}

Json Referral::toJson() const {
    Json map = Json::object();
    map["id"] = id;
    map["code"] = code.toStdString();
    map["user_id"] = userId.toStdString();
    // Left out when none and not written as null; an empty text is still written.
    if (referrerId) map["referrer_id"] = referrerId->toStdString();
    map["count"] = count;
    map["commission"] = commission;
    map["status"] = status.toStdString();
    map["created_at"] = fields::isoJson(createdAt);
    map["updated_at"] = fields::isoJson(updatedAt);
    return map;
}

}  // namespace nimbara
