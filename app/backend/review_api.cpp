/*
 * Fetches and submits the user's review, both as authenticated requests.
 */
#include "app/backend/review_api.h"

namespace nimbara {

QCoro::Task<ApiResponse<Review>> ReviewApi::get() const {
    return send<Review>("GET", QStringLiteral("/review"), &Review::parse, {.requiresAuth = true});
}

// Not a coroutine itself: the body is built before it returns, so `request` need not outlive the
// task.
QCoro::Task<ApiResponse<Review>> ReviewApi::submit(const ReviewRequest& request) const {
    return send<Review>("POST", QStringLiteral("/review"), &Review::parse,
                        {.requiresAuth = true, .idempotent = false, .body = request.toJson()});
}

}  // namespace nimbara
