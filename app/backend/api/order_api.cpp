/*
 * Reads orders with a retryable request and changes them with once() requests, all within the
 * session. Creating and confirming answer the parsed order, while cancelling reports only how the
 * request went.
 */
#include "app/backend/api/order_api.h"

#include "app/backend/models/answer_parsers.h"

namespace nimbara {

QCoro::Task<ApiResponse<Json>> OrderApi::list() const {
    // Passes the data on as an rvalue, so orderMaps can reuse a long list's storage.
    std::function<Json(Json&&)> parser = [](Json&& data) { return answers::orderMaps(std::move(data)); };
    return sendTaking<Json>("GET", QStringLiteral("/order"), std::move(parser), Send::session());
}

QCoro::Task<ApiResponse<Order>> OrderApi::create(const CreateOrderRequest& request) const {
    // The body is built here, before the task runs, so `request` may go away afterwards.
    return send<Order>("POST", QStringLiteral("/order"), &Order::parse,
                       Send::session().once().withBody(request.toJson()));
}

QCoro::Task<ApiResponse<Json>> OrderApi::cancel(const QString& orderId) const {
    return sendIgnoringData("DELETE", ApiPath(QStringLiteral("/order")).param(orderId), Send::session().once());
}

QCoro::Task<ApiResponse<Order>> OrderApi::confirm(const QString& orderId) const {
    return send<Order>("PUT", ApiPath(QStringLiteral("/confirm/order")).param(orderId), &Order::parse,
                       Send::session().once());
}

}  // namespace nimbara
