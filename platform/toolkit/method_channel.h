#pragma once

// A named channel of method calls with the standard method codec. A light handle:
// copy it freely; the handler lives in the messenger, not in the handle.
//
// Serving (host side):
//   MethodChannel branding(engine.hostMessenger(), "torvane/branding");
//   branding.setMethodCallHandler([](const MethodCall& call, MethodReply reply) {
//       if (call.method != "setTitle") return reply.notImplemented();
//       auto title = call.arguments.asString();
//       if (!title || title->isEmpty()) return reply.error("invalid_title", "A title is required");
//       reply.success();                                    // may also answer later
//   });
//
// Calling (App side):
//   MethodChannel core(Engine::current()->appMessenger(), "com.torvane.nimbara/core");
//   MethodResult r = co_await core.invokeMethod("getZizStatus");
//   core.invokeMethod("stopZiz", {}, [](const MethodResult& r) { ... });
//
// Results arrive queued, never inside invokeMethod(). No handler: MissingHandler.
// An unreadable reply: Error "malformed_reply". An unreadable call is answered with
// Error "malformed_call" without reaching the handler; a handler that throws answers
// Error "error" with the exception's text.

#include "platform/toolkit/binary_messenger.h"
#include "platform/toolkit/encodable_value.h"
#include "platform/toolkit/method_call.h"
#include "platform/toolkit/method_result.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace nimbara {

// A handler's way to answer one call. Copyable; the first answer counts, later ones
// are ignored. A call that is never answered leaves its caller waiting (logged when the
// last copy goes away).
class MethodReply {
public:
    void success(const EncodableValue& value = {}) const;
    void error(const QString& code, const QString& message = {}, const EncodableValue& details = {}) const;
    void notImplemented() const;
    bool answered() const;

private:
    friend class MethodChannel;
    struct State;
    explicit MethodReply(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void answer(const QByteArray& envelope) const;
    std::shared_ptr<State> state_;
};

class MethodChannel {
public:
    using ResultCallback = std::function<void(const MethodResult& result)>;
    using MethodCallHandler = std::function<void(const MethodCall& call, MethodReply reply)>;

    MethodChannel(BinaryMessenger& messenger, QString name);

    const QString& name() const { return name_; }

    QCoro::Task<MethodResult> invokeMethod(const QString& method, EncodableValue arguments = {}) const;
    void invokeMethod(const QString& method, EncodableValue arguments, ResultCallback onResult) const;

    // Replaces the channel's handler on this end; an empty handler removes it.
    void setMethodCallHandler(MethodCallHandler handler) const;

    // Reads a raw reply as invokeMethod does (also used by event channels).
    static MethodResult decodeReply(const QString& channel, const QByteArray& reply);

private:
    QPointer<BinaryMessenger> messenger_;
    QString name_;
};

}  // namespace nimbara
