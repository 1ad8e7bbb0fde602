#pragma once

#include "app/backend/envelope/json.h"
#include "app/backend/models/product.h"

#include <vector>

namespace nimbara {

// Answer of POST /public/product: a bare array, or the array under "products"
// (else "data") of an object.
struct ProductList {
    std::vector<Product> products;

    static ProductList parse(const Json& data);
};

}  // namespace nimbara
