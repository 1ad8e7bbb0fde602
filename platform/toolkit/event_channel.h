#pragma once

// A named stream of events with the standard method codec. A light handle like
// MethodChannel.
//
// Serving (host side):
//   EventChannel status(engine.hostMessenger(), "com.torvane.nimbara/status");
//   status.setStreamHandler({
//       .onListen = [this](const EncodableValue&, EventSink sink) -> std::optional<ChannelError> {
//           sink_ = sink;                                  // keep it; send when things change
//           sink_.success(EncodableMap{{"type", "status"}, {"data", "STOPPED"}});
//           return std::nullopt;                           // or an error to refuse
//       },
//       .onCancel = [this](const EncodableValue&) -> std::optional<ChannelError> {
//           sink_ = {};
//           return std::nullopt;
//       },
//   });
//
// Listening (App side):
//   EventChannel status(Engine::current()->appMessenger(), "com.torvane.nimbara/status");
//   subscription_ = status.listen(
//       [](const EncodableValue& event) { ... },
//       [](const ChannelError& error) { if (error.isMissingHandler()) retryLater(); });
//
// Listening sends "listen" (with the arguments) to the other end, cancelling sends
// "cancel". A failed listen (no handler yet, refused) reaches the error callback; the
// subscription stays until cancelled. One subscription per channel and end: a newer
// listen takes the channel over, and the older one hears nothing more. Events arrive
// queued, never inside the sink's call. The handler side sees every onListen paired
// with one onCancel: a second listen cancels the first stream before it starts anew.
// Other methods on the channel get the not-implemented answer.

#include "platform/toolkit/binary_messenger.h"
#include "platform/toolkit/channel_error.h"
#include "platform/toolkit/encodable_value.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace nimbara {

// Handler side: sends to the current listener. Copyable; a default one, or one whose
// stream was cancelled or replaced, drops what it is given.
class EventSink {
public:
    EventSink() = default;
    void success(const EncodableValue& event) const;
    void error(const QString& code, const QString& message = {}, const EncodableValue& details = {}) const;
    // Ends the stream: the listener's done callback runs; nothing more is sent.
    void endOfStream() const;
    bool active() const;

private:
    friend class EventChannel;
    struct State;
    explicit EventSink(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void send(const QByteArray& envelope) const;
    std::shared_ptr<State> state_;
};

struct StreamHandler {
    // Answer an error to refuse the listen.
    std::function<std::optional<ChannelError>(const EncodableValue& arguments, EventSink sink)> onListen;
    std::function<std::optional<ChannelError>(const EncodableValue& arguments)> onCancel;
};

// Client side: the listening. Move-only; destroying it cancels.
class EventSubscription {
public:
    EventSubscription() = default;
    EventSubscription(EventSubscription&& other) noexcept;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    ~EventSubscription();

    void cancel();
    // False after cancel(), after the end of the stream, and when a newer listen took over.
    bool active() const;

private:
    friend class EventChannel;
    struct State;
    std::shared_ptr<State> state_;
};

class EventChannel {
public:
    using EventCallback = std::function<void(const EncodableValue& event)>;
    using ErrorCallback = std::function<void(const ChannelError& error)>;
    using DoneCallback = std::function<void()>;

    EventChannel(BinaryMessenger& messenger, QString name);

    const QString& name() const { return name_; }

    // Handler side; a handler without onListen removes it.
    void setStreamHandler(StreamHandler handler) const;

    // Client side.
    [[nodiscard]] EventSubscription listen(EventCallback onEvent, ErrorCallback onError = {}, DoneCallback onDone = {},
                                           EncodableValue arguments = {}) const;

private:
    QPointer<BinaryMessenger> messenger_;
    QString name_;
};

}  // namespace nimbara
