// The control endpoint under "/_sim/": the same control as the C++ interface, for
// the child-process form (see README.md in this folder).
#include "simulator/simulator.h"

#include <QUrlQuery>

namespace nimbara::sim {

namespace {

SimResponse controlError(int status, const QString& message) {
    Json body = Json::object();
    body["ok"] = false;
    body["error"] = message.toStdString();
    return SimResponse::json(status, body);
}

SimResponse controlOk(Json extra = Json::object()) {
    Json body = Json::object();
    body["ok"] = true;
    for (auto& [key, value] : extra.items()) body[key] = value;
    return SimResponse::json(200, body);
}

QString text(const Json& value) { return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString(); }

// An integer field within [low, high], or its default when absent; a wrong type or
// a value out of range is an error naming the field.
std::optional<qint64> integerField(const Json& order, const char* name, qint64 fallback, qint64 low, qint64 high,
                                   QString& error) {
    const auto found = order.find(name);
    if (found == order.end()) return fallback;
    if (!found->is_number_integer()) {
        error = QStringLiteral("\"%1\" must be an integer").arg(QLatin1String(name));
        return std::nullopt;
    }
    const bool fits = found->is_number_unsigned() ? found->get<std::uint64_t>() <= static_cast<std::uint64_t>(high)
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
    for (char c : name) {
        const bool token = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           QByteArray("!#$%&'*+-.^_`|~").contains(c);
        if (!token) return false;
    }
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

// {"method", "path", "action", "status", "headers", "body" | "json", "delay_ms", "times", "length"}
std::optional<ScriptedAnswer> answerFromJson(const Json& order, QString& method, QString& path, QString& error) {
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
    method = text(order.value("method", Json())).toUpper();
    path = text(order.value("path", Json()));
    if (method.isEmpty() || !path.startsWith(u'/')) {
        error = QStringLiteral("\"method\" and \"path\" are required");
        return std::nullopt;
    }
    ScriptedAnswer answer;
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
    if (!status || !delay || !times || !length) return std::nullopt;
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
    if (order.contains("json")) {
        answer.response.body = QByteArray::fromStdString(order["json"].dump());
        if (!order.contains("headers")) answer.response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    } else if (order.contains("body")) {
        answer.response.body = text(order["body"]).toUtf8();
    }
    return answer;
}

Json requestToJson(const SimRequest& request) {
    // Whatever bytes came in, the report is valid UTF-8.
    auto lossy = [](const QByteArray& bytes) { return SimRequest::lossyText(bytes).toStdString(); };
    Json headers = Json::array();
    for (const auto& [name, value] : request.headers) headers.push_back(Json::array({lossy(name), lossy(value)}));
    Json out = Json::object();
    out["method"] = request.method.toStdString();
    out["path"] = request.path.toStdString();
    out["target"] = request.target.toStdString();
    out["connection"] = request.connectionId;
    out["headers"] = headers;
    out["body"] = lossy(request.body);
    if (request.bodyTruncated) out["body_truncated"] = true;
    return out;
}

}  // namespace

SimResponse Simulator::controlResponse(const SimRequest& request) {
    // A control request that does not hold together is the caller's fault: 400, and
    // the simulator goes on.
    try {
        return controlAnswer(request);
    } catch (const std::exception& error) {
        return controlError(400, QStringLiteral("bad control request: ") + QString::fromUtf8(error.what()));
    }
}

SimResponse Simulator::controlAnswer(const SimRequest& request) {
    const QString command = request.path.mid(QStringLiteral("/_sim/").size());
    const QUrlQuery query(request.query);
    const QString method = query.queryItemValue(QStringLiteral("method"), QUrl::FullyDecoded).toUpper();
    const QString path = query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);

    if (command == QStringLiteral("script") && request.method == QStringLiteral("POST")) {
        const auto order = request.json();
        QString scriptMethod, scriptPath, error;
        const auto answer = answerFromJson(order.value_or(Json()), scriptMethod, scriptPath, error);
        if (!answer) return controlError(400, error);
        script(scriptMethod, scriptPath, *answer);
        return controlOk();
    }
    if (command == QStringLiteral("hits") && request.method == QStringLiteral("GET")) {
        if (!method.isEmpty()) {
            Json extra = Json::object();
            extra["hits"] = hits(method, path);
            return controlOk(extra);
        }
        Json all = Json::object();
        for (auto it = hits_.cbegin(); it != hits_.cend(); ++it) all[it.key().toStdString()] = it.value();
        Json extra = Json::object();
        extra["hits"] = all;
        return controlOk(extra);
    }
    if (command == QStringLiteral("requests") && request.method == QStringLiteral("GET")) {
        Json list = Json::array();
        for (const auto& captured : requests(method, path)) list.push_back(requestToJson(captured));
        Json extra = Json::object();
        extra["requests"] = list;
        return controlOk(extra);
    }
    if (command == QStringLiteral("clear") && request.method == QStringLiteral("POST")) {
        resetControl();
        return controlOk();
    }
    if (command == QStringLiteral("reset") && request.method == QStringLiteral("POST")) {
        resetControl();
        resetState();
        return controlOk();
    }
    return controlError(404, QStringLiteral("unknown control command"));
}

}  // namespace nimbara::sim
