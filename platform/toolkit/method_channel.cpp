/*
 * Turns method calls into encoded messages on a named channel and their replies into MethodResult
 * values. The calling side has a callback form, and a coroutine form built on it that parks the
 * awaiting code until the callback fires. The serving side decodes each message, hands the handler
 * a reply object and turns a throw into an error answer. Copies of that reply object share one
 * state, whose flag lets a single answer through, during the handler's run or after it.
 */
#include "platform/toolkit/method_channel.h"

#include "platform/toolkit/standard_method_codec.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace nimbara {

// Dies with the last MethodReply copy, which is when an unanswered call can be told from one that
// is merely slow.
struct MethodReply::State {
    BinaryMessenger::Reply reply;
    QString channel;
    QString method;
    bool answered = false;

    ~State() {
        if (!answered)
            qWarning().noquote() << "toolkit: call" << method << "on channel" << channel << "was never answered";
    }
};

void MethodReply::answer(const QByteArray& envelope) const {
    if (state_->answered) {
        qWarning().noquote() << "toolkit: second answer to" << state_->method << "on channel" << state_->channel
                             << "ignored";
        return;
    }
    // Set before the reply goes out, so an answer made from inside that call counts as a second
    // one.
    state_->answered = true;
    state_->reply(envelope);
}

void MethodReply::success(const EncodableValue& value) const { answer(StandardMethodCodec::encodeSuccessEnvelope(value)); }

void MethodReply::error(const QString& code, const QString& message, const EncodableValue& details) const {
    answer(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodReply::notImplemented() const { answer(StandardMethodCodec::encodeNotImplementedEnvelope()); }

bool MethodReply::answered() const { return state_->answered; }

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name) : messenger_(&messenger), name_(std::move(name)) {}

MethodResult MethodChannel::decodeReply(const QString& channel, const QByteArray& reply) {
    if (reply.isEmpty()) return MethodResult::missingHandler(channel);
    QString why;
    std::optional<MethodResult> result = StandardMethodCodec::decodeEnvelope(reply, &why);
    if (!result)
        return MethodResult::error(QString::fromLatin1(ChannelError::kMalformedReply),
                                   QStringLiteral("Malformed reply on ") + channel + QStringLiteral(": ") + why);
    return std::move(*result);
}

void MethodChannel::invokeMethod(const QString& method, EncodableValue arguments, ResultCallback onResult) const {
    // Captures the channel name by value and not the handle, which may be gone before the reply
    // arrives.
    auto deliver = [channel = name_, onResult = std::move(onResult)](const QByteArray& reply) {
        if (onResult) onResult(decodeReply(channel, reply));
    };
    if (!messenger_) {
        // The engine is gone: nobody can answer, but still never inside this call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [deliver = std::move(deliver)] { deliver(QByteArray()); }, Qt::QueuedConnection);
        return;
    }
    messenger_->send(name_, StandardMethodCodec::encodeMethodCall(MethodCall{method, std::move(arguments)}),
                     std::move(deliver));
}

namespace {

// Meeting point of the callback and the awaiting coroutine. If the result comes first,
// await_ready() sees it and nothing suspends; if the coroutine comes first, its handle waits here
// to be resumed.
struct PendingResult {
    std::optional<MethodResult> result;
    std::coroutine_handle<> waiter;
};

struct PendingResultAwaiter {
    std::shared_ptr<PendingResult> pending;
    bool await_ready() const noexcept { return pending->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
    MethodResult await_resume() { return std::move(*pending->result); }
};

QCoro::Task<MethodResult> awaitResult(std::shared_ptr<PendingResult> pending) {
    PendingResultAwaiter awaiter{std::move(pending)};
    co_return co_await awaiter;
}

}  // namespace

// Not a coroutine itself: the call is sent at once, even if the task is never awaited, and the
// method reference need not outlive this function.
QCoro::Task<MethodResult> MethodChannel::invokeMethod(const QString& method, EncodableValue arguments) const {
    auto pending = std::make_shared<PendingResult>();
    invokeMethod(method, std::move(arguments), [pending](const MethodResult& result) {
        pending->result = result;
        if (auto waiter = std::exchange(pending->waiter, {})) waiter.resume();
    });
    return awaitResult(pending);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!messenger_) return;
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    messenger_->setMessageHandler(
        name_, [channel = name_, handler = std::move(handler)](const QByteArray& message, BinaryMessenger::Reply reply) {
            QString why;
            std::optional<MethodCall> call = StandardMethodCodec::decodeMethodCall(message, &why);
            if (!call) {
                reply(StandardMethodCodec::encodeErrorEnvelope(
                    QString::fromLatin1(ChannelError::kMalformedCall),
                    QStringLiteral("Malformed call on ") + channel + QStringLiteral(": ") + why));
                return;
            }
            auto state = std::make_shared<MethodReply::State>();
            state->reply = std::move(reply);
            state->channel = channel;
            state->method = call->method;
            // This copy stays behind to report a throw, and it keeps the state alive until the
            // handler has returned.
            MethodReply answer(state);
            QString failure;
            try {
                handler(*call, answer);
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            } catch (...) {
                failure = QStringLiteral("unknown exception");
            }
            // Tests for null and not for empty, so an exception with an empty text still counts as
            // a throw.
            if (!failure.isNull()) {
                qWarning().noquote() << "toolkit: handler of" << call->method << "on channel" << channel
                                     << "threw:" << failure;
                // A handler that answered first and then threw keeps its answer; the throw is only
                // logged.
                if (!answer.answered()) answer.error(QString::fromLatin1(ChannelError::kHandlerFailed), failure);
            }
        });
}

}  // namespace nimbara
