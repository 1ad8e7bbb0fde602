#pragma once

#include "app/backend/api/endpoint_group.h"
#include "app/backend/models/review.h"
#include "app/backend/models/review_request.h"

namespace nimbara {

// The user's star rating of the service.
class ReviewApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // GET /review.
    QCoro::Task<ApiResponse<Review>> get() const;
    // POST /review; never sent twice once it may have reached the service.
    QCoro::Task<ApiResponse<Review>> submit(const ReviewRequest& request) const;
};

}  // namespace nimbara
