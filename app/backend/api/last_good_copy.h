#pragma once

#include "app/backend/envelope/api_response.h"
#include "app/backend/api/result_map.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace nimbara {

// The last data an operation answered successfully, in its map form. Only a
// successful answer replaces it: a failure, a time-out or a rate limit answers the
// copy instead, so a passing fault never wipes what the user had.
class LastGoodCopy {
public:
    // fromCache: the copy, when answered, carries "fromCache": true (the order and
    // device lists do; the referral figures do not).
    enum class Mark { none, fromCache };
    static inline const QString kRateLimitedText = QStringLiteral("Rate limit exceeded. Using cached data.");

    explicit LastGoodCopy(Mark mark = Mark::none) : mark_(mark) {}

    bool has() const { return copy_ != nullptr; }
    // A copy of the copy.
    std::optional<Json> value() const { return copy_ ? std::optional<Json>(*copy_) : std::nullopt; }
    // The copy itself, shared and never changed: a reader that keeps it copies nothing.
    const std::shared_ptr<const Json>& shared() const { return copy_; }
    // Kept with the time (monotonic) it was kept at.
    void remember(Json data);
    void remember(std::shared_ptr<const Json> data);
    void forget() {
        copy_.reset();
        keptAtMs_.reset();
    }
    // A copy kept less than `ms` ago.
    bool keptWithin(qint64 ms) const;

    // {429, "Rate limit exceeded. Using cached data.", copy}.
    Json rateLimitedAnswer() const;
    // {code, message, copy}.
    Json failureAnswer(int code, const QString& message) const;
    // {500, failure text + ": " + what + ". Using cached data.", copy}.
    Json caughtAnswer(const QString& failureText, const std::exception& error) const;
    // The copy as an answer's data (marked when the mark says so).
    Json answerData() const;

    // The whole rule for one envelope: code 0 with data remembers convert(data) and
    // answers {0, success text, it}; a rate limit or another failure answers the copy
    // when there is one; without a copy, the failure as fixedTexts gives it.
    template <typename T>
    Json answer(const ApiResponse<T>& response, const QString& successText, const QString& failureText,
                const std::function<Json(const T&)>& convert) {
        if (response.code == 0 && response.data) {
            Json data = convert(*response.data);
            remember(data);
            return results::make(0, successText, std::move(data));
        }
        if (copy_ != nullptr) {
            if (response.isRateLimited()) return rateLimitedAnswer();
            return failureAnswer(response.code, response.message.isEmpty() ? failureText : response.message);
        }
        return results::fixedTexts<T>(response, successText, failureText, convert);
    }

private:
    Mark mark_;
    std::shared_ptr<const Json> copy_;
    std::optional<qint64> keptAtMs_;
};

}  // namespace nimbara
