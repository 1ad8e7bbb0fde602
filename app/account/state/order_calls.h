#pragma once

#include "app/backend/envelope/api_response.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace nimbara {

class ApiService;

// The account's orders as ApiService answers them: {code, message, data}. The
// service keeps the list of the last successful load (for this session only) and
// answers from it, marked "fromCache", when the service limits the rate or fails.
// Never an exception.
class OrderCalls {
public:
    static inline const QString kSessionChanged = QStringLiteral("Session changed during load");

    // GET /order: data {"orders", "total", "offset": 0, "limit": 50}; each order in
    // its map form (Order::toJson).
    static QCoro::Task<Json> getOrders(ApiService& service);
    // DELETE /order/<id>, sent once; the kept list then reads the order as
    // "cancelled". An empty id is refused without a request.
    static QCoro::Task<Json> cancelOrder(ApiService& service, QString orderId);
};

}  // namespace nimbara
