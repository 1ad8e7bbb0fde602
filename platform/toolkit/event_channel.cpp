/*
 * Carries a stream of events over a two-ended messenger, for the serving side and the listening
 * side. A listen call makes the serving side create a sink state; what the sink sends travels back
 * under the same channel name as success or error envelopes, and an empty message marks the end.
 * Each side keeps an active flag in a shared record, so a stream that is over drops what still
 * comes in. The messengers are held weakly, so sinks and subscriptions may outlive them.
 */
#include "platform/toolkit/event_channel.h"

#include "platform/toolkit/method_channel.h"
#include "platform/toolkit/standard_method_codec.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <exception>

namespace nimbara {

namespace {
const QString kListen = QStringLiteral("listen");
const QString kCancel = QStringLiteral("cancel");

// Runs a stream handler callback; a throw becomes an error answer.
template <typename F>
std::optional<ChannelError> runHandler(const QString& channel, F&& call) {
    QString failure;
    try {
        return call();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    qWarning().noquote() << "toolkit: stream handler on channel" << channel << "threw:" << failure;
    return ChannelError::error(QString::fromLatin1(ChannelError::kHandlerFailed), failure);
}
}  // namespace

// ---- handler side ----

struct EventSink::State {
    QPointer<BinaryMessenger> messenger;
    QString channel;
    bool active = true;
};

void EventSink::send(const QByteArray& envelope) const {
    if (!active() || !state_->messenger) return;
    state_->messenger->send(state_->channel, envelope);
}

void EventSink::success(const EncodableValue& event) const { send(StandardMethodCodec::encodeSuccessEnvelope(event)); }

void EventSink::error(const QString& code, const QString& message, const EncodableValue& details) const {
    send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void EventSink::endOfStream() const {
    // The empty message is the end marker and has to go out before the flag is cleared, because
    // send() drops everything from an inactive sink. The stream's record stays in place, so
    // onCancel runs on the next listen or cancel call.
    send(QByteArray());
    if (state_) state_->active = false;
}

bool EventSink::active() const { return state_ && state_->active; }

EventChannel::EventChannel(BinaryMessenger& messenger, QString name) : messenger_(&messenger), name_(std::move(name)) {}

void EventChannel::setStreamHandler(StreamHandler handler) const {
    if (!messenger_) return;
    if (!handler.onListen) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    struct Stream {
        StreamHandler handler;
        std::shared_ptr<EventSink::State> current;  // set from listen until cancel
    };
    // Held by pointer because cancelCurrent and the message handler both capture it and must see
    // the same current sink.
    auto stream = std::make_shared<Stream>();
    stream->handler = std::move(handler);
    QPointer<BinaryMessenger> messenger = messenger_;
    const QString channel = name_;

    // Needs a current stream. The sink is switched off before onCancel runs, so events sent from
    // inside onCancel go nowhere.
    auto cancelCurrent = [stream, channel](const EncodableValue& arguments) -> std::optional<ChannelError> {
        stream->current->active = false;
        stream->current.reset();
        if (!stream->handler.onCancel) return std::nullopt;
        return runHandler(channel, [&] { return stream->handler.onCancel(arguments); });
    };

    messenger_->setMessageHandler(
        name_, [stream, messenger, channel, cancelCurrent](const QByteArray& message, BinaryMessenger::Reply reply) {
            QString why;
            std::optional<MethodCall> call = StandardMethodCodec::decodeMethodCall(message, &why);
            if (!call) {
                reply(StandardMethodCodec::encodeErrorEnvelope(
                    QString::fromLatin1(ChannelError::kMalformedCall),
                    QStringLiteral("Malformed call on ") + channel + QStringLiteral(": ") + why));
                return;
            }
            std::optional<ChannelError> failure;
            if (call->method == kListen) {
                // The result is dropped: a failing onCancel of the old stream does not stop the
                // new listen.
                if (stream->current) cancelCurrent(EncodableValue());
                auto sink = std::make_shared<EventSink::State>();
                sink->messenger = messenger;
                sink->channel = channel;
                stream->current = sink;
                // The sink is already active here, so onListen may send at once; those events are
                // handed to the messenger before the listen reply.
                failure = runHandler(channel, [&] { return stream->handler.onListen(call->arguments, EventSink(sink)); });
                // A refused or throwing onListen ends the stream without onCancel. The comparison
                // spares a stream that replaced this one while onListen ran.
                if (failure && stream->current == sink) {
                    sink->active = false;
                    stream->current.reset();
                }
            } else if (call->method == kCancel) {
                // Cancelling a subscription whose listen was refused ends up here.
                // EventSubscription::cancel() passes no reply callback, so its caller does not see
                // this error.
                if (!stream->current)
                    failure = ChannelError::error(QStringLiteral("error"), QStringLiteral("No active stream to cancel"));
                else
                    failure = cancelCurrent(call->arguments);
            } else {
                reply(StandardMethodCodec::encodeNotImplementedEnvelope());
                return;
            }
            reply(failure ? StandardMethodCodec::encodeErrorEnvelope(failure->code, failure->message, failure->details)
                          : StandardMethodCodec::encodeSuccessEnvelope(EncodableValue()));
        });
}

// ---- client side ----

struct EventSubscription::State {
    QPointer<BinaryMessenger> messenger;
    QString channel;
    // Tells this subscription's registration from a later one on the same channel. If it got 4 and
    // a newer listen got 5, live() compares 5 with 4 and answers false.
    BinaryMessenger::HandlerId handlerId = 0;
    bool active = true;
    EventChannel::EventCallback onEvent;
    EventChannel::ErrorCallback onError;
    EventChannel::DoneCallback onDone;

    // Still listening: not cancelled, not ended, not taken over by a newer listen.
    bool live() const { return active && messenger && messenger->messageHandlerId(channel) == handlerId; }
    void fail(const ChannelError& error) const {
        if (onError) onError(error);
    }
};

EventSubscription::EventSubscription(EventSubscription&& other) noexcept : state_(std::move(other.state_)) {}

// Cancels the stream held so far before taking over the other one. Without the self check, moving
// a subscription onto itself would cancel it.
EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

EventSubscription::~EventSubscription() { cancel(); }

bool EventSubscription::active() const { return state_ && state_->live(); }

void EventSubscription::cancel() {
    if (!state_ || !state_->active) return;
    state_->active = false;
    // Only the subscription that still holds the channel tells the other end: a newer
    // listen must not be cancelled by an older one.
    if (state_->messenger && state_->messenger->removeMessageHandler(state_->channel, state_->handlerId))
        state_->messenger->send(state_->channel,
                                StandardMethodCodec::encodeMethodCall(MethodCall{kCancel, EncodableValue()}));
}

EventSubscription EventChannel::listen(EventCallback onEvent, ErrorCallback onError, DoneCallback onDone,
                                       EncodableValue arguments) const {
    EventSubscription subscription;
    auto state = std::make_shared<EventSubscription::State>();
    state->messenger = messenger_;
    state->channel = name_;
    state->onEvent = std::move(onEvent);
    state->onError = std::move(onError);
    state->onDone = std::move(onDone);
    subscription.state_ = state;
    // The callbacks below hold the state weakly, so the handler in the messenger does not keep a
    // dropped subscription alive.
    std::weak_ptr<EventSubscription::State> weak = state;

    if (!messenger_) {
        // Queued, so that onError runs after listen() has returned; a subscription dropped before
        // then hears nothing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, channel = name_] {
                if (auto s = weak.lock(); s && s->active) s->fail(ChannelError::missingHandler(channel));
            },
            Qt::QueuedConnection);
        return subscription;
    }

    // Registered before the listen call goes out, so that the first events find a handler.
    state->handlerId = messenger_->setMessageHandler(name_, [weak](const QByteArray& message, BinaryMessenger::Reply) {
        // Held for the callback's run: the callback may drop the subscription.
        std::shared_ptr<EventSubscription::State> s = weak.lock();
        if (!s || !s->active) return;
        if (message.isEmpty()) {
            // With the flag cleared, the later cancel() from the destructor sends nothing. The
            // handler is gone by the time onDone runs, so onDone may listen again.
            s->active = false;
            if (s->messenger) s->messenger->removeMessageHandler(s->channel, s->handlerId);
            if (s->onDone) s->onDone();
            return;
        }
        QString why;
        std::optional<MethodResult> event = StandardMethodCodec::decodeEnvelope(message, &why);
        if (!event) {
            s->fail(ChannelError::error(QString::fromLatin1(ChannelError::kMalformedEvent),
                                        QStringLiteral("Malformed event on ") + s->channel + QStringLiteral(": ") + why));
        } else if (event->isSuccess()) {
            if (s->onEvent) s->onEvent(event->value());
        } else {
            s->fail(*event->failure());
        }
    });

    messenger_->send(name_, StandardMethodCodec::encodeMethodCall(MethodCall{kListen, std::move(arguments)}),
                     [weak, channel = name_](const QByteArray& reply) {
                         std::shared_ptr<EventSubscription::State> s = weak.lock();
                         // A late reply for a cancelled or replaced subscription is ignored. A
                         // failed listen is only reported and leaves the state active.
                         if (!s || !s->live()) return;
                         MethodResult result = MethodChannel::decodeReply(channel, reply);
                         if (!result.isSuccess()) s->fail(*result.failure());
                     });
    return subscription;
}

}  // namespace nimbara
