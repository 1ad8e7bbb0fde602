/*
 * Reads single facts out of a received request: a header, the bearer token or the JSON body.
 * Absent or unusable input gives an empty optional, not an exception.
 */
#include "simulator/sim_request.h"

#include "platform/json/json_nesting.h"

namespace nimbara::sim {

std::optional<QByteArray> SimRequest::header(const QByteArray& name) const {
    // With repeated headers the first on the wire wins.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

std::optional<QString> SimRequest::bearerToken() const {
    const auto value = header("Authorization");
    if (!value || !value->startsWith("Bearer ")) return std::nullopt;
    // Skips the 7 characters of "Bearer "; "Bearer  abc " gives "abc".
    const QString token = QString::fromUtf8(value->mid(7)).trimmed();
    if (token.isEmpty()) return std::nullopt;
    return token;
}

QString SimRequest::lossyText(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

std::optional<Json> SimRequest::json() const {
    if (body.isEmpty()) return std::nullopt;
    // Deeper than App's reader takes: copying or printing it would overflow the stack.
    if (!jsonNestingWithin(std::string_view(body.constData(), static_cast<std::size_t>(body.size())))) return std::nullopt;
    // Parsing without exceptions marks bad input as discarded. A body of `null` is valid JSON and
    // is returned, so callers still check the type.
    Json parsed = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace nimbara::sim
