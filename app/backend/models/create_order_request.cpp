/*
 * Builds the order body from the plan id, sent as text, and the quantity, sent as a number.
 */
#include "app/backend/models/create_order_request.h"

#include <nlohmann/json.hpp>

namespace nimbara {

Json CreateOrderRequest::toJson() const {
    Json body = Json::object();
    body["product_id"] = productId.toStdString();
    body["amount"] = amount;
    return body;
}

}  // namespace nimbara
