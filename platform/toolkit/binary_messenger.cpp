/*
 * Carries messages and their answers between two linked ends in separate event-loop steps. send()
 * queues a step on the sender, which passes the message to the peer's deliver() together with a
 * Reply from makeReply(). Calling that Reply queues the callback on the sender again. Both ends
 * are held through QPointer, so either may be destroyed while a message is under way.
 */
#include "platform/toolkit/binary_messenger.h"

#include <QDebug>
#include <QMetaObject>

#include <exception>
#include <memory>

namespace nimbara {

namespace {

// Exceptions must not cross into the event loop.
template <typename F>
void guarded(const char* what, const QString& channel, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        qWarning().noquote() << "toolkit:" << what << "on channel" << channel << "threw:" << e.what();
    } catch (...) {
        qWarning().noquote() << "toolkit:" << what << "on channel" << channel << "threw";
    }
}

// Shared by the copies of one Reply, so a second answer is noticed whichever copy gives it.
struct ReplyState {
    QPointer<BinaryMessenger> sender;
    BinaryMessenger::ReplyCallback callback;
    QString channel;
    bool done = false;
};

BinaryMessenger::Reply makeReply(QPointer<BinaryMessenger> sender, const QString& channel,
                                 BinaryMessenger::ReplyCallback callback) {
    auto state = std::make_shared<ReplyState>();
    state->sender = std::move(sender);
    state->callback = std::move(callback);
    state->channel = channel;
    return [state](const QByteArray& reply) {
        if (state->done) {
            qWarning().noquote() << "toolkit: second answer on channel" << state->channel << "ignored";
            return;
        }
        // Set before the checks below, so an answer counts even when nobody waits for it.
        state->done = true;
        if (!state->callback || !state->sender) return;
        // The sender is the context object, so Qt drops the queued callback if the sender is
        // destroyed first.
        QMetaObject::invokeMethod(
            state->sender.data(),
            [callback = std::move(state->callback), channel = state->channel, reply]() {
                guarded("reply callback", channel, [&] { callback(reply); });
            },
            Qt::QueuedConnection);
    };
}

}  // namespace

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}

BinaryMessenger::~BinaryMessenger() = default;

void BinaryMessenger::link(BinaryMessenger& a, BinaryMessenger& b) {
    a.peer_ = &b;
    b.peer_ = &a;
}

void BinaryMessenger::send(const QString& channel, const QByteArray& message, ReplyCallback onReply) {
    QPointer<BinaryMessenger> self = this;
    // The peer is fixed at the time of the call: a link() made before the queued step runs does
    // not redirect this message.
    QPointer<BinaryMessenger> target = peer_;
    QMetaObject::invokeMethod(
        this,
        [self, target, channel, message, onReply = std::move(onReply)]() mutable {
            // Made before the peer is checked, so a missing peer is answered the same way as a
            // missing handler.
            Reply reply = makeReply(self, channel, std::move(onReply));
            if (!target) {
                reply(QByteArray());
                return;
            }
            target->deliver(channel, message, std::move(reply));
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::deliver(const QString& channel, const QByteArray& message, Reply reply) {
    auto it = handlers_.constFind(channel);
    if (it == handlers_.constEnd()) {
        reply(QByteArray());
        return;
    }
    // A copy: the handler may replace or remove itself while it runs.
    MessageHandler handler = it->handler;
    guarded("message handler", channel, [&] { handler(message, std::move(reply)); });
}

BinaryMessenger::HandlerId BinaryMessenger::setMessageHandler(const QString& channel, MessageHandler handler) {
    if (!handler) {
        handlers_.remove(channel);
        return 0;
    }
    // Ids start at 1, which leaves 0 free for "none".
    const HandlerId id = nextId_++;
    handlers_.insert(channel, Installed{id, std::move(handler)});
    return id;
}

bool BinaryMessenger::removeMessageHandler(const QString& channel, HandlerId id) {
    auto it = handlers_.find(channel);
    // If handler 1 was replaced by handler 2, a late removal with id 1 answers false and leaves
    // handler 2 in place.
    if (it == handlers_.end() || it->id != id) return false;
    handlers_.erase(it);
    return true;
}

}  // namespace nimbara
