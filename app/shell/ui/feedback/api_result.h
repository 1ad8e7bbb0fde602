#pragma once

#include <QString>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace nimbara {

// Value kept by an ApiResult: std::monostate stands for "no value" of a void operation.
template <typename T>
using ApiResultValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Outcome of a guarded call: success with the operation's value, or failure with
// the text the user sees. Immutable once made.
template <typename T>
struct ApiResult {
    std::optional<ApiResultValue<T>> data;  // set only on success
    std::optional<QString> error;           // set only on failure
    bool success = false;                   // completed in time without an error

    static ApiResult succeeded(ApiResultValue<T> value) {
        ApiResult r;
        r.data.emplace(std::move(value));
        r.success = true;
        return r;
    }
    static ApiResult succeeded()
        requires std::is_void_v<T>
    {
        return succeeded(std::monostate{});
    }
    static ApiResult failed(QString text) {
        ApiResult r;
        r.error = std::move(text);
        return r;
    }
};

}  // namespace nimbara
