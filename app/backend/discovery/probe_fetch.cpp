#include "app/backend/discovery/probe_fetch.h"

#include "app/backend/transport/instrumented_http_client.h"
#include "platform/seams/time_source.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <coroutine>
#include <memory>

namespace nimbara {

namespace {

constexpr const char* kTooLargeProperty = "nimbara.bodyTooLarge";

// Resumes when the reply finishes (or, with `headersOnly`, when its status line is
// in), or when `limitMs` pass on the time source; answers whether the limit came
// first.
class ReplyWait {
public:
    ReplyWait(QNetworkReply* reply, qint64 limitMs, bool headersOnly)
        : reply_(reply), limitMs_(limitMs), headersOnly_(headersOnly) {}

    bool await_ready() const { return reply_->isFinished() || (headersOnly_ && headersIn(reply_)); }
    void await_suspend(std::coroutine_handle<> handle) {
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
            state->timer = 0;
            state->fire(true);
        });
    }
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
            if (fired) return;
            fired = true;
            timedOut = byTimer;
            QObject::disconnect(finished);
            QObject::disconnect(headers);
            if (timer && source == &TimeSource::instance()) source->cancelTimer(timer);
            timer = 0;
            handle.resume();
        }
    };

    QNetworkReply* reply_;
    qint64 limitMs_;
    bool headersOnly_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

QString timedOutText(qint64 limitMs) { return QStringLiteral("Timed out after %1 ms").arg(limitMs); }

void readHeaders(QNetworkReply* reply, const QUrl& url, ProbeAnswer& answer) {
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
    const QByteArray location = reply->rawHeader("Location");
    if (!location.isEmpty()) {
        // A relative location is relative to the URL asked.
        const QUrl target = QUrl::fromEncoded(location.trimmed());
        answer.location = url.resolved(target).toString(QUrl::FullyEncoded);
    }
}

QCoro::Task<ProbeAnswer> run(QString url, qint64 limitMs, bool headersOnly) {
    ProbeAnswer answer;
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || target.scheme().isEmpty() || target.host().isEmpty()) {
        answer.error = QStringLiteral("Invalid URL: ") + url;
        co_return answer;
    }
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         headersOnly ? QNetworkRequest::ManualRedirectPolicy
                                     : QNetworkRequest::NoLessSafeRedirectPolicy);

    std::shared_ptr<InstrumentedHttpClient> client = sharedHttpClient();
    QPointer<QNetworkReply> reply = client->send(request, "GET", std::nullopt);
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(), [reply](qint64 received, qint64) {
        if (reply && received > ProbeFetch::kMaxBodyBytes && !reply->property(kTooLargeProperty).toBool()) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });

    ReplyWait wait(reply.data(), limitMs, headersOnly);
    const bool timedOut = co_await wait;
    if (!reply) {
        answer.error = QStringLiteral("Operation canceled");
        co_return answer;
    }
    if (timedOut) {
        answer.timedOut = true;
        answer.error = timedOutText(limitMs);
        reply->abort();
        reply->deleteLater();
        co_return answer;
    }

    if (headersOnly && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        readHeaders(reply, target, answer);
        if (reply->isFinished()) {
            reply->deleteLater();
            co_return answer;
        }
        // The body is not wanted; let it drain so the connection can be reused, but
        // no longer than the limit again. The client stays alive until then.
        TimeSource* source = &TimeSource::instance();
        const TimerId drain = source->startTimer(limitMs, false, [reply] {
            if (reply && !reply->isFinished()) reply->abort();
        });
        QObject::connect(reply.data(), &QNetworkReply::readyRead, reply.data(), [reply] {
            if (reply) reply->readAll();
        });
        QObject::connect(reply.data(), &QNetworkReply::finished, reply.data(), [reply, client, source, drain] {
            // A test clock that went away is not touched.
            if (source == &TimeSource::instance()) source->cancelTimer(drain);
            if (reply) reply->deleteLater();
        });
        co_return answer;
    }

    if (reply->property(kTooLargeProperty).toBool()) {
        answer.error = QStringLiteral("Response body larger than %1 bytes").arg(ProbeFetch::kMaxBodyBytes);
    } else if (!InstrumentedHttpClient::hasHttpAnswer(reply)) {
        answer.error = InstrumentedHttpClient::failureOf(reply).text;
    } else {
        readHeaders(reply, target, answer);
        answer.body = reply->readAll();
    }
    reply->deleteLater();
    co_return answer;
}

}  // namespace

QCoro::Task<ProbeAnswer> ProbeFetch::get(QString url, qint64 limitMs) { return run(std::move(url), limitMs, false); }

QCoro::Task<ProbeAnswer> ProbeFetch::headers(QString url, qint64 limitMs) {
    return run(std::move(url), limitMs, true);
}

}  // namespace nimbara
