#pragma once

#include "app/backend/models/create_order_request.h"
#include "app/backend/api/endpoint_group.h"
#include "app/backend/models/order.h"

#include <vector>

namespace nimbara {

// Orders of plans. Creating, cancelling and confirming are never sent twice once
// they may have reached the service.
class OrderApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // GET /order: the list under "orders", or a bare array, each order in its map
    // form (answers::orderMaps).
    QCoro::Task<ApiResponse<Json>> list() const;
    // POST /order.
    QCoro::Task<ApiResponse<Order>> create(const CreateOrderRequest& request) const;
    // DELETE /order/<id>.
    QCoro::Task<ApiResponse<Json>> cancel(const QString& orderId) const;
    // PUT /confirm/order/<id>.
    QCoro::Task<ApiResponse<Order>> confirm(const QString& orderId) const;
};

}  // namespace nimbara
