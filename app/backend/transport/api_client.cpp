/*
 * Sends JSON requests to the settled endpoint, retries them, and lets callers of the same
 * preloadable request share one answer. runRoutine first looks for a reusable answer, sendAndRead
 * does the sending and reading, and a resend goes back through runRoutine with the settled
 * options. Both work on a table of entries by request key: the sender registers an entry and later
 * resolves or fails it, while others wait on it. A changed token or a write drops the user's
 * entries, a new window drops the whole table. Since much can change during an await, an entry is
 * compared by identity before it is erased.
 */
#include "app/backend/transport/api_client.h"

#include "app/backend/transport/answer_reader.h"
#include "app/backend/transport/instrumented_http_client.h"
#include "app/backend/transport/request_keys.h"
#include "app/shell/settings/date_helpers.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/settings_provider.h"
#include "platform/seams/build_settings.h"
#include "platform/seams/time_source.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <coroutine>

namespace nimbara {

namespace {

const QString kProductKey = QStringLiteral("POST /public/product");

qint64 nowMs() { return TimeSource::instance().monotonicMs(); }

// The comparison is case-sensitive; runRoutine has put the method in upper case before it gets
// here.
bool isSupportedMethod(const QString& method) {
    return method == QStringLiteral("GET") || method == QStringLiteral("POST") || method == QStringLiteral("PUT") ||
           method == QStringLiteral("DELETE");
}

// Sets a header, replacing any earlier one of the same name (any case) and moving
// it to the end: the order on the wire is the order of the last setting.
void setHeader(std::vector<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& name, const QByteArray& value) {
    std::erase_if(headers, [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.emplace_back(name, value);
}

// Resumes when the reply finishes or when `limitMs` pass on the time source,
// whichever comes first; answers whether the limit came first.
class ReplyWait {
public:
    ReplyWait(QNetworkReply* reply, qint64 limitMs) : reply_(reply), limitMs_(limitMs) {}

    // A reply that has already finished is not waited for and counts as in time.
    bool await_ready() const { return reply_->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        // The callbacks share the state instead of pointing at the awaiter, which lies in the
        // coroutine's frame and may be gone once the handle has been resumed.
        auto state = state_;
        state->handle = handle;
        state->source = &TimeSource::instance();
        // The reply is also the context object, so this connection ends with it. If the reply is
        // deleted early, the timer is left to resume the coroutine.
        state->connection = QObject::connect(reply_, &QNetworkReply::finished, reply_, [state] { state->fire(false); });
        state->timer = state->source->startTimer(limitMs_, false, [state] {
            // Cleared first, so that fire() does not cancel the timer that is just running.
            state->timer = 0;
            state->fire(true);
        });
    }
    bool await_resume() const { return state_->timedOut; }

private:
    struct State {
        std::coroutine_handle<> handle;
        TimeSource* source = nullptr;
        TimerId timer = 0;
        QMetaObject::Connection connection;
        bool fired = false;
        bool timedOut = false;

        void fire(bool byTimer) {
            // Only the first of the two events counts: resuming the handle a second time would be
            // undefined behaviour.
            if (fired) return;
            fired = true;
            timedOut = byTimer;
            QObject::disconnect(connection);
            // A timer id means something only to the time source that gave it out, so nothing is
            // cancelled once the instance has been replaced.
            if (timer && source == &TimeSource::instance()) source->cancelTimer(timer);
            timer = 0;
            // Kept last, since the coroutine may run to its end inside this call.
            handle.resume();
        }
    };

    QNetworkReply* reply_;
    qint64 limitMs_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// A detached prefetch: its outcome is only the entry it registers.
QCoro::Task<> prefetchOne(ApiClient* client, QString method, QString path, RequestOptions options) {
    try {
        co_await client->sendApiRequest(std::move(method), std::move(path), std::move(options));
    } catch (const std::exception&) {
        // No endpoint any more: the entry was already failed.
    }
}

}  // namespace

// --- PendingRequest ---

PendingRequest::PendingRequest(QString key, std::optional<QString> token, qint64 createdAtMs)
    : key_(std::move(key)),
      token_(std::move(token)),
      createdAtMs_(createdAtMs),
      outcome_(std::make_shared<detail::Outcome<std::optional<Json>>>()) {}

// Makes an entry that is resolved from birth. Its reuse age counts from now, and waitFor() answers
// without suspending.
std::shared_ptr<PendingRequest> PendingRequest::completed(QString key, std::optional<QString> token, Json body) {
    auto entry = std::make_shared<PendingRequest>(std::move(key), std::move(token), nowMs());
    entry->resolve(std::move(body));
    return entry;
}

void PendingRequest::resolve(std::optional<Json> body) {
    // The first result stands. failPending() may therefore be called on an entry that already has
    // its body without taking it from the waiters.
    if (outcome_->done) return;
    // The value has to be in place before finish(), because waiters read it as soon as the outcome
    // is done. An empty body means that the request failed.
    outcome_->value.emplace(std::move(body));
    outcome_->finish();
}

// The two optionals tell three cases apart: the outer one empty means not finished within the
// time, the inner one empty means failed, and both filled give a copy of the body. With ms at zero
// or below it only looks and does not wait.
QCoro::Task<std::optional<std::optional<Json>>> PendingRequest::waitFor(qint64 ms) {
    // Held here because the entry itself may be dropped during the wait.
    auto outcome = outcome_;
    if (!outcome->done && ms > 0) {
        detail::DeadlineAwaiter<std::optional<Json>> deadline{outcome, ms};
        co_await deadline;
    }
    if (!outcome->done) co_return std::nullopt;
    co_return std::optional<std::optional<Json>>(*outcome->value);
}

// --- ApiClient ---

ApiClient& ApiClient::instance() {
    static ApiClient* const client = [] {
        auto* made = new ApiClient;  // lives for the process
        // The sink keeps a bare pointer, which stays valid because the instance is not deleted.
        SettingsProvider::setRouteModeSink([made](bool global) { made->setRouteModeGlobal(global); });
        return made;
    }();
    return *client;
}

QCoro::Task<ApiResponse<Json>> ApiClient::sendApiRequest(QString method, QString path, RequestOptions options) {
    auto slot = std::make_shared<std::optional<Json>>();
    // The sink has its own copy of the slot pointer, so moving slot into the call below does not
    // take its target away. The data is moved out of the body, not copied.
    DataSink sink = [slot](Json& data) { *slot = std::move(data); };
    return sendWithSink<Json>(std::move(method), std::move(path), std::move(slot), std::move(sink), std::move(options));
}

void ApiClient::setToken(const std::optional<QString>& token) {
    // Setting the same token again keeps the preloaded answers. A different one drops the entries
    // that belong to a user, while public ones stay.
    if (token != token_) {
        dropUserScopedEntries();
        ++generation_;
    }
    token_ = token;
}

void ApiClient::applyRoomId() { roomId_ = BuildSettings::current().roomId; }

QString ApiClient::baseUrl() const {
    // Throws when there is no endpoint; hasEndpoint() asks the same without throwing.
    const auto endpoint = endpoints_ ? endpoints_->endpoint() : std::nullopt;
    if (!endpoint) throw ApiClientError(kNotInitializedText.toStdString());
    return *endpoint;
}

bool ApiClient::hasEndpoint() const { return endpoints_ && endpoints_->endpoint().has_value(); }

// No store and no endpoint count as offline too, which also keeps ensureStarted from treating such
// a state as a recent start.
bool ApiClient::isOffline() const { return !endpoints_ || endpoints_->offline() || !endpoints_->endpoint(); }

std::optional<DiscoveryFailure> ApiClient::lastDiscoveryFailure() const {
    return endpoints_ ? endpoints_->lastFailure() : std::nullopt;
}

bool ApiClient::isDiscovering() const { return endpoints_ && endpoints_->discovering(); }

void ApiClient::clearDiscoveryFailure() {
    if (endpoints_) endpoints_->clearLastFailure();
}

QCoro::Task<> ApiClient::ensureEndpoint() {
    // Copied before the await, so a change of endpoints_ meanwhile does not touch this call.
    auto endpoints = endpoints_;
    if (endpoints) co_await endpoints->ensureEndpoint();
}

// --- preload window and gate ---

void ApiClient::releaseGate() {
    // May be called repeatedly: the sequence, a write and the closing of the window can each
    // release the same gate, and only the first has an effect.
    if (startupGate_ && !startupGate_->done) startupGate_->finish();
}

void ApiClient::openPreloadWindow() {
    // This only empties the table. Senders and waiters hold shared pointers to their entries and
    // finish with them undisturbed.
    pendingRequests_.clear();
    failedKeys_.clear();
    ++generation_;
    preloadWindowOpen_ = true;
    // The old gate is released before it is replaced; otherwise its waiters would sit out their
    // full limit on a gate that nobody finishes.
    releaseGate();
    startupGate_ = std::make_shared<detail::Outcome<void>>();
    // The limit runs from the opening of the window, not from the arrival of each request.
    gateDeadlineMs_ = nowMs() + kGateWaitMs;
}

void ApiClient::closePreloadWindow() {
    // The entries stay in the table, so preloaded answers can still be reused until they are too
    // old.
    preloadWindowOpen_ = false;
    releaseGate();
}

void ApiClient::releaseStartupGate() { releaseGate(); }

void ApiClient::resetPreload() {
    pendingRequests_.clear();
    failedKeys_.clear();
    ++generation_;
}

void ApiClient::dropUserScopedEntries() {
    // Keys that are not in the preloadable list are kept, as are public ones.
    std::erase_if(pendingRequests_, [](const auto& entry) {
        const PreloadableRequest* known = findPreloadable(entry.first);
        return known && known->userScoped;
    });
}

void ApiClient::endPreloadWindowFor(const QString& method) {
    // A write may make the user's preloaded answers out of date, so those are dropped below. A GET
    // changes nothing and leaves the window open.
    if (method == QStringLiteral("GET")) return;
    if (!preloadWindowOpen_ && pendingRequests_.empty()) return;
    // Closing the window releases the gate too: nobody waits for the sequence's limit.
    preloadWindowOpen_ = false;
    releaseGate();
    dropUserScopedEntries();
    ++generation_;
}

QCoro::Task<> ApiClient::waitForGate() {
    if (!preloadWindowOpen_ || !startupGate_ || startupGate_->done) co_return;
    // A request arriving 25 s after the opening waits at most the remaining 35 s of the 60. The
    // clamp also keeps the wait within the limit if the clock gives an odd difference.
    const qint64 ms = gateDeadlineMs_ ? std::clamp<qint64>(*gateDeadlineMs_ - nowMs(), 0, kGateWaitMs) : kGateWaitMs;
    if (ms <= 0) co_return;
    // Held locally, because a new window may replace startupGate_ during the wait.
    auto gate = startupGate_;
    detail::DeadlineAwaiter<void> waiter{gate, ms};
    co_await waiter;
}

// Gives the entry for a key if it may still be used. It may be unresolved, so the caller has to
// wait on it.
std::shared_ptr<PendingRequest> ApiClient::reusableEntry(const QString& key) {
    auto found = pendingRequests_.find(key);
    if (found == pendingRequests_.end()) return nullptr;
    std::shared_ptr<PendingRequest> entry = found->second;
    const qint64 age = nowMs() - entry->createdAtMs();
    // A negative age means that the clock was changed under the entry; it is discarded like one
    // that is too old.
    if (age > kReuseAgeMs || age < 0) {
        pendingRequests_.erase(found);
        return nullptr;
    }
    const PreloadableRequest* known = findPreloadable(key);
    // An answer fetched under another token must not reach this user. The entry stays in the table
    // until a new request replaces it.
    if (known && known->userScoped && entry->token() != token_) return nullptr;
    return entry;
}

void ApiClient::storePreloaded(const QString& key, const std::optional<QString>& token, Json body) {
    // Replaces whatever is there, even an entry still being fetched. Its sender later finds
    // another entry under the key and leaves that one alone.
    pendingRequests_[key] = PendingRequest::completed(key, token, std::move(body));
}

std::shared_ptr<PendingRequest> ApiClient::pendingEntry(const QString& key) const {
    auto found = pendingRequests_.find(key);
    return found == pendingRequests_.end() ? nullptr : found->second;
}

std::optional<QString> ApiClient::failedKeyEndpoint(const QString& key) const {
    auto found = failedKeys_.find(key);
    if (found == failedKeys_.end()) return std::nullopt;
    return found->second;
}

void ApiClient::prefetchSections(const QStringList& keys, const std::optional<QString>& token) {
    for (const QString& key : keys) {
        const PreloadableRequest* known = findPreloadable(key);
        if (!known) continue;
        // The token given has to be the client's current one: if the session changed in between,
        // the user's sections are skipped and only public ones are fetched.
        if (known->userScoped && (!token_ || token_ != token)) continue;
        // This also covers a request still under way, so the same section is not fetched twice.
        if (reusableEntry(key)) continue;
        // The key holds both parts: "POST /public/product" has its blank at 4, giving the method
        // "POST" and the path "/public/product".
        const qsizetype blank = key.indexOf(u' ');
        RequestOptions options;
        options.requiresAuth = known->userScoped;
        // Being silent keeps the prefetch from waiting at the gate and from calling the sign-in
        // callback. It also makes sendAndRead register an entry after the window has closed, which
        // is what later callers find.
        options.silent = true;
        options.timeoutMs = kFastTimeoutMs;
        options.maxRetries = 0;
        options.recordFailure = false;
        // runRoutine treats an empty object like no body, so the request keeps its key and can be
        // reused.
        if (key == kProductKey) options.body = Json::object();
        // The returned task is dropped: a QCoro task starts at once and runs on without being
        // awaited.
        prefetchOne(this, key.left(blank), key.mid(blank + 1), std::move(options));
    }
}

// --- the routine ---

void ApiClient::failPending(const std::shared_ptr<PendingRequest>& pending) {
    // Ends an entry without a usable answer. Each path that gives up on a request has to come
    // through here, or waiters would sit until their own limit.
    if (!pending) return;
    if (!pending->isResolved()) pending->resolve(std::nullopt);
    // Noted only while the window is open, together with the endpoint: a later fast request for
    // this key on the same endpoint is then sent without retries.
    if (preloadWindowOpen_ && endpoints_) {
        if (const auto endpoint = endpoints_->endpoint()) failedKeys_[pending->key()] = *endpoint;
    }
    auto found = pendingRequests_.find(pending->key());
    // The key may by now belong to a newer entry, which has to stay.
    if (found != pendingRequests_.end() && found->second == pending) pendingRequests_.erase(found);
}

void ApiClient::fireAuthRequired() {
    if (!onAuthRequired_) return;
    try {
        onAuthRequired_();
    } catch (...) {
        // The callback's own failure is not the request's.
    }
}

std::vector<std::pair<QByteArray, QByteArray>> ApiClient::buildHeaders(const RequestOptions& options) const {
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    headers.reserve(7 + options.extraHeaders.size());
    headers.emplace_back(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    headers.emplace_back(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    // Extra headers may replace the two defaults above, but are themselves replaced by the
    // client's own headers set below.
    for (const auto& [name, value] : options.extraHeaders) setHeader(headers, name, value);
    // offerToken sends the token if there is one, while requiresAuth has already made runRoutine
    // refuse the request without one. With no token, an Authorization header given by the caller
    // is kept.
    if ((options.requiresAuth || options.offerToken) && token_)
        setHeader(headers, QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token_->toUtf8());
    if (roomId_) setHeader(headers, QByteArrayLiteral("X-Room-Id"), roomId_->toUtf8());
    setHeader(headers, QByteArrayLiteral("X-Platform"), QByteArrayLiteral("macos"));
    setHeader(headers, QByteArrayLiteral("X-Route-Mode"),
              routeModeGlobal_ ? QByteArrayLiteral("global") : QByteArrayLiteral("smart"));
    return headers;
}

void ApiClient::recordFinalFailure(bool serverUnreachable, int maxRetries, const QString& detail) {
    if (!endpoints_) return;
    // Retries plus the first try: maxRetries 3 is reported as 4 attempts. A resend on a fresh
    // client is not counted.
    if (serverUnreachable)
        endpoints_->recordFailure(DiscoveryFailureReason::serverUnreachable,
                                  QStringLiteral("Request timeout after %1 attempts").arg(maxRetries + 1));
    else
        endpoints_->recordFailure(DiscoveryFailureReason::noNetwork, detail);
}

// Reads the envelope and lets the sink take the data out of the body, so a shared body has to be
// copied first. What the sink throws goes on to the caller, and both callers catch it.
ApiClient::Outcome ApiClient::finish(const QString& method, const QString& path, Json& body, const DataSink& sink) {
    const ApiStatus status = readEnvelope(body, sink);
    // Only this request calls the sign-in callback on a 401 of the service; elsewhere the code is
    // just returned.
    if (status.code == 401 && method == QStringLiteral("POST") && path == QStringLiteral("/member")) fireAuthRequired();
    return Outcome{status, true};
}

QCoro::Task<ApiClient::Outcome> ApiClient::runRoutine(QString method, QString path, DataSink sink,
                                                      RequestOptions options) {
    // Keys and method checks are case-sensitive, so "post" has to become "POST" before the key is
    // built.
    method = method.toUpper();

    // A session is needed and there is none: answered here, nothing is sent.
    if (options.requiresAuth && !token_) {
        // The token can disappear while a retry is sleeping. The entry carried along is failed
        // here so that its waiters wake.
        failPending(options.pending);
        if (!options.silent) fireAuthRequired();
        co_return Outcome{ApiStatus{401, kAuthenticationRequiredText}, false};
    }

    // A key is set only without a body or with an empty object. The key does not contain the body,
    // so a request with other content could otherwise get an answer meant for a different one.
    std::optional<QString> key;
    const QString candidate = requestKey(method, path);
    if (findPreloadable(candidate) && (!options.body || (options.body->is_object() && options.body->empty())))
        key = candidate;

    bool reuseFailed = false;
    if (!key) {
        // Silent requests leave the window alone, so background work does not end the start-up
        // preload.
        if (!options.silent) endPreloadWindowFor(method);
    } else if (!options.pending) {
        // A resend that owns an entry does not get here: it would find that entry and wait on
        // itself.
        if (!options.silent) co_await waitForGate();
        if (std::shared_ptr<PendingRequest> entry = reusableEntry(*key)) {
            // The wait has a limit. If it runs out or the other request failed, this one is sent
            // on its own.
            const std::optional<std::optional<Json>> arrived = co_await entry->waitFor(kReuseWaitMs);
            if (arrived && *arrived) {
                std::optional<Outcome> reused;
                try {
                    Json body = **arrived;  // shared with the other waiters
                    reused = finish(method, path, body, sink);
                } catch (...) {
                    // The stored body could not be read, so it is removed before the request goes
                    // out normally; later callers do not run into it again.
                    auto found = pendingRequests_.find(*key);
                    if (found != pendingRequests_.end() && found->second == entry) pendingRequests_.erase(found);
                }
                if (reused) co_return *reused;
            } else {
                // Tells sendAndRead that one wait was already lost, so a fast request gets no
                // retry on top.
                reuseFailed = true;
            }
        }
    }
    co_return co_await sendAndRead(std::move(method), std::move(path), std::move(sink), std::move(options), key,
                                   reuseFailed);
}

QCoro::Task<ApiClient::Outcome> ApiClient::sendAndRead(QString method, QString path, DataSink sink,
                                                       RequestOptions options, std::optional<QString> key,
                                                       bool reuseFailed) {
    // Read anew for each attempt, so a retry goes to the endpoint that is settled by then.
    const std::optional<QString> endpoint = endpoints_ ? endpoints_->endpoint() : std::nullopt;
    if (!endpoint) {
        failPending(options.pending);
        throw ApiClientError(kNotInitializedText.toStdString());
    }
    const QUrl url(*endpoint + path, QUrl::StrictMode);
    // A relative address without scheme or host is valid for QUrl, hence the extra checks.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        failPending(options.pending);
        throw ApiClientError("Invalid request URL: " + (*endpoint + path).toStdString());
    }

    const auto headers = buildHeaders(options);

    std::shared_ptr<PendingRequest> pending = options.pending;
    // Outside the window only silent requests register an entry. If a usable one is still there,
    // for example one whose wait ran out, it is kept and this request runs without an entry.
    if (key && !options.pending && (preloadWindowOpen_ || options.silent) && !reusableEntry(*key)) {
        pending = std::make_shared<PendingRequest>(*key, token_, nowMs());
        pendingRequests_[*key] = pending;
    }

    // The fast option counts only for preloadable requests. attemptTimeoutMs limits a single
    // attempt and is used by the resend below, while timeout is what later attempts go back to.
    const bool fast = options.fast && key.has_value();
    const qint64 timeout = options.timeoutMs.value_or(fast ? kFastTimeoutMs : kTimeoutMs);
    const qint64 attemptTimeout = options.attemptTimeoutMs.value_or(timeout);
    // An explicit number wins, otherwise it is 3. A fast request gets 1, or 0 when waiting on an
    // entry failed or this key failed before on this very endpoint; a failure on another endpoint
    // does not count.
    int maxRetries = 3;
    if (options.maxRetries) {
        maxRetries = *options.maxRetries;
    } else if (fast) {
        const auto failedOn = failedKeys_.find(*key);
        maxRetries = reuseFailed || (failedOn != failedKeys_.end() && failedOn->second == *endpoint) ? 0 : 1;
    }

    if (!isSupportedMethod(method)) {
        failPending(pending);
        co_return Outcome{ApiStatus{500, kUnexpectedErrorPrefix + QStringLiteral("Unsupported HTTP method: ") + method}};
    }

    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    std::optional<QByteArray> payload;
    // A body given with a GET is not sent.
    if (method != QStringLiteral("GET") && options.body) {
        try {
            payload = QByteArray::fromStdString(options.body->dump());
        } catch (const std::exception& error) {
            failPending(pending);
            co_return Outcome{ApiStatus{500, kUnexpectedErrorPrefix + errorText(error)}};
        }
    }

    // This copy keeps the client alive through the await, even if another request resets the
    // shared one.
    std::shared_ptr<InstrumentedHttpClient> client = sharedHttpClient();
    const qint64 started = nowMs();
    QPointer<QNetworkReply> reply = client->send(request, method.toLatin1(), payload, options.idempotent);
    // Attached before the first suspension, so that no part of the body arrives unseen.
    AnswerReader reader(reply.data(), BuildSettings::current().maxAnswerBytes);
    ReplyWait wait(reply.data(), attemptTimeout);
    const bool timedOut = co_await wait;
    // Only the resend on a fresh client uses this: of 10,000 ms with a failure after 400, it gets
    // the remaining 9,600.
    const qint64 remaining = attemptTimeout - (nowMs() - started);

    enum class Failed { none, timeOut, transport };
    Failed failed = Failed::none;
    InstrumentedHttpClient::Failure transport{TransportFailureKind::otherTransport, QString()};
    int status = 0;
    QString contentType;
    QByteArray bytes;
    bool requestSent = false;
    bool tooLarge = false;
    if (!reply) {
        failed = Failed::transport;
        transport.text = QStringLiteral("Operation canceled");
    } else {
        requestSent = InstrumentedHttpClient::requestWasSent(reply);
        // Comes before the tooLarge() check, because taking the last bytes can itself pass the
        // cap.
        if (!timedOut) bytes = reader.takeBody(reply);
        // Asked before the other cases: a refusal aborts the reply, which would otherwise be taken
        // for a network fault and sent again.
        if (reader.tooLarge()) {
            tooLarge = true;
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        } else if (timedOut) {
            failed = Failed::timeOut;
            reply->abort();
        } else if (!InstrumentedHttpClient::hasHttpAnswer(reply)) {
            transport = InstrumentedHttpClient::failureOf(reply);
            failed = transport.kind == TransportFailureKind::timeOut ? Failed::timeOut : Failed::transport;
        } else {
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
        }
        // Deleted later and not at once, since this coroutine may be running inside the reply's
        // own finished signal.
        reply->deleteLater();
    }

    // An answer beyond the cap is a bad answer, not a network fault: not sent again.
    if (tooLarge) {
        logEvent(QStringLiteral("[ApiClient] %1 %2: answer larger than %3 bytes refused")
                     .arg(method, path)
                     .arg(reader.capBytes()),
                 QStringLiteral("ApiClient"));
        if (options.capture && status > 0) options.capture->status = status;
        failPending(pending);
        co_return Outcome{ApiStatus{500, kInvalidResponseFormatText}};
    }

    if (failed != Failed::none) {
        // A write that must not happen twice goes again only if it never left.
        // A refused redirect would only be refused again.
        const bool mayResend = transport.kind != TransportFailureKind::refusedRedirect &&
                               (options.idempotent || (failed == Failed::transport && !requestSent));
        const bool connectionTimeout = transport.text.startsWith(InstrumentedHttpClient::kConnectionTimedOutText);

        // Happens at most once, on the first attempt, and only if enough of that attempt's time is
        // left. It does not use up a retry.
        if (failed == Failed::transport && options.attempt == 0 && options.retry && !options.staleRetried &&
            !connectionTimeout && remaining >= kStaleRetryMinimumMs && mayResend) {
            // Most likely a pooled connection that died: once more at once, on a fresh client.
            resetSharedHttpClient(client.get());
            RequestOptions next = options;
            next.staleRetried = true;
            // The resend lives on what is left, so both sends together stay within the time of one
            // attempt. The settled timeout and retry count are passed on, so they are not worked
            // out differently next time.
            next.attemptTimeoutMs = remaining;
            next.timeoutMs = timeout;
            next.maxRetries = maxRetries;
            // The same entry goes along, so waiters get the result of the resend.
            next.pending = pending;
            co_return co_await runRoutine(std::move(method), std::move(path), std::move(sink), std::move(next));
        }
        if (options.retry && options.attempt < maxRetries && mayResend) {
            // The pause grows by one step each time: one, two, then three steps. With 3 retries
            // that makes four attempts before giving up.
            co_await TimeSource::instance().sleep(kRetryStepMs * (options.attempt + 1));
            RequestOptions next = options;
            next.attempt = options.attempt + 1;
            next.staleRetried = false;
            // Cleared so that the retry gets the full timeout again and not the rest left to a
            // resend.
            next.attemptTimeoutMs.reset();
            next.timeoutMs = timeout;
            next.maxRetries = maxRetries;
            next.pending = pending;
            co_return co_await runRoutine(std::move(method), std::move(path), std::move(sink), std::move(next));
        }
        // Only now, with no attempt left, are the waiters told of the failure.
        failPending(pending);
        if (failed == Failed::timeOut) {
            if (options.recordFailure) recordFinalFailure(true, maxRetries, QString());
            // Time-outs give 408 and network faults -1. Neither is 401, so SessionRefresh does not
            // take them for the service's refusal.
            co_return Outcome{ApiStatus{408, kRequestTimeoutText}};
        }
        if (options.recordFailure)
            recordFinalFailure(transport.kind == TransportFailureKind::socketWithoutOsError || connectionTimeout,
                               maxRetries, transport.text);
        co_return Outcome{ApiStatus{-1, kNetworkErrorPrefix + transport.text}};
    }

    if (options.capture) options.capture->status = status;
    // May suspend while a worker parses, so the table can have changed afterwards.
    AnswerBody answer = co_await AnswerReader::decode(status, std::move(contentType), std::move(bytes));
    // Copied before finish() moves the data out of the object.
    if (options.capture && answer.object) options.capture->body = answer.object;
    if (answer.failure) {
        failPending(pending);
        // The same rule as in finish(), for an answer that fails before its envelope is read.
        if (answer.failure->code == 401 && method == QStringLiteral("POST") && path == QStringLiteral("/member"))
            fireAuthRequired();
        co_return Outcome{*answer.failure};
    }

    if (pending) {
        // The entry gets its copy before finish() empties the object. Waiters receive an
        // unsuccessful envelope as well, and read its code themselves.
        pending->resolve(*answer.object);
        // Only a successful envelope is worth reusing.
        const auto code = answer.object->find("code");
        // A missing code, null and the integer 0 count as success; the text "0" does not.
        const bool success = code == answer.object->end() || code->is_null() ||
                             (code->is_number_integer() && code->get<std::int64_t>() == 0);
        if (!success) {
            auto found = pendingRequests_.find(pending->key());
            if (found != pendingRequests_.end() && found->second == pending) pendingRequests_.erase(found);
        }
    }

    std::optional<Outcome> finished;
    QString failure;
    bool malformed = false;
    try {
        // The sink may throw when the data does not have the expected shape; this becomes a status
        // and does not reach the caller as an exception.
        finished = finish(method, path, *answer.object, sink);
    } catch (const TimestampFormatError&) {
        malformed = true;  // a text format the answer should have kept
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (finished) co_return *finished;
    // The entry is already resolved, so its waiters keep the body. This takes it out of the table,
    // and later callers send a request of their own.
    failPending(pending);
    if (malformed) co_return Outcome{ApiStatus{500, kInvalidResponseFormatText}};
    co_return Outcome{ApiStatus{500, kUnexpectedErrorPrefix + failure}};
}

}  // namespace nimbara
