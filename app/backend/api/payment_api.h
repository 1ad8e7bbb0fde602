#pragma once

#include "app/backend/api/endpoint_group.h"

#include <QString>

#include <optional>

namespace nimbara {

// Payments of orders. Never sent twice once they may have reached the service.
class PaymentApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // POST /payment {"id": order id, "method", "token"?, "promo_code"? (only when not
    // empty)}. The answer's map carries "id", "status", "redirect_url", "promo_discount".
    QCoro::Task<ApiResponse<Json>> create(const QString& orderId, const QString& method,
                                          const std::optional<QString>& token = std::nullopt,
                                          const std::optional<QString>& promoCode = std::nullopt) const;
    // PUT /confirm/payment/<payment id>; the answer's map carries "status".
    QCoro::Task<ApiResponse<Json>> confirm(qint64 paymentId) const;
};

}  // namespace nimbara
