/*
 * Fetches and submits the account's star rating through RatingCalls. Both coroutines turn a
 * signed-out account, a refusal and a thrown error into a plain nullopt or false, so a caller
 * can't tell these apart; only the thrown error leaves a log line.
 */
#include "app/account/state/api_provider.h"

#include "app/account/state/rating_calls.h"
#include "app/backend/models/model_fields.h"
#include "app/shell/settings/dev_log.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace nimbara {

namespace {

void logRating(const QString& line) { logEvent(line, QStringLiteral("ApiProvider")); }

}  // namespace

QCoro::Task<std::optional<qint64>> ApiProvider::loadMyRating() {
    if (!isSignedIn()) co_return std::nullopt;
    try {
        auto call = RatingCalls::getMyRating(*apiService_);
        const Json answer = co_await std::move(call);
        // A missing code reads as -1 and counts as a refusal. An answer that isn't an object makes
        // value() throw, which the catch below turns into nullopt.
        if (answer.value("code", -1) != 0) co_return std::nullopt;
        const auto data = answer.find("data");
        if (data == answer.end() || !data->is_object()) co_return std::nullopt;
        const auto stars = data->find("stars");
        // A fractional 4.7 is a number too and comes out as 4.
        if (stars == data->end() || !stars->is_number()) co_return std::nullopt;
        // Cut toward zero; beyond 64 bits held at the nearest end.
        co_return fields::truncateNumber(*stars);
    } catch (const std::exception& error) {
        logRating(QStringLiteral("Error loading rating: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> ApiProvider::submitRating(qint64 stars) {
    if (!isSignedIn()) co_return false;
    try {
        auto call = RatingCalls::submitRating(*apiService_, stars);
        const Json answer = co_await std::move(call);
        co_return answer.value("code", -1) == 0;
    } catch (const std::exception& error) {
        logRating(QStringLiteral("Error submitting rating: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

}  // namespace nimbara
