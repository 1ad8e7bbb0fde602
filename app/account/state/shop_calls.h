#pragma once

#include "app/backend/envelope/api_response.h"

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The plans for sale as ApiService answers them. Never an exception.
class ShopCalls {
public:
    // POST /public/product: {"code", "status", "message", "data": [product maps]};
    // data is an empty list on every failure.
    static QCoro::Task<Json> getShopProducts(ApiService& service);
};

}  // namespace nimbara
