/*
 * Converts the rating between JSON and optional fields; a missing value stays none and its key is
 * left out again on writing.
 */
#include "app/backend/models/review.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

Review Review::parse(const Json& map) {
    fields::requireObject(map, "Review");
    Review review;
    // A fraction is cut, so 4.5 reads as 4; a text throws.
    review.stars = fields::optionalWholeNumber(map, "stars");
    // An unreadable time text gives none, but a number here throws.
    review.createdAt = fields::isoTimeOrNone(map, "created_at");
    review.updatedAt = fields::isoTimeOrNone(map, "updated_at");
    return review;
}

Json Review::toJson() const {
    Json map = Json::object();
    if (stars) map["stars"] = *stars;
    if (createdAt) map["created_at"] = fields::isoJson(*createdAt);
    if (updatedAt) map["updated_at"] = fields::isoJson(*updatedAt);
    return map;
}

}  // namespace nimbara
