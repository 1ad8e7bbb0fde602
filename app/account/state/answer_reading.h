#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

#include <nlohmann/json.hpp>

// Reading the result maps {code, message, data} that the calls answer, for the
// holder's operations. A code that is not an integer reads as -1.
namespace nimbara::answer {

inline int code(const Json& result) {
    const auto it = result.find("code");
    return it != result.end() && it->is_number_integer() ? it->get<int>() : -1;
}

inline QString message(const Json& result) {
    const auto it = result.find("message");
    return it != result.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The data, none when missing or null.
inline const Json* data(const Json& result) {
    const auto it = result.find("data");
    return it != result.end() && !it->is_null() ? &*it : nullptr;
}

// The data of a successful answer when it is an object.
inline const Json* successObject(const Json& result) {
    const Json* value = data(result);
    return code(result) == 0 && value && value->is_object() ? value : nullptr;
}

// A failure that may pass (no connection, a time-out, a rate limit, the service's
// own trouble): what the user had stays.
inline bool isTransient(int code) { return code == -1 || code == 408 || code == 429 || (code >= 500 && code < 600); }

}  // namespace nimbara::answer
