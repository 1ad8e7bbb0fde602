#include "app/backend/transport/instrumented_http_client.h"

#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/startup_trace.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/loopback_trust.h"
#include "platform/seams/time_source.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslCertificate>

#include <algorithm>
#include <cstring>
#include <vector>

namespace nimbara {

namespace {

constexpr const char* kSentProperty = "nimbara.requestSent";
constexpr const char* kConnectTimedOutProperty = "nimbara.connectTimedOut";
constexpr const char* kRedirectRefusedProperty = "nimbara.redirectRefused";

const QString kTag = QStringLiteral("HttpClient");

// Per-request bookkeeping; the connection timer runs on the time source that was
// current when the request went out.
struct ReplyState {
    TimeSource* source = nullptr;
    TimerId connectTimer = 0;
    bool headersSeen = false;
    bool ended = false;

    void cancelTimer() {
        // A replaced time source (a test clock that went away) is not touched; a
        // stray timer only finds the reply finished.
        if (connectTimer && source == &TimeSource::instance()) source->cancelTimer(connectTimer);
        connectTimer = 0;
    }
};

// A request body that can be read once and never rewound.
class OneShotUpload final : public QIODevice {
public:
    explicit OneShotUpload(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return bytes_.size() - position_ + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 count = std::min(maxSize, bytes_.size() - position_);
        if (count <= 0) return position_ >= bytes_.size() ? -1 : 0;
        std::memcpy(data, bytes_.constData() + position_, static_cast<size_t>(count));
        position_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 position_ = 0;
};

std::shared_ptr<InstrumentedHttpClient>& sharedSlot() {
    static std::shared_ptr<InstrumentedHttpClient> slot;
    return slot;
}

// Replaced clients stay alive here until they have closed.
std::vector<std::shared_ptr<InstrumentedHttpClient>>& retiring() {
    static std::vector<std::shared_ptr<InstrumentedHttpClient>> clients;
    return clients;
}

void dropAllClients() {
    sharedSlot().reset();
    retiring().clear();
}

}  // namespace

TransportFailureKind classifyNetworkError(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError: return TransportFailureKind::timeOut;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::UnknownNetworkError: return TransportFailureKind::socketWithoutOsError;
        default: return TransportFailureKind::otherTransport;
    }
}

bool InstrumentedHttpClient::isLoopbackHost(const QString& host) { return LoopbackTrust::isLoopbackHost(host); }

const QSslConfiguration& InstrumentedHttpClient::tlsFor(const QUrl& url) const {
    return hasExtraCa_ && isLoopbackHost(url.host()) ? loopbackTls_ : tls_;
}

InstrumentedHttpClient::InstrumentedHttpClient(QObject* parent) : QObject(parent) {
    tls_ = QSslConfiguration::defaultConfiguration();
    loopbackTls_ = tls_;
    if (LoopbackTrust::hasExtraCa()) {
        const QList<QSslCertificate> roots = LoopbackTrust::rootsWithExtraCa();
        if (roots.isEmpty()) {
            logEvent(QStringLiteral("[HttpClient] The extra CA file holds no certificate: ") + BuildSettings::current().extraCaFile,
                     kTag);
        } else {
            loopbackTls_.setCaCertificates(roots);
            hasExtraCa_ = true;
        }
    }
    ensureManager();
}

InstrumentedHttpClient::~InstrumentedHttpClient() = default;

void InstrumentedHttpClient::ensureManager() {
    if (manager_) return;
    manager_ = new QNetworkAccessManager(this);
}

QNetworkReply* InstrumentedHttpClient::send(QNetworkRequest request, const QByteArray& verb,
                                            const std::optional<QByteArray>& body, bool resendable) {
    ensureManager();
    // The extra CA is the local simulator's: it vouches for loopback hosts only.
    const bool extraTrusted = hasExtraCa_ && isLoopbackHost(request.url().host());
    request.setSslConfiguration(tlsFor(request.url()));
    // Redirects are checked one by one (redirected() below) unless the caller reads
    // them itself.
    const QVariant policy = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    const bool followsRedirects = !policy.isValid() || policy.toInt() != QNetworkRequest::ManualRedirectPolicy;
    if (followsRedirects)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Qt reads the idle time-out only when it makes the pooled connection object of a
    // host, yet the attribute costs every request it is on (about a tenth of a
    // request's time), so it goes only where that object may be made: the first
    // request to the host, or after a quiet spell long enough for it to expire.
    const QUrl& target = request.url();
    const QString hostKey = target.scheme() + u'|' + target.host() + u'|' + QString::number(target.port());
    const qint64 now = TimeSource::instance().monotonicMs();
    const auto lastUse = lastUse_.find(hostKey);
    if (lastUse == lastUse_.end() || now - lastUse->second >= kIdleTimeoutSeconds * 1000 / 2 || now < lastUse->second)
        request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, kIdleTimeoutSeconds);
    lastUse_[hostKey] = now;
    static const QString firstRequest = QStringLiteral("first request sent");
    if (!StartupTrace::markedAt(firstRequest)) {
        const QUrl url = request.url();
        StartupTrace::mark(firstRequest, QString::fromLatin1(verb) + u' ' + url.host() + url.path(QUrl::FullyEncoded));
    }

    ++inFlight_;
    ++unfinished_;
    ++liveReplies_;
    QNetworkReply* reply = nullptr;
    if (!resendable && verb != "GET") {
        const QByteArray bytes = body.value_or(QByteArray());
        auto* upload = new OneShotUpload(bytes);
        request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        reply = manager_->sendCustomRequest(request, verb, upload);
        upload->setParent(reply);
    } else if (verb == "GET") {
        reply = manager_->get(request);
    } else if (verb == "POST") {
        reply = manager_->post(request, body.value_or(QByteArray()));
    } else if (verb == "PUT") {
        reply = manager_->put(request, body.value_or(QByteArray()));
    } else if (verb == "DELETE" && !body) {
        reply = manager_->deleteResource(request);
    } else if (body) {
        reply = manager_->sendCustomRequest(request, verb, *body);
    } else {
        reply = manager_->sendCustomRequest(request, verb);
    }

    auto state = std::make_shared<ReplyState>();
    QPointer<QNetworkReply> guard(reply);
    // The connection limit runs only while a new connection is being made; a request
    // on a pooled connection starts none. The signal comes queued from the network
    // thread, so the time source is taken when it arrives: the one current at send
    // time may be gone by then (a test's clock).
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [guard, state] {
        if (state->connectTimer || state->headersSeen) return;
        state->source = &TimeSource::instance();
        state->connectTimer = state->source->startTimer(kConnectionTimeoutMs, false, [guard, state] {
            state->connectTimer = 0;
            if (guard && !guard->isFinished()) {
                guard->setProperty(kConnectTimedOutProperty, true);
                guard->abort();
            }
        });
    });
    connect(reply, &QNetworkReply::requestSent, this, [reply, state] {
        reply->setProperty(kSentProperty, true);
        state->cancelTimer();
    });
    if (followsRedirects) {
        // A redirect keeps the request's TLS settings, so leaving loopback would carry
        // the trust in the extra CA along.
        connect(reply, &QNetworkReply::redirected, this, [guard, extraTrusted](const QUrl& next) {
            if (!guard) return;
            QString refusal;
            const QString shown = next.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
            if (next.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0)
                refusal = QStringLiteral("not HTTPS: ") + shown;
            else if (extraTrusted && !isLoopbackHost(next.host()))
                refusal = QStringLiteral("leaves the loopback host: ") + shown;
            if (refusal.isEmpty()) {
                emit guard->redirectAllowed();
                return;
            }
            guard->setProperty(kRedirectRefusedProperty, kRedirectRefusedText + refusal);
            guard->abort();
        });
    }
    auto headersArrived = [this, reply, state] {
        if (state->headersSeen) return;
        state->headersSeen = true;
        state->cancelTimer();
        static const QString firstResponse = QStringLiteral("first response");
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !StartupTrace::markedAt(firstResponse))
            StartupTrace::mark(firstResponse, QStringLiteral("HTTP %1").arg(status.toInt()));
        --inFlight_;
        runCloseWhenIdle();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, headersArrived);
    // A failed send ends here without headers.
    auto ended = [this, state] {
        if (state->ended) return;
        state->ended = true;
        --unfinished_;
    };
    connect(reply, &QNetworkReply::finished, this, [this, headersArrived, ended, hostKey] {
        headersArrived();
        ended();
        lastUse_[hostKey] = TimeSource::instance().monotonicMs();
    });
    // The caller owns the reply; the manager stays until the last reply is gone.
    reply->setParent(nullptr);
    connect(reply, &QObject::destroyed, this, [this, ended] {
        ended();
        --liveReplies_;
        releaseManagerIfDone();
    });
    return reply;
}

void InstrumentedHttpClient::close() {
    if (closed_ && !manager_) return;
    const bool first = !closed_;
    closed_ = true;
    if (first) emit closedInner();
    releaseManagerIfDone();
}

void InstrumentedHttpClient::closeWhenIdle() {
    closing_ = true;
    runCloseWhenIdle();
}

void InstrumentedHttpClient::runCloseWhenIdle() {
    if (closing_ && !closed_ && inFlight_ < 1) close();
}

void InstrumentedHttpClient::releaseManagerIfDone() {
    if (!closed_ || liveReplies_ > 0 || !manager_) return;
    manager_->deleteLater();
    manager_ = nullptr;
    QPointer<InstrumentedHttpClient> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
            auto& list = retiring();
            std::erase_if(list, [&](const auto& client) { return client.get() == self.data() || !client; });
        },
        Qt::QueuedConnection);
}

bool InstrumentedHttpClient::requestWasSent(const QNetworkReply* reply) {
    if (!reply) return false;
    if (reply->property(kSentProperty).toBool()) return true;
    // A request without a body can go out on an open connection and fail before
    // requestSent is signalled; only a connection that was never made proves it
    // did not leave.
    switch (reply->error()) {
        case QNetworkReply::ContentReSendError:
        case QNetworkReply::RemoteHostClosedError:
            return !reply->property(kConnectTimedOutProperty).toBool();
        default:
            return false;
    }
}

bool InstrumentedHttpClient::hasHttpAnswer(const QNetworkReply* reply) {
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return false;
    if (reply->property(kConnectTimedOutProperty).toBool()) return false;
    if (reply->property(kRedirectRefusedProperty).isValid()) return false;
    const int error = reply->error();
    // QNetworkReply reports 4xx and 5xx statuses as these errors; the answer is there.
    return error == QNetworkReply::NoError || error == QNetworkReply::ProtocolInvalidOperationError /* 400 */ ||
           (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

InstrumentedHttpClient::Failure InstrumentedHttpClient::failureOf(const QNetworkReply* reply) {
    const QVariant refused = reply->property(kRedirectRefusedProperty);
    if (refused.isValid()) return {TransportFailureKind::refusedRedirect, refused.toString()};
    if (reply->property(kConnectTimedOutProperty).toBool())
        return {TransportFailureKind::otherTransport, kConnectionTimedOutText};
    return {classifyNetworkError(reply->error()), reply->errorString()};
}

std::shared_ptr<InstrumentedHttpClient> sharedHttpClient() {
    static const bool cleanupInstalled = [] {
        qAddPostRoutine(dropAllClients);
        return true;
    }();
    (void)cleanupInstalled;
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<InstrumentedHttpClient>();
    return slot;
}

void resetSharedHttpClient(const InstrumentedHttpClient* onlyIf) {
    auto& slot = sharedSlot();
    if (onlyIf && slot.get() != onlyIf) return;
    std::shared_ptr<InstrumentedHttpClient> old = std::move(slot);
    slot.reset();
    if (!old) return;
    retiring().push_back(old);
    old->closeWhenIdle();
}

}  // namespace nimbara
