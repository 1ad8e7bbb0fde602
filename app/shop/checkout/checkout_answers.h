#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

#include <optional>

namespace nimbara {

// Fields of the service's checkout answers (order, payment, payment status, promo
// check). The answers are outside input: a field of another type reads as none.

// Text as it is; another scalar in its JSON form; none when missing, null, a map or a list.
std::optional<QString> answerText(const Json& data, const char* key);
// A whole percentage 0..100; anything else (a fraction, text, out of range) is none.
std::optional<int> answerPercent(const Json& data, const char* key);
// A positive whole number; anything else is none.
std::optional<qint64> positiveAnswerId(const Json& data, const char* key);

// The publishable key of an order: Base64 of UTF-8 text, given the provider's prefix
// when it lacks it. Throws std::runtime_error on text that is not that.
QString decodePublishableKey(const QString& pk);

}  // namespace nimbara
