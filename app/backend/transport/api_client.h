#pragma once

#include "app/backend/transport/api_path.h"
#include "app/backend/envelope/api_response.h"
#include "app/backend/transport/endpoint_source.h"
#include "platform/seams/async.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace nimbara {

class InstrumentedHttpClient;

// Raised by the request routine for the two faults that are the caller's: no
// endpoint known, and a URL that cannot be parsed.
class ApiClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The shared answer of one preloadable request: resolves once, to the decoded body
// (a JSON object) or to nothing when the request failed.
class PendingRequest {
public:
    PendingRequest(QString key, std::optional<QString> token, qint64 createdAtMs);
    // Resolved at once with `body` (the batched preload's answers).
    static std::shared_ptr<PendingRequest> completed(QString key, std::optional<QString> token, Json body);

    const QString& key() const { return key_; }
    const std::optional<QString>& token() const { return token_; }
    qint64 createdAtMs() const { return createdAtMs_; }  // monotonic, from the time source

    bool isResolved() const { return outcome_->done; }
    // The first call wins.
    void resolve(std::optional<Json> body);
    // Waits at most `ms`: the outer nothing means the wait ran out.
    QCoro::Task<std::optional<std::optional<Json>>> waitFor(qint64 ms);

private:
    QString key_;
    std::optional<QString> token_;
    qint64 createdAtMs_;
    std::shared_ptr<detail::Outcome<std::optional<Json>>> outcome_;
};

// The raw answer, for callers that need it; filled as soon as the answer arrives.
struct ResponseCapture {
    std::optional<int> status;
    std::optional<Json> body;  // the decoded body when it is a JSON object
};

// Options of the request routine; every one is optional.
struct RequestOptions {
    bool requiresAuth = false;   // needs a session: without a token, a local 401
    bool offerToken = false;     // sends the token when there is one
    bool silent = false;         // no auth callback for a missing token, no gate, keeps the preload window
    bool fast = false;           // preloadable requests only: 8 s per attempt, at most one retry
    std::optional<qint64> timeoutMs{};         // per attempt; 8 s fast, else 30 s
    std::optional<qint64> attemptTimeoutMs{};  // this attempt; defaults to timeoutMs
    bool retry = true;                       // retry after a time-out or network error
    std::optional<int> maxRetries{};
    int attempt = 0;
    bool staleRetried = false;
    std::shared_ptr<PendingRequest> pending{};
    std::shared_ptr<ResponseCapture> capture{};
    std::optional<Json> body{};  // sent by POST, PUT and DELETE
    std::vector<std::pair<QByteArray, QByteArray>> extraHeaders{};
    bool recordFailure = true;  // record the final time-out or network failure with the endpoint store
    // False for writes that must not happen twice (orders, payments, confirmations,
    // withdrawals, tickets and replies, bonus claims, reviews, notices,
    // registration): those are retried only while the request never left.
    bool idempotent = true;
};

// The process-wide client of the service's HTTPS JSON API and its one request
// routine. Every outcome comes back as an envelope; only "no endpoint" and an
// unparsable URL are raised (ApiClientError).
class ApiClient {
public:
    static constexpr qint64 kReuseWaitMs = 34'000;
    static constexpr qint64 kGateWaitMs = 60'000;
    static constexpr qint64 kReuseAgeMs = 30'000;
    static constexpr qint64 kTimeoutMs = 30'000;
    static constexpr qint64 kFastTimeoutMs = 8'000;
    static constexpr qint64 kRetryStepMs = 2'000;
    static constexpr qint64 kStaleRetryMinimumMs = 2'000;
    static inline const QString kNotInitializedText = QStringLiteral(
        "Nimbara client not initialized. Call initialize() first and ensure it completes successfully.");
    static inline const QString kInvalidPathParameterText = QStringLiteral("Invalid path parameter");

    ApiClient() = default;
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // The process-wide client, made on first use. Making it installs the settings
    // holder's route-mode sink.
    static ApiClient& instance();

    // The endpoint store; none until it is set (then requests raise "not initialized").
    void setEndpointSource(std::shared_ptr<EndpointSource> source) { endpoints_ = std::move(source); }
    EndpointSource* endpointSource() const { return endpoints_.get(); }

    // The request routine. `parser` turns the envelope's "data" into T; it runs only
    // when "data" is present. Whatever it throws becomes 500 "Unexpected error: ...".
    template <typename T>
    QCoro::Task<ApiResponse<T>> sendApiRequest(QString method, QString path, std::function<T(const Json&)> parser,
                                               RequestOptions options = {});
    // "data" unchanged.
    QCoro::Task<ApiResponse<Json>> sendApiRequest(QString method, QString path, RequestOptions options = {});
    // As sendApiRequest, the parser taking "data" over (it may move out what it keeps:
    // a long list is read without a copy).
    template <typename T>
    QCoro::Task<ApiResponse<T>> sendApiRequestTaking(QString method, QString path, std::function<T(Json&&)> parser,
                                                     RequestOptions options = {});

private:
    template <typename T>
    QCoro::Task<ApiResponse<T>> sendWithSink(QString method, QString path, std::shared_ptr<std::optional<T>> slot,
                                             std::function<void(Json&)> sink, RequestOptions options);

public:
    // A path with parameters; an invalid parameter answers 400 "Invalid path parameter"
    // without sending anything.
    template <typename T>
    QCoro::Task<ApiResponse<T>> sendApiRequest(QString method, ApiPath path, std::function<T(const Json&)> parser,
                                               RequestOptions options = {});

    // Drops the user-scoped preloaded answers when the token changes.
    void setToken(const std::optional<QString>& token);
    const std::optional<QString>& token() const { return token_; }
    // The build's room identifier, sent as "X-Room-Id".
    void applyRoomId();
    const std::optional<QString>& roomId() const { return roomId_; }
    void setRouteModeGlobal(bool global) { routeModeGlobal_ = global; }
    bool routeModeGlobal() const { return routeModeGlobal_; }
    void setOnAuthRequired(std::function<void()> callback) { onAuthRequired_ = std::move(callback); }

    // Endpoint state, read from the endpoint store.
    QString baseUrl() const;  // raises ApiClientError when none is known
    bool hasEndpoint() const;
    bool isOffline() const;
    std::optional<DiscoveryFailure> lastDiscoveryFailure() const;
    bool isDiscovering() const;
    void clearDiscoveryFailure();
    QCoro::Task<> ensureEndpoint();

    // The start-up preload window and gate.
    void openPreloadWindow();
    void closePreloadWindow();
    void releaseStartupGate();
    void resetPreload();
    // Sends the keys' requests silently without waiting (each registers its answer
    // for reuse); user-scoped keys only while the client's token equals `token`.
    void prefetchSections(const QStringList& keys, const std::optional<QString>& token);

    bool isPreloadWindowOpen() const { return preloadWindowOpen_; }
    int generation() const { return generation_; }
    // An entry that a request for `key` would reuse now (stale entries are removed).
    std::shared_ptr<PendingRequest> reusableEntry(const QString& key);
    // Stores a finished answer for reuse, replacing any entry for the key.
    void storePreloaded(const QString& key, const std::optional<QString>& token, Json body);
    std::shared_ptr<PendingRequest> pendingEntry(const QString& key) const;
    std::optional<QString> failedKeyEndpoint(const QString& key) const;
    // Endpoints that gave no answer to the batched request in this process.
    std::set<QString>& endpointsWithoutBootstrap() { return endpointsWithoutBootstrap_; }

private:
    using DataSink = std::function<void(Json&)>;  // may move the data out
    struct Outcome {
        ApiStatus status;
        bool fromEnvelope = false;  // the data sink ran (or "data" was absent)
    };

    QCoro::Task<Outcome> runRoutine(QString method, QString path, DataSink sink, RequestOptions options);
    QCoro::Task<Outcome> sendAndRead(QString method, QString path, DataSink sink, RequestOptions options,
                                     std::optional<QString> key, bool reuseFailed);
    QCoro::Task<> waitForGate();
    Outcome finish(const QString& method, const QString& path, Json& body, const DataSink& sink);
    void failPending(const std::shared_ptr<PendingRequest>& pending);
    void endPreloadWindowFor(const QString& method);
    void dropUserScopedEntries();
    void releaseGate();
    std::vector<std::pair<QByteArray, QByteArray>> buildHeaders(const RequestOptions& options) const;
    void recordFinalFailure(bool serverUnreachable, int maxRetries, const QString& detail);
    void fireAuthRequired();

    std::shared_ptr<EndpointSource> endpoints_;
    std::optional<QString> token_;
    std::optional<QString> roomId_;
    bool routeModeGlobal_ = false;
    std::function<void()> onAuthRequired_;
    std::map<QString, std::shared_ptr<PendingRequest>> pendingRequests_;
    std::map<QString, QString> failedKeys_;
    bool preloadWindowOpen_ = false;
    std::shared_ptr<detail::Outcome<void>> startupGate_;
    std::optional<qint64> gateDeadlineMs_;  // monotonic
    int generation_ = 0;
    std::set<QString> endpointsWithoutBootstrap_;
};

template <typename T>
QCoro::Task<ApiResponse<T>> ApiClient::sendApiRequest(QString method, QString path,
                                                      std::function<T(const Json&)> parser, RequestOptions options) {
    auto slot = std::make_shared<std::optional<T>>();
    DataSink sink = [slot, parser](Json& data) {
        slot->reset();
        slot->emplace(parser(std::as_const(data)));
    };
    return sendWithSink<T>(std::move(method), std::move(path), std::move(slot), std::move(sink), std::move(options));
}

template <typename T>
QCoro::Task<ApiResponse<T>> ApiClient::sendApiRequestTaking(QString method, QString path,
                                                            std::function<T(Json&&)> parser, RequestOptions options) {
    auto slot = std::make_shared<std::optional<T>>();
    DataSink sink = [slot, parser](Json& data) {
        slot->reset();
        slot->emplace(parser(std::move(data)));
    };
    return sendWithSink<T>(std::move(method), std::move(path), std::move(slot), std::move(sink), std::move(options));
}

template <typename T>
QCoro::Task<ApiResponse<T>> ApiClient::sendWithSink(QString method, QString path,
                                                    std::shared_ptr<std::optional<T>> slot, DataSink sink,
                                                    RequestOptions options) {
    const Outcome outcome = co_await runRoutine(std::move(method), std::move(path), std::move(sink), std::move(options));
    ApiResponse<T> response;
    response.code = outcome.status.code;
    response.message = outcome.status.message;
    if (outcome.fromEnvelope) response.data = std::move(*slot);
    co_return response;
}

template <typename T>
QCoro::Task<ApiResponse<T>> ApiClient::sendApiRequest(QString method, ApiPath path,
                                                      std::function<T(const Json&)> parser, RequestOptions options) {
    if (!path.isValid()) {
        ApiResponse<T> refused;
        refused.code = 400;
        refused.message = kInvalidPathParameterText;
        co_return refused;
    }
    co_return co_await sendApiRequest<T>(std::move(method), path.text(), std::move(parser), std::move(options));
}

}  // namespace nimbara
