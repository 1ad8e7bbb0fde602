/*
 * Records a core call before looking up its answer in a table keyed by method name, so calls
 * without an answer are counted too. The table is read when a call arrives, which lets a test
 * change a reply halfway through. A held answer parks its reply until releaseHeld() sends it.
 * Status events go out through the sink kept from the latest listen, so serveStatus() and a listen
 * must both come before sendStatus() can reach anyone.
 */
#pragma once

// The host's side of the core and status channels, answered by the test.

#include "app/connection/state/tunnel_status_listener.h"
#include "platform/toolkit/engine.h"
#include "platform/toolkit/event_channel.h"
#include "platform/toolkit/method_channel.h"

#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace nimbara::test {

class FakeHost {
public:
    // The engine is kept by reference and must outlive the host. The channel handlers capture
    // `this`, so the host must stay in place while calls can still arrive.
    explicit FakeHost(Engine& engine) : engine_(engine) {}

    // Serves the core channel: each method answers from `answers` (missing: not
    // implemented); every call is recorded.
    void serveCore() {
        const MethodChannel core(engine_.hostMessenger(), TunnelStatusListener::kCoreChannel);
        core.setMethodCallHandler([this](const MethodCall& call, MethodReply reply) {
            calls.push_back(call);
            const auto found = answers.find(call.method);
            if (found == answers.end()) return reply.notImplemented();
            found->second(call, reply);
        });
    }
    void answer(const QString& method, EncodableValue value) {
        answers[method] = [value](const MethodCall&, MethodReply reply) { reply.success(value); };
    }
    // Answers `method` with `value` only at releaseHeld(): the test lets something
    // happen while App waits.
    void hold(const QString& method, EncodableValue value) {
        answers[method] = [this, value](const MethodCall&, MethodReply reply) {
            held.push_back([reply, value] { reply.success(value); });
        };
    }
    void releaseHeld() {
        // Taken out before any reply runs: a reply may lead to another held call, which would
        // otherwise grow the vector being iterated.
        auto replies = std::move(held);
        held.clear();
        for (const auto& reply : replies) reply();
    }
    void fail(const QString& method) {
        answers[method] = [](const MethodCall&, MethodReply reply) { reply.error(QStringLiteral("NO_MANAGER"), QStringLiteral("none")); };
    }

    // Serves the status channel; events go to the current listener.
    void serveStatus() {
        const EventChannel status(engine_.hostMessenger(), TunnelStatusListener::kStatusChannel);
        status.setStreamHandler({
            .onListen = [this](const EncodableValue&, EventSink sink) -> std::optional<ChannelError> {
                ++listens;
                // A later listen replaces the sink and a cancel empties it; listening() reports
                // just that.
                sink_ = sink;
                return std::nullopt;
            },
            .onCancel = [this](const EncodableValue&) -> std::optional<ChannelError> {
                sink_ = {};
                return std::nullopt;
            },
        });
    }
    void sendStatus(const QString& status) {
        sink_.success(EncodableMap{{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("data"), status}});
    }
    void sendEvent(const EncodableValue& event) { sink_.success(event); }
    bool listening() const { return sink_.active(); }

    int callsOf(const QString& method) const {
        int count = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const MethodCall& call : calls) count += call.method == method;
        return count;
    }

    std::vector<MethodCall> calls;
    std::map<QString, std::function<void(const MethodCall&, MethodReply)>> answers;
    std::vector<std::function<void()>> held;
    int listens = 0;

private:
    Engine& engine_;
    EventSink sink_;
};

}  // namespace nimbara::test
