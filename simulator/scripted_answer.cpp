/*
 * Builds the values that describe a scripted reply and maps the text names of actions to the enum.
 * The factories fill in only what their action needs and leave the other fields at their defaults.
 */
#include "simulator/scripted_answer.h"

namespace nimbara::sim {

ScriptedAnswer ScriptedAnswer::respond(SimResponse response, int times) {
    ScriptedAnswer answer;
    answer.response = std::move(response);
    answer.times = times;
    return answer;
}

// `code` goes into the envelope and `status` is the HTTP status, so the two can differ. It answers
// one request unless repeat() is chained on.
ScriptedAnswer ScriptedAnswer::envelope(int code, const QString& message, const std::optional<Json>& data, int status) {
    return respond(SimResponse::envelope(code, message, data, status));
}

ScriptedAnswer ScriptedAnswer::never(int times) {
    ScriptedAnswer answer;
    answer.action = Action::neverAnswer;
    answer.times = times;
    return answer;
}

ScriptedAnswer ScriptedAnswer::reset(int times) {
    ScriptedAnswer answer;
    answer.action = Action::resetConnection;
    answer.times = times;
    return answer;
}

ScriptedAnswer ScriptedAnswer::stream(qint64 bytes, const QByteArray& contentType, int times) {
    ScriptedAnswer answer;
    answer.action = Action::stream;
    // The body stays empty; its length travels in streamBytes.
    answer.response = SimResponse::raw(200, contentType, {});
    answer.streamBytes = bytes;
    answer.times = times;
    return answer;
}

// Matching is exact and case-sensitive. "close" and "cut" have no factory, so for them the caller
// sets `action` itself.
std::optional<ScriptedAnswer::Action> scriptedActionFromName(const QString& name) {
    if (name == QStringLiteral("respond")) return ScriptedAnswer::Action::respond;
    if (name == QStringLiteral("never")) return ScriptedAnswer::Action::neverAnswer;
    if (name == QStringLiteral("reset")) return ScriptedAnswer::Action::resetConnection;
    if (name == QStringLiteral("close")) return ScriptedAnswer::Action::closeConnection;
    if (name == QStringLiteral("cut")) return ScriptedAnswer::Action::cutBody;
    if (name == QStringLiteral("stream")) return ScriptedAnswer::Action::stream;
    return std::nullopt;
}

}  // namespace nimbara::sim
