#pragma once

#include "app/backend/envelope/json.h"

#include <QString>

namespace nimbara {

// Body of POST /order.
struct CreateOrderRequest {
    QString productId;  // the plan's id as text
    qint64 amount = 1;  // the quantity

    Json toJson() const;  // "product_id", "amount"
};

}  // namespace nimbara
