#pragma once

#include "app/backend/api/endpoint_group.h"

#include <QString>

namespace nimbara {

// Promo codes.
class PromoApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // POST /promo {"code": trimmed, upper case}; the answer's map carries "discount".
    QCoro::Task<ApiResponse<Json>> check(const QString& code) const;
};

}  // namespace nimbara
