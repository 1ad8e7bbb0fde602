/*
 * Plays out name resolution, connecting and the TLS-style handshake as timers, so a test drives
 * every outcome by advancing time. A scripted behaviour is looked up in begin(), copied into an
 * Attempt and from there into the Connection that socket() hands out. Each stage suspends on a
 * shared Wait, which a timer, a cancel or a close finishes, whichever comes first. The connector's
 * public counters are written by attempts and connections through a plain owner pointer, so the
 * connector has to outlive both.
 */
#pragma once

// A ProbeConnector whose connects and handshakes take the time a test says, on the
// current time source (a ManualClock in the unit tests).

#include "app/connection/probing/probe_connector.h"
#include "platform/seams/time_source.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <memory>
#include <utility>

namespace nimbara::test {

// Stages run one after another: with resolveMs 20, connectMs 30 and handshakeMs 10, the connection
// is ready 50 ms after begin(), and a handshake started at once ends at 60. neverConnects outranks
// connectMs and refuse, and handshakeNever outranks the other handshake fields, because no timer
// is started for them.
struct FakeEndpoint {
    qint64 resolveMs = 0;
    bool resolveFails = false;
    qint64 connectMs = 0;
    bool refuse = false;         // fails after connectMs
    bool neverConnects = false;  // the attempt stays pending
    qint64 handshakeMs = 0;
    bool handshakeFails = false;  // after handshakeMs
    bool handshakeNever = false;
};

class FakeProbeConnector final : public ProbeConnector {
public:
    // "host:port" -> behaviour; anything else gets `fallback`.
    QHash<QString, FakeEndpoint> endpoints;
    FakeEndpoint fallback;

    int begun = 0;      // begin() calls
    int connected = 0;  // connections handed out
    // A refused attempt still counts here until it is cancelled or destroyed.
    int open = 0;       // connections and pending attempts not closed yet
    int cancelled = 0;  // attempts cancelled while pending
    QStringList hosts;  // "host:port" per begin()
    QStringList serverNames;
    QList<QStringList> alpns;

    // Creates a default entry when the key is new, not a copy of `fallback`. Set the fields at
    // once, since a later insertion can invalidate the reference.
    FakeEndpoint& at(const QString& host, int port) { return endpoints[host + u':' + QString::number(port)]; }

    QCoro::Task<std::shared_ptr<ConnectAttempt>> begin(QString host, int port, AbortSignal cancel) override {
        ++begun;
        const QString key = host + u':' + QString::number(port);
        hosts << key;
        // A copy, so changing the script later affects only later begin() calls.
        const FakeEndpoint behaviour = endpoints.value(key, fallback);
        if (behaviour.resolveMs > 0) {
            auto w = std::make_shared<Wait>();
            const TimerId timer = TimeSource::instance().startTimer(behaviour.resolveMs, false, [w] { w->finish(true); });
            // Either value merely wakes the coroutine here; cancel.fired() below tells the two
            // apart.
            const auto id = cancel.add([w] { w->finish(false); });
            Awaiter a{w};
            co_await a;
            TimeSource::instance().cancelTimer(timer);
            cancel.remove(id);
        }
        // Tested before resolveFails, so a cancel wins over a scripted failure. No Attempt exists
        // yet, so `open` and `cancelled` stay unchanged.
        if (cancel.fired()) throw ProbeConnectError("cancelled");
        if (behaviour.resolveFails) throw ProbeConnectError("name not resolved");
        auto attempt = std::make_shared<Attempt>(this, behaviour, cancel);
        std::shared_ptr<ConnectAttempt> answer = attempt;
        co_return answer;
    }

private:
    // One-shot result: the first finish() decides and later ones are ignored, so a timer and a
    // cancel may both hold it.
    struct Wait {
        bool done = false;
        bool ok = false;
        std::coroutine_handle<> handle;
        void finish(bool success) {
            if (done) return;
            done = true;
            ok = success;
            // The handle is cleared before resuming, because the coroutine runs inside this call.
            if (auto h = std::exchange(handle, {})) h.resume();
        }
    };
    struct Awaiter {
        std::shared_ptr<Wait> wait;
        // A wait finished before the co_await must not suspend, as nothing would resume it
        // afterwards.
        bool await_ready() const noexcept { return wait->done; }
        void await_suspend(std::coroutine_handle<> h) { wait->handle = h; }
        void await_resume() const noexcept {}
    };

    class Connection final : public ProbeConnection {
    public:
        Connection(FakeProbeConnector* owner, FakeEndpoint behaviour) : owner_(owner), behaviour_(behaviour) {
            ++owner_->open;
            ++owner_->connected;
        }
        ~Connection() override { close(); }
        QCoro::Task<> handshake(QString serverName, QStringList alpn) override {
            owner_->serverNames << serverName;
            owner_->alpns << alpn;
            auto w = std::make_shared<Wait>();
            // Only a weak reference is kept, so close() can fail a handshake in progress but finds
            // nothing once it has ended.
            wait_ = w;
            TimerId timer = 0;
            if (!behaviour_.handshakeNever)
                timer = TimeSource::instance().startTimer(behaviour_.handshakeMs, false,
                                                          [w, fails = behaviour_.handshakeFails] { w->finish(!fails); });
            Awaiter a{w};
            co_await a;
            if (timer) TimeSource::instance().cancelTimer(timer);
            if (!w->ok) throw ProbeConnectError("handshake failed");
        }
        void close() override {
            // An explicit close followed by the destructor lowers `open` once.
            if (closed_) return;
            closed_ = true;
            --owner_->open;
            if (auto w = wait_.lock()) w->finish(false);
        }

    private:
        FakeProbeConnector* owner_;
        FakeEndpoint behaviour_;
        std::weak_ptr<Wait> wait_;
        bool closed_ = false;
    };

    class Attempt final : public ConnectAttempt {
    public:
        Attempt(FakeProbeConnector* owner, FakeEndpoint behaviour, AbortSignal cancel)
            : owner_(owner), behaviour_(behaviour), cancel_(cancel), wait_(std::make_shared<Wait>()) {
            ++owner_->open;
            auto w = wait_;
            if (!behaviour.neverConnects)
                timer_ = TimeSource::instance().startTimer(behaviour.connectMs, false,
                                                           [w, refuse = behaviour.refuse] { w->finish(!refuse); });
            // Captures the wait and the owner rather than the attempt, and counts only attempts
            // still pending.
            callback_ = cancel_.add([w, owner] {
                if (w->done) return;
                ++owner->cancelled;
                w->finish(false);
            });
        }
        // Dropping a pending attempt counts as cancelled and makes a waiting socket() throw.
        ~Attempt() override {
            cancel_.remove(callback_);
            cancel();
            release();
        }
        QCoro::Task<std::shared_ptr<ProbeConnection>> socket() override {
            return awaitSocket(wait_, owner_, behaviour_, &released_);
        }
        void cancel() override {
            if (!wait_->done) {
                ++owner_->cancelled;
                wait_->finish(false);
            }
            TimeSource::instance().cancelTimer(timer_);
            release();
        }

    private:
        void release() {
            if (released_) return;
            released_ = true;
            --owner_->open;
        }
        static QCoro::Task<std::shared_ptr<ProbeConnection>> awaitSocket(std::shared_ptr<Wait> w, FakeProbeConnector* owner,
                                                                         FakeEndpoint behaviour, bool* released) {
            Awaiter a{w};
            co_await a;
            if (!w->ok) throw ProbeConnectError("connection failed");
            // The attempt's own count moves to the connection.
            if (!*released) {
                *released = true;
                // On success `open` goes from 1 to 0 here and back to 1 in the Connection
                // constructor. If cancel() released the attempt after it connected, the decrement
                // is skipped.
                --owner->open;
            }
            std::shared_ptr<ProbeConnection> connection = std::make_shared<Connection>(owner, behaviour);
            co_return connection;
        }

        FakeProbeConnector* owner_;
        FakeEndpoint behaviour_;
        AbortSignal cancel_;
        std::shared_ptr<Wait> wait_;
        TimerId timer_ = 0;
        AbortSignal::CallbackId callback_ = 0;
        bool released_ = false;
    };
};

}  // namespace nimbara::test
