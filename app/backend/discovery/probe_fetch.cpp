/*
 * Sends one GET through the shared HTTP client and reports the result as a ProbeAnswer, with
 * time-outs, oversized bodies and transport failures told in its error text. Both entry points use
 * run(): get() follows redirects and reads the body, while headers() stops at the first answer's
 * headers and leaves the body to drain in the background. The reply is held through a QPointer
 * because it may be destroyed while the coroutine is suspended.
 */
#include "app/backend/discovery/probe_fetch.h"

#include "app/backend/transport/instrumented_http_client.h"
#include "app/backend/transport/reply_wait.h"
#include "platform/seams/time_source.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace nimbara {

namespace {

// Marks a reply aborted for its size, so that run() can tell this from other failures after the
// wait.
constexpr const char* kTooLargeProperty = "nimbara.bodyTooLarge";

QString timedOutText(qint64 limitMs) { return QStringLiteral("Timed out after %1 ms").arg(limitMs); }

void readHeaders(QNetworkReply* reply, const QUrl& url, ProbeAnswer& answer) {
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
    const QByteArray location = reply->rawHeader("Location");
    if (!location.isEmpty()) {
        // A relative location is relative to the URL asked.
        const QUrl target = QUrl::fromEncoded(location.trimmed());
        // For a request to "/a/b", a Location of "c" becomes "/a/c" on the same host; an absolute
        // one stays as it is.
        answer.location = url.resolved(target).toString(QUrl::FullyEncoded);
    }
}

QCoro::Task<ProbeAnswer> run(QString url, qint64 limitMs, bool headersOnly) {
    ProbeAnswer answer;
    const QUrl target(url, QUrl::StrictMode);
    // Text such as "host/v1" parses as a valid relative URL, so scheme and host are checked
    // separately.
    if (!target.isValid() || target.scheme().isEmpty() || target.host().isEmpty()) {
        answer.error = QStringLiteral("Invalid URL: ") + url;
        co_return answer;
    }
    QNetworkRequest request(target);
    // Manual handling leaves the redirect's Location for the caller to read; the other policy
    // follows redirects except from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         headersOnly ? QNetworkRequest::ManualRedirectPolicy
                                     : QNetworkRequest::NoLessSafeRedirectPolicy);

    std::shared_ptr<InstrumentedHttpClient> client = sharedHttpClient();
    QPointer<QNetworkReply> reply = client->send(request, "GET", std::nullopt);
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(), [reply](qint64 received, qint64) {
        if (reply && received > ProbeFetch::kMaxBodyBytes && !reply->property(kTooLargeProperty).toBool()) {
            // Set before abort(), which can emit finished() at once and so resume the waiting
            // coroutine.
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

    // Without a status no HTTP answer has arrived, and the failure branch further down reports it.
    if (headersOnly && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        readHeaders(reply, target, answer);
        // A finished reply emits no further finished(), so it has to be released here, not by the
        // handler below.
        if (reply->isFinished()) {
            reply->deleteLater();
            co_return answer;
        }
        // The body is not wanted; let it drain so the connection can be reused, but
        // no longer than the limit again. The client stays alive until then.
        TimeSource* source = &TimeSource::instance();
        // Aborting makes the reply emit finished(), so the handler below cleans up in this case as
        // well.
        const TimerId drain = source->startTimer(limitMs, false, [reply] {
            if (reply && !reply->isFinished()) reply->abort();
        });
        // Reads and discards what arrives, so the unwanted body does not pile up in the reply's
        // buffer.
        QObject::connect(reply.data(), &QNetworkReply::readyRead, reply.data(), [reply] {
            if (reply) reply->readAll();
        });
        // Capturing `client` keeps it alive for as long as this connection exists, which ends with
        // the reply.
        QObject::connect(reply.data(), &QNetworkReply::finished, reply.data(), [reply, client, source, drain] {
            // A test clock that went away is not touched.
            if (source == &TimeSource::instance()) source->cancelTimer(drain);
            if (reply) reply->deleteLater();
        });
        co_return answer;
    }

    // Tested first because an abort for size would otherwise be judged as an ordinary answer or
    // failure.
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

// Not a coroutine itself: the URL moves into the frame of run(), so it outlives this call.
QCoro::Task<ProbeAnswer> ProbeFetch::get(QString url, qint64 limitMs) { return run(std::move(url), limitMs, false); }

QCoro::Task<ProbeAnswer> ProbeFetch::headers(QString url, qint64 limitMs) {
    return run(std::move(url), limitMs, true);
}

}  // namespace nimbara
