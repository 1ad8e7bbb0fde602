#include "app/backend/models/order.h"

#include "app/backend/models/model_fields.h"

namespace nimbara {

Order Order::parse(const Json& map) {
    fields::requireObject(map, "Order");
    Order order;
    order.id = fields::text(map, "id");
    order.productId = fields::text(map, "product_id");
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

Json Order::toJson() const {
    Json map = Json::object();
    map["id"] = id.toStdString();
    map["product_id"] = productId.toStdString();
    map["amount"] = amount;
    map["status"] = status.toStdString();
    Json methods = Json::array();
    for (const QString& method : paymentMethods) methods.push_back(method.toStdString());
    map["payment_methods"] = std::move(methods);
    if (pk) map["pk"] = pk->toStdString();
    if (createdAt) map["created_at"] = fields::isoJson(*createdAt);
    if (updatedAt) map["updated_at"] = fields::isoJson(*updatedAt);
    if (productName) map["product_name"] = productName->toStdString();
    if (price) map["price"] = *price;
    return map;
}

QString Order::toString() const {
    return QStringLiteral("Order(id: %1, productId: %2, amount: %3, status: %4)")
        .arg(id, productId, QString::number(amount), status);
}

}  // namespace nimbara
