#pragma once

#include "app/backend/transport/api_client.h"
#include "app/backend/transport/api_path.h"
#include "app/backend/envelope/api_response.h"

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace nimbara {

// What every endpoint group shares: the one client and the way a request is handed
// to the request routine. Groups hold nothing else and live for one call. Their
// request functions are not coroutines themselves: the returned task owns all it
// needs, so a group may go away while its request runs.
class EndpointGroup {
public:
    explicit EndpointGroup(ApiClient& client) : client_(&client) {}

    ApiClient& client() const { return *client_; }

    // The options a group request sets.
    struct Send {
        bool requiresAuth = false;
        bool fast = false;
        bool retry = true;
        bool idempotent = true;
        std::optional<Json> body;

        // Needs the session: sends the token, answers 401 locally without one.
        static Send session() {
            Send send;
            send.requiresAuth = true;
            return send;
        }
        // Preloadable requests only: 8 s per attempt, at most one retry.
        Send& fastWhen(bool on) {
            fast = on;
            return *this;
        }
        // One attempt only.
        Send& noRetry() {
            retry = false;
            return *this;
        }
        // A write that must not reach the service twice: sent again only when the
        // connection was never made.
        Send& once() {
            idempotent = false;
            return *this;
        }
        Send& withBody(Json json) {
            body = std::move(json);
            return *this;
        }
    };

protected:
    static RequestOptions optionsFor(const Send& send);

    template <typename T>
    QCoro::Task<ApiResponse<T>> send(const char* method, QString path, std::function<T(const Json&)> parser,
                                     const Send& options) const {
        return client_->sendApiRequest<T>(QString::fromLatin1(method), std::move(path), std::move(parser),
                                          optionsFor(options));
    }
    // A path with parameters: an invalid one is refused locally with 400.
    template <typename T>
    QCoro::Task<ApiResponse<T>> send(const char* method, ApiPath path, std::function<T(const Json&)> parser,
                                     const Send& options) const {
        return client_->sendApiRequest<T>(QString::fromLatin1(method), std::move(path), std::move(parser),
                                          optionsFor(options));
    }
    // The parser takes the answer's data over (a long list read without a copy).
    template <typename T>
    QCoro::Task<ApiResponse<T>> sendTaking(const char* method, QString path, std::function<T(Json&&)> parser,
                                           const Send& options) const {
        return client_->sendApiRequestTaking<T>(QString::fromLatin1(method), std::move(path), std::move(parser),
                                                optionsFor(options));
    }
    // The answer's data is not read: the response carries none.
    QCoro::Task<ApiResponse<Json>> sendIgnoringData(const char* method, ApiPath path, const Send& options) const;

private:
    ApiClient* client_;
};

}  // namespace nimbara
