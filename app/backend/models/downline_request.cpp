/*
 * Builds the downline body; a depth of 0 counts as given and is sent.
 */
#include "app/backend/models/downline_request.h"

#include <nlohmann/json.hpp>

namespace nimbara {

Json DownlineRequest::toJson() const {
    Json body = Json::object();
    if (depth) body["depth"] = *depth;
    return body;
}

}  // namespace nimbara
