#include "app/backend/models/review_request.h"

namespace nimbara {

Json ReviewRequest::toJson() const {
    Json body = Json::object();
    body["stars"] = stars;
    return body;
}

}  // namespace nimbara
