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

// {"method", "path", "action", "status", "headers", "body" | "json", "delay_ms", "times"}
std::optional<ScriptedAnswer> answerFromJson(const Json& order, QString& method, QString& path, QString& error) {
    if (!order.is_object()) {
        error = QStringLiteral("body must be a JSON object");
        return std::nullopt;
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
    answer.response.status = order.value("status", 200);
    answer.delayMs = order.value("delay_ms", 0);
    answer.times = order.value("times", 1);
    const Json headers = order.value("headers", Json::array());
    if (headers.is_object()) {
        for (const auto& [name, value] : headers.items())
            answer.response.headers.append(qMakePair(QByteArray::fromStdString(name), text(value).toUtf8()));
    } else if (headers.is_array()) {
        for (const auto& pair : headers) {
            if (pair.is_array() && pair.size() == 2)
                answer.response.headers.append(qMakePair(text(pair[0]).toUtf8(), text(pair[1]).toUtf8()));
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
    Json headers = Json::array();
    for (const auto& [name, value] : request.headers)
        headers.push_back(Json::array({name.toStdString(), value.toStdString()}));
    Json out = Json::object();
    out["method"] = request.method.toStdString();
    out["path"] = request.path.toStdString();
    out["target"] = request.target.toStdString();
    out["connection"] = request.connectionId;
    out["headers"] = headers;
    out["body"] = QString::fromUtf8(request.body).toStdString();
    return out;
}

}  // namespace

SimResponse Simulator::controlResponse(const SimRequest& request) {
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
    if (const auto found = controlCommands_.find(request.method + u' ' + command); found != controlCommands_.end()) {
        SimRequest copy = request;
        return (*found)(copy, *this);
    }
    // Control calls that endpoint groups register under "/_sim/" themselves.
    QMap<QString, QString> params;
    bool pathKnown = false;
    if (const SimRouter::Handler* handler = router_.find(request.method, request.path, params, pathKnown)) {
        SimRequest routed = request;
        routed.params = params;
        return (*handler)(routed, *this);
    }
    return controlError(404, QStringLiteral("unknown control command"));
}

}  // namespace nimbara::sim
