#pragma once

#include "app/backend/envelope/api_response.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

// The result maps that ApiService operations answer: {"code", "message", "data"}.
// Operations never throw; these build every shape they answer.
namespace nimbara::results {

inline constexpr int kListOffset = 0;
inline constexpr int kListLimit = 50;

// {"code", "message", "data"}.
Json make(int code, const QString& message, Json data = Json());
// {"code", "status", "message", "data"}: the form of the shop's and the bonuses'
// answers; "status" is "success" for a success, else "error".
Json makeWithStatus(int code, bool success, const QString& message, Json data = Json());

// Code 0 with data: {0, success text, convert(data)}. Anything else: {the code, the
// message or else the failure text, null}.
template <typename T>
Json fixedTexts(const ApiResponse<T>& response, const QString& successText, const QString& failureText,
                const std::function<Json(const T&)>& convert) {
    if (response.code == 0 && response.data) return make(0, successText, convert(*response.data));
    return make(response.code, response.message.isEmpty() ? failureText : response.message);
}

// An exception caught inside an operation: {500, failure text + ": " + what, null}.
Json caught(const QString& failureText, const std::exception& error);
QString errorText(const std::exception& error);

// A list of the account's records: {<name>: list, "total", "offset": 0, "limit": 50}.
Json listWrapper(const char* name, const Json& list);
Json listWrapper(const char* name, Json&& list);

}  // namespace nimbara::results
