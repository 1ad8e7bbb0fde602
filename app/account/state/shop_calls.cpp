/*
 * Fetches the product list and answers it in map form, with a boolean status beside the code. The
 * list is handed over when the code is 0 and data came; the other paths, an exception included,
 * carry an empty array, so a caller can loop over data without a null check.
 */
#include "app/account/state/shop_calls.h"

#include "app/backend/api/api_service.h"
#include "app/backend/api/product_api.h"
#include "app/backend/api/result_map.h"

#include <exception>

namespace nimbara {

QCoro::Task<Json> ShopCalls::getShopProducts(ApiService& service) {
    try {
        const ApiResponse<ProductList> answer = co_await service.group<ProductApi>().list();
        if (answer.code == 0 && answer.data) {
            Json products = Json::array();
            for (const Product& product : answer.data->products) products.push_back(product.toJson());
            Json result = results::makeWithStatus(0, true, QStringLiteral("Shop products retrieved"), std::move(products));
            co_return result;
        }
        Json result = results::makeWithStatus(
            answer.code, false, answer.message.isEmpty() ? QStringLiteral("Failed to get shop products") : answer.message,
            Json::array());
        co_return result;
    } catch (const std::exception& error) {
        // An exception has no service code, so it is answered as 500 with its text after the fixed
        // prefix.
        co_return results::makeWithStatus(
            500, false, QStringLiteral("Failed to get shop products: ") + results::errorText(error), Json::array());
    }
}

}  // namespace nimbara
