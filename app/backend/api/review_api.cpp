/*
 * Reads and submits the user's rating within the session; both answers are parsed as a Review.
 */
#include "app/backend/api/review_api.h"

namespace nimbara {

QCoro::Task<ApiResponse<Review>> ReviewApi::get() const {
    return send<Review>("GET", QStringLiteral("/review"), &Review::parse, Send::session());
}

QCoro::Task<ApiResponse<Review>> ReviewApi::submit(const ReviewRequest& request) const {
    // once() keeps a retry from submitting the rating a second time.
    return send<Review>("POST", QStringLiteral("/review"), &Review::parse,
                        Send::session().once().withBody(request.toJson()));
}

}  // namespace nimbara
