/*
 * Asks for the plans without a session, with an empty object as body.
 */
#include "app/backend/api/product_api.h"

namespace nimbara {

QCoro::Task<ApiResponse<ProductList>> ProductApi::list() const {
    return send<ProductList>("POST", QStringLiteral("/public/product"), &ProductList::parse, Send().withBody(Json::object()));
}

}  // namespace nimbara
