// The control endpoint under "/_sim/": the same control as the C++ interface, for
// the child-process form (see README.md in this folder).
#include "simulator/control_answers.h"
#include "simulator/control_order.h"
#include "simulator/simulator.h"

#include <QUrlQuery>

namespace nimbara::sim {

namespace {

Json requestToJson(const SimRequest& request) {
    // Whatever bytes came in, the report is valid UTF-8.
    auto lossy = [](const QByteArray& bytes) { return SimRequest::lossyText(bytes).toStdString(); };
    // An array of pairs instead of an object, so repeated header names and their order survive.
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
        // Registered handlers run below this call too, so an exception from one gives 400 here,
        // while answerFromRoutes() would give 500.
        return controlAnswer(request);
    } catch (const std::exception& error) {
        return controlError(400, QStringLiteral("bad control request: ") + QString::fromUtf8(error.what()));
    }
}

SimResponse Simulator::controlAnswer(const SimRequest& request) {
    // dispatch() has checked the prefix, so "/_sim/hits" leaves "hits".
    const QString command = request.path.mid(QStringLiteral("/_sim/").size());
    const QUrlQuery query(request.query);
    // Filters come decoded from the query: "method=get&path=%2Fv1%2Fmember" gives "GET" and
    // "/v1/member". A missing one is empty.
    const QString method = query.queryItemValue(QStringLiteral("method"), QUrl::FullyDecoded).toUpper();
    const QString path = query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);

    if (command == QStringLiteral("script") && request.method == QStringLiteral("POST")) {
        const auto order = request.json();
        QString scriptMethod, scriptPath, error;
        // A body without usable JSON goes in as a null value, leaving it to parseControlOrder() to
        // judge.
        const auto answer = parseControlOrder(order.value_or(Json()), scriptMethod, scriptPath, error);
        if (!answer) return controlError(400, error);
        script(scriptMethod, scriptPath, *answer);
        return controlOk();
    }
    if (command == QStringLiteral("hits") && request.method == QStringLiteral("GET")) {
        // With a method, the answer is one number for exactly that method and path. Without one,
        // the path is ignored and the answer maps each key, such as "GET /v1/member", to its
        // count.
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
        // Endpoint state survives "clear"; "reset" below drops that as well.
        resetControl();
        return controlOk();
    }
    if (command == QStringLiteral("reset") && request.method == QStringLiteral("POST")) {
        resetControl();
        resetState();
        return controlOk();
    }
    // Looked up after the built-in commands, so a registered command with the same method and name
    // as one of those is not reached.
    if (const auto found = controlCommands_.find(request.method + u' ' + command); found != controlCommands_.end()) {
        SimRequest copy = request;
        return (*found)(copy, *this);
    }
    // Control calls that endpoint groups register under "/_sim/" themselves.
    QMap<QString, QString> params;
    bool pathKnown = false;
    // Asks the router directly, so path aliases and rate limits do not apply. pathKnown is not
    // used: a known path with the wrong method gets the 404 below, not a 405.
    if (const SimRouter::Handler* handler = router_.find(request.method, request.path, params, pathKnown)) {
        SimRequest routed = request;
        routed.params = params;
        return (*handler)(routed, *this);
    }
    return controlError(404, QStringLiteral("unknown control command"));
}

}  // namespace nimbara::sim
