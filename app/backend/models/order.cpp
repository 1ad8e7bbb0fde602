/*
 * Offers two ways from a service order to its map form. parse fills a typed Order that toJson
 * writes out, while orderMapForm goes from JSON to JSON without building one. Both use the same
 * defaults, key order and reading rules, so a change to a field in one must be made in the other.
 */
#include "app/backend/models/order.h"

#include "app/backend/models/model_fields.h"

#include <string>
#include <type_traits>

namespace nimbara {

Order Order::parse(const Json& map) {
    fields::requireObject(map, "Order");
    Order order;
    order.id = fields::text(map, "id");
    order.productId = fields::text(map, "product_id");
    // The one field whose kind can make the parse fail: "2" or 2.0 throws, and a missing amount
    // counts as 1. The other fields fall back to text, an empty list or none.
    order.amount = fields::integer(map, "amount", 1);
    order.status = fields::text(map, "status", QStringLiteral("pending"));
    order.paymentMethods = fields::textList(map, "payment_methods");
    order.pk = fields::optionalText(map, "pk");
    order.createdAt = fields::utcTimeOrNone(map, "created_at");
    order.updatedAt = fields::utcTimeOrNone(map, "updated_at");
    order.productName = fields::optionalText(map, "product_name");
    order.price = fields::optionalCents(map, "price");
    return order;
}

namespace {

// A text of the map in its form as UTF-8: taken over from a map that is, copied
// from one that is not.
template <typename Map>
std::string textOf(Map& value) {
    // The test must happen at compile time, because a mutable reference cannot be taken from a
    // const map. A moved string leaves its source in an unspecified state, so each value may be
    // read only once.
    if constexpr (!std::is_const_v<Map>)
        if (value.is_string()) return std::move(value.template get_ref<std::string&>());
    return fields::utf8TextForm(value);
}

template <typename Map>  // const Json or Json (taken over)
Json orderMapForm(Map& map) {
    fields::requireObject(map, "Order");
    const auto textOr = [&map](const char* key, const char* fallback) -> Json {
        // find works on const maps, so the cast gives back the constness of the caller's own map.
        // For a const Json it changes nothing; for a Json the object really is mutable, so moving
        // from it is allowed.
        Map* value = const_cast<Map*>(fields::find(map, key));
        return value ? textOf(*value) : std::string(fallback);
    };
    // Five keys are always written and five only when present, so ten is the most this form holds.
    Json form = fields::objectWithRoom(10);
    form["id"] = textOr("id", "");
    form["product_id"] = textOr("product_id", "");
    // This can throw after the texts above were moved out, so a map that was handed over must not
    // be used again after a failure.
    form["amount"] = fields::integer(map, "amount", 1);
    form["status"] = textOr("status", "pending");
    Json methods = Json::array();
    if (Map* list = const_cast<Map*>(fields::find(map, "payment_methods")); list && list->is_array()) {
        methods.get_ref<Json::array_t&>().reserve(list->size());
        // auto& takes on the constness of the list, which lets textOf choose between moving and
        // copying for each element.
        for (auto& method : *list) methods.push_back(textOf(method));
    }
    form["payment_methods"] = std::move(methods);
    if (Map* pk = const_cast<Map*>(fields::find(map, "pk"))) form["pk"] = textOf(*pk);
    // The time is parsed and written anew, not copied: "2024-05-01T10:00:00" comes out as
    // "2024-05-01T10:00:00.000Z". An unreadable one leaves the key out.
    if (std::optional<Json> created = fields::utcIsoOrNone(map, "created_at")) form["created_at"] = std::move(*created);
    if (std::optional<Json> updated = fields::utcIsoOrNone(map, "updated_at")) form["updated_at"] = std::move(*updated);
    if (Map* name = const_cast<Map*>(fields::find(map, "product_name"))) form["product_name"] = textOf(*name);
    if (const std::optional<qint64> price = fields::optionalCents(map, "price")) form["price"] = *price;
    return form;
}

}  // namespace

Json Order::mapFormOf(const Json& map) { return orderMapForm(map); }

// Inside the function the named parameter is an lvalue of type Json, so Map is deduced as
// non-const and the texts are moved.
Json Order::mapFormOf(Json&& map) { return orderMapForm(map); }

Json Order::toJson() const {
    Json map = fields::objectWithRoom(10);
    map["id"] = fields::utf8(id);
    map["product_id"] = fields::utf8(productId);
    map["amount"] = amount;
    map["status"] = fields::utf8(status);
    Json methods = Json::array();
    methods.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(paymentMethods.size()));
    for (const QString& method : paymentMethods) methods.push_back(fields::utf8(method));
    map["payment_methods"] = std::move(methods);
    if (pk) map["pk"] = fields::utf8(*pk);
    if (createdAt) map["created_at"] = fields::isoJson(*createdAt);
    if (updatedAt) map["updated_at"] = fields::isoJson(*updatedAt);
    if (productName) map["product_name"] = fields::utf8(*productName);
    if (price) map["price"] = *price;
    return map;
}

// The multi-argument arg fills all places in one pass, so an id that contains "%2" is not
// substituted again.
QString Order::toString() const {
    return QStringLiteral("Order(id: %1, productId: %2, amount: %3, status: %4)")
        .arg(id, productId, QString::number(amount), status);
}

}  // namespace nimbara
