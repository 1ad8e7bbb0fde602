// The account's orders: the list the orders screen shows, and cancelling one.
#include "app/account/state/api_provider.h"

#include "app/account/state/answer_reading.h"
#include "app/account/state/order_calls.h"
#include "app/shell/ui/feedback/guarded_call.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace nimbara {

namespace {

QString orElse(const QString& text, const char* fallback) {
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// The orders of an answer's data, taken out of it: its "orders" list, or the data
// itself when it is a list; each map as it is, anything else an empty map.
Json ordersOf(Json& result) {
    const auto found = result.find("data");
    if (found == result.end()) return Json::array();
    Json* list = &*found;
    if (list->is_object()) {
        const auto orders = list->find("orders");
        list = orders != list->end() ? &*orders : nullptr;
    }
    if (!list || !list->is_array()) return Json::array();
    Json orders = std::move(*list);
    for (Json& order : orders)
        if (!order.is_object()) order = Json::object();
    return orders;
}

}  // namespace

QCoro::Task<> ApiProvider::loadOrders() {
    const SessionTicket ticket = sessionTicket();
    auto call = runBusy([this]() { return loadOrdersWork(); });
    const std::optional<QString> failure = co_await std::move(call);
    if (!ticket) co_return;
    if (failure) setLastError(failure);
}

QCoro::Task<bool> ApiProvider::loadOrdersWork() {
    const SessionTicket ticket = sessionTicket();
    Json result = co_await OrderCalls::getOrders(*apiService_);
    if (!ticket) co_return false;
    if (answer::code(result) != 0) throw std::runtime_error(orElse(answer::message(result), "Failed to load orders").toStdString());
    // The same list again keeps its revision: the orders page then neither takes nor
    // compares its rows again, and keeps the ones it built.
    if (Json orders = ordersOf(result); orders != orders_) {
        orders_ = std::move(orders);
        ++ordersRevision_;
    }
    co_return true;
}

QCoro::Task<bool> ApiProvider::cancelOrder(QString orderId) {
    const SessionTicket ticket = sessionTicket();
    auto in = std::make_shared<QString>(std::move(orderId));
    auto call = guardedCall([this, in]() { return cancelOrderWork(*in); }, nullptr, false);
    auto result = co_await std::move(call);
    if (!ticket) co_return false;
    if (!result.success) {
        setLastError(result.error);
        co_return false;
    }
    co_return *result.data;
}

QCoro::Task<bool> ApiProvider::cancelOrderWork(QString orderId) {
    const SessionTicket ticket = sessionTicket();
    const Json result = co_await OrderCalls::cancelOrder(*apiService_, orderId);
    if (answer::code(result) != 0)
        throw std::runtime_error(orElse(answer::message(result), "Failed to cancel order").toStdString());
    if (!ticket) co_return true;
    co_await loadOrders();
    co_return true;
}

void ApiProvider::setOrderFilter(const QString& filter) {
    orderFilter_ = filter;
    notifyListeners();
}

Json ApiProvider::filteredOrders() const {
    if (orderFilter_ == QLatin1String("all")) return orders_;
    Json filtered = Json::array();
    const std::string wanted = orderFilter_.toStdString();
    for (const Json& order : orders_) {
        const auto status = order.is_object() ? order.find("status") : order.end();
        if (order.is_object() && status != order.end() && status->is_string() && status->get<std::string>() == wanted)
            filtered.push_back(order);
    }
    return filtered;
}

}  // namespace nimbara
