#pragma once

#include "app/backend/api_client.h"
#include "app/backend/api_path.h"
#include "app/backend/api_response.h"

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

    // Option sets of the group requests.
    struct Send {
        bool requiresAuth = false;
        bool fast = false;
        bool retry = true;
        bool idempotent = true;  // false: a write that must not reach the server twice
        std::optional<Json> body;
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
    // The answer's data is not read: the response carries none.
    QCoro::Task<ApiResponse<Json>> sendIgnoringData(const char* method, ApiPath path, const Send& options) const;

private:
    ApiClient* client_;
};

}  // namespace nimbara
