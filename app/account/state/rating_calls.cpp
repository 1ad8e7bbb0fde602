/*
 * Reads and submits the user's star rating, both in the same sequence: load the stored session,
 * sync the client token, stop with 401 if there is no token, send one request. Every outcome,
 * exceptions included, passes through withStatus, so the status text is derived from the code and
 * cannot disagree with it.
 */
#include "app/account/state/rating_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/review_api.h"

#include <nlohmann/json.hpp>

namespace nimbara {

namespace {

// A map without a code counts as an error, because -1 is then compared with 0.
Json withStatus(Json map) {
    map["status"] = map.value("code", -1) == 0 ? "success" : "error";
    return map;
}

// On success the service's message is replaced by successText; on failure it wins unless it is
// empty. Code 429 with an empty message gives failureText and the status "error".
Json answered(const ApiResponse<Review>& answer, const QString& successText, const QString& failureText) {
    if (answer.code != 0)
        return withStatus(results::make(answer.code, answer.message.isEmpty() ? failureText : answer.message));
    // Code 0 without a review is still a success, with null data.
    return withStatus(results::make(0, successText, answer.data ? answer.data->toJson() : Json()));
}

Json notAuthenticated() { return withStatus(results::make(401, QStringLiteral("Not authenticated"))); }

}  // namespace

QCoro::Task<Json> RatingCalls::getMyRating(ApiService& service) {
    try {
        service.loadStoredSession();
        service.syncClientToken();
        if (!service.token()) co_return notAuthenticated();
        auto request = service.group<ReviewApi>().get();
        const ApiResponse<Review> answer = co_await std::move(request);
        co_return answered(answer, QStringLiteral("Rating retrieved successfully"), QStringLiteral("Failed to get rating"));
    } catch (const std::exception& error) {
        co_return withStatus(results::caught(QStringLiteral("Failed to get rating"), error));
    }
}

QCoro::Task<Json> RatingCalls::submitRating(ApiService& service, qint64 stars) {
    try {
        service.loadStoredSession();
        service.syncClientToken();
        if (!service.token()) co_return notAuthenticated();
        ReviewRequest body;
        body.stars = stars;
        auto request = service.group<ReviewApi>().submit(body);
        const ApiResponse<Review> answer = co_await std::move(request);
        co_return answered(answer, QStringLiteral("Rating submitted successfully"),
                           QStringLiteral("Failed to submit rating"));
    } catch (const std::exception& error) {
        co_return withStatus(results::caught(QStringLiteral("Failed to submit rating"), error));
    }
}

}  // namespace nimbara
