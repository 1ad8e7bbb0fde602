#pragma once

#include "simulator/sim_response.h"

namespace nimbara::sim {

// What the simulator does with the next request(s) for one method and path instead
// of asking the routing table.
struct ScriptedAnswer {
    enum class Action {
        respond,          // send `response`
        neverAnswer,      // keep the connection open and say nothing
        resetConnection,  // abort the connection with a TCP reset
        closeConnection,  // close the connection cleanly without an answer
        cutBody,          // send the headers and half the body, then close
        stream,           // send `response`'s headers, then `streamBytes` filler bytes (endless when negative)
    };

    Action action = Action::respond;
    SimResponse response;
    int delayMs = 0;  // real time before acting; keep it tiny in tests
    int times = 1;    // requests it answers; 0 or less: every request from now on
    qint64 streamBytes = -1;  // stream: body length (declared in Content-Length); negative: no length, never ends

    static ScriptedAnswer respond(SimResponse response, int times = 1);
    static ScriptedAnswer envelope(int code, const QString& message, const std::optional<Json>& data = std::nullopt,
                                   int status = 200);
    static ScriptedAnswer never(int times = 1);
    static ScriptedAnswer reset(int times = 1);
    // A body of `bytes` filler bytes ('0'), written as the client reads, so the
    // simulator never holds it whole; negative: endless, without a Content-Length.
    static ScriptedAnswer stream(qint64 bytes, const QByteArray& contentType = "application/json", int times = 1);

    ScriptedAnswer& after(int ms) {
        delayMs = ms;
        return *this;
    }
    ScriptedAnswer& repeat(int count) {
        times = count;
        return *this;
    }
};

// "respond", "never", "reset", "close", "cut", "stream"; nothing for other texts.
std::optional<ScriptedAnswer::Action> scriptedActionFromName(const QString& name);

}  // namespace nimbara::sim
