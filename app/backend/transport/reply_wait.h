/*
 * A coroutine awaiter that races a reply's signals against a timer. If the answer is not there
 * yet, await_suspend() arms both sides, and whichever comes first calls State::fire(), which
 * disarms the rest and resumes the coroutine. await_resume() then reports which side won.
 */
#pragma once

#include "platform/seams/time_source.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>

#include <coroutine>
#include <memory>

namespace nimbara {

// Resumes when the reply finishes (or, with `headersOnly`, when its status line is
// in), or when `limitMs` pass on the time source; answers whether the limit came
// first.
class ReplyWait {
public:
    ReplyWait(QNetworkReply* reply, qint64 limitMs, bool headersOnly)
        : reply_(reply), limitMs_(limitMs), headersOnly_(headersOnly) {}

    // A finished reply does not emit finished again, so suspending on it would end only at the
    // limit.
    bool await_ready() const { return reply_->isFinished() || (headersOnly_ && headersIn(reply_)); }
    void await_suspend(std::coroutine_handle<> handle) {
        // The callbacks share ownership of the state, because the awaiter may be destroyed while
        // the resumed coroutine runs.
        auto state = state_;
        state->handle = handle;
        state->source = &TimeSource::instance();
        state->finished = QObject::connect(reply_, &QNetworkReply::finished, reply_, [state] { state->fire(false); });
        if (headersOnly_) {
            QNetworkReply* reply = reply_;
            state->headers = QObject::connect(reply_, &QNetworkReply::metaDataChanged, reply_, [state, reply] {
                if (headersIn(reply)) state->fire(false);
            });
        }
        state->timer = state->source->startTimer(limitMs_, false, [state] {
            // Cleared first, so fire() does not cancel the timer whose callback is running.
            state->timer = 0;
            state->fire(true);
        });
    }
    // True leaves the reply running; aborting it is up to the caller.
    bool await_resume() const { return state_->timedOut; }

private:
    static bool headersIn(const QNetworkReply* reply) {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }

    struct State {
        std::coroutine_handle<> handle;
        TimeSource* source = nullptr;
        TimerId timer = 0;
        QMetaObject::Connection finished;
        QMetaObject::Connection headers;
        bool fired = false;
        bool timedOut = false;

        void fire(bool byTimer) {
            // A coroutine must not be resumed twice for one suspension.
            if (fired) return;
            fired = true;
            timedOut = byTimer;
            QObject::disconnect(finished);
            QObject::disconnect(headers);
            // A timer id means something only to the source that issued it, so a replaced time
            // source is not asked to cancel it.
            if (timer && source == &TimeSource::instance()) source->cancelTimer(timer);
            timer = 0;
            // Comes last, since the coroutine may run on to its end inside this call.
            handle.resume();
        }
    };

    QNetworkReply* reply_;
    qint64 limitMs_;
    bool headersOnly_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace nimbara
