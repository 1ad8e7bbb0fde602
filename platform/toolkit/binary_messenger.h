#pragma once

// Moves opaque messages along named channels between the two ends of the engine: the
// host's end and App's end (Engine::hostMessenger() / Engine::appMessenger()). A
// message sent on one end reaches the handler that the other end installed for that
// channel. Everything is queued on the event loop: a handler never runs inside send(),
// and a reply never arrives inside the handler's answer.
//
//   host.setMessageHandler("x", [](const QByteArray& msg, BinaryMessenger::Reply reply) {
//       reply(msg.toUpper());                         // now or later, at most once
//   });
//   app.send("x", "hi", [](const QByteArray& reply) { /* later: "HI" */ });
//
// A channel without a handler on the other end answers an empty reply. Handlers and
// reply callbacks that throw are logged and stopped at this boundary.
// Method and event channels (method_channel.h, event_channel.h) are built on this.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace nimbara {

class BinaryMessenger : public QObject {
public:
    // Called once with the answer; an empty answer means nobody handles the channel.
    using ReplyCallback = std::function<void(const QByteArray& reply)>;
    // Given to a handler to answer with; the first call counts, later ones are ignored.
    using Reply = std::function<void(const QByteArray& reply)>;
    using MessageHandler = std::function<void(const QByteArray& message, Reply reply)>;
    using HandlerId = quint64;

    explicit BinaryMessenger(QObject* parent = nullptr);
    ~BinaryMessenger() override;

    // Joins two ends; what one sends reaches the other's handlers.
    static void link(BinaryMessenger& a, BinaryMessenger& b);

    void send(const QString& channel, const QByteArray& message, ReplyCallback onReply = {});

    // Replaces any handler of the channel; an empty handler removes it (and answers 0).
    HandlerId setMessageHandler(const QString& channel, MessageHandler handler);
    // Removes the handler only when it is still the one installed as `id`.
    bool removeMessageHandler(const QString& channel, HandlerId id);
    bool hasMessageHandler(const QString& channel) const { return handlers_.contains(channel); }
    // The id of the channel's handler, 0 when none.
    HandlerId messageHandlerId(const QString& channel) const { return handlers_.value(channel).id; }

private:
    struct Installed {
        HandlerId id = 0;
        MessageHandler handler;
    };
    void deliver(const QString& channel, const QByteArray& message, Reply reply);

    QPointer<BinaryMessenger> peer_;
    QHash<QString, Installed> handlers_;
    HandlerId nextId_ = 1;
};

}  // namespace nimbara
