/*
 * Finds the array of plans in either accepted shape of the answer and parses each element with
 * Product::parse.
 */
#include "app/backend/models/product_list.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

ProductList ProductList::parse(const Json& data) {
    ProductList list;
    const Json* array = nullptr;
    if (data.is_array()) {
        array = &data;
    } else if (data.is_object()) {
        // A missing or null "products" moves on to "data". A present one decides: the wrong kind
        // throws, and an empty array ends the search.
        for (const char* key : {"products", "data"}) {
            if (const Json* value = fields::find(data, key)) {
                if (!value->is_array()) throw ModelParseError(std::string("Field \"") + key + "\" must be an array");
                array = value;
                break;
            }
        }
    }
    // Without an array the list stays empty and nothing throws, but one bad element fails the
    // whole list.
    if (array) list.products = fields::parseObjects<Product>(*array, "Product", &Product::parse);
    return list;
}

}  // namespace nimbara
