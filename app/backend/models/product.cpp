/*
 * Converts a plan between its JSON form and typed fields. No key is required, as each missing one
 * gets a default, but how strictly a present value is read differs by field: some accept any kind
 * as text, others throw on the wrong one.
 */
#include "app/backend/models/product.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

Product Product::parse(const Json& map) {
    fields::requireObject(map, "Product");
    Product product;
    product.id = fields::text(map, "id");
    product.name = fields::string(map, "name");
    // Takes integers only, so 999.0 throws, while the original price below accepts any number and
    // cuts 1299.9 to 1299.
    product.price = fields::integer(map, "price");
    product.originalPrice = fields::optionalWholeNumber(map, "original_price");
    product.appleSku = fields::optionalText(map, "apple_sku");
    product.period = fields::real(map, "period");
    product.status = fields::string(map, "status", QStringLiteral("active"));
    // A missing time becomes the current one, so parsing the same map twice can give different
    // results.
    product.createdAt = fields::utcTime(map, "created_at");
    product.updatedAt = fields::utcTime(map, "updated_at");
    return product;
}

Json Product::toJson() const {
    Json map = Json::object();
    map["id"] = id.toStdString();
    map["name"] = name.toStdString();
    map["price"] = price;
    map["original_price"] = originalPrice ? Json(*originalPrice) : Json();
    if (appleSku && !appleSku->isEmpty()) map["apple_sku"] = appleSku->toStdString();
    map["period"] = period;
    map["status"] = status.toStdString();
    map["created_at"] = fields::isoJson(createdAt);
    map["updated_at"] = fields::isoJson(updatedAt);
    return map;
}

}  // namespace nimbara
