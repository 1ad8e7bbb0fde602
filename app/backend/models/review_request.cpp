/*
 * Builds the JSON body that carries a star rating to the service.
 */
#include "app/backend/models/review_request.h"

#include <nlohmann/json.hpp>

namespace nimbara {

Json ReviewRequest::toJson() const {
    Json body = Json::object();
    body["stars"] = stars;
    return body;
}

}  // namespace nimbara
