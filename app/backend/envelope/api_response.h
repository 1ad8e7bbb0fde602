#pragma once

#include "app/backend/envelope/json.h"
#include "platform/json/json_nesting.h"

#include <QByteArray>
#include <QString>

#include <concepts>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace nimbara {

// The service's answer envelope {code, message, data}; code 0 is success. Local
// failures use 401 "Authentication required", 408 "Request timeout",
// -1 "Network error: ..." and 500.
template <typename T>
struct ApiResponse {
    int code = 0;
    QString message;
    std::optional<T> data;

    bool isRateLimited() const { return code == 429 || message.toLower().contains(QStringLiteral("rate limit")); }
    bool isUnauthorized() const { return code == 401; }

    // {"code", "message", "data": convert(data)}: the result-map form.
    Json toMap(const std::function<Json(const std::optional<T>&)>& convert) const {
        Json map = Json::object();
        map["code"] = code;
        map["message"] = message.toStdString();
        map["data"] = convert(data);
        return map;
    }
    Json toMap() const
        requires std::is_constructible_v<Json, const T&>
    {
        return toMap([](const std::optional<T>& value) { return value ? Json(*value) : Json(); });
    }

    // "ApiResponse(code: <code>, message: <message>, data: <data>)"; no data reads "null".
    QString toString() const {
        return QStringLiteral("ApiResponse(code: %1, message: %2, data: %3)").arg(code).arg(message, describe());
    }

private:
    QString describe() const {
        if (!data) return QStringLiteral("null");
        if constexpr (std::is_same_v<T, Json>) {
            return QString::fromStdString(data->dump(-1, ' ', false, Json::error_handler_t::replace));
        } else if constexpr (std::is_same_v<T, QString>) {
            return *data;
        } else if constexpr (std::is_arithmetic_v<T>) {
            return QString::number(*data);
        } else if constexpr (requires(const T& value) {
                                 { value.toString() } -> std::convertible_to<QString>;
                             }) {
            return data->toString();
        } else {
            return QStringLiteral("<data>");
        }
    }
};

// The code and message of an answer, before its data is parsed.
struct ApiStatus {
    int code = 0;
    QString message;
    bool operator==(const ApiStatus&) const = default;
};

// A body whose envelope fields have the wrong types.
class EnvelopeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How an answer's bytes become text, by its content type: UTF-8 for JSON without a
// charset or any type naming UTF-8; ISO-8859-1 or US-ASCII when named; ISO-8859-1
// for everything else.
enum class BodyCharset { utf8, latin1, ascii };
BodyCharset bodyCharsetFor(const QString& contentType);

// The body's bytes as JSON, or nothing when they cannot be decoded in that charset,
// are not JSON text, or nest arrays and objects deeper than kMaxJsonNesting.
std::optional<Json> decodeJsonBody(const QByteArray& bytes, const QString& contentType);

// An HTTP answer read up to its envelope. `object` is the body when it is a JSON
// object (whatever the status); `failure` is set when the answer already is a local
// failure: a non-2xx status whose body has no integer "code" (the status becomes
// the code), a body that is not JSON (500 "Invalid response format from server") or
// not an object (500 "Unexpected error: ...").
struct AnswerBody {
    std::optional<Json> object;
    std::optional<ApiStatus> failure;
};
AnswerBody readAnswerBody(int status, const QString& contentType, const QByteArray& bytes);

// Reads the envelope of a body object: "code" (an integer; 0 when absent or null),
// "message" (text; "" when absent or null), and hands "data", when present and not
// null, to `onData`. Throws EnvelopeError for wrong types; whatever `onData` throws
// passes through.
ApiStatus readEnvelope(const Json& body, const std::function<void(const Json&)>& onData);
// The same on a body the caller gives up: `onData` may move "data" out of it.
ApiStatus readEnvelope(Json& body, const std::function<void(Json&)>& onData);

// The whole reading of one answer (status, content type, body bytes) into an
// envelope with the raw "data", as the request routine reads it. Never throws.
ApiResponse<Json> envelopeFromHttp(int status, const QString& contentType, const QByteArray& bytes);

// The local failure texts.
inline const QString kAuthenticationRequiredText = QStringLiteral("Authentication required");
inline const QString kRequestTimeoutText = QStringLiteral("Request timeout");
inline const QString kNetworkErrorPrefix = QStringLiteral("Network error: ");
inline const QString kInvalidResponseFormatText = QStringLiteral("Invalid response format from server");
inline const QString kUnexpectedErrorPrefix = QStringLiteral("Unexpected error: ");

}  // namespace nimbara
