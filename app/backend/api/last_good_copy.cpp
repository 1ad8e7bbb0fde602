/*
 * Holds one shared, immutable copy of the last good data with the monotonic time it was kept at,
 * and builds the answers that hand the copy out when a request fails. Both ways of remembering end
 * in the shared-pointer overload, so copy and time change together.
 */
#include "app/backend/api/last_good_copy.h"

#include "platform/seams/time_source.h"

namespace nimbara {

void LastGoodCopy::remember(Json data) { remember(std::make_shared<const Json>(std::move(data))); }

void LastGoodCopy::remember(std::shared_ptr<const Json> data) {
    copy_ = std::move(data);
    keptAtMs_ = TimeSource::instance().monotonicMs();
}

bool LastGoodCopy::keptWithin(qint64 ms) const {
    // With ms = 5000 a copy aged 4999 ms still counts and one aged 5000 ms does not.
    return copy_ && keptAtMs_ && TimeSource::instance().monotonicMs() - *keptAtMs_ < ms;
}

Json LastGoodCopy::answerData() const {
    if (!copy_) return Json();
    // The mark goes on a fresh copy, since holders of shared() read the same object.
    Json data = *copy_;
    if (mark_ == Mark::fromCache && data.is_object()) data["fromCache"] = true;
    return data;
}

Json LastGoodCopy::rateLimitedAnswer() const { return results::make(429, kRateLimitedText, answerData()); }

Json LastGoodCopy::failureAnswer(int code, const QString& message) const {
    return results::make(code, message, answerData());
}

Json LastGoodCopy::caughtAnswer(const QString& failureText, const std::exception& error) const {
    return results::make(500, failureText + QStringLiteral(": ") + results::errorText(error) +
                                  QStringLiteral(". Using cached data."),
                         answerData());
}

}  // namespace nimbara
