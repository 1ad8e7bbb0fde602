/*
 * Fetches and cancels orders, with the last good list kept in the service's orders slot as the
 * fallback. Both calls first load the stored session, sync the client token and stop with 401 if
 * there is no token. A ticket taken before the request then decides whether a good answer may
 * change the kept list. A successful cancel edits that list instead of fetching a new one, so
 * later fallbacks already show the change.
 */
#include "app/account/state/order_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/order_api.h"
#include "app/backend/api/result_map.h"
#include "app/backend/api/session_ticket.h"
#include "app/backend/models/model_fields.h"
#include "app/shell/settings/dev_log.h"

#include <exception>

namespace nimbara {

namespace {

const QString kFetchFailed = QStringLiteral("Failed to fetch orders");
const QString kCancelFailed = QStringLiteral("Failed to cancel order");

// The last good answer's data: the list wrapper {"orders", "total", "offset", "limit"}.
LastGoodCopy& kept(ApiService& service) { return service.lastGood(ApiService::CopySlot::orders); }

// Returns a copy that the caller may change, since the shared one is const. With nothing kept it
// is a wrapper around an empty list, so callers need no separate case for that.
Json keptWrapper(ApiService& service) {
    const std::shared_ptr<const Json>& copy = kept(service).shared();
    return copy && copy->is_object() ? *copy : results::listWrapper("orders", Json::array());
}

}  // namespace

QCoro::Task<Json> OrderCalls::getOrders(ApiService& service) {
    try {
        service.loadStoredSession();
        service.syncClientToken();
        if (!service.token()) co_return results::make(401, QStringLiteral("Authentication required"), keptWrapper(service));
        const SessionTicket ticket(service);
        ApiResponse<Json> answer = co_await service.group<OrderApi>().list();
        // Another session's list is kept nowhere.
        if (!ticket) co_return results::make(0, kSessionChanged);
        if (answer.code == 0 && answer.data) {
            Json wrapper = results::listWrapper("orders", std::move(*answer.data));
            kept(service).remember(wrapper);
            co_return results::make(0, QStringLiteral("Orders retrieved successfully"), std::move(wrapper));
        }
        // With nothing to fall back on, the service's own code goes out without data, even for a
        // rate limit.
        if (!kept(service).has()) co_return results::make(answer.code, answer.message.isEmpty() ? kFetchFailed : answer.message);
        if (answer.isRateLimited()) co_return kept(service).rateLimitedAnswer();
        co_return kept(service).failureAnswer(answer.code, answer.message.isEmpty() ? kFetchFailed : answer.message);
    } catch (const std::exception& error) {
        // An exception with a list held is reported as code 0 with the cached data, while a
        // refused answer goes through failureAnswer with its code.
        if (kept(service).has())
            co_return results::make(0, QStringLiteral("Orders retrieved from cache"), kept(service).answerData());
        co_return results::make(500, kFetchFailed + QStringLiteral(": ") + results::errorText(error),
                                results::listWrapper("orders", Json::array()));
    }
}

QCoro::Task<Json> OrderCalls::cancelOrder(ApiService& service, QString orderId) {
    try {
        service.loadStoredSession();
        service.syncClientToken();
        if (!service.token()) co_return results::make(401, QStringLiteral("Authentication required"));
        const SessionTicket ticket(service);
        const ApiResponse<Json> answer = co_await service.group<OrderApi>().cancel(orderId);
        if (answer.code != 0) {
            Json result = results::make(answer.code, answer.message.isEmpty() ? kCancelFailed : answer.message);
            co_return result;
        }
        // The service has accepted the cancellation by now, so a changed session skips only the
        // local edit and the result is still a success.
        if (ticket && kept(service).has()) {
            Json wrapper = keptWrapper(service);
            bool edited = false;
            for (Json& order : wrapper["orders"]) {
                // The id is compared as an optional, so an order for which optionalText gives none
                // cannot match, not even when orderId is an empty string.
                if (order.is_object() && fields::optionalText(order, "id") == std::optional<QString>(orderId)) {
                    order["status"] = "cancelled";
                    edited = true;
                    break;
                }
            }
            if (edited) kept(service).remember(std::move(wrapper));
        }
        co_return results::make(0, QStringLiteral("Order cancelled successfully"));
    } catch (const std::exception&) {
        logEvent(QStringLiteral("[ApiService] Cancel order request failed"), QStringLiteral("ApiService"));
        co_return results::make(500, kCancelFailed);
    }
}

}  // namespace nimbara
