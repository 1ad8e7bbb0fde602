/*
 * Turns one JSON control order into a `ScriptedAnswer`, checking as it goes and stopping with a
 * message in `error` at a fault. Text fields are checked for type first, so the later reads can
 * take an empty string to mean "absent". Then come method and path, the action, the numbers, the
 * headers and last the body. `method` and `path` are written early, so they may hold values even
 * when the result is nothing.
 */
#include "simulator/control_order.h"

namespace nimbara::sim {

namespace {

QString text(const Json& value) { return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString(); }

// An integer field within [low, high], or its default when absent; a wrong type or
// a value out of range is an error naming the field.
std::optional<qint64> integerField(const Json& order, const char* name, qint64 fallback, qint64 low, qint64 high,
                                   QString& error) {
    const auto found = order.find(name);
    if (found == order.end()) return fallback;
    // A number written as 200.0 is a floating-point value in JSON and is refused here, as is an
    // explicit null.
    if (!found->is_number_integer()) {
        error = QStringLiteral("\"%1\" must be an integer").arg(QLatin1String(name));
        return std::nullopt;
    }
    // Unsigned first: a value beyond the signed range must not wrap into it.
    const bool fits = found->is_number_unsigned()
                          ? found->get<std::uint64_t>() <= static_cast<std::uint64_t>(high) &&
                                static_cast<std::int64_t>(found->get<std::uint64_t>()) >= low
                          : found->get<std::int64_t>() >= low && found->get<std::int64_t>() <= high;
    if (!fits) {
        error = QStringLiteral("\"%1\" must be between %2 and %3").arg(QLatin1String(name)).arg(low).arg(high);
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

// A header that cannot break the answer's framing: a token name, a value without
// line breaks.
bool isSafeHeader(const QByteArray& name, const QByteArray& value) {
    if (name.isEmpty()) return false;
    // Blanks, colons, control characters and bytes beyond ASCII all fall outside this set.
    for (char c : name) {
        const bool token = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           QByteArray("!#$%&'*+-.^_`|~").contains(c);
        if (!token) return false;
    }
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

// {"method", "path", "action", "status", "headers", "body" | "json", "delay_ms", "times", "length"}
}  // namespace

std::optional<ScriptedAnswer> parseControlOrder(const Json& order, QString& method, QString& path, QString& error) {
    if (!order.is_object()) {
        error = QStringLiteral("body must be a JSON object");
        return std::nullopt;
    }
    for (const char* name : {"method", "path", "action", "body"}) {
        if (order.contains(name) && !order[name].is_string()) {
            error = QStringLiteral("\"%1\" must be text").arg(QLatin1String(name));
            return std::nullopt;
        }
    }
    // Upper case, so that an order may say "get" for GET.
    method = text(order.value("method", Json())).toUpper();
    path = text(order.value("path", Json()));
    if (method.isEmpty() || !path.startsWith(u'/')) {
        error = QStringLiteral("\"method\" and \"path\" are required");
        return std::nullopt;
    }
    ScriptedAnswer answer;
    // Without an "action" the default of `ScriptedAnswer` stays.
    if (order.contains("action")) {
        const auto action = scriptedActionFromName(text(order["action"]));
        if (!action) {
            error = QStringLiteral("unknown \"action\"");
            return std::nullopt;
        }
        answer.action = *action;
    }
    const auto status = integerField(order, "status", 200, 100, 599, error);
    const auto delay = integerField(order, "delay_ms", 0, 0, 600'000, error);
    const auto times = integerField(order, "times", 1, -1'000'000, 1'000'000, error);
    const auto length = integerField(order, "length", -1, -1, qint64(1) << 40, error);
    // All four are read before this test, so with several faults `error` names the last: status
    // 700 together with times 1.5 reports "times".
    if (!status || !delay || !times || !length) return std::nullopt;
    // The ranges above fit an int, so these casts lose nothing; "length" may reach 2^40 and is
    // passed on without one.
    answer.response.status = static_cast<int>(*status);
    answer.delayMs = static_cast<int>(*delay);
    answer.times = static_cast<int>(*times);
    answer.streamBytes = *length;

    auto addHeader = [&](const Json& name, const Json& value) {
        if (!name.is_string() || !value.is_string()) {
            error = QStringLiteral("header names and values must be text");
            return false;
        }
        const QByteArray headerName = QByteArray::fromStdString(name.get<std::string>());
        const QByteArray headerValue = QByteArray::fromStdString(value.get<std::string>());
        if (!isSafeHeader(headerName, headerValue)) {
            error = QStringLiteral("a header name must be a token and its value a single line");
            return false;
        }
        answer.response.headers.append(qMakePair(headerName, headerValue));
        return true;
    };
    // An object holds one value for a name. The list of pairs lets a name occur twice, for example
    // two Set-Cookie headers, and keeps their order.
    if (const auto headers = order.find("headers"); headers != order.end()) {
        if (headers->is_object()) {
            for (const auto& [name, value] : headers->items())
                if (!addHeader(Json(name), value)) return std::nullopt;
        } else if (headers->is_array()) {
            for (const auto& pair : *headers) {
                if (!pair.is_array() || pair.size() != 2) {
                    error = QStringLiteral("\"headers\" pairs must be [name, value]");
                    return std::nullopt;
                }
                if (!addHeader(pair[0], pair[1])) return std::nullopt;
            }
        } else {
            error = QStringLiteral("\"headers\" must be an object or a list of pairs");
            return std::nullopt;
        }
    }
    // "json" wins when both are given, and "json": null gives the body text null.
    if (order.contains("json")) {
        answer.response.body = QByteArray::fromStdString(order["json"].dump());
        // The presence of "headers" is what counts: even an empty object there leaves the answer
        // without this default type.
        if (!order.contains("headers")) answer.response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    } else if (order.contains("body")) {
        answer.response.body = text(order["body"]).toUtf8();
    }
    return answer;
}

}  // namespace nimbara::sim
