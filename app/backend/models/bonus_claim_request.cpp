/*
 * Builds the claim body, whose one key is written even when the name is empty.
 */
#include "app/backend/models/bonus_claim_request.h"

#include <nlohmann/json.hpp>

namespace nimbara {

Json BonusClaimRequest::toJson() const {
    Json body = Json::object();
    body["name"] = name.toStdString();
    return body;
}

}  // namespace nimbara
