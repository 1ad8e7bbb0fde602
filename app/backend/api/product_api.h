#pragma once

#include "app/backend/api/endpoint_group.h"
#include "app/backend/models/product_list.h"

namespace nimbara {

// The membership plans on sale.
class ProductApi : public EndpointGroup {
public:
    using EndpointGroup::EndpointGroup;

    // POST /public/product with {}; no session; preloadable.
    QCoro::Task<ApiResponse<ProductList>> list() const;
};

}  // namespace nimbara
