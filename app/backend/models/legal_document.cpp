/*
 * Converts the legal texts between JSON and typed fields, passing the id through untouched
 * whatever its JSON type.
 */
#include "app/backend/models/legal_document.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

LegalDocument LegalDocument::parse(const Json& map) {
    fields::requireObject(map, "LegalDocument");
    LegalDocument document;
    // Looked up directly on the map so that the raw value, an explicit null included, is kept.
    const auto id = map.find("id");
    if (id != map.end()) document.id = *id;
    document.hash = fields::string(map, "hash");
    document.userAgreement = fields::string(map, "user_agreement");
    document.privacyPolicy = fields::string(map, "privacy_policy");
    document.createdAt = fields::utcTime(map, "created_at");
    document.updatedAt = fields::utcTime(map, "updated_at");
    return document;
}

Json LegalDocument::toJson() const {
    Json map = Json::object();
    // A default Json is null, so the "id" key is written even when none came; an absent id and a
    // null one look the same here.
    map["id"] = id.value_or(Json());
    map["hash"] = hash.toStdString();
    map["user_agreement"] = userAgreement.toStdString();
    map["privacy_policy"] = privacyPolicy.toStdString();
    map["created_at"] = fields::isoJson(createdAt);
    map["updated_at"] = fields::isoJson(updatedAt);
    return map;
}

}  // namespace nimbara
