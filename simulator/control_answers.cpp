/*
 * Builds the JSON bodies of control answers; "ok" is set before the extra keys are copied, so an
 * "ok" among them wins.
 */
#include "simulator/control_answers.h"

namespace nimbara::sim {

SimResponse controlOk(Json extra) {
    Json body = Json::object();
    body["ok"] = true;
    for (auto& [key, value] : extra.items()) body[key] = value;
    return SimResponse::json(200, body);
}

SimResponse controlError(int status, const QString& message) {
    Json body = Json::object();
    body["ok"] = false;
    body["error"] = message.toStdString();
    return SimResponse::json(status, body);
}

}  // namespace nimbara::sim
